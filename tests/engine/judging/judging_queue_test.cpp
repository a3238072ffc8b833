// The judging queue with two places: while both are taken, judgements that
// come wait; they start in the order in which they came, and never more
// than two run at once. The number of places is read once, from the
// environment, so this file holds no other test.
#include "engine/judging/judging_queue.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "tests/support/waiting.h"

namespace {

using clock_type = std::chrono::steady_clock;

// Waits (within a generous bound, for a loaded machine) until the test holds.
template <typename Test>
bool eventually(Test test) {
    const auto deadline = clock_type::now() + std::chrono::seconds(20);
    while (!test()) {
        if (clock_type::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

TEST(judging_queue, judgements_wait_for_a_place_and_start_in_the_order_they_came) {
    setenv("CONTEST_JUDGING_SLOTS", "2", 1);
    ASSERT_EQ(judging_slots(), 2);

    std::mutex guard;
    std::condition_variable changed;
    std::vector<int> started;  // judgement numbers, in the order they got a place
    int running = 0, most_running = 0, may_end = 0;

    auto held = std::make_unique<judging_turn>();
    auto held_too = std::make_unique<judging_turn>();
    EXPECT_EQ(waiting_judgements(), 0);
    constexpr int count = 5;
    std::vector<std::unique_ptr<test_support::bounded_thread>> judgements;
    for (int n = 0; n < count; ++n) {
        judgements.push_back(std::make_unique<test_support::bounded_thread>([&, n] {
            judging_turn turn;
            std::unique_lock<std::mutex> hold(guard);
            started.push_back(n);
            const int place = static_cast<int>(started.size());
            most_running = std::max(most_running, ++running);
            changed.notify_all();
            changed.wait(hold, [&] { return may_end >= place; });
            --running;
        }));
        // Each comes only once the one before is waiting.
        ASSERT_TRUE(eventually([&] { return waiting_judgements() == n + 1; }));
    }
    {
        std::lock_guard<std::mutex> hold(guard);
        EXPECT_TRUE(started.empty()) << "a judgement ran while both places were taken";
    }
    // One place at a time, so that the two first judgements do not race for
    // their places.
    held.reset();
    {
        std::unique_lock<std::mutex> hold(guard);
        ASSERT_TRUE(changed.wait_for(hold, std::chrono::seconds(20), [&] { return !started.empty(); }));
    }
    held_too.reset();
    for (int ended = 1; ended <= count; ++ended) {
        std::unique_lock<std::mutex> hold(guard);
        ASSERT_TRUE(changed.wait_for(hold, std::chrono::seconds(20),
                                     [&] { return static_cast<int>(started.size()) >= std::min(count, ended + 1); }));
        may_end = ended;
        changed.notify_all();
    }
    for (auto& judgement : judgements) judgement->join_within(std::chrono::seconds(20), "a judgement");
    EXPECT_EQ(started, (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_EQ(most_running, 2);
    EXPECT_EQ(waiting_judgements(), 0);
}

}  // namespace
