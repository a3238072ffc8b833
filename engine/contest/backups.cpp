#include "engine/contest/backups.h"

#include <cstdio>

#include "engine/base/memory.h"
#include "engine/base/text_format.h"
#include "platform/core/files.h"

void backup_lists(chosen_files files) {
    if (files.groups) backup_file("groups");
    if (files.users) backup_file("users");
    if (files.problems) backup_file("problems");
    if (files.results) backup_file("results");
}

void backup_file(const char* list_name) {
    char* directory = nullptr;
    char* source = nullptr;
    char* path = nullptr;
    saprintf(&directory, "backup/%s", list_name);
    saprintf(&source, ".%s", list_name);
    next_backup_name(directory, list_name, &path);
    // A missing backup folder or source means no backup, and no message.
    platform::copy_file(source, path);
    release(path);
    release(source);
    release(directory);
}

void next_backup_name(const char* directory, const char* list_name, char** path) {
    for (int32_t n = 0;; ++n) {
        saprintf(path, "%s/%d.%s", directory, n, list_name);
        FILE* file = fopen(*path, "re");
        if (!file) return;
        fclose(file);
        release(*path);
    }
}

bool keep_copy_aside(const char* path, const char* list_name, char** copy_path) {
    char* directory = nullptr;
    saprintf(&directory, "backup/%s", list_name);
    next_backup_name(directory, list_name, copy_path);
    release(directory);
    return platform::copy_file(path, *copy_path);
}
