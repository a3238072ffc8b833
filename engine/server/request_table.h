#pragma once
// Every request a client may send, one row each: its code, its handler, who
// takes data_lock around it, how large it may be, and what a success sets
// going. The connection thread looks the code up here and serves the row; a
// code without a row ends the connection.
#include <cstdint>
#include <span>

#include "engine/server/request_context.h"
#include "wire/framing.h"

enum class lock_policy {
    whole_request,  // data_lock (label "server_thread") around the handler
    own_steps,      // the handler takes it for its own short steps only
};

struct request_row {
    uint32_t code;
    request_handler handler;
    lock_policy locking;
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

// Runs the row's handler for the request under the row's locking.
bool serve_request(const request_row& row, request_context& context, std::span<const uint8_t> payload);
