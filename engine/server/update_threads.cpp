#include "engine/server/update_threads.h"

#include <chrono>
#include <thread>

#include "engine/base/locks.h"
#include "engine/base/logs.h"
#include "engine/contest/events.h"
#include "engine/contest/model.h"
#include "engine/server/account_requests.h"
#include "engine/server/connections.h"
#include "engine/server/maintenance.h"
#include "engine/server/outgoing_queue.h"
#include "engine/server/ranking_update.h"
#include "engine/server/unhandled_exception.h"

namespace {

// An exception that escapes a pass leaves the contest data in an unknown
// state under a lock that may never be left: the server ends at once.
template <typename Pass>
[[noreturn]] void run_passes(void (*wait)(), Pass pass, const char* failure_line) {
    try {
        auto next_start = std::chrono::steady_clock::now();
        for (;;) {
            // The wake-ups that a burst of logins or submissions gives while
            // a pass runs, or soon after it, gather into one more pass.
            std::this_thread::sleep_until(next_start);
            wait();
            if (is_server_closed()) continue;
            const auto began = std::chrono::steady_clock::now();
            pass();
            next_start = began + pass_spacing_after(std::chrono::steady_clock::now() - began);
        }
    } catch (...) {
        end_server_after_exception(failure_line);
    }
}

}  // namespace

void ranking_update_thread() {
    run_passes(wait_for_ranking_update, ranking_update_pass, "Unhandled exception occured in ranking update thread.");
}

void problems_update_thread() {
    run_passes(wait_for_problems_update, problems_update_pass,
               "Unhandled exception occured in problems update thread.");
}

void problems_update_pass() {
    deferred_wakes wakes;  // left after the lock
    data_lock_guard hold("problems_update_thread");
    log_message("...Going to send the problems updates to the clients.\n");
    // One walk over the attempts for every user's list.
    const solved_flags solved = find_solved_flags();
    for (int32_t i = 0; i < users_count; ++i) {
        connection* link = find_user_connection(i);
        if (!link) continue;
        if (!send_problem_descriptions(*link, i, solved))
            log_message("Problems update: failed to send problems to socket %d (user '%s')\n", link->socket,
                        users[i].name);
    }
}
