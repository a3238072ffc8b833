#pragma once
// Numbered backups of the lists, made before the console removes records:
// ".groups" goes to "backup/groups/N.groups" with the first free N, and so on
// for "users", "problems" and "results" (".results", whatever results_file
// names). The server does not create the backup folders; a backup into a
// missing one fails silently.
#include "engine/contest/chosen_files.h"

// Backs up each chosen list in this order: groups, users, problems, results.
void backup_lists(chosen_files files);
// One backup of ".<list_name>".
void backup_file(const char* list_name);
// The first path "<directory>/<n>.<list_name>" (n = 0, 1, ...) that cannot be
// opened for reading: a gap is filled first. *path is a heap text for release().
void next_backup_name(const char* directory, const char* list_name, char** path);
// Keeps the file at path whole in "backup/<list_name>/" before a rewrite
// from memory drops what could not be read from it: the folder is made when
// it is missing, and the copy goes to the first free "<n>.<list_name>",
// unless a file of the folder already holds exactly these bytes (a file
// damaged once is not copied again at every start). *copy_path names the
// copy (a heap text for release()), also when the copy failed.
enum class copy_aside { made, kept_before, failed };
copy_aside keep_copy_aside(const char* path, const char* list_name, char** copy_path);
