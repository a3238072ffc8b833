// The server's auto-reset events and the start of its detached threads.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <thread>

#include "engine/contest/events.h"
#include "platform/core/event.h"
#include "platform/core/threads.h"
#include "tests/support/waiting.h"

namespace {

using namespace std::chrono_literals;

TEST(ServerEvents, StateChangeIsTakenByTheFirstTestOnly) {
    // Before the server made its events, notifying does nothing.
    notify_state_change();
    EXPECT_FALSE(state_changed());

    ASSERT_TRUE(create_state_change_event());
    EXPECT_FALSE(state_changed());
    notify_state_change();
    notify_state_change();
    EXPECT_TRUE(state_changed());
    EXPECT_FALSE(state_changed());
    close_events();
    EXPECT_FALSE(state_changed());
}

TEST(ServerEvents, UpdateWaitReturnsOnceForSeveralNotifications) {
    ASSERT_TRUE(create_problems_update_event());
    notify_problems_update();
    notify_problems_update();
    notify_problems_update();
    wait_for_problems_update();  // returns at once: the settings were kept
    std::atomic<bool> woke{false};
    test_support::bounded_thread waiter([&] {
        wait_for_problems_update();
        woke = true;
    });
    std::this_thread::sleep_for(200ms);
    EXPECT_FALSE(woke) << "three settings gave more than one wake-up";
    notify_problems_update();
    waiter.join_within(10s, "the waiter");
    EXPECT_TRUE(woke);
    close_events();
}

TEST(AutoResetEvent, OneSetWakesOneWaiter) {
    platform::auto_reset_event* event = platform::create_event();
    ASSERT_NE(event, nullptr);
    std::atomic<int> woken{0};
    test_support::bounded_thread first([&] {
        platform::wait_event(*event);
        ++woken;
    });
    test_support::bounded_thread second([&] {
        platform::wait_event(*event);
        ++woken;
    });
    std::this_thread::sleep_for(100ms);
    platform::set_event(*event);
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(woken, 1);
    EXPECT_FALSE(platform::take_event(*event)) << "the wake-up did not take the setting away";
    platform::set_event(*event);
    first.join_within(10s, "the first waiter");
    second.join_within(10s, "the second waiter");
    EXPECT_EQ(woken, 2);
    platform::close_event(event);
}

TEST(ThreadStart, IdIsTheNewThreadsOwnWhileTheCreatorHoldsALock) {
    std::mutex held;
    std::promise<int32_t> seen;
    std::future<int32_t> seen_future = seen.get_future();
    int32_t reported = 0;
    {
        // The creator holds a lock that the new thread wants right after it
        // starts: the id hand-over must not wait for it.
        std::lock_guard<std::mutex> hold(held);
        ASSERT_TRUE(platform::start_detached_thread(
            [&held, &seen] {
                int32_t own = platform::current_thread_id();
                // Left before the answer: the test, and its mutex, may end
                // as soon as the answer is there.
                { std::lock_guard<std::mutex> inner(held); }
                seen.set_value(own);
            },
            reported));
    }
    ASSERT_EQ(seen_future.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(reported, seen_future.get());
    EXPECT_NE(reported, platform::current_thread_id());
}

}  // namespace
