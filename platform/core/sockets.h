#pragma once
// Socket helpers. Socket handles are plain file descriptors.
//
// What callers rely on:
// - a receive that sees a reset connection reports it like a closed one
//   (ECONNRESET counts as "peer closed" in wait_readable), and so does one
//   that sees a peer found dead (ETIMEDOUT, EHOSTUNREACH or ENETUNREACH:
//   set_dead_peer_detection);
// - a send never raises SIGPIPE, so writing to a vanished client cannot kill
//   the server;
// - a socket with linger {1, 0} resets the connection at once when closed.
#include <netinet/in.h>

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace platform {

// Bytes that one receive could take right now (FIONREAD); -1 when the query
// fails.
int32_t readable_bytes(int socket);

enum class readiness { readable, peer_closed, failed, timed_out };

// Blocks until the socket is readable or the peer has closed its side (or
// reset the connection); failed on a socket error. min_bytes becomes the
// receive low-water mark for the wait, so that a TCP socket wakes the caller
// only once that many bytes are there, not for every small piece; the kernel
// still wakes it earlier when its receive buffer is under pressure, and socket
// kinds that ignore the mark wake as soon as anything is readable. With a
// timeout of 0 or more milliseconds, timed_out when none of these came
// within it.
readiness wait_readable(int socket, int32_t min_bytes, int timeout_ms = -1);

// Sends every byte, looping over partial sends and EINTR, without SIGPIPE.
// False at the first other error.
bool send_all(int socket, const void* bytes, size_t size);

// One receive of at most size bytes, retried on EINTR; the result as recv.
long receive_some(int socket, void* bytes, size_t size);

// connect(2), retried on EINTR, that refuses a connection of the socket to
// itself: with nothing listening on a port of the ephemeral range (60000 is
// one), Linux may pick that very port as the source and connect the socket to
// itself, which would then read its own requests and, closed normally, keep
// the port from a server for a minute. Such a socket is set to reset on close
// and the result is false with errno ECONNREFUSED, as when nothing listens.
bool connect_to(int socket, const sockaddr_in& address);

// SO_LINGER {on, 0 seconds}: closing the socket resets the connection.
bool set_linger_reset(int socket);

// SO_DEBUG = 1. Linux grants it only with CAP_NET_ADMIN; its refusal to an
// ordinary process (EACCES or EPERM) counts as success, since the option only
// asks for kernel tracing and changes nothing the programs depend on.
bool set_socket_debug(int socket);

// A peer whose machine lost its power or its cable sends nothing, not even
// a reset, and TCP alone would keep the connection for a quarter of an hour
// or more. Keepalive probes after 15 s of silence, one every 5 s, and a
// user time-out of 45 s for data (probes included) that the peer does not
// acknowledge: such a peer is found dead within about a minute, and the
// socket then fails with ETIMEDOUT. A live peer's kernel answers the probes
// whether its program reads or not.
inline constexpr std::chrono::seconds keepalive_idle{15};
inline constexpr std::chrono::seconds keepalive_interval{5};
inline constexpr std::chrono::seconds unacknowledged_limit{45};
bool set_dead_peer_detection(int socket);

// Waits at most limit for the peer to close or reset the connection (or for
// the socket to be shut down or to fail); bytes that arrive meanwhile are
// read and dropped. True when the connection went before the limit.
bool wait_for_peer_gone(int socket, std::chrono::milliseconds limit);

// FD_CLOEXEC: programs that the server starts must not inherit connections.
bool set_close_on_exec(int socket);

}  // namespace platform
