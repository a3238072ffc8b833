#pragma once
// What the server sends to a connection waits in that connection's own
// queue, and one of a few shared writer threads hands it to the socket,
// never waiting for one client: a socket that takes no more is watched for
// room while the writer serves the others. Whoever sends (the connection's
// thread with its replies, the update passes, the maintenance switch)
// queues the packet and goes on at once: a client that stops reading holds
// up nobody, whatever locks the sender holds. Only a short packet with
// nothing ahead of it is offered to the socket by its sender, without
// waiting; the writer sends what the socket did not take. Packets leave in
// the order in which they were queued, each whole.
//
// A client that does not keep up is cut off: when a packet comes while more
// than max_waiting_bytes wait behind the one being written, or when the
// socket has taken no byte for stall_limit while a packet waits, one line
// goes to ".messages", the socket is shut down (so the connection's own
// thread sees the connection closed and ends it) and nothing more is queued
// for it. A queue thus holds at most the bound and one packet more, and a
// packet of any size may always be queued behind a short queue.
//
// Locks: the queue's own mutex is a leaf, held only for a moment; data_lock
// may be held by whoever queues, and the writer never takes it.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

// A payload that several queues may hold at once (one ranking table for a
// whole group), without a copy per connection.
using shared_payload = std::shared_ptr<const std::vector<uint8_t>>;

// A connection's queue, held by the connection's record
// (engine/server/connection.h): senders reach it through the record, never
// by the socket's number, which the kernel gives out again once the socket
// is closed. A null handle takes no packets.
struct outgoing;
using outgoing_handle = std::shared_ptr<outgoing>;

struct outgoing_limits {
    size_t max_waiting_bytes = 8u * 1024 * 1024;
    std::chrono::milliseconds stall_limit{30000};
};

// Gives a newly accepted socket its queue and its shared writer. Null when
// the writers cannot be started; the socket is then left as it is.
outgoing_handle open_outgoing(int32_t socket, const outgoing_limits& limits = outgoing_limits{});

// Queues one packet carrying payload. False when the connection takes no
// more packets (it was cut off, now or before, or is being closed, or has no
// writer) or the payload does not fit the header's 32-bit length.
bool queue_packet(const outgoing_handle& queue, shared_payload payload);

// A ranking table, which the client keeps showing until it is told to hide
// it: queued like queue_packet, unless the last table queued on this
// connection is this very payload (the same shared copy) and
// forget_shown_table was not called since; then nothing is queued and the
// result is true, as the client already holds these bytes. Callers hand the
// same shared copy for a table whose bytes did not change.
bool queue_table(const outgoing_handle& queue, shared_payload payload);

// The client no longer shows the last table it was sent (it was asked to
// hide it, or its windows changed with the server's maintenance): the next
// table goes out whatever it holds.
void forget_shown_table(const outgoing_handle& queue);

// While one lives on a thread, the packets that thread queues wait for
// their writers to be woken until it ends: a sender that queues for a whole
// room under data_lock declares it before taking the lock, so that the
// writers wake once the lock is left rather than one by one under it. Not
// nested.
struct deferred_wakes {
    deferred_wakes();
    ~deferred_wakes();
    deferred_wakes(const deferred_wakes&) = delete;
    deferred_wakes& operator=(const deferred_wakes&) = delete;
};

// Ends the connection's output and hands the socket to its writer to close:
// nothing is queued after this. With drain, what is queued still goes out
// first (within stall_limit of no progress); without, what waits is dropped
// and the socket is closed at once. Returns at once. The kernel hands the
// socket's number out again only after the writer has closed it; the queue
// takes no packet from now on, whoever still holds it.
void close_outgoing(const outgoing_handle& queue, bool drain);

// Waits until every packet queued so far has been handed to the socket (or
// the connection was cut off or closed); false when that takes longer than
// limit. For tests and tools that look at what a connection was sent.
// A null queue has nothing to send.
bool wait_until_sent(const outgoing_handle& queue, std::chrono::milliseconds limit);
