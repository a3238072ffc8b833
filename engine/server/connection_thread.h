#pragma once
// One thread per accepted connection: it reads the client's requests one
// after another, holds them while the server is closed for maintenance,
// counts itself busy while it serves one, and ends the connection on a
// failed read, on the peer's close or on a request that fails.
#include <netinet/in.h>

#include <cstdint>

#include "platform/core/threads.h"

// Starts the connection's thread, with data_lock held: the two steps below
// in one call (the listener takes them apart). False when no thread could
// be started: the caller closes the socket.
bool start_server_thread(int32_t socket, const sockaddr_in& peer_address);

// The same in two steps, so that the thread is made (and scheduled) before
// the hand-over takes data_lock: prepare makes the connection's thread,
// waiting; start logs its creation and lets it run, with data_lock held. A
// prepared thread that is not started ends without touching the socket. A
// null thread (none could be made) is logged as a failure to start.
platform::parked_thread_handle prepare_server_thread(int32_t socket, const sockaddr_in& peer_address);
bool start_prepared_server_thread(const platform::parked_thread_handle& thread, int32_t socket);
