#pragma once
// The lists ".groups", ".users" and ".problems" in the working directory: one
// record per line, a record's line (counting non-empty lines from 0) being its
// identity. Writers replace a file whole, so a failed save leaves the old one.
#include "engine/contest/chosen_files.h"

// Read at start-up into an empty model; false only when the file cannot be
// read. reload_users ends with check_users.
bool reload_groups();
bool reload_users();
bool reload_problems();

// Rewrite one list from memory, removed records included; false (with a line
// in ".messages") when the file cannot be written.
bool save_groups();
bool save_users();
bool save_problems();

// Rewrites each chosen file in the order groups, users, problems, results,
// options; stops at the first failure. True when every chosen file was
// written, also when none was chosen.
bool save_lists(chosen_files files);
