/*
 * Tests the engine's data lock through the ".locks" trace it writes in each test's own temporary
 * directory. parse_trace_line and read_trace turn that file into label, thread and step records,
 * and lock_is_free checks from another thread that nothing still holds the lock. Since the probe
 * adds its own lines, tests read the trace before probing. The busy-threads counter and its wait
 * are checked the same way.
 */
#include "engine/base/locks.h"

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <filesystem>
#include <future>
#include <map>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/core/threads.h"
#include "tests/support/temp_dir.h"
#include "tests/support/waiting.h"

namespace {

using namespace std::chrono_literals;

// One parsed trace line. thread is the platform thread id the lock printed.
struct trace_line {
    std::string label;
    int thread;
    std::string step;
};

// Splits "LABEL() in thread N: STEP"; false when the line has another form.
bool parse_trace_line(const std::string& line, trace_line& out) {
    // Example: "outer() in thread 12: unlocked" gives label "outer", thread 12 and step
    // "unlocked". An empty label or an empty number is rejected because open or colon would equal
    // its start.
    static const std::string middle = "() in thread ";
    size_t open = line.find(middle);
    if (open == std::string::npos || open == 0) return false;
    out.label = line.substr(0, open);
    for (char c : out.label)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
    size_t digits = open + middle.size();
    size_t colon = line.find(": ", digits);
    if (colon == std::string::npos || colon == digits) return false;
    for (size_t i = digits; i < colon; ++i)
        if (!std::isdigit(static_cast<unsigned char>(line[i]))) return false;
    out.thread = std::stoi(line.substr(digits, colon - digits));
    out.step = line.substr(colon + 2);
    return out.step == "attempted to lock" || out.step == "obtained the lock" || out.step == "unlocked";
}

// Parses ".locks"; every line must have the trace's exact form.
std::vector<trace_line> read_trace() {
    std::vector<trace_line> lines;
    // The path is relative, so it reads the trace in the current temporary directory.
    std::istringstream text(test_support::read_file_text(".locks"));
    for (std::string line; std::getline(text, line);) {
        trace_line parsed;
        if (parse_trace_line(line, parsed))
            lines.push_back(parsed);
        else
            ADD_FAILURE() << "malformed trace line: " << line;
    }
    return lines;
}

// True when another thread can take and leave the lock within the time-out.
bool lock_is_free() {
    // The probe writes "probe" lines to the trace, so callers parse the trace first.
    std::promise<void> done;
    auto taken = done.get_future();
    std::thread([&done] {
        enter_lock("probe");
        leave_lock("probe");
        done.set_value();
    }).detach();
    // On failure the probe stays blocked for good; the test has failed anyway.
    return taken.wait_for(5s) == std::future_status::ready;
}

class Locks : public test_support::in_temp_dir {
protected:
    // init_locks runs before every test, after in_temp_dir has made the new working directory.
    void SetUp() override { init_locks(); }
};

// The same thread enters the lock again while holding it without blocking. Both pairs are traced
// in nesting order.
TEST_F(Locks, NestedEnterAndLeaveWriteSixLinesAndFreeTheLock) {
    enter_lock("outer");
    enter_lock("inner");
    leave_lock("inner");
    leave_lock("outer");
    auto lines = read_trace();
    ASSERT_EQ(lines.size(), 6u);
    const char* expected[][2] = {{"outer", "attempted to lock"}, {"outer", "obtained the lock"},
                                 {"inner", "attempted to lock"}, {"inner", "obtained the lock"},
                                 {"inner", "unlocked"},          {"outer", "unlocked"}};
    for (size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(lines[i].label, expected[i][0]) << i;
        EXPECT_EQ(lines[i].step, expected[i][1]) << i;
        EXPECT_EQ(lines[i].thread, platform::current_thread_id()) << i;
    }
    EXPECT_TRUE(lock_is_free());
}

// Guards leave in reverse order of construction, so "inner" unlocks before "outer".
TEST_F(Locks, NestedGuardsTraceWhatEnterAndLeaveTraceAndFreeTheLock) {
    {
        data_lock_guard outer("outer");
        data_lock_guard inner("inner");
    }
    auto lines = read_trace();
    ASSERT_EQ(lines.size(), 6u);
    const char* expected[][2] = {{"outer", "attempted to lock"}, {"outer", "obtained the lock"},
                                 {"inner", "attempted to lock"}, {"inner", "obtained the lock"},
                                 {"inner", "unlocked"},          {"outer", "unlocked"}};
    for (size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(lines[i].label, expected[i][0]) << i;
        EXPECT_EQ(lines[i].step, expected[i][1]) << i;
        EXPECT_EQ(lines[i].thread, platform::current_thread_id()) << i;
    }
    EXPECT_TRUE(lock_is_free());
}

// A step that failed with an exception may have left the data half changed:
// no other thread gets the lock, as after enter_lock without leave_lock.
TEST_F(Locks, AnExceptionLeavingTheGuardsScopeKeepsTheLockHeld) {
    // The guard's destructor runs during unwinding but does not unlock, so the trace stops after
    // "obtained the lock" with two lines.
    try {
        data_lock_guard hold("failing_step");
        throw std::runtime_error("failed");
    } catch (const std::runtime_error&) {
    }
    auto lines = read_trace();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1].label, "failing_step");
    EXPECT_EQ(lines[1].step, "obtained the lock");
    // std::async's future waits in its destructor, so the test would hang here if leave_lock below
    // did not free the lock.
    auto other = std::async(std::launch::async, [] {
        enter_lock("other");
        leave_lock("other");
    });
    // 300 ms without finishing shows the other thread is blocked in enter_lock.
    EXPECT_EQ(other.wait_for(300ms), std::future_status::timeout);
    leave_lock("failing_step");
    EXPECT_EQ(other.wait_for(5s), std::future_status::ready);
}

// inside and shared are plain ints. They are touched only under the lock, so a count of 400 and no
// overlap show exclusion.
TEST_F(Locks, ThreadsExcludeEachOtherAndEachThreadsTraceIsBalanced) {
    constexpr int rounds = 200;
    int shared = 0;
    bool overlap = false;
    int inside = 0;
    auto worker = [&](const char* label) {
        for (int i = 0; i < rounds; ++i) {
            enter_lock(label);
            if (++inside != 1) overlap = true;
            ++shared;
            --inside;
            leave_lock(label);
        }
    };
    test_support::bounded_thread a([&] { worker("first_worker"); });
    test_support::bounded_thread b([&] { worker("second_worker"); });
    a.join_within(20s, "the first worker");
    b.join_within(20s, "the second worker");
    EXPECT_FALSE(overlap);
    EXPECT_EQ(shared, 2 * rounds);

    std::map<int, std::vector<trace_line>> by_thread;
    for (auto& line : read_trace()) by_thread[line.thread].push_back(line);
    ASSERT_EQ(by_thread.size(), 2u);
    for (auto& [thread, lines] : by_thread) {
        // Each round writes three lines, so each thread has 600, and they repeat the attempted,
        // obtained, unlocked cycle under one label.
        ASSERT_EQ(lines.size(), 3u * rounds) << "thread " << thread;
        const char* cycle[] = {"attempted to lock", "obtained the lock", "unlocked"};
        for (size_t i = 0; i < lines.size(); ++i) {
            EXPECT_EQ(lines[i].step, cycle[i % 3]) << "thread " << thread << " line " << i;
            EXPECT_EQ(lines[i].label, lines[0].label) << "thread " << thread << " line " << i;
        }
    }
}

// Each counter change takes the lock under its own function name, giving three lines per call.
TEST_F(Locks, BusyCountIsChangedUnderTheLockWithItsLabels) {
    increase_busy_threads_count();
    EXPECT_EQ(busy_threads_count.load(), 1);
    decrease_busy_threads_count();
    EXPECT_EQ(busy_threads_count.load(), 0);
    auto lines = read_trace();
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[0].label, "increase_busy_threads_count");
    EXPECT_EQ(lines[2].label, "increase_busy_threads_count");
    EXPECT_EQ(lines[3].label, "decrease_busy_threads_count");
    EXPECT_EQ(lines[5].step, "unlocked");
}

// The count is zero after init_locks, so the wait returns without a poll pause.
TEST_F(Locks, WaitReturnsAtOnceWhenNoThreadIsBusy) {
    auto start = std::chrono::steady_clock::now();
    wait_for_no_busy_threads();
    // Below one 500 ms pause of its polling, with room for a loaded machine.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 400ms);
}

// Two increments need both delayed decrements, so the wait ends only after about 200 ms of sleeps.
TEST_F(Locks, WaitLastsUntilTheCountIsBackToZeroAndNeverHoldsTheLock) {
    increase_busy_threads_count();
    increase_busy_threads_count();
    test_support::bounded_thread lowering([] {
        std::this_thread::sleep_for(100ms);
        decrease_busy_threads_count();
        std::this_thread::sleep_for(100ms);
        decrease_busy_threads_count();
    });
    // Holding the lock here would starve the lowering thread if the wait took it.
    auto start = std::chrono::steady_clock::now();
    test_support::bounded_thread waiting([] { wait_for_no_busy_threads(); });
    waiting.join_within(20s, "the wait for no busy threads");
    auto waited = std::chrono::steady_clock::now() - start;
    lowering.join_within(20s, "the lowering thread");
    EXPECT_EQ(busy_threads_count.load(), 0);
    EXPECT_GE(waited, 200ms);
}

// Entering twice and leaving twice still works when no trace line can be written.
TEST_F(Locks, LockWorksWhenTheTraceCannotBeWritten) {
    // A folder in place of the trace file: opening it for appending fails.
    std::filesystem::create_directory(".locks");
    enter_lock("untraced");
    enter_lock("untraced");
    leave_lock("untraced");
    leave_lock("untraced");
    EXPECT_TRUE(lock_is_free());
}

}  // namespace
