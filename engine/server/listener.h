#pragma once
// The connection listener: accepts connections on the listening socket and
// hands each to a connection thread of its own. The hand-over (its log line,
// the socket's options, the thread's start) runs under data_lock on a thread
// of the listener's own, in the order of acceptance, so that accepting never
// waits for that lock. A connection for which its address has no room now
// (engine/server/login_admission.h) is held until it has, then handed over
// the same way; one beyond what an address may hold is reset as soon as it
// is accepted.
#include <cstdint>

// Never returns.
[[noreturn]] void do_server(int32_t listening_socket);

// The backlog the listening socket gets: the most the system allows.
int system_listen_backlog();

// The options every accepted socket gets: SO_DEBUG (its refusal to an
// unprivileged process is no failure), SO_LINGER {on, 0 s} so that closing
// resets the connection at once, and keepalive with a user time-out, so that
// a peer whose machine died is found within about a minute and its
// connection ended like one its peer closed. Writes never block on a client: the
// connection's outgoing queue writes without waiting and cuts off a client
// that takes nothing for too long. False when an option cannot be set.
bool configure_accepted_socket(int32_t socket);
