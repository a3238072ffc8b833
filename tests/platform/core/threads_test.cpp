#include "platform/core/threads.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "tests/support/waiting.h"

TEST(Threads, MainThreadIdIsProcessIdAndOthersDiffer) {
    EXPECT_EQ(platform::current_thread_id(), getpid());
    int32_t other = 0;
    test_support::bounded_thread t([&] { other = platform::current_thread_id(); });
    t.join_within(std::chrono::seconds(10), "the other thread");
    EXPECT_NE(other, 0);
    EXPECT_NE(other, platform::current_thread_id());
}

namespace {

enum class parked_end { release, abandon, drop };

struct parked_case {
    const char* name;
    parked_end end;
    bool body_runs;
};

}  // namespace

// A parked thread runs its body only once released; abandoned, or with its
// last handle dropped undecided, it ends without running it. Either way it
// has started before its id is asked for, and the id is its own.
TEST(Threads, ParkedThreadRunsItsBodyOnlyWhenReleased) {
    const parked_case cases[] = {
        {"released", parked_end::release, true},
        {"abandoned", parked_end::abandon, false},
        {"dropped", parked_end::drop, false},
    };
    for (const parked_case& c : cases) {
        SCOPED_TRACE(c.name);
        std::mutex guard;
        std::condition_variable changed;
        bool ran = false;
        bool body_gone = false;
        int32_t ran_as = 0;
        // Destroyed with the body: tells when the thread let go of it.
        auto witness = std::shared_ptr<void>(nullptr, [&](void*) {
            std::lock_guard<std::mutex> hold(guard);
            body_gone = true;
            changed.notify_all();
        });
        platform::parked_thread_handle thread = platform::start_parked_thread([&, witness] {
            std::lock_guard<std::mutex> hold(guard);
            ran = true;
            ran_as = platform::current_thread_id();
        });
        witness.reset();
        ASSERT_TRUE(thread);
        const int32_t id = platform::parked_thread_id(thread);
        EXPECT_NE(id, platform::current_thread_id());
        {
            // Not before a decision, however long it waits.
            std::unique_lock<std::mutex> hold(guard);
            EXPECT_FALSE(changed.wait_for(hold, std::chrono::milliseconds(50), [&] { return ran || body_gone; }));
        }
        switch (c.end) {
        case parked_end::release: platform::release_parked_thread(thread); break;
        case parked_end::abandon: platform::abandon_parked_thread(thread); break;
        case parked_end::drop: thread.reset(); break;
        }
        std::unique_lock<std::mutex> hold(guard);
        ASSERT_TRUE(changed.wait_for(hold, std::chrono::seconds(30), [&] { return body_gone; }));
        EXPECT_EQ(ran, c.body_runs);
        if (c.body_runs) {
            EXPECT_EQ(ran_as, id);
        }
    }
}

// Many made before any id is asked for: each has an id of its own.
TEST(Threads, ParkedThreadsMadeTogetherHaveTheirOwnIds) {
    std::vector<platform::parked_thread_handle> threads;
    for (int i = 0; i < 16; ++i) threads.push_back(platform::start_parked_thread([] {}));
    std::set<int32_t> ids;
    for (const auto& thread : threads) {
        ASSERT_TRUE(thread);
        ids.insert(platform::parked_thread_id(thread));
    }
    EXPECT_EQ(ids.size(), threads.size());
}

namespace {

// Starts count bodies with start_thread that each wait until all of them
// run at once; gives the ids they ran as, or none when they did not all
// come within the bound.
std::set<int32_t> run_together(int count, std::chrono::seconds limit = std::chrono::seconds(30)) {
    struct meeting {
        std::mutex guard;
        std::condition_variable changed;
        int arrived = 0;
        int finished = 0;
        std::set<int32_t> ids;
    };
    auto m = std::make_shared<meeting>();
    for (int i = 0; i < count; ++i) {
        bool started = platform::start_thread([m, count, limit] {
            std::unique_lock<std::mutex> hold(m->guard);
            m->ids.insert(platform::current_thread_id());
            ++m->arrived;
            m->changed.notify_all();
            m->changed.wait_for(hold, limit, [&] { return m->arrived == count; });
            ++m->finished;
            m->changed.notify_all();
        });
        EXPECT_TRUE(started);
    }
    std::unique_lock<std::mutex> hold(m->guard);
    m->changed.wait_for(hold, limit * 2, [&] { return m->finished == count; });
    return m->arrived == count ? m->ids : std::set<int32_t>{};
}

}  // namespace

// A thread whose body has ended runs a later body; a body started while
// every kept thread is busy gets a thread of its own, so bodies that wait
// for each other all run at once.
TEST(Threads, EndedThreadsRunLaterBodiesAndBusyOnesAreNotWaitedFor) {
    ASSERT_EQ(run_together(8).size(), 8u);
    ASSERT_EQ(run_together(12).size(), 12u);
    // One body after another: new threads would each have a new id.
    std::set<int32_t> ids;
    constexpr int bodies = 50;
    for (int i = 0; i < bodies; ++i) {
        const std::set<int32_t> one = run_together(1);
        ASSERT_EQ(one.size(), 1u);
        ids.insert(*one.begin());
    }
    EXPECT_LT(ids.size(), static_cast<size_t>(bodies));
}

// A child of fork has none of the threads its parent kept: it makes its own.
TEST(Threads, ChildOfForkStartsThreadsOfItsOwn) {
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the thread sanitizer cannot follow threads started in the child of a fork of a process with "
                    "threads; the other builds run this test";
#endif
    ASSERT_EQ(run_together(4).size(), 4u);  // the parent now keeps threads
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::set<int32_t> ran = run_together(3, std::chrono::seconds(10));
        _exit(ran.size() == 3 ? 0 : 1);
    }
    // A child whose bodies never run, or that hangs on a lock its parent's
    // threads held at the fork, is killed.
    int status = test_support::wait_child_within(child, std::chrono::seconds(20));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
}

namespace {

// The ids of the process's threads at the moment.
std::set<int32_t> process_threads() {
    std::set<int32_t> ids;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task"))
        ids.insert(std::stoi(entry.path().filename().string()));
    return ids;
}

}  // namespace

// Threads asked for ahead are made in one go, before they are needed: a room
// of bodies that all run at once then runs on threads that were already
// there, and none is made for it. In a child of fork, which starts with no
// thread kept, so that the threads made are those asked for.
TEST(Threads, ThreadsKeptReadyRunARoomOfBodiesWithoutMakingOne) {
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the thread sanitizer cannot follow threads started in the child of a fork of a process with "
                    "threads; the other builds run this test";
#endif
    constexpr int room = 64;
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        platform::keep_threads_ready(room);
        // The keeper makes them on its own, and they wait for bodies. A
        // thread that exists but has not reached its wait yet (a slow
        // machine, a sanitizer) is not ready: the room is started only once
        // every thread asked for waits.
        if (!test_support::within(std::chrono::seconds(20), [&] { return platform::idle_thread_count() >= room; }))
            _exit(2);
        const std::set<int32_t> made = process_threads();
        const std::set<int32_t> ran = run_together(room, std::chrono::seconds(10));
        if (ran.size() != static_cast<size_t>(room)) _exit(3);
        // A body that comes before a made thread has reached its wait may
        // make one; a room that found none made would make them all.
        size_t new_ones = 0;
        for (int32_t id : ran) new_ones += made.count(id) == 0;
        _exit(new_ones <= 8 ? 0 : 4);
    }
    int status = test_support::wait_child_within(child, std::chrono::seconds(60));
    ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
    EXPECT_NE(WEXITSTATUS(status), 2) << "the threads asked for were not made ahead";
    EXPECT_NE(WEXITSTATUS(status), 3) << "the room's bodies did not all run at once";
    EXPECT_NE(WEXITSTATUS(status), 4) << "threads were made for the room";
    EXPECT_EQ(WEXITSTATUS(status), 0);
}
