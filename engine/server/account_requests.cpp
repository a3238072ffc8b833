/*
 * Serves a logged-in user's problems list, description documents and password change, reading the
 * shared users and problems arrays that callers guard with data_lock. Each handler first checks
 * that the context names a user, then parses its payload with the wire helpers and answers through
 * send_to_connection. Descriptions are looked up by trying three fixed file names in turn through
 * find_description. A password change replaces the in-memory password only once save_users has
 * rewritten the users file, and puts the old one back otherwise.
 */
#include "engine/server/account_requests.h"

#include <strings.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "engine/base/logs.h"
#include "engine/base/memory.h"
#include "engine/base/text_format.h"
#include "engine/base/whole_files.h"
#include "engine/contest/list_files.h"
#include "engine/contest/model.h"
#include "engine/contest/options.h"
#include "engine/server/connections.h"
#include "platform/core/files.h"
#include "wire/replies.h"
#include "wire/requests.h"

namespace {

// The group whose solved flags are hidden while the personal option is on.
constexpr int32_t participants_group = 1;

const char* const description_names[] = {"description.doc", "description.rtf", "description.txt"};

bool names_a_user(int32_t user_index) {
    return user_index >= 0 && user_index < users_count;
}

bool file_opens(const std::string& path) {
    // "e" is the glibc close-on-exec flag, so the probe's descriptor is not inherited by child
    // processes.
    FILE* file = std::fopen(path.c_str(), "re");
    if (!file) return false;
    std::fclose(file);
    return true;
}

bool same_ignoring_case(const std::string& a, const char* b) {
    // The length check comes first, so strncasecmp over a.size() bytes compares both names whole:
    // "Description.TXT" matches "description.txt", but "description.txt.bak" does not.
    return std::strlen(b) == a.size() && strncasecmp(a.c_str(), b, a.size()) == 0;
}

// The document `name` in the folder, whatever the letter case of its file
// name (a teacher's "Description.TXT" is the same document): the name as
// written first, else the first folder entry, in name order, that differs
// from it only in letter case and opens. Empty when there is none.
std::string find_description(const char* directory, const char* name) {
    // A problem without a folder has no description ("/description.txt" is
    // no file of the contest).
    if (!*directory) return {};
    const std::string folder = directory;
    // The exact name wins even when a folder entry differing only in case also exists.
    if (file_opens(folder + "/" + name)) return folder + "/" + name;
    std::vector<std::string> entries;
    // An unreadable folder gives no description rather than an error.
    if (!platform::list_directory(folder, entries)) return {};
    for (const std::string& entry : entries)
        if (same_ignoring_case(entry, name) && file_opens(folder + "/" + entry)) return folder + "/" + entry;
    return {};
}

}  // namespace

std::vector<uint8_t> problems_list_payload(int32_t user_index, const solved_flags& solved) {
    int32_t group_id = users[user_index].group_id;
    bool hide_solved = group_id == participants_group && contest_options.personal.load();
    std::vector<wire::problem_entry> entries;
    for (int32_t i = 0; i < problems_count; ++i) {
        // Only existing problems of the user's own group are listed, and the index i is sent as
        // the id, so ids do not shift when others are skipped.
        if (problems[i].group_id != group_id || !problems[i].existing) continue;
        int32_t flag = !hide_solved && is_solved(solved, user_index, i) ? 1 : 0;
        entries.push_back(wire::problem_entry{problems[i].title, i, flag});
    }
    return wire::build_problems_list(entries);
}

bool send_problem_descriptions(const connection& link, int32_t user_index, const solved_flags& solved) {
    // A negative or out-of-range index is answered with nothing and counts as success.
    if (!names_a_user(user_index)) return true;
    return send_to_connection(link, problems_list_payload(user_index, solved));
}

bool send_problem_descriptions(request_context& context, std::span<const uint8_t>) {
    log_message("problems listing request.\n");
    if (!names_a_user(context.user_index)) {
        log_message("%s", no_user_line);
        return true;
    }
    return send_problem_descriptions(context.link, context.user_index, find_solved_flags_of(context.user_index));
}

bool process_description_request(request_context& context, std::span<const uint8_t> payload) {
    const connection& link = context.link;
    log_message("problem description request.\n");
    if (!names_a_user(context.user_index)) {
        log_message("%s", no_user_line);
        send_description_error(link, no_user_text);
        return true;
    }
    wire::description_request request;
    bool parsed = wire::parse_description_request(payload.data(), payload.size(), request);
    // A malformed payload and an out-of-range index get the same error text; the false result ends
    // the connection after that reply.
    if (!parsed || request.problem_index < 0 || request.problem_index >= problems_count) {
        log_message("\tClient specified invalid problem id.\n");
        send_description_error(link,
                               "Client specified invalid problem id. This is a bug in client software. "
                               "Please contact your teacher.");
        return false;
    }
    // Names are tried in the fixed order doc, rtf, txt; the first one found is sent even when a
    // later one also exists.
    for (const char* name : description_names) {
        std::string found = find_description(problems[request.problem_index].directory, name);
        if (found.empty()) continue;
        char* path = nullptr;
        // A writable heap copy is needed because send_description shortens the path in place, and
        // c_str() gives only a const text.
        saprintf(&path, "%s", found.c_str());
        log_message("\tFound description in '%s'.\n", path);
        // The result is true even when the file then fails to read, since send_description answers
        // that case itself.
        send_description(link, path);
        release(path);
        return true;
    }
    log_message("\tFound no descriptions of problem.\n");
    send_description_error(link, "There is no description for this problem.");
    return true;
}

void send_description(const connection& link, char* path) {
    char* document = nullptr;
    int32_t size = 0;
    if (!read_file(path, &document, &size)) {
        log_message("\tFailed to read the description file.\n");
        send_description_error(link, "Failed to read the problem description. Please contact your teacher.");
        return;
    }
    // The full path was needed for the read; only now is it cut to the bare name the client
    // receives.
    strip_directory(path);
    std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(document), static_cast<size_t>(size));
    (void)send_to_connection(link, wire::build_description_file(path, bytes));
    release(document);
}

void send_description_error(const connection& link, const char* text) {
    (void)send_to_connection(link, wire::build_description_error(text));
}

void strip_directory(char* path) {
    // Slash first, then backslash: "a/b\c.txt" becomes "b\c.txt" and then "c.txt"; a path with
    // neither is left as it is.
    for (char separator : {'/', '\\'}) {
        char* last = std::strrchr(path, separator);
        if (last) std::memmove(path, last + 1, std::strlen(last + 1) + 1);
    }
}

bool password_fits_users_file(const char* password) {
    for (const char* c = password; *c; ++c) {
        unsigned char byte = static_cast<unsigned char>(*c);
        // Space, tab, line ends, every other byte below 0x20 and DEL are refused; bytes 0x80 and
        // above pass.
        if (byte <= ' ' || byte == 0x7F) return false;
    }
    return true;
}

bool process_password_change_request(request_context& context, std::span<const uint8_t> payload) {
    const connection& link = context.link;
    const int32_t user_index = context.user_index;
    log_message("password change request.\n");
    if (!names_a_user(user_index)) {
        log_message("%s", no_user_line);
        return send_code_to_connection(link, wire::msg_password_wrong);
    }
    wire::password_change_request request;
    if (!wire::parse_password_change_request(payload.data(), payload.size(), request)) {
        log_message("\tInvalid packet.\n");
        return send_code_to_connection(link, wire::msg_password_wrong);
    }
    user& changed = users[user_index];
    // Exact byte comparison, so letter case matters.
    if (std::strcmp(request.current_password.c_str(), changed.password) != 0) {
        log_message("\tUser specified invalid current password.\n");
        return send_code_to_connection(link, wire::msg_password_wrong);
    }
    if (!password_fits_users_file(request.new_password.c_str())) {
        log_message("\tThe new password holds a blank or a control character.\n");
        return send_code_to_connection(link, wire::msg_password_wrong);
    }
    // The new password counts only once ".users" holds it: told as changed
    // but not stored, it would be refused after the next start.
    char* old_password = changed.password;
    // The old pointer is kept aside, not released, so that it can be put back if saving fails.
    changed.password = nullptr;
    saprintf(&changed.password, "%s", request.new_password.c_str());
    if (!save_users()) {
        // errno is taken straight after save_users, before release and logging can change it.
        const int reason = errno;
        release(changed.password);
        changed.password = old_password;
        log_message("\tThe new password could not be stored (%s); the password stays unchanged.\n",
                    std::strerror(reason));
        return send_code_to_connection(link, wire::msg_password_wrong);
    }
    release(old_password);
    return send_code_to_connection(link, wire::msg_password_changed);
}
