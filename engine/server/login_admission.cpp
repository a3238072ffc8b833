#include "engine/server/login_admission.h"

#include <arpa/inet.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <condition_variable>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "engine/base/logs.h"
#include "wire/framing.h"

namespace {

using clock_type = std::chrono::steady_clock;
using deadline_entry = std::pair<clock_type::time_point, int32_t>;

struct waiting_connection {
    in_addr_t address;
    clock_type::time_point deadline;
    bool timed;  // its deadline is still in `deadlines`
};

struct admission_state {
    std::mutex guard;  // over everything below
    std::condition_variable changed;
    admission_limits limits;
    std::unordered_map<int32_t, waiting_connection> connections;
    std::unordered_map<in_addr_t, int> per_address;
    std::unordered_set<in_addr_t> refusal_logged;
    std::set<deadline_entry> deadlines;  // earliest first
    bool watcher_started = false;
};

// Never destroyed: the watcher waits on it until the process ends.
admission_state& state = *new admission_state;

void log_refusal(const sockaddr_in& peer, int count) {
    const auto* a = reinterpret_cast<const unsigned char*>(&peer.sin_addr.s_addr);
    log_message("Refused a connection from %d.%d.%d.%d:%d: %d connections from that address have not logged in.\n",
                a[0], a[1], a[2], a[3], ntohs(peer.sin_port), count);
}

// Whether a whole packet waits unread in the socket. A connection is
// handed to its thread under data_lock, so while a long operation holds the
// lock, nobody reads a login request that came in time.
bool whole_packet_waiting(int32_t socket) {
    uint8_t header[wire::header_size];
    if (recv(socket, header, sizeof header, MSG_PEEK | MSG_DONTWAIT) != static_cast<ssize_t>(sizeof header))
        return false;
    wire::packet_header decoded = wire::decode_header(header);
    int waiting = 0;
    return wire::has_packet_magic(decoded) && ioctl(socket, FIONREAD, &waiting) == 0 &&
           static_cast<uint64_t>(waiting) >= wire::header_size + uint64_t{decoded.length};
}

// With state.guard held. The socket is shut down under the guard, so that it
// cannot have been closed and its number given to another connection.
void expire(int32_t socket) {
    auto found = state.connections.find(socket);
    if (found == state.connections.end()) return;
    found->second.timed = false;
    if (whole_packet_waiting(socket)) return;
    log_message("Socket %d: no login within %d seconds; the connection is closed.\n", socket,
                static_cast<int>(std::chrono::duration_cast<std::chrono::seconds>(state.limits.login_time).count()));
    shutdown(socket, SHUT_RDWR);
}

[[noreturn]] void watch_deadlines() {
    std::unique_lock<std::mutex> hold(state.guard);
    for (;;) {
        if (state.deadlines.empty()) {
            state.changed.wait(hold);
            continue;
        }
        deadline_entry first = *state.deadlines.begin();
        if (clock_type::now() < first.first) {
            state.changed.wait_until(hold, first.first);
            continue;
        }
        state.deadlines.erase(state.deadlines.begin());
        expire(first.second);
    }
}

// With state.guard held. Without a watcher the deadlines do not run, and
// the connections still count.
void start_watcher() {
    if (state.watcher_started) return;
    try {
        std::thread(watch_deadlines).detach();
        state.watcher_started = true;
    } catch (const std::system_error&) {
        log_message("Failed to start the login time-out thread.\n");
    }
}

void stop_timing(waiting_connection& c, int32_t socket) {
    if (!c.timed) return;
    state.deadlines.erase({c.deadline, socket});
    c.timed = false;
}

}  // namespace

void set_admission_limits(const admission_limits& limits) {
    std::lock_guard<std::mutex> hold(state.guard);
    state.limits = limits;
}

bool admit_connection(int32_t socket, const sockaddr_in& peer) {
    std::lock_guard<std::mutex> hold(state.guard);
    in_addr_t address = peer.sin_addr.s_addr;
    int& count = state.per_address[address];
    if (count >= state.limits.per_address) {
        if (state.refusal_logged.insert(address).second) log_refusal(peer, count);
        return false;
    }
    ++count;
    start_watcher();
    auto deadline = clock_type::now() + state.limits.login_time;
    state.connections[socket] = {address, deadline, true};
    state.deadlines.insert({deadline, socket});
    state.changed.notify_all();
    return true;
}

void login_request_read(int32_t socket) {
    std::lock_guard<std::mutex> hold(state.guard);
    auto found = state.connections.find(socket);
    if (found != state.connections.end()) stop_timing(found->second, socket);
}

void leave_admission(int32_t socket) {
    std::lock_guard<std::mutex> hold(state.guard);
    auto found = state.connections.find(socket);
    if (found == state.connections.end()) return;
    stop_timing(found->second, socket);
    in_addr_t address = found->second.address;
    state.connections.erase(found);
    auto counted = state.per_address.find(address);
    if (counted != state.per_address.end() && --counted->second <= 0) {
        state.per_address.erase(counted);
        state.refusal_logged.erase(address);
    }
}
