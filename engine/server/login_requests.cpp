/*
 * Handles the login and the relogin requests of a connection. A login passes its checks in a fixed
 * order: packet form, protocol version, a known name, the password, an open server, the
 * participants' contest hours, and no second login. Only then is it answered with acceptance and
 * registered. Each refusal sends its reason through refuse and returns false, while a malformed
 * packet returns false with no reply. The login window compares the clock's minute of the day with
 * the option times' seconds of the day. A relogin rebinds the connection's existing registry entry
 * and asks for a fresh ranking.
 */
#include "engine/server/login_requests.h"

#include <cmath>
#include <cstring>

#include "engine/base/logs.h"
#include "engine/base/peer_text.h"
#include "engine/contest/day_times.h"
#include "engine/contest/events.h"
#include "engine/contest/model.h"
#include "engine/contest/options.h"
#include "engine/server/connections.h"
#include "engine/server/maintenance.h"
#include "platform/core/clock.h"
#include "wire/replies.h"
#include "wire/requests.h"

namespace {

// The group whose members may log in only inside the contest's hours.
constexpr int32_t participants_group = 1;

// A failed write is only logged; the result is false either way, since the login was refused.
bool refuse(const connection& link, int32_t reason) {
    if (!send_login_reply(link, false, reason)) log_message("\tFailed to send reply to client.\n");
    return false;
}

}  // namespace

bool send_login_reply(const connection& link, bool accepted, int32_t reason) {
    return send_to_connection(link, wire::build_login_reply(accepted, reason));
}

// For example, a fraction of 0.5 gives 43200000 ms, which is minute 720 (12:00).
int32_t current_minute_of_day() {
    // Whole milliseconds first: the fraction itself may fall a hair short of
    // a minute's boundary.
    long long milliseconds = std::llround(platform::time_of_day() * 86400000.0);
    // The last half millisecond of the day rounds up to the next midnight,
    // which is minute 0 of that day, not minute 1440.
    return static_cast<int32_t>(milliseconds / 60000 % 1440);
}

// For example, an end of 12:00:40 is second 43240: minute 720 (43200) is not after it, while
// minute 721 (43260) is.
bool after_contest_end(int32_t minute, double end) {
    return minute * 60 > second_of_day(end);
}

// The start is compared with <, so a start at 10:17:00 (second 37020) lets in minute 617 (37020)
// but not minute 616.
login_window check_login_window(int32_t minute, double start, double end) {
    if (minute * 60 < second_of_day(start)) return login_window::not_started;
    if (after_contest_end(minute, end)) return login_window::over;
    return login_window::inside;
}

bool process_login_request(request_context& context, std::span<const uint8_t> payload) {
    const connection& link = context.link;
    int32_t& user_index = context.user_index;
    log_message("login request.\n");
    uint32_t version = 0;
    if (!wire::login_request_version(payload.data(), payload.size(), version)) {
        log_message("\tInvalid packet.\n");
        return false;
    }
    if (version != wire::protocol_version) {
        log_message("\tClient requested invalid protocol version.\n");
        return refuse(link, wire::refuse_bad_version);
    }
    wire::login_request request;
    if (!wire::parse_login_request(payload.data(), payload.size(), request)) {
        log_message("\tInvalid packet.\n");
        return false;
    }
    // user_index is set here and stays set when a later check refuses, so the caller sees the user
    // that was found.
    user_index = find_user(request.login_name.c_str());
    if (user_index == -1) {
        log_message("\tInvalid login name: '%s'.\n", peer_text(request.login_name).c_str());
        return refuse(link, wire::refuse_unknown_login);
    }
    const user& found = users[user_index];
    if (std::strcmp(request.password.c_str(), found.password) != 0) {
        // The supplied password is written nowhere.
        log_message("\tUser '%s' supplied an invalid password.\n", found.name);
        return refuse(link, wire::refuse_bad_password);
    }
    // Every refusal from here on is given to a right password.
    context.password_right = true;
    if (is_server_closed()) {
        log_message("\tThe server is now down for maintenance.\n");
        return refuse(link, wire::refuse_server_closed);
    }
    if (found.group_id == participants_group) {
        login_window window = check_login_window(current_minute_of_day(), contest_options.start_time.load(),
                                                 contest_options.end_time.load());
        if (window != login_window::inside) {
            log_message("\tServer is closed for contest participants.\n");
            return refuse(link,
                          window == login_window::not_started ? wire::refuse_not_started : wire::refuse_contest_over);
        }
    }
    if (is_logged_in(found.name)) {
        log_message("\tUser '%s' is already logged in.\n", found.name);
        return refuse(link, wire::refuse_already_logged_in);
    }
    log_message("\tUser '%s' authorized.\n", found.name);
    // The reply goes out before register_user: when the write fails, the user is never registered.
    if (!send_login_reply(link, true, 0)) {
        log_message("\tFailed to send reply to client.\n");
        return false;
    }
    register_user(user_index, context.link, request.host_name.c_str(), request.login_name.c_str());
    return true;
}

bool process_relogin_request(request_context& context, std::span<const uint8_t> payload) {
    const connection& link = context.link;
    int32_t& user_index = context.user_index;
    log_message("relogin request.\n");
    wire::relogin_request request;
    if (!wire::parse_relogin_request(payload.data(), payload.size(), request)) {
        log_message("\tInvalid packet.\n");
        return false;
    }
    user_index = find_user(request.login_name.c_str());
    // A name unknown to the model and one other than the name this connection logged in with both
    // get refuse_user_removed.
    if (user_index == -1 || !has_login_name(link, request.login_name.c_str())) {
        log_message("\tInvalid login name.\n");
        return refuse(link, wire::refuse_user_removed);
    }
    rebind_online_user(user_index, link);
    // The pass that followed the reopening found this connection without a
    // user: the client gets its ranking afresh now.
    notify_ranking_update();
    log_message("\tUser '%s' authorized.\n", peer_text(request.login_name).c_str());
    return true;
}
