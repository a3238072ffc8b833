#include "engine/server/listener.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/base/locks.h"
#include "engine/base/logs.h"
#include "engine/server/connection_thread.h"
#include "engine/server/login_admission.h"
#include "engine/server/unhandled_exception.h"
#include "platform/core/sockets.h"
#include "platform/core/threads.h"

namespace {

// After a failed accept (out of descriptors, say) the next one would most
// likely fail the same way at once: a short pause keeps the loop from
// spinning.
constexpr auto accept_failure_pause = std::chrono::milliseconds(100);

// Out of descriptors the accepts fail until connections end (those without
// a login end within their login time), and the listener goes on trying.
// It says so in the log at most once a minute. The log needs a descriptor
// of its own when its file must be opened again (removed meanwhile, say), so
// one is kept in reserve and given up for the moment of the line.
constexpr auto shortage_log_interval = std::chrono::seconds(60);

struct descriptor_shortage_log {
    int spare = open("/dev/null", O_RDONLY | O_CLOEXEC);
    bool logged = false;
    std::chrono::steady_clock::time_point logged_at;

    void note(int error) {
        auto now = std::chrono::steady_clock::now();
        if (logged && now - logged_at < shortage_log_interval) return;
        if (spare >= 0) close(spare);
        log_message("Failed to accept a connection: %s; accepting goes on as connections end.\n", std::strerror(error));
        spare = open("/dev/null", O_RDONLY | O_CLOEXEC);
        logged = true;
        logged_at = now;
    }
};

bool out_of_descriptors(int error) {
    return error == EMFILE || error == ENFILE;
}

void log_accepted(const sockaddr_in& peer) {
    const auto* address = reinterpret_cast<const unsigned char*>(&peer.sin_addr.s_addr);
    log_message("Accepted connection from %d.%d.%d.%d:%d.\n", address[0], address[1], address[2], address[3],
                ntohs(peer.sin_port));
}

// The connection's thread was made beforehand and has started: data_lock is
// held only for the log lines, the socket's options and the thread's go.
void hand_over(int32_t socket, const sockaddr_in& peer, const platform::parked_thread_handle& thread) {
    if (thread) (void)platform::parked_thread_id(thread);
    data_lock_guard hold("do_server");
    log_accepted(peer);
    if (!configure_accepted_socket(socket)) {
        log_message("\tFailed to configure socket options.\n");
        if (thread) platform::abandon_parked_thread(thread);
        leave_admission(socket);
        close(socket);
    } else if (!start_prepared_server_thread(thread, socket)) {
        leave_admission(socket);
        close(socket);
    }
}

void hand_over(int32_t socket, const sockaddr_in& peer) {
    hand_over(socket, peer, prepare_server_thread(socket, peer));
}

// Accepted connections wait here, in the order they were accepted, for
// their hand-over under data_lock. The accepting loop never waits for that
// lock: while a pass or a request holds it, a whole room may be connecting,
// and connections left in the kernel's queue are dropped once it is full.
struct accepted_connection {
    int32_t socket;
    sockaddr_in peer;
};
struct accepted_connections {
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<accepted_connection> queue;
};

// Never destroyed: the hand-over thread waits on it until the process ends,
// and a condition variable cannot be destroyed under a waiting thread.
accepted_connections& accepted = *new accepted_connections;

// A new thread waits for a core before it runs; on a busy machine that wait
// is most of the cost of making it. The threads of a whole batch of waiting
// connections are made first and wait for their cores together.
constexpr size_t hand_over_batch = 64;

std::vector<accepted_connection> next_accepted() {
    std::unique_lock<std::mutex> hold(accepted.mutex);
    accepted.ready.wait(hold, [] { return !accepted.queue.empty(); });
    size_t count = std::min(accepted.queue.size(), hand_over_batch);
    std::vector<accepted_connection> batch(accepted.queue.begin(), accepted.queue.begin() + count);
    accepted.queue.erase(accepted.queue.begin(), accepted.queue.begin() + count);
    return batch;
}

[[noreturn]] void hand_over_accepted() {
    try {
        for (;;) {
            const std::vector<accepted_connection> batch = next_accepted();
            std::vector<platform::parked_thread_handle> threads;
            threads.reserve(batch.size());
            for (const accepted_connection& next : batch)
                threads.push_back(prepare_server_thread(next.socket, next.peer));
            for (size_t i = 0; i < batch.size(); ++i) hand_over(batch[i].socket, batch[i].peer, threads[i]);
        }
    } catch (...) {
        end_server_after_exception("Unhandled exception occured in connection listener thread.\n");
    }
}

void queue_for_hand_over(int32_t socket, const sockaddr_in& peer) {
    {
        std::lock_guard<std::mutex> hold(accepted.mutex);
        accepted.queue.push_back({socket, peer});
    }
    accepted.ready.notify_one();
}

void hand_over_now(int32_t socket, const sockaddr_in& peer) {
    hand_over(socket, peer);
}

}  // namespace

int system_listen_backlog() {
    // The kernel caps a listen backlog at net.core.somaxconn: asking for that
    // much lets a whole room connect at once without dropped handshakes.
    int backlog = 0;
    if (std::FILE* limit = std::fopen("/proc/sys/net/core/somaxconn", "re")) {
        if (std::fscanf(limit, "%d", &backlog) != 1) backlog = 0;
        std::fclose(limit);
    }
    return backlog > SOMAXCONN ? backlog : SOMAXCONN;
}

bool configure_accepted_socket(int32_t socket) {
    return platform::set_socket_debug(socket) && platform::set_linger_reset(socket) &&
           platform::set_dead_peer_detection(socket);
}

void do_server(int32_t listening_socket) {
    const int32_t server = listening_socket;
    try {
        // Without the hand-over thread the listener hands each connection
        // over itself, waiting for data_lock as it goes.
        int32_t id = 0;
        const bool queued = platform::start_detached_thread(hand_over_accepted, id);
        // Connections that waited for room come later, from the admission.
        set_hand_over(queued ? queue_for_hand_over : hand_over_now);
        descriptor_shortage_log shortage;
        for (;;) {
            sockaddr_in peer{};
            socklen_t size = sizeof peer;
            // Close-on-exec: the checker runs contestants' programs, which
            // must not inherit other contestants' connections.
            int socket = accept4(server, reinterpret_cast<sockaddr*>(&peer), &size, SOCK_CLOEXEC);
            if (socket < 0) {
                int error = errno;
                if (out_of_descriptors(error)) shortage.note(error);
                std::this_thread::sleep_for(accept_failure_pause);
                continue;
            }
            // Refused at once, before any lock or thread: a reset leaves no
            // trace of the connection in the server. A held one is handed
            // over later.
            admission admitted = admit_connection(socket, peer);
            if (admitted == admission::refused) {
                (void)platform::set_linger_reset(socket);
                close(socket);
                continue;
            }
            if (admitted == admission::held) continue;
            if (queued)
                queue_for_hand_over(socket, peer);
            else
                hand_over(socket, peer);
        }
    } catch (...) {
        end_server_after_exception("Unhandled exception occured in connection listener thread.\n");
    }
}
