#include "engine/server/connection_thread.h"

#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "engine/base/locks.h"
#include "engine/base/logs.h"
#include "engine/base/memory.h"
#include "engine/contest/events.h"
#include "engine/server/account_requests.h"
#include "engine/server/connections.h"
#include "engine/server/login_admission.h"
#include "engine/server/login_requests.h"
#include "engine/server/maintenance.h"
#include "engine/server/outgoing_queue.h"
#include "engine/server/submission.h"
#include "engine/server/unhandled_exception.h"
#include "platform/core/sockets.h"
#include "platform/core/threads.h"
#include "wire/framing.h"
#include "wire/message_codes.h"
#include "wire/messages.h"
#include "wire/replies.h"

namespace {

// A refused or failed request keeps its connection this long, so that the
// client can read the reply before the connection goes; a client that goes
// first ends it at once.
constexpr auto closing_delay = std::chrono::milliseconds(10000);

// Answers of a connection that has no user: never logged in, or forgotten
// by a maintenance closing until its relogin. No user record is read, and
// the connection stays so that a relogin can follow.
const char no_user_line[] = "\tNo user is logged in on this connection.\n";
const char no_user_text[] = "You are not logged in.";

// A connection that has not logged in may send no more than a login needs:
// memory for a larger payload is given only to a known user.
constexpr uint32_t payload_limit_before_login = 64 * 1024;

struct connection {
    int32_t socket;
    sockaddr_in peer_address;
    int32_t user_index = -1;
    int32_t thread_id;
    bool logged_in = false;  // a login was accepted on this connection
};

void log_socket_line(const connection& c) {
    if (c.user_index == -1)
        log_message("Socket %d (unknown user): ", c.socket);
    else
        log_message("Socket %d (user '%s'): ", c.socket, user_name_or_unknown(c.user_index));
}

// The entries go first, under the lock, and the socket's writer closes the
// socket after them: Linux gives the number to the next connection at once.
// A client that is told goes after msg_connection_closing and whatever was
// queued before it; one that closed its end is dropped at once.
void end_connection(int32_t socket, bool tell_client) {
    leave_admission(socket);
    unregister_user(socket);
    if (tell_client) (void)send_code_to_connection(socket, wire::msg_connection_closing);
    close_outgoing(socket, tell_client);
}

void forget_connection(const connection& c, bool tell_client) {
    data_lock_guard hold("server_thread");
    end_connection(c.socket, tell_client);
}

void end_after_read_failure(const connection& c) {
    {
        data_lock_guard hold("server_thread");
        if (c.user_index == -1)
            log_message("Failed to read socket %d (unknown user).\n", c.socket);
        else
            log_message("Failed to read socket %d (user '%s').\n", c.socket, user_name_or_unknown(c.user_index));
        end_connection(c.socket, true);
    }
    log_message("Thread %d exited.\n", c.thread_id);
}

template <typename Handler>
bool under_lock(Handler handler) {
    data_lock_guard hold("server_thread");
    return handler();
}

bool serve_problems_request(connection& c) {
    return under_lock([&] {
        log_message("problems listing request.\n");
        if (c.user_index == -1) {
            log_message("%s", no_user_line);
            return true;
        }
        return send_problem_descriptions(c.socket, c.user_index);
    });
}

bool serve_description_request(connection& c, const std::vector<uint8_t>& payload) {
    return under_lock([&] {
        if (c.user_index == -1) {
            log_message("problem description request.\n");
            log_message("%s", no_user_line);
            send_description_error(c.socket, no_user_text);
            return true;
        }
        return process_description_request(c.socket, payload.data(), payload.size());
    });
}

// A connection without a user is answered by the handler itself: the
// acknowledgement, then a refusal, and nothing judged or stored.
bool serve_submission(connection& c, const std::vector<uint8_t>& payload) {
    bool result = process_submit_request(c.socket, c.user_index, payload.data(), payload.size());
    notify_state_change();
    return result;
}

bool dispatch(connection& c, uint32_t code, const std::vector<uint8_t>& payload) {
    switch (code) {
    case wire::msg_login:
        return under_lock([&] {
            return process_login_request(c.socket, payload.data(), payload.size(), c.user_index, c.peer_address);
        });
    case wire::msg_relogin:
        return under_lock(
            [&] { return process_relogin_request(c.socket, payload.data(), payload.size(), c.user_index); });
    case wire::msg_problems_request: return serve_problems_request(c);
    case wire::msg_submit: return serve_submission(c, payload);
    case wire::msg_change_password:
        return under_lock(
            [&] { return process_password_change_request(c.socket, c.user_index, payload.data(), payload.size()); });
    case wire::msg_description_request: return serve_description_request(c, payload);
    default: log_message("unknown message, aborting.\n"); return false;
    }
}

void serve_connection(connection& c) {
    for (;;) {
        std::vector<uint8_t> payload;
        bool closed = false;
        uint32_t limit = c.logged_in ? wire::max_payload_length : payload_limit_before_login;
        if (!wire::read_socket(c.socket, payload, closed, limit)) {
            end_after_read_failure(c);
            return;
        }
        if (!closed && wire::message_code(payload) == wire::msg_login) login_request_read(c.socket);
        wait_for_open_server_and_count_busy();
        {
            data_lock_guard hold("server_thread");
            c.user_index = find_online_user(c.socket);
            log_socket_line(c);
        }
        if (closed) {
            log_message("connection closed.\n");
            log_message("Thread %d exited.\n", c.thread_id);
            forget_connection(c, false);
            decrease_busy_threads_count();
            return;
        }
        uint32_t code = wire::message_code(payload);
        bool result = dispatch(c, code, payload);
        payload = std::vector<uint8_t>();
        if (result) {
            if (code == wire::msg_login) {
                c.logged_in = true;
                leave_admission(c.socket);
            }
            if ((code == wire::msg_login || code == wire::msg_submit) && c.user_index != -1) {
                notify_problems_update();
                notify_ranking_update();
            }
            decrease_busy_threads_count();
            {
                data_lock_guard hold("server_thread");
                log_message("%6s: Completed.\n", user_name_or_unknown(c.user_index));
            }
            continue;
        }
        (void)platform::wait_for_peer_gone(c.socket, closing_delay);
        forget_connection(c, true);
        log_message("Thread %d exited.\n", c.thread_id);
        decrease_busy_threads_count();
        return;
    }
}

}  // namespace

bool start_server_thread(int32_t socket, const sockaddr_in& peer_address) {
    auto* args = static_cast<server_thread_args*>(allocate(sizeof(server_thread_args), "start_server_thread"));
    args->socket_handle = socket;
    args->peer_address = peer_address;
    log_message("Creating server thread...");
    int32_t thread_id = 0;
    if (!platform::start_detached_thread([args] { server_thread(args); }, thread_id)) {
        log_message("failed.\n");
        release(args);
        return false;
    }
    log_message("ok, thread %d, socket %d.\n", thread_id, socket);
    return true;
}

void server_thread(server_thread_args* args) {
    connection c{args->socket_handle, args->peer_address, -1, platform::current_thread_id()};
    release(args);
    try {
        if (!open_outgoing(c.socket)) {
            log_message("Failed to start the writer of socket %d.\n", c.socket);
            leave_admission(c.socket);
            close(c.socket);
            log_message("Thread %d exited.\n", c.thread_id);
            return;
        }
        serve_connection(c);
    } catch (...) {
        // Nothing can be trusted after an unexpected failure in the middle of
        // a request: the whole server ends.
        end_server_after_exception("\n\nUnhandled exception occured in thread " + std::to_string(c.thread_id) + ".");
    }
}
