#pragma once
// Every request a client may send, one row each: its code, its handler, who
// takes data_lock around it, whether it acts for the connection's user, how
// large it may be before a login, and what a success sets going. The
// connection thread looks the code up here and serves the row; a code
// without a row ends the connection.
#include <netinet/in.h>

#include <cstdint>
#include <span>

// What a handler gets besides the payload: the connection's socket and peer,
// and its user index (-1 when it has none), which the login and the relogin
// set.
struct request_context {
    int32_t socket;
    sockaddr_in peer_address;
    int32_t& user_index;
};

// True when the request was served, false when the connection is to end.
// The payload is whole, as read_socket gave it, message code included.
using request_handler = bool (*)(request_context&, std::span<const uint8_t> payload);

enum class lock_policy {
    whole_request,  // data_lock (label "server_thread") around the handler
    own_steps,      // the handler takes it for its own short steps only
};

struct request_row {
    uint32_t code;
    request_handler handler;
    lock_policy locking;
    // Acts for the connection's user. Such a request on a connection without
    // a user is answered by no_user, under the same locking; a row without
    // no_user leaves that answer to its handler.
    bool needs_user;
    request_handler no_user;
    // The largest payload of this request that a connection which has not
    // logged in needs to send: memory for more is given only to a known
    // user. The code is known only once the payload is read, so before a
    // login every request is read up to the largest of these bounds.
    uint32_t bound_before_login;
    // After a success: the connection counts as logged in.
    bool logs_in;
    // After a success on a connection with a user: every client gets its
    // problems list and its ranking afresh.
    bool pushes_updates;
};

// The row of the code, or null for a code that has none.
const request_row* find_request(uint32_t code);

// The most that is read of one request from a connection that has not
// logged in: the largest of the rows' bounds.
uint32_t read_bound_before_login();

// Runs the row's handler for the request, or its no_user answer when the
// request acts for a user and the connection has none, under the row's
// locking.
bool serve_request(const request_row& row, request_context& context, std::span<const uint8_t> payload);
