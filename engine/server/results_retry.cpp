/*
 * Wakes once a second and, while results_saved() reports false, rewrites the results file under
 * data_lock; any exception escaping the loop ends the server.
 */
#include "engine/server/results_retry.h"

#include <chrono>
#include <thread>

#include "engine/base/locks.h"
#include "engine/base/logs.h"
#include "engine/contest/results_file.h"
#include "engine/server/unhandled_exception.h"

namespace {

constexpr auto retry_interval = std::chrono::seconds(1);

}  // namespace

void results_retry_thread() {
    try {
        for (;;) {
            std::this_thread::sleep_for(retry_interval);
            // Checked before data_lock is taken, so a second with nothing to rewrite makes no pass
            // or request wait for the lock.
            if (results_saved()) continue;
            data_lock_guard hold("results_retry_thread");
            (void)retry_results_save();
        }
    } catch (...) {
        end_server_after_exception("Unhandled exception occured in results retry thread.");
    }
}
