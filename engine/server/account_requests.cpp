#include "engine/server/account_requests.h"

#include <cstdio>
#include <cstring>
#include <span>
#include <vector>

#include "engine/base/logs.h"
#include "engine/base/memory.h"
#include "engine/base/text_format.h"
#include "engine/base/whole_files.h"
#include "engine/contest/list_files.h"
#include "engine/contest/model.h"
#include "engine/contest/options.h"
#include "engine/server/connections.h"
#include "wire/replies.h"
#include "wire/requests.h"

namespace {

constexpr int32_t participants_group = 1;

const char* const description_names[] = {"description.doc", "description.rtf", "description.txt"};

bool names_a_user(int32_t user_index) {
    return user_index >= 0 && user_index < users_count;
}

bool file_opens(const char* path) {
    FILE* file = std::fopen(path, "re");
    if (!file) return false;
    std::fclose(file);
    return true;
}

}  // namespace

std::vector<uint8_t> problems_list_payload(int32_t user_index, const solved_flags& solved) {
    int32_t group_id = users[user_index].group_id;
    bool hide_solved = group_id == participants_group && personal.load();
    std::vector<wire::problem_entry> entries;
    for (int32_t i = 0; i < problems_count; ++i) {
        if (problems[i].group_id != group_id || !problems[i].existing) continue;
        int32_t flag = !hide_solved && is_solved(solved, user_index, i) ? 1 : 0;
        entries.push_back(wire::problem_entry{problems[i].title, i, flag});
    }
    return wire::build_problems_list(entries);
}

bool send_problem_descriptions(int32_t socket, int32_t user_index, const solved_flags& solved) {
    if (!names_a_user(user_index)) return true;
    return send_to_connection(socket, problems_list_payload(user_index, solved));
}

bool send_problem_descriptions(int32_t socket, int32_t user_index) {
    if (!names_a_user(user_index)) return true;
    return send_problem_descriptions(socket, user_index, find_solved_flags_of(user_index));
}

bool process_description_request(int32_t socket, const uint8_t* payload, size_t length) {
    log_message("problem description request.\n");
    wire::description_request request;
    bool parsed = wire::parse_description_request(payload, length, request);
    if (!parsed || request.problem_index < 0 || request.problem_index >= problems_count) {
        log_message("\tClient specified invalid problem id.\n");
        send_description_error(socket,
                               "Client specified invalid problem id. This is a bug in client software. "
                               "Please contact your teacher.");
        return false;
    }
    for (const char* name : description_names) {
        char* path = nullptr;
        saprintf(&path, "%s/%s", problems[request.problem_index].directory, name);
        if (file_opens(path)) {
            log_message("\tFound description in '%s'.\n", path);
            send_description(socket, path);
            release(path);
            return true;
        }
        release(path);
    }
    log_message("\tFound no descriptions of problem.\n");
    send_description_error(socket, "There is no description for this problem.");
    return true;
}

void send_description(int32_t socket, char* path) {
    char* document = nullptr;
    int32_t size = 0;
    if (!read_file(path, &document, &size)) {
        log_message("\tFailed to read the description file.\n");
        send_description_error(socket, "Failed to read the problem description. Please contact your teacher.");
        return;
    }
    strip_directory(path);
    std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(document), static_cast<size_t>(size));
    (void)send_to_connection(socket, wire::build_description_file(path, bytes));
    release(document);
}

void send_description_error(int32_t socket, const char* text) {
    (void)send_to_connection(socket, wire::build_description_error(text));
}

void strip_directory(char* path) {
    for (char separator : {'/', '\\'}) {
        char* last = std::strrchr(path, separator);
        if (last) std::memmove(path, last + 1, std::strlen(last + 1) + 1);
    }
}

bool password_fits_users_file(const char* password) {
    for (const char* c = password; *c; ++c) {
        unsigned char byte = static_cast<unsigned char>(*c);
        if (byte <= ' ' || byte == 0x7F) return false;
    }
    return true;
}

bool process_password_change_request(int32_t socket, int32_t user_index, const uint8_t* payload, size_t length) {
    log_message("password change request.\n");
    if (!names_a_user(user_index)) {
        log_message("\tNo user is logged in on this connection.\n");
        return send_code_to_connection(socket, wire::msg_password_wrong);
    }
    wire::password_change_request request;
    if (!wire::parse_password_change_request(payload, length, request)) {
        log_message("\tInvalid packet.\n");
        return send_code_to_connection(socket, wire::msg_password_wrong);
    }
    user& changed = users[user_index];
    if (std::strcmp(request.current_password.c_str(), changed.password) != 0) {
        log_message("\tUser specified invalid current password.\n");
        return send_code_to_connection(socket, wire::msg_password_wrong);
    }
    if (!password_fits_users_file(request.new_password.c_str())) {
        log_message("\tThe new password holds a blank or a control character.\n");
        return send_code_to_connection(socket, wire::msg_password_wrong);
    }
    release(changed.password);
    changed.password = nullptr;
    saprintf(&changed.password, "%s", request.new_password.c_str());
    (void)save_users();
    return send_code_to_connection(socket, wire::msg_password_changed);
}
