// How the client thread has the window thread act for it: the step runs on
// the window thread with the data it was handed, the caller waits for it and
// gets back what it throws, and steps wait while the window thread holds
// them.
#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QThread>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>

#include "client/window_thread.h"
#include "qt_application.h"

namespace {

QApplication& app = client_test::application();

// Runs the window thread's events until done is set; the bound only ends a
// test that went wrong.
bool run_events_until(const std::atomic<bool>& done) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

bool wait_for_flag(const std::atomic<bool>& flag) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!flag) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

TEST(WindowThread, StepRunsOnTheWindowThreadWithTheDataItWasGiven) {
    QThread* ran_on = nullptr;
    std::string shown;
    std::atomic<bool> returned{false};
    std::thread caller([&] {
        std::string text(5000, 'x');
        text += "end";
        run_on_window_thread([text = std::move(text), &ran_on, &shown] {
            ran_on = QThread::currentThread();
            shown = text;
        });
        returned = true;
    });
    ASSERT_TRUE(run_events_until(returned));
    caller.join();
    EXPECT_EQ(ran_on, app.thread());
    EXPECT_EQ(shown, std::string(5000, 'x') + "end");
}

TEST(WindowThread, WhatTheStepThrowsReachesTheCaller) {
    struct case_ {
        const char* where;
        bool from_other_thread;
    };
    for (const case_ c : {case_{"client thread", true}, case_{"window thread", false}}) {
        std::atomic<bool> returned{false};
        std::string caught;
        auto call = [&] {
            try {
                run_on_window_thread([] { throw std::runtime_error("step failed"); });
            } catch (const std::runtime_error& error) {
                caught = error.what();
            }
            returned = true;
        };
        if (c.from_other_thread) {
            std::thread caller(call);
            ASSERT_TRUE(run_events_until(returned)) << c.where;
            caller.join();
        } else {
            call();
        }
        EXPECT_EQ(caught, "step failed") << c.where;
    }
}

TEST(WindowThread, HeldStepsRunOnlyAfterTheLastHolderGoes) {
    std::atomic<bool> calling{false};
    std::atomic<bool> ran{false};
    std::atomic<bool> returned{false};
    std::thread caller;
    {
        held_steps outer;
        {
            held_steps inner;
            caller = std::thread([&] {
                calling = true;
                run_on_window_thread([&] { ran = true; });
                returned = true;
            });
            // Once the caller is at the call, the events run for a while:
            // the step is queued and taken, but must not run.
            EXPECT_TRUE(wait_for_flag(calling));
            auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
            while (std::chrono::steady_clock::now() < until) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            EXPECT_FALSE(ran);
        }
        auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
        while (std::chrono::steady_clock::now() < until) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        EXPECT_FALSE(ran) << "a holder is left";
    }
    ASSERT_TRUE(run_events_until(returned));
    caller.join();
    EXPECT_TRUE(ran);
}

}  // namespace
