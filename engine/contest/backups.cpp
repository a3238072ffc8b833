/*
 * Makes numbered copies of the list files under "backup/<list>/". backup_lists picks lists from
 * chosen_files and passes each name to backup_file. backup_file builds the folder path and the
 * ".<list>" path, asks next_backup_name for the first free "<n>.<list>", and copies the file there
 * without checking the outcome. keep_copy_aside reads the whole file and makes the folder, then
 * reuses a copy holding the same bytes before falling back to the next free name. Every path built
 * here is a heap text from saprintf or copy_text, given back with release.
 */
#include "engine/contest/backups.h"

#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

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
    // These are released in reverse order of creation, whatever copy_file returned.
    release(path);
    release(source);
    release(directory);
}

void next_backup_name(const char* directory, const char* list_name, char** path) {
    for (int32_t n = 0;; ++n) {
        // Each turn rebuilds *path after the previous one was released: with 0.users and 1.users
        // present, the third turn returns "backup/users/2.users".
        saprintf(path, "%s/%d.%s", directory, n, list_name);
        FILE* file = fopen(*path, "re");
        if (!file) return;
        fclose(file);
        release(*path);
    }
}

namespace {

// Makes the folder and its parent when they are missing.
bool make_folder(const char* directory) {
    std::error_code error;
    std::filesystem::create_directories(directory, error);
    return platform::is_directory(directory);
}

bool is_backup_name(const std::string& name, const char* list_name) {
    // Only "<digits>.<list_name>" passes. "12.users" does; ".users" fails on dot 0, "users" fails
    // on npos, and "1a.users" fails because its first non-digit is not the dot.
    size_t dot = name.find('.');
    return dot > 0 && dot != std::string::npos && name.compare(dot + 1, std::string::npos, list_name) == 0 &&
           name.find_first_not_of("0123456789") == dot;
}

// The copy in the folder that holds exactly content; empty when there is none.
std::string same_copy(const char* directory, const char* list_name, const std::string& content) {
    std::vector<std::string> names;
    if (!platform::list_directory(directory, names)) return {};
    for (const std::string& name : names) {
        if (!is_backup_name(name, list_name)) continue;
        std::string path = std::string(directory) + "/" + name;
        struct stat info {};
        if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) ||
            static_cast<uint64_t>(info.st_size) != content.size())
            continue;
        std::string held;
        if (platform::read_whole_file(path, held) && held == content) return path;
    }
    return {};
}

}  // namespace

copy_aside keep_copy_aside(const char* path, const char* list_name, char** copy_path) {
    char* directory = nullptr;
    saprintf(&directory, "backup/%s", list_name);
    std::string content;
    bool read = platform::read_whole_file(path, content);
    // The folder is made only after a successful read. On a failed read the result is failed, yet
    // *copy_path is still named by next_backup_name below.
    bool folder = read && make_folder(directory);
    std::string found = folder ? same_copy(directory, list_name, content) : std::string();
    if (!found.empty()) {
        *copy_path = copy_text(found.c_str(), "keep_copy_aside");
        release(directory);
        return copy_aside::kept_before;
    }
    next_backup_name(directory, list_name, copy_path);
    release(directory);
    // The copy keeps the source's permission bits: that of a private list
    // stays private.
    return folder && platform::copy_file(path, *copy_path) ? copy_aside::made : copy_aside::failed;
}
