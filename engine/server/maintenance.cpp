/*
 * Keeps the open or closed state in one atomic flag, written under data_lock. Closing clears it,
 * waits outside the lock until no request is busy, then tells the logged-in connections and
 * forgets their users. Opening sets it, broadcasts, and wakes the update threads. Request threads
 * enter through wait_for_open_server_and_count_busy.
 */
#include "engine/server/maintenance.h"

#include <atomic>
#include <chrono>
#include <thread>

#include "engine/base/locks.h"
#include "engine/base/logs.h"
#include "engine/contest/events.h"
#include "engine/server/connections.h"
#include "wire/message_codes.h"

namespace {

// Written by the window thread under data_lock, read by every thread.
std::atomic<bool> server_open{true};

}  // namespace

void close_server() {
    log_message("...Going to close the server.\n");
    {
        data_lock_guard hold("close_server");
        server_open = false;
    }
    log_message("...Waiting for no busy threads...");
    // Without the lock: the request threads need it to lower the count.
    wait_for_no_busy_threads();
    log_message("done.\n");
    data_lock_guard hold("close_server");
    broadcast_message(wire::msg_server_closed);
    forget_online_users();
}

void open_server() {
    log_message("...Going to open the server for the public use.\n");
    {
        data_lock_guard hold("open_server");
        server_open = true;
    }
    {
        data_lock_guard hold("open_server");
        broadcast_message(wire::msg_server_opened);
    }
    notify_problems_update();
    notify_ranking_update();
}

bool is_server_closed() {
    return !server_open.load();
}

void wait_for_open_server() {
    while (!server_open.load()) std::this_thread::sleep_for(std::chrono::milliseconds(500));
}

void wait_for_open_server_and_count_busy() {
    for (;;) {
        wait_for_open_server();
        data_lock_guard hold("server_thread");
        // Tested again under the lock: a close that came between the poll and the lock sends the
        // thread back to waiting, uncounted.
        if (server_open.load()) {
            increase_busy_threads_count();
            return;
        }
    }
}
