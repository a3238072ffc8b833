/*
 * Wraps POSIX socket calls with the rules callers rely on. Each blocking call is retried on EINTR,
 * and sends use MSG_NOSIGNAL. A pending error that means a reset or a peer found dead becomes
 * peer_closed instead of failed. wait_readable changes the receive low-water mark only around its
 * own poll, so a later receive_some is not held back. connect_to turns a socket connected to
 * itself into a refused connection by comparing its local and peer names.
 */
#include "platform/core/sockets.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>

namespace platform {

int32_t readable_bytes(int socket) {
    int count = 0;
    // FIONREAD fills an int; any non-zero ioctl result is reported as -1.
    if (ioctl(socket, FIONREAD, &count) != 0) return -1;
    return count;
}

namespace {

void set_low_water_mark(int socket, int32_t bytes) {
    // A min_bytes of zero or less becomes 1, the default mark; for example, -5 gives 1.
    int value = bytes < 1 ? 1 : bytes;
    // Refused by some socket kinds; the wait then simply wakes earlier.
    (void)setsockopt(socket, SOL_SOCKET, SO_RCVLOWAT, &value, sizeof value);
}

// A pending error of the socket: a reset is how a peer closing with linger
// {1, 0} shows itself, and counts as closed; so does a peer found dead.
readiness classify_error(int socket) {
    int error = 0;
    socklen_t size = sizeof error;
    if (getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &size) != 0) return readiness::failed;
    // No pending error (0) or any other code falls through to failed.
    if (error == ECONNRESET || error == EPIPE || error == ETIMEDOUT || error == EHOSTUNREACH || error == ENETUNREACH)
        return readiness::peer_closed;
    return readiness::failed;
}

bool set_int_option(int socket, int level, int name, int value) {
    return setsockopt(socket, level, name, &value, sizeof value) == 0;
}

}  // namespace

readiness wait_readable(int socket, int32_t min_bytes, int timeout_ms) {
    set_low_water_mark(socket, min_bytes);
    pollfd entry{socket, POLLIN | POLLRDHUP, 0};
    int result;
    // A wait that a signal breaks goes on for what is left of its time.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    int wait = timeout_ms;
    for (;;) {
        result = poll(&entry, 1, wait);
        if (result >= 0 || errno != EINTR) break;
        // A timeout of -1 keeps an unbounded wait on every retry. Otherwise the time left is
        // rounded up and never negative: for 1000 ms broken by a signal at 400 ms, the next wait
        // is 600.
        if (timeout_ms >= 0)
            wait = static_cast<int>(std::max<long long>(
                0, std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count()));
    }
    // Back to the default, so that a later receive returns whatever arrived.
    set_low_water_mark(socket, 1);
    if (result == 0) return readiness::timed_out;
    // The error bits are checked before the hang-up bits, so a reset is named through SO_ERROR
    // rather than taken for a plain close.
    if (result < 0 || (entry.revents & POLLNVAL)) return readiness::failed;
    if (entry.revents & POLLERR) return classify_error(socket);
    if (entry.revents & (POLLRDHUP | POLLHUP)) return readiness::peer_closed;
    return readiness::readable;
}

bool send_all(int socket, const void* bytes, size_t size) {
    const char* next = static_cast<const char*>(bytes);
    while (size > 0) {
        ssize_t sent = send(socket, next, size, MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        next += sent;
        size -= static_cast<size_t>(sent);
    }
    return true;
}

// Zero means an orderly close by the peer; -1 means an error, with errno set.
long receive_some(int socket, void* bytes, size_t size) {
    ssize_t count;
    do {
        count = recv(socket, bytes, size, 0);
    } while (count < 0 && errno == EINTR);
    return count;
}

bool connect_to(int socket, const sockaddr_in& address) {
    int result;
    do {
        result = connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    } while (result == -1 && errno == EINTR);
    if (result == -1) return false;
    sockaddr_in local{}, peer{};
    socklen_t local_size = sizeof local, peer_size = sizeof peer;
    // A peer that already reset the connection has no name any more: the
    // connection was made, and reading it will tell.
    if (getsockname(socket, reinterpret_cast<sockaddr*>(&local), &local_size) != 0 ||
        getpeername(socket, reinterpret_cast<sockaddr*>(&peer), &peer_size) != 0)
        return true;
    // A differing port or address means a genuine connection to another endpoint.
    if (local.sin_port != peer.sin_port || local.sin_addr.s_addr != peer.sin_addr.s_addr) return true;
    (void)set_linger_reset(socket);
    errno = ECONNREFUSED;
    return false;
}

bool set_linger_reset(int socket) {
    linger value{1, 0};
    return setsockopt(socket, SOL_SOCKET, SO_LINGER, &value, sizeof value) == 0;
}

bool set_socket_debug(int socket) {
    int on = 1;
    if (setsockopt(socket, SOL_SOCKET, SO_DEBUG, &on, sizeof on) == 0) return true;
    return errno == EACCES || errno == EPERM;
}

bool set_dead_peer_detection(int socket) {
    // The && chain stops at the first refused option. TCP_USER_TIMEOUT takes milliseconds, so 45 s
    // is passed as 45000.
    return set_int_option(socket, SOL_SOCKET, SO_KEEPALIVE, 1) &&
           set_int_option(socket, IPPROTO_TCP, TCP_KEEPIDLE, static_cast<int>(keepalive_idle.count())) &&
           set_int_option(socket, IPPROTO_TCP, TCP_KEEPINTVL, static_cast<int>(keepalive_interval.count())) &&
           set_int_option(socket, IPPROTO_TCP, TCP_USER_TIMEOUT,
                          static_cast<int>(std::chrono::milliseconds(unacknowledged_limit).count()));
}

bool wait_for_peer_gone(int socket, std::chrono::milliseconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd entry{socket, POLLIN | POLLRDHUP, 0};
        // The added millisecond makes up for the truncated left, so the poll does not return just
        // before the deadline and loop again with no time to wait.
        int result = poll(&entry, 1, static_cast<int>(left.count()) + 1);
        if (result < 0 && errno == EINTR) continue;
        if (result < 0) return false;
        // A timed-out poll returns to the deadline check, which then gives false.
        if (result == 0) continue;
        if (entry.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)) return true;
        char scratch[4096];
        // Bytes that arrive are read and dropped; zero means the peer closed. EAGAIN (nothing
        // read) just loops.
        if (recv(socket, scratch, sizeof scratch, MSG_DONTWAIT) == 0) return true;
    }
}

bool set_close_on_exec(int socket) {
    // Reading the flags first keeps any other descriptor flags when FD_CLOEXEC is added.
    int flags = fcntl(socket, F_GETFD);
    if (flags < 0) return false;
    return fcntl(socket, F_SETFD, flags | FD_CLOEXEC) == 0;
}

}  // namespace platform
