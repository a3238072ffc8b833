#pragma once
// Connections that have not logged in yet. Each costs the server a
// descriptor and threads while it waits, and nothing else bounds how many a
// peer opens or how long it keeps them, so:
// - one peer address may have at most per_address of them at a time; a
//   connection beyond is closed as soon as it is accepted;
// - each must have sent its whole login request within login_time of its
//   acceptance, or its socket is shut down, which its connection thread then
//   reads as the peer's close. The time counts from the acceptance, so a
//   peer that feeds a byte now and then cannot stretch it; once the request
//   is in (read, or waiting whole in the socket while the connection's
//   hand-over waits for data_lock), serving it may wait for the lock as long
//   as it takes.
// A connection counts against its address until its login is accepted or it
// ends: a refused login's closing delay counts too.
//
// Locks: one mutex of its own, a leaf, taken under data_lock or without it.
#include <netinet/in.h>

#include <chrono>
#include <cstdint>

struct admission_limits {
    // A room behind one translating router still logs in at once.
    int per_address = 32;
    std::chrono::milliseconds login_time{30000};
};

// For tests, before the first admission.
void set_admission_limits(const admission_limits& limits);

// Called by the listener for each accepted socket. True: the connection now
// counts against its address and its login time runs. False: the address
// has its full share; the caller closes the socket. The first refusal logs
// one line for the address; the next comes only after every connection of
// that address has logged in or ended.
bool admit_connection(int32_t socket, const sockaddr_in& peer);

// A whole login request was read on the socket: its time no longer runs.
void login_request_read(int32_t socket);

// The login was accepted, or the connection ends: it no longer counts. Must
// come before the socket is closed, since the socket's number is then given
// to the next connection. A socket that does not count is passed over.
void leave_admission(int32_t socket);
