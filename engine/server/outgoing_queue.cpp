#include "engine/server/outgoing_queue.h"

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <vector>

#include "engine/base/logs.h"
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

struct writer;

}  // namespace

struct outgoing {
    int32_t socket;
    outgoing_limits limits;
    writer* owner;  // the shared writer that serves this socket

    std::mutex guard;  // over everything below but the writer's own fields
    std::condition_variable changed;
    std::deque<pending_packet> waiting;  // behind the packet being written
    size_t waiting_bytes = 0;            // their bytes not yet taken
    bool writing = false;                // the writer holds a packet begun
    bool cut_off = false;
    // Handed to the writer (in its list, or watched for room), or in a
    // deferred_wakes scope on its way there: a queued packet needs no other
    // wake.
    bool scheduled = false;
    shared_payload shown_table;  // the last table queued, until forgotten
    close_request close = close_request::none;

    // The writer's own, touched by no other thread.
    pending_packet current;             // the packet begun, while writing
    clock_type::time_point deadline{};  // for the socket to take a byte
    bool watched = false;               // in the writer's epoll set
    bool finished = false;              // the socket is closed
};

namespace {

// A few writers serve every socket that has a backlog: each waits in epoll
// for the sockets of its own that the kernel would not take more of, and
// for a wake when a queue of its own has new work. A connection thus costs
// no thread for its output, and a pass that queues for a whole room wakes
// a few writers, not one thread per client.
struct writer {
    int poll_fd = -1;
    int wake_fd = -1;
    std::mutex guard;                                                // over ready
    std::vector<std::shared_ptr<outgoing>> ready;                    // queues with new work
    std::unordered_map<int32_t, std::shared_ptr<outgoing>> watched;  // the writer's own
};

constexpr size_t writer_count = 4;

[[noreturn]] void writer_loop(writer& w);

// Made at the first connection; null when they cannot be. Never destroyed:
// the writers wait on them until the process ends.
std::vector<writer*>* make_writers() {
    auto* made = new std::vector<writer*>;
    for (size_t i = 0; i < writer_count; ++i) {
        auto* w = new writer;
        w->poll_fd = epoll_create1(EPOLL_CLOEXEC);
        w->wake_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        epoll_event e{};
        e.events = EPOLLIN;
        e.data.fd = w->wake_fd;
        if (w->poll_fd < 0 || w->wake_fd < 0 || epoll_ctl(w->poll_fd, EPOLL_CTL_ADD, w->wake_fd, &e) != 0)
            return nullptr;
        try {
            std::thread([w] { writer_loop(*w); }).detach();
        } catch (const std::system_error&) {
            return nullptr;
        }
        made->push_back(w);
    }
    return made;
}

std::vector<writer*>* writers() {
    static std::vector<writer*>* instance = make_writers();
    return instance;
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

// Puts the queue in its writer's list; the writer is woken when the list
// was empty (otherwise a wake is already on its way).
void hand_to_writer(const std::shared_ptr<outgoing>& q) {
    writer& w = *q->owner;
    bool was_empty;
    {
        std::lock_guard<std::mutex> hold(w.guard);
        was_empty = w.ready.empty();
        w.ready.push_back(q);
    }
    if (was_empty) {
        uint64_t one = 1;
        (void)!write(w.wake_fd, &one, sizeof one);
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

enum class give_up_reason { stalled, failed };

void give_up(outgoing& q, give_up_reason why) {
    std::lock_guard<std::mutex> hold(q.guard);
    if (q.cut_off) return;
    // A client that went away, or a connection being closed anyway, is no
    // news; a client that reads nothing is.
    if (why == give_up_reason::stalled && q.close == close_request::none)
        log_message("Socket %d: the client has taken nothing for %d seconds; the connection is closed.\n", q.socket,
                    static_cast<int>(q.limits.stall_limit.count() / 1000));
    cut_off_locked(q);
}

// The writer waits for the socket to take bytes again.
void watch(writer& w, const std::shared_ptr<outgoing>& q) {
    epoll_event e{};
    e.events = EPOLLOUT | EPOLLONESHOT;
    e.data.fd = q->socket;
    if (q->watched) {
        (void)epoll_ctl(w.poll_fd, EPOLL_CTL_MOD, q->socket, &e);
        return;
    }
    if (epoll_ctl(w.poll_fd, EPOLL_CTL_ADD, q->socket, &e) != 0) {
        // Cannot be watched: as a socket that failed.
        give_up(*q, give_up_reason::failed);
        return;
    }
    q->watched = true;
    w.watched[q->socket] = q;
}

void unwatch(writer& w, outgoing& q) {
    if (!q.watched) return;
    (void)epoll_ctl(w.poll_fd, EPOLL_CTL_DEL, q.socket, nullptr);
    w.watched.erase(q.socket);
    q.watched = false;
}

enum class next_step { write, rest, close };

// With q.guard held: what the writer does with the queue now. A packet to
// write is taken as current.
next_step next_for(outgoing& q) {
    if (q.cut_off || q.close == close_request::at_once) {
        q.cut_off = true;
        q.writing = false;
        q.waiting.clear();
        q.waiting_bytes = 0;
        q.changed.notify_all();
        // The connection's thread may still read the socket: it is closed
        // only once its owner is done with it.
        return q.close == close_request::none ? next_step::rest : next_step::close;
    }
    if (q.writing) return next_step::write;
    if (q.waiting.empty()) {
        q.changed.notify_all();
        return q.close == close_request::none ? next_step::rest : next_step::close;
    }
    q.current = std::move(q.waiting.front());
    q.waiting.pop_front();
    q.waiting_bytes -= q.current.total() - q.current.sent;
    q.writing = true;
    q.deadline = clock_type::now() + q.limits.stall_limit;
    return next_step::write;
}

// Writes what the queue has until the socket takes no more (then the
// queue is watched for room), the queue is empty, or it is to be closed.
void serve(writer& w, const std::shared_ptr<outgoing>& q) {
    if (q->finished) return;
    for (;;) {
        next_step step;
        {
            std::lock_guard<std::mutex> hold(q->guard);
            step = next_for(*q);
            if (step == next_step::rest) q->scheduled = false;
        }
        if (step == next_step::rest) {
            unwatch(w, *q);
            return;
        }
        if (step == next_step::close) {
            unwatch(w, *q);
            q->finished = true;
            q->current = pending_packet();
            close(q->socket);
            return;
        }
        const size_t before = q->current.sent;
        switch (send_now(q->socket, q->current)) {
        case send_result::all_taken: {
            std::lock_guard<std::mutex> hold(q->guard);
            q->writing = false;
            q->current = pending_packet();
            break;
        }
        case send_result::failed: give_up(*q, give_up_reason::failed); break;
        case send_result::socket_full:
            // Every byte that the socket takes starts the stall limit afresh.
            if (q->current.sent != before) q->deadline = clock_type::now() + q->limits.stall_limit;
            watch(w, q);
            if (q->watched) return;
            break;
        }
    }
}

// The time until the first watched socket's stall limit: epoll's time-out.
int next_time_out(const writer& w) {
    if (w.watched.empty()) return -1;
    clock_type::time_point first = clock_type::time_point::max();
    for (const auto& [socket, q] : w.watched) first = std::min(first, q->deadline);
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(first - clock_type::now()).count();
    return left < 0 ? 0 : static_cast<int>(std::min<long long>(left + 1, 60000));
}

void serve_stalled(writer& w) {
    const clock_type::time_point now = clock_type::now();
    std::vector<std::shared_ptr<outgoing>> stalled;
    for (const auto& [socket, q] : w.watched)
        if (q->deadline <= now) stalled.push_back(q);
    for (const std::shared_ptr<outgoing>& q : stalled) {
        give_up(*q, give_up_reason::stalled);
        serve(w, q);
    }
}

[[noreturn]] void writer_loop(writer& w) {
    epoll_event events[64];
    for (;;) {
        int count = epoll_wait(w.poll_fd, events, 64, next_time_out(w));
        for (int i = 0; i < count; ++i) {
            if (events[i].data.fd == w.wake_fd) {
                uint64_t wakes;
                (void)!read(w.wake_fd, &wakes, sizeof wakes);
                continue;
            }
            auto found = w.watched.find(events[i].data.fd);
            if (found != w.watched.end()) serve(w, std::shared_ptr<outgoing>(found->second));
        }
        std::vector<std::shared_ptr<outgoing>> ready;
        {
            std::lock_guard<std::mutex> hold(w.guard);
            ready.swap(w.ready);
        }
        for (const std::shared_ptr<outgoing>& q : ready) serve(w, q);
        serve_stalled(w);
    }
}

}  // namespace

outgoing_handle open_outgoing(int32_t socket, const outgoing_limits& limits) {
    std::vector<writer*>* shared = writers();
    if (!shared) return nullptr;
    auto q = std::make_shared<outgoing>();
    q->socket = socket;
    q->limits = limits;
    q->owner = (*shared)[static_cast<size_t>(socket) % shared->size()];
    return q;
}

namespace {

enum class packet_kind { any, table };

// The largest packet its sender hands to an idle socket itself.
constexpr size_t direct_send_limit = 16 * 1024;

// The queues to hand to their writers when this thread's deferred_wakes
// ends; null when it has none.
thread_local std::vector<std::shared_ptr<outgoing>>* wakes_to_come = nullptr;

// With q.guard held, after a packet was queued.
void wake_writer(const std::shared_ptr<outgoing>& q) {
    if (q->scheduled) return;
    q->scheduled = true;
    if (wakes_to_come)
        wakes_to_come->push_back(q);
    else
        hand_to_writer(q);
}

bool enqueue(const std::shared_ptr<outgoing>& q, shared_payload payload, packet_kind kind) {
    if (!q || !payload || payload->size() > UINT32_MAX) return false;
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
                    q->socket, q->limits.max_waiting_bytes);
    return !overflow;
}

}  // namespace

deferred_wakes::deferred_wakes() {
    wakes_to_come = new std::vector<std::shared_ptr<outgoing>>;
}

// Each queue was marked scheduled when its packet came, so it is in the
// list once; a writer is woken once for all of its queues.
deferred_wakes::~deferred_wakes() {
    std::unique_ptr<std::vector<std::shared_ptr<outgoing>>> wakes(wakes_to_come);
    wakes_to_come = nullptr;
    for (const std::shared_ptr<outgoing>& q : *wakes) hand_to_writer(q);
}

bool queue_packet(const outgoing_handle& queue, shared_payload payload) {
    return enqueue(queue, std::move(payload), packet_kind::any);
}

bool queue_table(const outgoing_handle& queue, shared_payload payload) {
    return enqueue(queue, std::move(payload), packet_kind::table);
}

void forget_shown_table(const outgoing_handle& q) {
    if (!q) return;
    std::lock_guard<std::mutex> hold(q->guard);
    q->shown_table = nullptr;
}

void close_outgoing(const outgoing_handle& q, bool drain) {
    {
        std::lock_guard<std::mutex> hold(q->guard);
        bool at_once = !drain || q->cut_off;
        q->close = at_once ? close_request::at_once : close_request::drain;
        q->changed.notify_all();
        // Also when it is scheduled: a writer watching the socket for room
        // must learn of a close at once now.
        q->scheduled = true;
    }
    hand_to_writer(q);
}

bool wait_until_sent(const outgoing_handle& q, std::chrono::milliseconds limit) {
    if (!q) return true;
    std::unique_lock<std::mutex> hold(q->guard);
    return q->changed.wait_for(hold, limit, [&] {
        return (q->waiting.empty() && !q->writing) || q->cut_off || q->close != close_request::none;
    });
}
