#pragma once
// What every request handler is given, and its one signature: the
// connection the request came on and the request's payload. The connection
// thread serves each request through its row of the request table
// (engine/server/request_table.h); tests call the handlers the same way.
#include <cstdint>
#include <span>

#include "engine/server/connection.h"

// The connection's record (its socket, peer and queue), and its user index
// (-1 when it has none), which the login and the relogin set.
struct request_context {
    connection& link;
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

// A handler that acts for the connection's user answers a connection that
// has none (never logged in, or forgotten by a maintenance closing until
// its relogin) itself: it logs this line, and answers with this text where
// its answer carries one. No user record is read, and the connection stays
// so that a relogin can follow.
inline constexpr char no_user_line[] = "\tNo user is logged in on this connection.\n";
inline constexpr char no_user_text[] = "You are not logged in.";
