#include "engine/server/outgoing_queue.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "engine/base/logs.h"
#include "platform/core/threads.h"
#include "wire/framing.h"

namespace {

using clock_type = std::chrono::steady_clock;

enum class close_request { none, drain, at_once };

// A packet and how many of its bytes (header first) the socket has taken.
struct pending_packet {
    shared_payload payload;
    size_t sent = 0;

    size_t total() const { return wire::header_size + payload->size(); }
};

struct outgoing {
    int32_t socket;
    outgoing_limits limits;
    // Written once the owner closes at once, so that a writer waiting for
    // the socket to take bytes wakes up.
    int wake_fd;

    std::mutex guard;  // over everything below
    std::condition_variable changed;
    std::deque<pending_packet> waiting;  // behind the packet being written
    size_t waiting_bytes = 0;            // their bytes not yet taken
    bool writing = false;
    bool cut_off = false;
    shared_payload shown_table;  // the last table queued, until forgotten
    close_request close = close_request::none;
};

struct queue_registry {
    std::mutex guard;
    std::unordered_map<int32_t, std::shared_ptr<outgoing>> queues;
};

// Never destroyed: writers and connection threads may still use it while
// the process ends.
queue_registry& registry() {
    static auto* instance = new queue_registry;
    return *instance;
}

std::shared_ptr<outgoing> find_queue(int32_t socket) {
    queue_registry& r = registry();
    std::lock_guard<std::mutex> hold(r.guard);
    auto found = r.queues.find(socket);
    return found == r.queues.end() ? nullptr : found->second;
}

// With q.guard held: no more packets, and the socket shut down so that the
// connection's thread, which still reads it, sees the connection closed.
// The socket is closed later, by the writer, once the owner asks for it.
void cut_off_locked(outgoing& q) {
    q.cut_off = true;
    q.waiting.clear();
    q.waiting_bytes = 0;
    if (q.close == close_request::none) shutdown(q.socket, SHUT_RDWR);
    q.changed.notify_all();
}

enum class write_result { written, stalled, failed, aborted };

// Waits until the socket takes bytes again (or has something to report):
// true. Otherwise why the packet cannot be written: the deadline passed, or
// the owner closes at once.
bool wait_writable(const outgoing& q, clock_type::time_point deadline, write_result& why) {
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock_type::now());
        why = write_result::stalled;
        if (left.count() <= 0) return false;
        pollfd entries[2] = {{q.socket, POLLOUT, 0}, {q.wake_fd, POLLIN, 0}};
        int ready = poll(entries, 2, static_cast<int>(left.count()) + 1);
        if (ready < 0 && errno == EINTR) continue;
        why = ready < 0 ? write_result::failed : write_result::aborted;
        if (ready < 0 || entries[1].revents != 0) return false;
        if (entries[0].revents != 0) return true;
    }
}

enum class send_result { all_taken, socket_full, failed };

// Hands the socket as much of the packet as it takes now, header and
// payload from one pair of buffers; never waits.
send_result send_now(int32_t socket, pending_packet& packet) {
    const std::vector<uint8_t>& payload = *packet.payload;
    uint8_t header[wire::header_size];
    wire::encode_header(static_cast<uint32_t>(payload.size()), header);
    while (packet.sent < packet.total()) {
        iovec parts[2];
        int count = 0;
        if (packet.sent < wire::header_size) parts[count++] = {header + packet.sent, wire::header_size - packet.sent};
        size_t payload_sent = packet.sent > wire::header_size ? packet.sent - wire::header_size : 0;
        if (payload_sent < payload.size())
            parts[count++] = {const_cast<uint8_t*>(payload.data()) + payload_sent, payload.size() - payload_sent};
        msghdr message{};
        message.msg_iov = parts;
        message.msg_iovlen = static_cast<size_t>(count);
        ssize_t done = sendmsg(socket, &message, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (done > 0) {
            packet.sent += static_cast<size_t>(done);
            continue;
        }
        if (done < 0 && errno == EINTR) continue;
        if (done < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return send_result::socket_full;
        return send_result::failed;
    }
    return send_result::all_taken;
}

// The rest of the packet, waiting for the socket whenever it is full. Every
// byte that the socket takes starts the stall limit afresh.
write_result write_packet(const outgoing& q, pending_packet& packet) {
    auto deadline = clock_type::now() + q.limits.stall_limit;
    for (;;) {
        size_t before = packet.sent;
        switch (send_now(q.socket, packet)) {
        case send_result::all_taken: return write_result::written;
        case send_result::failed: return write_result::failed;
        case send_result::socket_full: break;
        }
        if (packet.sent != before) deadline = clock_type::now() + q.limits.stall_limit;
        write_result why;
        if (!wait_writable(q, deadline, why)) return why;
    }
}

// The next packet to write; false when the writer is to stop writing.
bool next_packet(outgoing& q, pending_packet& packet) {
    std::unique_lock<std::mutex> hold(q.guard);
    q.writing = false;
    q.changed.notify_all();
    q.changed.wait(hold, [&] { return !q.waiting.empty() || q.close != close_request::none || q.cut_off; });
    if (q.cut_off || q.close == close_request::at_once || q.waiting.empty()) return false;
    packet = std::move(q.waiting.front());
    q.waiting.pop_front();
    q.waiting_bytes -= packet.total() - packet.sent;
    q.writing = true;
    return true;
}

void give_up(outgoing& q, write_result why) {
    std::lock_guard<std::mutex> hold(q.guard);
    if (q.cut_off) return;
    // A client that went away, or a connection being closed anyway, is no
    // news; a client that reads nothing is.
    if (why == write_result::stalled && q.close == close_request::none)
        log_message("Socket %d: the client has taken nothing for %d seconds; the connection is closed.\n", q.socket,
                    static_cast<int>(q.limits.stall_limit.count() / 1000));
    cut_off_locked(q);
}

void write_loop(const std::shared_ptr<outgoing>& q) {
    pending_packet packet;
    while (next_packet(*q, packet)) {
        write_result result = write_packet(*q, packet);
        if (result == write_result::aborted) break;
        if (result != write_result::written) give_up(*q, result);
    }
    {
        std::unique_lock<std::mutex> hold(q->guard);
        q->writing = false;
        q->cut_off = true;
        q->waiting.clear();
        q->waiting_bytes = 0;
        q->changed.notify_all();
        // The connection's thread may still read the socket: it is closed
        // only once its owner is done with it.
        q->changed.wait(hold, [&] { return q->close != close_request::none; });
    }
    close(q->socket);
    close(q->wake_fd);
}

}  // namespace

bool open_outgoing(int32_t socket, const outgoing_limits& limits) {
    int wake_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake_fd < 0) return false;
    auto q = std::make_shared<outgoing>();
    q->socket = socket;
    q->limits = limits;
    q->wake_fd = wake_fd;
    {
        queue_registry& r = registry();
        std::lock_guard<std::mutex> hold(r.guard);
        r.queues[socket] = q;
    }
    if (platform::start_thread([q] {
            write_loop(q);
            finish_log_line();
        }))
        return true;
    {
        queue_registry& r = registry();
        std::lock_guard<std::mutex> hold(r.guard);
        r.queues.erase(socket);
    }
    close(wake_fd);
    return false;
}

namespace {

enum class packet_kind { any, table };

// The largest packet its sender hands to an idle socket itself.
constexpr size_t direct_send_limit = 16 * 1024;

// The writers to wake when this thread's deferred_wakes ends; null when it
// has none.
thread_local std::vector<std::shared_ptr<outgoing>>* wakes_to_come = nullptr;

// With q.guard held, after a packet was queued.
void wake_writer(const std::shared_ptr<outgoing>& q) {
    if (wakes_to_come)
        wakes_to_come->push_back(q);
    else
        q->changed.notify_all();
}

bool enqueue(int32_t socket, shared_payload payload, packet_kind kind) {
    if (!payload || payload->size() > UINT32_MAX) return false;
    std::shared_ptr<outgoing> q = find_queue(socket);
    if (!q) return false;
    bool overflow = false;
    {
        std::lock_guard<std::mutex> hold(q->guard);
        if (q->cut_off || q->close != close_request::none) return false;
        if (kind == packet_kind::table) {
            if (q->shown_table == payload) return true;
            q->shown_table = payload;
        }
        pending_packet packet{std::move(payload)};
        if (kind == packet_kind::any && packet.total() <= direct_send_limit && !wakes_to_come && !q->writing &&
            q->waiting.empty()) {
            // A short reply with nothing ahead of it: the socket takes it at
            // once, for about what waking the writer would cost, and the
            // sender may hold data_lock for that moment. Tables, and anything
            // large such as a description, are left to the writer.
            if (send_now(q->socket, packet) == send_result::failed) {
                cut_off_locked(*q);
                return false;
            }
            if (packet.sent == packet.total()) return true;
        }
        // Refused once what already waits passes the bound: any one packet,
        // a large description too, still gets its place in a queue that a
        // reading client keeps short.
        overflow = q->waiting_bytes > q->limits.max_waiting_bytes;
        if (overflow) {
            cut_off_locked(*q);
        } else {
            q->waiting_bytes += packet.total() - packet.sent;
            q->waiting.push_back(std::move(packet));
            wake_writer(q);
        }
    }
    if (overflow)
        log_message("Socket %d: more than %zu bytes waited for the client to read them; the connection is closed.\n",
                    socket, q->limits.max_waiting_bytes);
    return !overflow;
}

}  // namespace

deferred_wakes::deferred_wakes() {
    wakes_to_come = new std::vector<std::shared_ptr<outgoing>>;
}

// A writer woken late finds its packets already waiting: its predicate is
// read under the queue's guard, so no wake is lost.
deferred_wakes::~deferred_wakes() {
    std::unique_ptr<std::vector<std::shared_ptr<outgoing>>> wakes(wakes_to_come);
    wakes_to_come = nullptr;
    for (const std::shared_ptr<outgoing>& q : *wakes) q->changed.notify_all();
}

bool queue_packet(int32_t socket, shared_payload payload) {
    return enqueue(socket, std::move(payload), packet_kind::any);
}

bool queue_table(int32_t socket, shared_payload payload) {
    return enqueue(socket, std::move(payload), packet_kind::table);
}

void forget_shown_table(int32_t socket) {
    std::shared_ptr<outgoing> q = find_queue(socket);
    if (!q) return;
    std::lock_guard<std::mutex> hold(q->guard);
    q->shown_table = nullptr;
}

void close_outgoing(int32_t socket, bool drain) {
    std::shared_ptr<outgoing> q;
    {
        queue_registry& r = registry();
        std::lock_guard<std::mutex> hold(r.guard);
        auto found = r.queues.find(socket);
        if (found != r.queues.end()) {
            q = std::move(found->second);
            r.queues.erase(found);
        }
    }
    if (!q) {
        close(socket);
        return;
    }
    std::lock_guard<std::mutex> hold(q->guard);
    bool at_once = !drain || q->cut_off;
    q->close = at_once ? close_request::at_once : close_request::drain;
    // Under the guard: the writer closes wake_fd only after it has seen the
    // request, which it cannot before the guard is left.
    if (at_once) {
        uint64_t one = 1;
        (void)!write(q->wake_fd, &one, sizeof one);
    }
    q->changed.notify_all();
}

bool wait_until_sent(int32_t socket, std::chrono::milliseconds limit) {
    std::shared_ptr<outgoing> q = find_queue(socket);
    if (!q) return true;
    std::unique_lock<std::mutex> hold(q->guard);
    return q->changed.wait_for(hold, limit, [&] {
        return (q->waiting.empty() && !q->writing) || q->cut_off || q->close != close_request::none;
    });
}
