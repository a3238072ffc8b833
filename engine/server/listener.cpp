#include "engine/server/listener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "engine/base/locks.h"
#include "engine/base/logs.h"
#include "engine/server/connection_thread.h"
#include "platform/core/sockets.h"

namespace {

// After a failed accept (out of descriptors, say) the next one would most
// likely fail the same way at once: a short pause keeps the loop from
// spinning.
constexpr auto accept_failure_pause = std::chrono::milliseconds(100);

void log_accepted(const sockaddr_in& peer) {
    const auto* address = reinterpret_cast<const unsigned char*>(&peer.sin_addr.s_addr);
    log_message("Accepted connection from %d.%d.%d.%d:%d.\n", address[0], address[1], address[2], address[3],
                ntohs(peer.sin_port));
}

void hand_over(int32_t socket, const sockaddr_in& peer) {
    data_lock_guard hold("do_server");
    log_accepted(peer);
    if (!configure_accepted_socket(socket)) {
        log_message("\tFailed to configure socket options.\n");
        close(socket);
    } else if (!start_server_thread(socket, peer)) {
        close(socket);
    }
}

}  // namespace

bool configure_accepted_socket(int32_t socket) {
    return platform::set_socket_debug(socket) && platform::set_linger_reset(socket) &&
           platform::set_send_timeout(socket, send_timeout_milliseconds);
}

void do_server(int32_t listening_socket) {
    const int32_t server = listening_socket;
    try {
        for (;;) {
            sockaddr_in peer{};
            socklen_t size = sizeof peer;
            // Close-on-exec: the checker runs contestants' programs, which
            // must not inherit other contestants' connections.
            int socket = accept4(server, reinterpret_cast<sockaddr*>(&peer), &size, SOCK_CLOEXEC);
            if (socket < 0) {
                std::this_thread::sleep_for(accept_failure_pause);
                continue;
            }
            hand_over(socket, peer);
        }
    } catch (...) {
        log_message("Unhandled exception occured in connection listener thread.\n");
        _exit(0);
    }
}
