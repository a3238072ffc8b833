// Work done beside the window thread: the window thread goes on meanwhile,
// what the work throws comes back to the caller, and a program that is
// asked to end does not wait for the work.
#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <thread>

#include "client/busy_work.h"
#include "qt_application.h"

namespace {

QApplication& app = client_test::application();

// Waits up to 10 s for condition; the time only ends a test that went wrong.
template <typename Condition>
bool wait_for(Condition condition) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

TEST(busy_work, the_work_runs_on_its_own_thread_while_the_window_thread_goes_on) {
    std::atomic<int> ticks{0};
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start(10);
    std::thread::id worker;
    bool saw_ticks = false;
    EXPECT_TRUE(run_while_busy([&] {
        worker = std::this_thread::get_id();
        saw_ticks = wait_for([&] { return ticks >= 3; });
    }));
    EXPECT_NE(worker, std::this_thread::get_id());
    EXPECT_TRUE(saw_ticks) << "the window thread's timer did not run while the work waited for it";
}

TEST(busy_work, what_the_work_throws_is_thrown_to_the_caller) {
    EXPECT_THROW(run_while_busy([] { throw std::runtime_error("lost"); }), std::runtime_error);
}

TEST(busy_work, a_program_asked_to_end_does_not_wait_for_the_work) {
    auto release = std::make_shared<std::atomic<bool>>(false);
    auto ended = std::make_shared<std::atomic<bool>>(false);
    QTimer::singleShot(10, [] { QCoreApplication::exit(0); });
    EXPECT_FALSE(run_while_busy([release, ended] {
        wait_for([&] { return release->load(); });
        *ended = true;
    }));
    EXPECT_FALSE(*ended);
    *release = true;
    EXPECT_TRUE(wait_for([&] { return ended->load(); }));
    client_test::clear_exit_request();
}

}  // namespace
