#include "engine/server/request_table.h"

#include <algorithm>
#include <array>

#include "engine/base/locks.h"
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

using enum lock_policy;

// clang-format off
constexpr std::array requests{
    //          code                           handler                          locking        largest              answers beyond  logs in  pushes updates
    request_row{wire::msg_login,               process_login_request,           whole_request, text_request_bound,  false,          true,    true},
    request_row{wire::msg_relogin,             process_relogin_request,         whole_request, text_request_bound,  false,          false,   false},
    request_row{wire::msg_problems_request,    send_problem_descriptions,       whole_request, fixed_request_bound, false,          false,   false},
    request_row{wire::msg_submit,              process_submit_request,          own_steps,     submission_bound,    true,           false,   true},
    request_row{wire::msg_change_password,     process_password_change_request, whole_request, text_request_bound,  false,          false,   false},
    request_row{wire::msg_description_request, process_description_request,     whole_request, fixed_request_bound, false,          false,   false},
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
    if (row.locking == lock_policy::own_steps) return row.handler(context, payload);
    data_lock_guard hold("server_thread");
    return row.handler(context, payload);
}
