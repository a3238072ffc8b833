#include "engine/server/connection_thread.h"

#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "engine/base/locks.h"
#include "engine/base/logs.h"
#include "engine/contest/events.h"
#include "engine/server/connection.h"
#include "engine/server/connections.h"
#include "engine/server/login_admission.h"
#include "engine/server/maintenance.h"
#include "engine/server/outgoing_queue.h"
#include "engine/server/request_table.h"
#include "engine/server/unhandled_exception.h"
#include "platform/core/sockets.h"
#include "platform/core/threads.h"
#include "wire/framing.h"
#include "wire/message_codes.h"
#include "wire/messages.h"

namespace {

// A refused or failed request keeps its connection this long, so that the
// client can read the reply before the connection goes; a client that goes
// first ends it at once.
constexpr auto closing_delay = std::chrono::milliseconds(10000);

// Once a logged-in client's packet has begun, the whole of it must come
// within this time, as a login must before (engine/server/login_admission.h):
// a stalled packet would hold its thread and its memory for good.
constexpr auto packet_time = std::chrono::milliseconds(30000);

// What the connection's thread knows of its connection besides the record.
struct served_connection {
    connection record;
    int32_t user_index = -1;  // whom the request in service acts for
    int32_t thread_id;
    bool logged_in = false;  // a login was accepted on this connection
    // The registry's user of the connection when this thread last looked,
    // and forgotten_count() then: only a maintenance closing changes the
    // entry between two requests.
    int32_t registered_user = -1;
    uint64_t closings_seen = 0;
};

// Looks the connection's user up; with data_lock held.
void look_up_user(served_connection& c) {
    c.registered_user = find_online_user(c.record);
    c.closings_seen = forgotten_count();
}

// Whether the connection had a user when its request had just been read.
bool had_user(const served_connection& c) {
    return c.registered_user != -1 && forgotten_count() == c.closings_seen;
}

void log_socket_line(const served_connection& c) {
    if (c.user_index == -1)
        log_message("Socket %d (unknown user): ", c.record.socket);
    else
        log_message("Socket %d (user '%s'): ", c.record.socket, user_name_or_unknown(c.user_index));
}

void forget_connection(served_connection& c, bool tell_client) {
    data_lock_guard hold("server_thread");
    free_connection(c.record, tell_client);
}

void end_after_read_failure(served_connection& c) {
    {
        data_lock_guard hold("server_thread");
        if (c.user_index == -1)
            log_message("Failed to read socket %d (unknown user).\n", c.record.socket);
        else
            log_message("Failed to read socket %d (user '%s').\n", c.record.socket, user_name_or_unknown(c.user_index));
        free_connection(c.record, true);
    }
    log_message("Thread %d exited.\n", c.thread_id);
}

// The request's result; a refused login whose password was right sets
// password_right.
bool dispatch(served_connection& c, const request_row* row, const wire::packet& request, bool& password_right) {
    if (!row) {
        log_message("unknown message, aborting.\n");
        return false;
    }
    request_context context{c.record, c.user_index};
    context.cut = request.cut;
    bool result = serve_request(*row, context, request.payload);
    password_right = context.password_right;
    return result;
}

wire::packet_rules reading_rules(const served_connection& c) {
    wire::packet_rules rules;
    if (c.logged_in) {
        rules.limit_for = request_limit_after_login;
        rules.packet_time = packet_time;
    } else {
        // The login time bounds the wait (engine/server/login_admission.h).
        rules.max_length = read_bound_before_login();
        rules.limit_for = request_limit_before_login;
    }
    return rules;
}

void complete(served_connection& c, const request_row& row) {
    if (row.logs_in) {
        c.logged_in = true;
        login_accepted(c.record.socket);
    }
    if (row.pushes_updates && c.user_index != -1) {
        notify_problems_update();
        notify_ranking_update();
    }
    decrease_busy_threads_count();
    data_lock_guard hold("server_thread");
    log_message("%6s: Completed.\n", user_name_or_unknown(c.user_index));
    // A login or a relogin changed the entry.
    look_up_user(c);
}

void serve_connection(served_connection& c) {
    for (;;) {
        wire::packet request;
        if (!wire::read_packet(c.record.socket, reading_rules(c), request)) {
            end_after_read_failure(c);
            return;
        }
        const bool closed = request.closed;
        const request_row* row = closed ? nullptr : find_request(wire::message_code(request.payload));
        // A whole login stops the admission's clock, also while the server
        // is closed; it may wait here for its address's turn.
        if (row && row->logs_in) login_request_read(c.record.socket);
        // A request read while the connection had a user is served as that
        // user, also when a maintenance closing forgets the user while the
        // request is held: the client sent it as that user, and its relogin
        // can only follow it.
        const bool read_with_user = had_user(c);
        wait_for_open_server_and_count_busy();
        {
            data_lock_guard hold("server_thread");
            look_up_user(c);
            c.user_index = c.registered_user;
            if (c.user_index == -1 && read_with_user) c.user_index = find_user_of_login(c.record);
            log_socket_line(c);
        }
        if (closed) {
            log_message("connection closed.\n");
            log_message("Thread %d exited.\n", c.thread_id);
            forget_connection(c, false);
            decrease_busy_threads_count();
            return;
        }
        bool password_right = false;
        bool result = dispatch(c, row, request, password_right);
        request = wire::packet();
        if (result) {
            complete(c, *row);
            continue;
        }
        request_refused(c.record.socket, c.record.peer_address, closing_delay, !password_right);
        (void)platform::wait_for_peer_gone(c.record.socket, closing_delay);
        forget_connection(c, true);
        log_message("Thread %d exited.\n", c.thread_id);
        decrease_busy_threads_count();
        return;
    }
}

// The thread of one connection, from its writer's start to its end.
void server_thread(int32_t socket, const sockaddr_in& peer_address) {
    served_connection c{{socket, peer_address, nullptr}, -1, platform::current_thread_id()};
    try {
        c.record.queue = open_outgoing(c.record.socket);
        if (!c.record.queue) {
            log_message("Failed to start the writer of socket %d.\n", c.record.socket);
            leave_admission(c.record.socket);
            close(c.record.socket);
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

}  // namespace

platform::parked_thread_handle prepare_server_thread(int32_t socket, const sockaddr_in& peer_address) {
    return platform::start_parked_thread([socket, peer_address] {
        server_thread(socket, peer_address);
        // What the connection left unfinished is its own: the thread may
        // serve another connection next.
        finish_log_line();
    });
}

bool start_prepared_server_thread(const platform::parked_thread_handle& thread, int32_t socket) {
    log_message("Creating server thread...");
    if (!thread) {
        log_message("failed.\n");
        return false;
    }
    // The line is written before the thread runs, so that it stands before
    // every line of that thread.
    log_message("ok, thread %d, socket %d.\n", platform::parked_thread_id(thread), socket);
    platform::release_parked_thread(thread);
    return true;
}

bool start_server_thread(int32_t socket, const sockaddr_in& peer_address) {
    return start_prepared_server_thread(prepare_server_thread(socket, peer_address), socket);
}
