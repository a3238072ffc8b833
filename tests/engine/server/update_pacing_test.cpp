// A burst of wake-ups gathers into a few passes of the ranking update
// thread, and the last wake-up still gets a pass after it. The thread runs
// for the rest of this program, so this file holds no other test.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>

#include "engine/base/locks.h"
#include "engine/contest/events.h"
#include "engine/server/update_threads.h"
#include "platform/core/threads.h"
#include "tests/support/lock_trace.h"
#include "tests/support/temp_dir.h"
#include "tests/support/waiting.h"

namespace {

size_t count_of(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

TEST(update_pacing, a_burst_of_wake_ups_gives_a_few_passes_and_one_after_the_last) {
    test_support::temp_dir dir;
    init_locks();
    ASSERT_TRUE(create_ranking_update_event());
    int32_t id = 0;
    ASSERT_TRUE(platform::start_detached_thread(ranking_update_thread, id));
    const std::string pass_line = "...Going to send the ranking updates to the clients.\n";

    // 40 wake-ups over about 400 ms, each pass taking next to no time.
    const auto began = std::chrono::steady_clock::now();
    for (int i = 0; i < 40; ++i) {
        notify_ranking_update();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const auto burst = std::chrono::steady_clock::now() - began;
    auto passes_so_far = [&] { return count_of(test_support::read_file_text(".messages"), pass_line); };
    auto passes_begun = [] { return test_support::trace_count("ranking_update_thread", ": attempted to lock"); };
    auto passes_in_lock = [] { return test_support::trace_count("ranking_update_thread", ": obtained the lock"); };

    // A pass waits for data_lock, held here: it was woken before the next
    // wake-up, the last one, which only a later pass can serve.
    enter_lock("test");
    notify_ranking_update();
    EXPECT_TRUE(test_support::within(std::chrono::seconds(10), [&] { return passes_begun() == passes_in_lock() + 1; }));
    const size_t burst_passes = passes_so_far();  // each logs under the lock
    const int begun = passes_begun();
    notify_ranking_update();
    leave_lock("test");
    EXPECT_TRUE(test_support::within(std::chrono::seconds(10), [&] { return passes_begun() > begun; }))
        << "no pass after the last wake-up";
    // One pass per spacing at most, the first one at once.
    EXPECT_GE(burst_passes, 1u);
    EXPECT_LE(burst_passes, static_cast<size_t>(burst / pass_spacing) + 2);
    // The waiting pass and the one after the last wake-up, and no more.
    EXPECT_TRUE(test_support::within(std::chrono::seconds(10), [&] { return passes_so_far() >= burst_passes + 2; }));
    std::this_thread::sleep_for(pass_spacing * 3);
    size_t passes = passes_so_far();
    EXPECT_EQ(passes, burst_passes + 2);

    // A wake-up long after the burst is served at once, not a spacing
    // later. The quickest of three tries counts: a loaded machine may delay
    // one, a thread that waits a spacing first delays all.
    auto quickest = std::chrono::steady_clock::duration::max();
    for (int attempt = 0; attempt < 3; ++attempt) {
        std::this_thread::sleep_for(pass_spacing * 3);
        const auto woken = std::chrono::steady_clock::now();
        notify_ranking_update();
        while (passes_so_far() == passes && std::chrono::steady_clock::now() - woken < std::chrono::seconds(5))
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        quickest = std::min(quickest, std::chrono::steady_clock::now() - woken);
        passes = passes_so_far();
    }
    EXPECT_LT(quickest, pass_spacing);
}

}  // namespace
