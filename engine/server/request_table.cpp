#include "engine/server/request_table.h"

#include <algorithm>
#include <array>

#include "engine/base/locks.h"
#include "engine/base/logs.h"
#include "engine/contest/events.h"
#include "engine/server/account_requests.h"
#include "engine/server/login_requests.h"
#include "engine/server/submission.h"
#include "wire/message_codes.h"

namespace {

// A request of texts (login, relogin, password change) and the most a
// connection that has not logged in may send of any request.
constexpr uint32_t text_request_bound = 64 * 1024;
// A request of a few fixed fields, and a code without a request.
constexpr uint32_t fixed_request_bound = 1024;
// A submission: its fields, an extension as long as a file name may be, and
// the largest source that is judged.
constexpr uint32_t largest_extension = 255;
constexpr uint32_t submission_bound = 17 + largest_extension + max_source_bytes;

// Answers of a connection that has no user: never logged in, or forgotten
// by a maintenance closing until its relogin. No user record is read, and
// the connection stays so that a relogin can follow.
const char no_user_line[] = "\tNo user is logged in on this connection.\n";
const char no_user_text[] = "You are not logged in.";

bool login(request_context& c, std::span<const uint8_t> payload) {
    return process_login_request(c.socket, payload.data(), payload.size(), c.user_index, c.peer_address,
                                 &c.password_right);
}

bool relogin(request_context& c, std::span<const uint8_t> payload) {
    return process_relogin_request(c.socket, payload.data(), payload.size(), c.user_index);
}

bool problems(request_context& c, std::span<const uint8_t>) {
    log_message("problems listing request.\n");
    return send_problem_descriptions(c.socket, c.user_index);
}

bool problems_without_user(request_context&, std::span<const uint8_t>) {
    log_message("problems listing request.\n");
    log_message("%s", no_user_line);
    return true;
}

// The handler answers a connection without a user itself: the
// acknowledgement, then a refusal, and nothing judged or stored. The console
// hears of every submission, whatever its result.
bool submission(request_context& c, std::span<const uint8_t> payload) {
    bool result = process_submit_request(c.socket, c.user_index, payload.data(), payload.size(), c.cut);
    notify_state_change();
    return result;
}

bool password_change(request_context& c, std::span<const uint8_t> payload) {
    return process_password_change_request(c.socket, c.user_index, payload.data(), payload.size());
}

bool description(request_context& c, std::span<const uint8_t> payload) {
    return process_description_request(c.socket, payload.data(), payload.size());
}

bool description_without_user(request_context& c, std::span<const uint8_t>) {
    log_message("problem description request.\n");
    log_message("%s", no_user_line);
    send_description_error(c.socket, no_user_text);
    return true;
}

using enum lock_policy;

// clang-format off
constexpr std::array requests{
    //          code                           handler          locking        needs user  no_user                    largest              answers beyond  logs in  pushes updates
    request_row{wire::msg_login,               login,           whole_request, false,      nullptr,                   text_request_bound,  false,          true,    true},
    request_row{wire::msg_relogin,             relogin,         whole_request, false,      nullptr,                   text_request_bound,  false,          false,   false},
    request_row{wire::msg_problems_request,    problems,        whole_request, true,       problems_without_user,     fixed_request_bound, false,          false,   false},
    request_row{wire::msg_submit,              submission,      own_steps,     true,       nullptr,                   submission_bound,    true,           false,   true},
    request_row{wire::msg_change_password,     password_change, whole_request, true,       nullptr,                   text_request_bound,  false,          false,   false},
    request_row{wire::msg_description_request, description,     whole_request, true,       description_without_user,  fixed_request_bound, false,          false,   false},
};
// clang-format on

}  // namespace

const request_row* find_request(uint32_t code) {
    auto found = std::ranges::find(requests, code, &request_row::code);
    return found == requests.end() ? nullptr : &*found;
}

uint32_t read_bound_before_login() {
    return text_request_bound;
}

wire::payload_limit request_limit_after_login(uint32_t code) {
    const request_row* row = find_request(code);
    if (!row) return {fixed_request_bound, false};
    return {row->largest, row->answers_beyond};
}

wire::payload_limit request_limit_before_login(uint32_t code) {
    return {std::min(request_limit_after_login(code).most, read_bound_before_login()), false};
}

bool serve_request(const request_row& row, request_context& context, std::span<const uint8_t> payload) {
    const bool without_user = row.needs_user && row.no_user && context.user_index == -1;
    request_handler handler = without_user ? row.no_user : row.handler;
    if (row.locking == lock_policy::own_steps) return handler(context, payload);
    data_lock_guard hold("server_thread");
    return handler(context, payload);
}
