#include "engine/server/login_admission.h"

#include <arpa/inet.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/base/logs.h"
#include "platform/core/sockets.h"
#include "wire/framing.h"
#include "wire/message_codes.h"
#include "wire/payload_codec.h"

namespace {

using clock_type = std::chrono::steady_clock;

enum class place {
    waiting,  // handed over, no whole login yet
    trying,   // whole login, not answered yet
    held,     // not handed over
    refused,  // its place is held by its refusal until the closing delay ends
};

struct tracked_connection {
    sockaddr_in peer;
    place where;
    bool login_whole;  // its login time no longer runs
    clock_type::time_point deadline;
};

struct address_counts {
    int waiting = 0;
    int trying = 0;               // refusals in their closing delay included
    std::deque<int32_t> held;     // oldest first
    std::deque<int32_t> at_gate;  // waiting connections whose thread waits to be trying, first first
    bool holding_logged = false;
    bool refusal_logged = false;

    bool unused() const { return waiting == 0 && trying == 0 && held.empty() && at_gate.empty(); }
};

using hand_over_function = void (*)(int32_t socket, const sockaddr_in& peer);
using hand_over_list = std::vector<std::pair<int32_t, sockaddr_in>>;

struct admission_state {
    std::mutex guard;              // over everything below
    std::condition_variable room;  // a connection at the gate became trying
    admission_limits limits;
    hand_over_function hand_over = nullptr;
    std::unordered_map<int32_t, tracked_connection> connections;
    std::unordered_map<in_addr_t, address_counts> addresses;
    std::set<std::pair<clock_type::time_point, int32_t>> login_deadlines;      // earliest first
    std::multiset<std::pair<clock_type::time_point, in_addr_t>> refusal_ends;  // earliest first
    int epoll = -1;                                                            // the held sockets, and wake below
    int wake = -1;          // an eventfd: the watcher looks at its deadlines again
    bool watching = false;  // the watcher runs: connections may be held
};

// Never destroyed: the watcher waits on it until the process ends.
admission_state& state = *new admission_state;

in_addr_t address_of(const sockaddr_in& peer) {
    return peer.sin_addr.s_addr;
}

void log_address_line(const char* what, const sockaddr_in& peer, int count) {
    const auto* a = reinterpret_cast<const unsigned char*>(&peer.sin_addr.s_addr);
    log_message("%s a connection from %d.%d.%d.%d:%d: %d connections from that address have not logged in.\n", what,
                a[0], a[1], a[2], a[3], ntohs(peer.sin_port), count);
}

int not_logged_in(const address_counts& a) {
    return a.waiting + a.trying + static_cast<int>(a.held.size());
}

// Whether a whole login request waits unread in the socket: its client did
// all it had to, in time, while nobody read it (a held connection, or one
// whose hand-over waits for data_lock held by a long operation).
bool whole_login_waiting(int32_t socket) {
    uint8_t start[wire::header_size + 4];
    if (recv(socket, start, sizeof start, MSG_PEEK | MSG_DONTWAIT) != static_cast<ssize_t>(sizeof start)) return false;
    wire::packet_header header = wire::decode_header(start);
    int waiting = 0;
    return wire::has_packet_magic(header) && wire::load_u32(start + wire::header_size) == wire::msg_login &&
           ioctl(socket, FIONREAD, &waiting) == 0 &&
           static_cast<uint64_t>(waiting) >= wire::header_size + uint64_t{header.length};
}

void wake_watcher() {
    if (state.wake < 0) return;
    uint64_t one = 1;
    (void)!write(state.wake, &one, sizeof one);
}

void stop_timing(int32_t socket, tracked_connection& c) {
    if (c.login_whole) return;
    c.login_whole = true;
    state.login_deadlines.erase({c.deadline, socket});
}

template <typename Found>
bool take_first_held(address_counts& a, Found found, int32_t& socket) {
    auto at = std::find_if(a.held.begin(), a.held.end(), found);
    if (at == a.held.end()) return false;
    socket = *at;
    a.held.erase(at);
    return true;
}

// With state.guard held: hands the address's held connections that `found`
// picks, oldest first, over to `to` while its count is below `most`.
template <typename Found>
void hand_over_held(address_counts& a, Found found, place to, int& count, int most, hand_over_list& out) {
    int32_t socket = -1;
    while (count < most && take_first_held(a, found, socket)) {
        tracked_connection& c = state.connections.at(socket);
        c.where = to;
        ++count;
        (void)epoll_ctl(state.epoll, EPOLL_CTL_DEL, socket, nullptr);
        out.emplace_back(socket, c.peer);
    }
}

// With state.guard held: gives the address's free places out, first to the
// threads at the gate, then to held connections, oldest first; those are
// added to `out`, for the hand-over once the guard is left.
void give_places(address_counts& a, hand_over_list& out) {
    const admission_limits& limits = state.limits;
    bool granted = false;
    while (a.trying < limits.trying_per_address && !a.at_gate.empty()) {
        tracked_connection& c = state.connections.at(a.at_gate.front());
        a.at_gate.pop_front();
        c.where = place::trying;
        --a.waiting;
        ++a.trying;
        granted = true;
    }
    if (granted) state.room.notify_all();
    auto whole = [](int32_t s) { return state.connections.at(s).login_whole; };
    auto not_whole = [](int32_t s) { return !state.connections.at(s).login_whole; };
    hand_over_held(a, whole, place::trying, a.trying, limits.trying_per_address, out);
    hand_over_held(a, not_whole, place::waiting, a.waiting, limits.waiting_per_address, out);
    if (a.held.empty()) {
        a.holding_logged = false;
        a.refusal_logged = false;
    }
}

void forget_if_unused(in_addr_t address) {
    auto found = state.addresses.find(address);
    if (found != state.addresses.end() && found->second.unused()) state.addresses.erase(found);
}

void hand_over_all(const hand_over_list& list) {
    for (const auto& [socket, peer] : list) state.hand_over(socket, peer);
}

// With state.guard held: a held connection goes, reset, before any other
// connection can be given its number.
void drop_held(int32_t socket) {
    auto found = state.connections.find(socket);
    if (found == state.connections.end() || found->second.where != place::held) return;
    address_counts& a = state.addresses[address_of(found->second.peer)];
    a.held.erase(std::find(a.held.begin(), a.held.end(), socket));
    stop_timing(socket, found->second);
    (void)epoll_ctl(state.epoll, EPOLL_CTL_DEL, socket, nullptr);
    state.connections.erase(found);
    (void)platform::set_linger_reset(socket);
    close(socket);
}

// With state.guard held: the login time of the socket is up.
void expire(int32_t socket, hand_over_list& out) {
    auto found = state.connections.find(socket);
    if (found == state.connections.end()) return;
    tracked_connection& c = found->second;
    c.login_whole = true;  // its deadline has gone from the list
    if (whole_login_waiting(socket)) {
        give_places(state.addresses[address_of(c.peer)], out);
        return;
    }
    if (c.where == place::held) {
        in_addr_t address = address_of(c.peer);
        drop_held(socket);
        give_places(state.addresses[address], out);
        forget_if_unused(address);
        return;
    }
    log_message("Socket %d: no login within %d seconds; the connection is closed.\n", socket,
                static_cast<int>(std::chrono::duration_cast<std::chrono::seconds>(state.limits.login_time).count()));
    // Shut down under the guard, so that it cannot have been closed and its
    // number given to another connection; its thread then ends it.
    shutdown(socket, SHUT_RDWR);
}

// With state.guard held: something happened on a held socket.
void look_at_held(int32_t socket, uint32_t events, hand_over_list& out) {
    auto found = state.connections.find(socket);
    if (found == state.connections.end() || found->second.where != place::held) return;
    in_addr_t address = address_of(found->second.peer);
    if (events & (EPOLLRDHUP | EPOLLHUP | EPOLLERR)) {
        // Gone before it was handed over: nobody to answer.
        drop_held(socket);
    } else if (!found->second.login_whole && whole_login_waiting(socket)) {
        stop_timing(socket, found->second);
    } else {
        return;
    }
    give_places(state.addresses[address], out);
    forget_if_unused(address);
}

// With state.guard held: the milliseconds to the next deadline, -1 for none.
int next_wait() {
    clock_type::time_point next = clock_type::time_point::max();
    if (!state.login_deadlines.empty()) next = state.login_deadlines.begin()->first;
    if (!state.refusal_ends.empty()) next = std::min(next, state.refusal_ends.begin()->first);
    if (next == clock_type::time_point::max()) return -1;
    auto ms = std::chrono::ceil<std::chrono::milliseconds>(next - clock_type::now()).count();
    return static_cast<int>(std::clamp<long long>(ms, 0, 60000));
}

// With state.guard held.
void pass_deadlines(hand_over_list& out) {
    const clock_type::time_point now = clock_type::now();
    while (!state.login_deadlines.empty() && state.login_deadlines.begin()->first <= now) {
        int32_t socket = state.login_deadlines.begin()->second;
        state.login_deadlines.erase(state.login_deadlines.begin());
        expire(socket, out);
    }
    while (!state.refusal_ends.empty() && state.refusal_ends.begin()->first <= now) {
        in_addr_t address = state.refusal_ends.begin()->second;
        state.refusal_ends.erase(state.refusal_ends.begin());
        address_counts& a = state.addresses[address];
        --a.trying;
        give_places(a, out);
        forget_if_unused(address);
    }
}

[[noreturn]] void watch() {
    epoll_event events[64];
    for (;;) {
        int wait;
        {
            std::lock_guard<std::mutex> hold(state.guard);
            wait = next_wait();
        }
        int count = epoll_wait(state.epoll, events, 64, wait);
        hand_over_list out;
        {
            std::lock_guard<std::mutex> hold(state.guard);
            for (int i = 0; i < count; ++i) {
                if (events[i].data.fd == state.wake) {
                    uint64_t ignored;
                    (void)!read(state.wake, &ignored, sizeof ignored);
                } else {
                    look_at_held(events[i].data.fd, events[i].events, out);
                }
            }
            pass_deadlines(out);
        }
        hand_over_all(out);
    }
}

// With state.guard held. Without a watcher the deadlines do not run, and no
// connection is held: one beyond its address's places is refused.
void start_watcher() {
    if (state.watching || state.epoll == -2) return;
    state.epoll = epoll_create1(EPOLL_CLOEXEC);
    state.wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    epoll_event wake{};
    wake.events = EPOLLIN;
    wake.data.fd = state.wake;
    try {
        if (state.epoll < 0 || state.wake < 0 || epoll_ctl(state.epoll, EPOLL_CTL_ADD, state.wake, &wake) != 0)
            throw std::system_error(errno, std::generic_category());
        std::thread(watch).detach();
        state.watching = true;
    } catch (const std::system_error&) {
        log_message("Failed to start the login time-out thread.\n");
        if (state.epoll >= 0) close(state.epoll);
        if (state.wake >= 0) close(state.wake);
        state.epoll = -2;  // not tried again
        state.wake = -1;
    }
}

void time_login(int32_t socket, tracked_connection& c) {
    c.deadline = clock_type::now() + state.limits.login_time;
    if (!state.watching) return;
    bool earliest = state.login_deadlines.empty() || c.deadline < state.login_deadlines.begin()->first;
    state.login_deadlines.insert({c.deadline, socket});
    if (earliest) wake_watcher();
}

// With state.guard held: room among the held for one more, by closing the
// oldest held connection that has not sent its login, when there is none.
bool room_to_hold(address_counts& a) {
    if (static_cast<int>(a.held.size()) < state.limits.held_per_address) return true;
    for (int32_t socket : a.held) {
        tracked_connection& c = state.connections.at(socket);
        if (c.login_whole) continue;
        if (whole_login_waiting(socket)) {
            stop_timing(socket, c);
            continue;
        }
        if (!a.refusal_logged) log_address_line("Refused", c.peer, not_logged_in(a));
        a.refusal_logged = true;
        drop_held(socket);
        return true;
    }
    return false;
}

bool hold(int32_t socket, address_counts& a, tracked_connection& c) {
    if (!state.watching || !state.hand_over || !room_to_hold(a)) return false;
    epoll_event event{};
    event.events = EPOLLIN | EPOLLRDHUP | EPOLLET;
    event.data.fd = socket;
    if (epoll_ctl(state.epoll, EPOLL_CTL_ADD, socket, &event) != 0) return false;
    c.where = place::held;
    a.held.push_back(socket);
    return true;
}

}  // namespace

void set_admission_limits(const admission_limits& limits) {
    std::lock_guard<std::mutex> hold(state.guard);
    state.limits = limits;
}

void set_hand_over(void (*hand_over)(int32_t socket, const sockaddr_in& peer)) {
    std::lock_guard<std::mutex> hold(state.guard);
    state.hand_over = hand_over;
}

admission admit_connection(int32_t socket, const sockaddr_in& peer) {
    std::lock_guard<std::mutex> guard(state.guard);
    start_watcher();
    address_counts& a = state.addresses[address_of(peer)];
    tracked_connection c{peer, place::waiting, whole_login_waiting(socket), {}};
    if (c.login_whole && a.trying < state.limits.trying_per_address) {
        c.where = place::trying;
        ++a.trying;
    } else if (!c.login_whole && a.waiting < state.limits.waiting_per_address) {
        ++a.waiting;
    } else if (!hold(socket, a, c)) {
        if (!a.refusal_logged) log_address_line("Refused", peer, not_logged_in(a));
        a.refusal_logged = true;
        forget_if_unused(address_of(peer));
        return admission::refused;
    } else if (!a.holding_logged) {
        log_address_line("Holding", peer, not_logged_in(a) - 1);
        a.holding_logged = true;
    }
    tracked_connection& kept = state.connections[socket] = c;
    if (!kept.login_whole) time_login(socket, kept);
    return kept.where == place::held ? admission::held : admission::hand_over;
}

void login_request_read(int32_t socket) {
    hand_over_list out;
    {
        std::unique_lock<std::mutex> guard(state.guard);
        auto found = state.connections.find(socket);
        if (found == state.connections.end()) return;
        stop_timing(socket, found->second);
        if (found->second.where != place::waiting) return;
        address_counts& a = state.addresses[address_of(found->second.peer)];
        a.at_gate.push_back(socket);
        give_places(a, out);
        state.room.wait(guard, [socket] {
            auto self = state.connections.find(socket);
            return self == state.connections.end() || self->second.where != place::waiting;
        });
    }
    hand_over_all(out);
}

void login_accepted(int32_t socket) {
    leave_admission(socket);
}

void request_refused(int32_t socket, const sockaddr_in& peer, std::chrono::milliseconds closing_delay, bool counts) {
    hand_over_list out;
    {
        std::lock_guard<std::mutex> guard(state.guard);
        // Not counted: the connection keeps its place until it ends.
        if (!counts) return;
        auto found = state.connections.find(socket);
        tracked_connection* c = found == state.connections.end() ? nullptr : &found->second;
        if (c && c->where == place::refused) return;
        address_counts& a = state.addresses[address_of(peer)];
        // A connection that has logged in has no place: its refusal takes one.
        if (c && c->where == place::waiting) --a.waiting;
        if (!c || c->where != place::trying) ++a.trying;
        if (c) c->where = place::refused;
        state.refusal_ends.insert({clock_type::now() + closing_delay, address_of(peer)});
        wake_watcher();
        give_places(a, out);
    }
    hand_over_all(out);
}

void leave_admission(int32_t socket) {
    hand_over_list out;
    {
        std::lock_guard<std::mutex> guard(state.guard);
        auto found = state.connections.find(socket);
        if (found == state.connections.end()) return;
        tracked_connection& c = found->second;
        stop_timing(socket, c);
        in_addr_t address = address_of(c.peer);
        address_counts& a = state.addresses[address];
        if (c.where == place::waiting) --a.waiting;
        if (c.where == place::trying) --a.trying;
        if (c.where == place::held) {
            a.held.erase(std::find(a.held.begin(), a.held.end(), socket));
            (void)epoll_ctl(state.epoll, EPOLL_CTL_DEL, socket, nullptr);
        }
        state.connections.erase(found);
        give_places(a, out);
        forget_if_unused(address);
    }
    hand_over_all(out);
}
