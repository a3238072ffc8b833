// The line that tells of a new connection thread stands in ".messages"
// before anything that thread logs itself.
#include <dirent.h>
#include <sched.h>
#include <sys/types.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <string>

#include "engine/base/logs.h"
#include "engine/server/connection_thread.h"
#include "platform/core/threads.h"
#include "tests/support/temp_dir.h"

namespace {

// Every thread of this process on one core, and back to the cores they had.
class one_core {
public:
    one_core() {
        sched_getaffinity(0, sizeof before_, &before_);
        int first = 0;
        while (first < CPU_SETSIZE && !CPU_ISSET(first, &before_)) ++first;
        cpu_set_t single;
        CPU_ZERO(&single);
        CPU_SET(first, &single);
        set_all(single);
    }
    ~one_core() { set_all(before_); }
    one_core(const one_core&) = delete;
    one_core& operator=(const one_core&) = delete;

private:
    static void set_all(const cpu_set_t& cores) {
        DIR* tasks = opendir("/proc/self/task");
        if (!tasks) return;
        while (dirent* entry = readdir(tasks))
            if (entry->d_name[0] != '.') sched_setaffinity(std::atoi(entry->d_name), sizeof cores, &cores);
        closedir(tasks);
    }
    cpu_set_t before_;
};

// The calling thread runs only when no other thread of its core wants to:
// a thread it wakes runs at once, ahead of the rest of its own work.
class yielding_to_woken_threads {
public:
    yielding_to_woken_threads() {
        sched_param none{};
        sched_setscheduler(0, SCHED_IDLE, &none);
    }
    ~yielding_to_woken_threads() {
        sched_param none{};
        sched_setscheduler(0, SCHED_OTHER, &none);
    }
    yielding_to_woken_threads(const yielding_to_woken_threads&) = delete;
    yielding_to_woken_threads& operator=(const yielding_to_woken_threads&) = delete;
};

// The new thread runs as soon as it is released, before the starter goes
// on: only a line written before the release stands before the thread's own.
// Ten threads, so that a release before the line shows even where the
// scheduler lets the starter finish its line first now and then.
TEST(server_thread_start, the_line_of_a_new_thread_comes_before_its_own_lines) {
    for (int socket = 0; socket < 10; ++socket) {
        SCOPED_TRACE("socket " + std::to_string(socket));
        test_support::temp_dir dir;
        std::promise<void> logged;
        one_core same_core;
        platform::parked_thread_handle thread = platform::start_parked_thread([&logged] {
            log_message("The thread's own line.\n");
            logged.set_value();
        });
        ASSERT_TRUE(thread);
        const int32_t id = platform::parked_thread_id(thread);
        {
            yielding_to_woken_threads behind;
            EXPECT_TRUE(start_prepared_server_thread(thread, socket));
        }
        ASSERT_EQ(logged.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
        EXPECT_EQ(test_support::read_file_text(".messages"),
                  "Creating server thread...ok, thread " + std::to_string(id) + ", socket " + std::to_string(socket) +
                      ".\nThe thread's own line.\n");
    }
}

}  // namespace
