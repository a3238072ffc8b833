#include "engine/contest/list_files.h"

#include <cstdio>
#include <string>

#include "engine/base/c_formatting.h"
#include "engine/base/logs.h"
#include "engine/base/memory.h"
#include "engine/base/tokens.h"
#include "engine/base/whole_files.h"
#include "engine/contest/backups.h"
#include "engine/contest/model.h"
#include "engine/contest/options_file.h"
#include "engine/contest/results_file.h"
#include "engine/contest/users_check.h"
#include "platform/core/files.h"

namespace {

const char line_ends[] = "\r\n";

// A record whose line does not hold all of its fields still takes its
// position, removed and with empty texts, so that no later record changes its
// identity; the line is logged so the operator can mend the file.
void log_incomplete(const char* list, int32_t position) {
    log_message("Record %d of the %s list is incomplete; it is kept as a removed record.\n", position, list);
}

// The next rewrite of the list writes such a record without its text: the
// file as it was goes to the list's backup folder first, once for each
// damaged content.
void keep_incomplete_list(const char* path, const char* list) {
    char* copy_path = nullptr;
    switch (keep_copy_aside(path, list, &copy_path)) {
    case copy_aside::made:
        log_message("The %s list '%s' holds incomplete records; the whole file was copied to '%s'.\n", list, path,
                    copy_path);
        break;
    case copy_aside::kept_before:
        log_message("The %s list '%s' holds incomplete records; the whole file is kept in '%s'.\n", list, path,
                    copy_path);
        break;
    case copy_aside::failed:
        log_message("The %s list '%s' holds incomplete records; copying it to '%s' failed.\n", list, path, copy_path);
        break;
    }
    release(copy_path);
}

// Reads a list file whole; the caller releases the text.
bool read_list(const char* path, const char* failure_line, char** text, int32_t* size) {
    if (read_file(path, text, size)) return true;
    log_message("%s", failure_line);
    return false;
}

// A private list is left readable by the server's user only.
bool write_list(const char* path, const std::string& content, const char* failure_line, bool private_list = false) {
    if (private_list ? platform::replace_private_file(path, content) : platform::replace_file_safely(path, content))
        return true;
    log_message("%s", failure_line);
    return false;
}

}  // namespace

bool reload_groups() {
    char* text = nullptr;
    int32_t size = 0;
    if (!read_list(".groups", "Failed to open the groups list\n", &text, &size)) return false;
    char* name = static_cast<char*>(allocate(static_cast<uint32_t>(size) + 1, "reload_groups"));
    int32_t position = 0;
    bool incomplete = false;
    for (char* line = next_token_static(text, line_ends); line; line = next_token_static(nullptr, line_ends)) {
        int flag = 0;
        name[0] = '\0';
        if (sscanf(line, "%d %[^\n]s", &flag, name) < 2) {
            log_incomplete("groups", position);
            incomplete = true;
            add_group("", false);
        } else {
            add_group(name, flag != 0);
        }
        ++position;
    }
    release(name);
    release(text);
    if (incomplete) keep_incomplete_list(".groups", "groups");
    return true;
}

bool reload_users() {
    char* text = nullptr;
    int32_t size = 0;
    if (!read_list(".users", "Failed to open the users list\n", &text, &size)) return false;
    char* name = static_cast<char*>(allocate(static_cast<uint32_t>(size) + 1, "reload_users"));
    char* password = static_cast<char*>(allocate(static_cast<uint32_t>(size) + 1, "reload_users"));
    int32_t position = 0;
    bool incomplete = false;
    for (char* line = next_token_static(text, line_ends); line; line = next_token_static(nullptr, line_ends)) {
        int group_id = 0;
        int flag = 0;
        name[0] = '\0';
        password[0] = '\0';
        // A line that ends after the flag or after the name is a user with an
        // empty name or password; only a line without both numbers is short.
        if (sscanf(line, "%d %d %s %s", &group_id, &flag, name, password) < 2) {
            log_incomplete("users", position);
            incomplete = true;
            add_user(group_id, "", "", false);
        } else {
            add_user(group_id, name, password, flag != 0);
        }
        ++position;
    }
    release(password);
    release(name);
    release(text);
    if (incomplete) keep_incomplete_list(".users", "users");
    check_users();
    return true;
}

bool reload_problems() {
    char* text = nullptr;
    int32_t size = 0;
    if (!read_list(".problems", "Failed to open the problems list\n", &text, &size)) return false;
    char* directory = static_cast<char*>(allocate(static_cast<uint32_t>(size) + 1, "reload_users"));
    int32_t position = 0;
    bool incomplete = false;
    // add_problem reads a problem configuration with next_token_static, so
    // this loop keeps its own continuation.
    char* continuation = nullptr;
    for (char* line = next_token(text, line_ends, &continuation); line;
         line = next_token(continuation, line_ends, &continuation)) {
        int group_id = 0;
        int flag = 0;
        directory[0] = '\0';
        if (sscanf(line, "%d %d %[^\n]s", &group_id, &flag, directory) < 3) {
            log_incomplete("problems", position);
            incomplete = true;
            add_problem(group_id, "", false);
        } else {
            add_problem(group_id, directory, flag != 0);
        }
        ++position;
    }
    release(directory);
    release(text);
    if (incomplete) keep_incomplete_list(".problems", "problems");
    return true;
}

bool save_groups() {
    std::string content;
    for (int32_t i = 0; i < groups_count; ++i)
        append_c_formatted(content, "%d %s\n", groups[i].existing ? 1 : 0, groups[i].name);
    return write_list(".groups", content, "Failed to open the groups list.\n");
}

bool save_users() {
    std::string content;
    for (int32_t i = 0; i < users_count; ++i) {
        const user& u = users[i];
        append_c_formatted(content, "%d %d %s %s\n", u.group_id, u.existing ? 1 : 0, u.name, u.password);
    }
    // The passwords are stored in plain text: the file is the server's alone.
    return write_list(".users", content, "Failed to open the users list.\n", true);
}

bool save_problems() {
    std::string content;
    for (int32_t i = 0; i < problems_count; ++i) {
        const problem& p = problems[i];
        append_c_formatted(content, "%d %d %s\n", p.group_id, p.existing ? 1 : 0, p.directory);
    }
    return write_list(".problems", content, "Failed to open the problems list.\n");
}

bool save_lists(chosen_files files) {
    if (files.groups && !save_groups()) return false;
    if (files.users && !save_users()) return false;
    if (files.problems && !save_problems()) return false;
    if (files.results && !save_results()) return false;
    if (files.options && !save_options()) return false;
    return true;
}
