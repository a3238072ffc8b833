#pragma once
// One write mutex per connection, so that packets written by different
// threads (the client's window thread and its connection thread) never
// interleave on a socket. The mutex is a leaf lock: it is held only while one
// packet is handed to the socket, and nothing else is taken while holding it.
// The server writes through each connection's queue instead
// (engine/server/outgoing_queue.h).
#include <memory>
#include <mutex>

namespace wire {

// The write mutex of a socket, made on first use.
std::shared_ptr<std::mutex> write_lock_for(int socket);

// Drops the socket's write mutex. Call it right before closing the socket:
// Linux hands the same descriptor number to the next connection at once, and
// that connection must not share a mutex with a thread still writing to the
// old one.
void forget_socket(int socket);

}  // namespace wire
