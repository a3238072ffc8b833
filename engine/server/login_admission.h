#pragma once
// Connections that have not logged in yet, counted per peer address. Each
// costs the server a descriptor and, once handed over, threads; nothing
// else bounds how many a peer opens, how long it keeps them, or how fast it
// tries passwords. A whole computer room may sit behind one address (a
// translating router, a thin-client lab), so the bounds must let hundreds of
// logins from one address through at once, while one hostile pupil among
// them can neither keep the others out nor guess quickly.
//
// A connection of an address is, until its login is accepted or it ends:
// - waiting: handed over, and its thread has not read a whole login yet
//   (it may have sent nothing, part of a packet, or other requests). At
//   most waiting_per_address at a time;
// - trying: its whole login is in, read or waiting unread in the socket,
//   and not yet answered. With the logins refused within the last closing
//   delay (see login_refused), at most trying_per_address at a time; a
//   refused login counts until its closing delay has passed, also when its
//   client went at once, so an address gets about trying_per_address tries
//   per closing delay;
// - held: accepted but not handed over, since its address has no room of
//   the kind it needs; it costs a descriptor and nothing else, and is
//   handed over (to the target of set_hand_over) as soon as there is room:
//   into trying as soon as its whole login has come, into waiting before.
//   At most held_per_address; beyond, the oldest held connection that has
//   not sent a whole login is closed for the new one, and when every held
//   one has, the new one is closed (reset) at once.
// Every connection must have its whole login in within login_time of its
// acceptance, or it is shut down (held ones closed); once it is in, the
// connection waits for its answer as long as it takes (a closed server,
// data_lock held by a long operation), never cut off.
//
// Locks: one mutex of its own, a leaf, taken under data_lock or without it.
// A connection is handed over outside it.
#include <netinet/in.h>

#include <chrono>
#include <cstdint>

struct admission_limits {
    int waiting_per_address = 32;
    int trying_per_address = 32;
    int held_per_address = 1024;
    std::chrono::milliseconds login_time{30000};
};

// For tests, before the first admission.
void set_admission_limits(const admission_limits& limits);

// Where a held connection goes once its address has room for it: the
// listener's hand-over. Set before the first admission; called without the
// admission's mutex.
void set_hand_over(void (*hand_over)(int32_t socket, const sockaddr_in& peer));

enum class admission {
    hand_over,  // the caller hands the connection over now
    held,       // the admission keeps it and hands it over later
    refused,    // the caller resets and closes it
};

// Called by the listener for each accepted socket. The first refusal logs
// one line for the address, and so does the first holding; the next come
// only after the address has had neither for a while (no held connection
// left).
admission admit_connection(int32_t socket, const sockaddr_in& peer);

// The connection's thread has read a whole login request: its login time no
// longer runs, and it becomes trying, waiting first for its address to have
// room (without data_lock). Other connections pass at once.
void login_request_read(int32_t socket);

// The connection's login was accepted: it no longer counts.
void login_accepted(int32_t socket);

// A request of the connection failed and the connection ends after
// closing_delay: its address counts one refused login until closing_delay
// from now has passed, whether the connection goes before or not. A login
// refused although its password was right (the server is closed, outside
// the contest's hours, the user logged in elsewhere) is no guess: give
// counts false, and the connection counts only until it ends.
void request_refused(int32_t socket, const sockaddr_in& peer, std::chrono::milliseconds closing_delay, bool counts);

// The connection ends. Must come before the socket is closed, since the
// socket's number is then given to the next connection. A socket that does
// not count is passed over.
void leave_admission(int32_t socket);
