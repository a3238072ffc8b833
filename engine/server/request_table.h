#pragma once
// Every request a client may send, one row each: its code, its handler, who
// takes data_lock around it, whether it acts for the connection's user, how
// large it may be before a login, and what a success sets going. The
// connection thread looks the code up here and serves the row; a code
// without a row ends the connection.
#include <netinet/in.h>

#include <cstdint>
#include <span>

#include "wire/framing.h"

// What a handler gets besides the payload: the connection's socket and peer,
// and its user index (-1 when it has none), which the login and the relogin
// set.
struct request_context {
    int32_t socket;
    sockaddr_in peer_address;
    int32_t& user_index;
    // The payload holds only the first bytes of a request too long to be
    // read whole; the rest was dropped (only a row that answers beyond its
    // bound gets such a payload).
    bool cut = false;
    // Set by the login when it refuses a login whose password was right: no
    // guess, so the refusal does not count against the address.
    bool password_right = false;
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
    // The longest payload of this request, message code included, judged by
    // the code before the rest is read or room made for it. A longer one
    // ends the connection, unless answers_beyond: then, once the connection
    // has logged in, the excess is read and dropped and the handler answers
    // the cut request. Before a login no request is read beyond
    // read_bound_before_login(): memory for more is given only to a known
    // user.
    uint32_t largest;
    bool answers_beyond;
    // After a success: the connection counts as logged in.
    bool logs_in;
    // After a success on a connection with a user: every client gets its
    // problems list and its ranking afresh.
    bool pushes_updates;
};

// The row of the code, or null for a code that has none.
const request_row* find_request(uint32_t code);

// The most that is read of one request from a connection that has not
// logged in.
uint32_t read_bound_before_login();

// What is read of a request with this code on a connection that has logged
// in, and on one that has not. A code without a row gets a few bytes: the
// connection ends anyway.
wire::payload_limit request_limit_after_login(uint32_t code);
wire::payload_limit request_limit_before_login(uint32_t code);

// Runs the row's handler for the request, or its no_user answer when the
// request acts for a user and the connection has none, under the row's
// locking.
bool serve_request(const request_row& row, request_context& context, std::span<const uint8_t> payload);
