// Attempts recorded by many submissions at once: each recording returns
// only once the results file holds its attempt, and the file ends with
// every attempt, one line each.
#include "engine/server/results_commit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/base/locks.h"
#include "engine/base/memory.h"
#include "engine/base/text_format.h"
#include "engine/contest/model.h"
#include "engine/contest/options.h"
#include "engine/contest/results_file.h"
#include "tests/support/lock_trace.h"
#include "tests/support/model_reset.h"
#include "tests/support/temp_dir.h"
#include "tests/support/waiting.h"

using test_support::read_file_text;

namespace {

// The attempts of the results file as (user, problem) pairs, in file order.
std::vector<std::pair<int, int>> recorded_pairs() {
    std::vector<std::pair<int, int>> pairs;
    std::istringstream lines(read_file_text(".results"));
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        int user = -1, problem = -1;
        if (fields >> user >> problem) pairs.emplace_back(user, problem);
    }
    return pairs;
}

class results_commit : public test_support::in_temp_dir {
protected:
    static constexpr int submitters = 12;
    static constexpr int rounds = 5;

    results_commit() {
        init_locks();
        release(contest_options.results_file);
        contest_options.results_file = nullptr;
        saprintf(&contest_options.results_file, "%s", ".results");
    }
    ~results_commit() override { test_support::reset_model(); }
};

TEST_F(results_commit, each_attempt_is_in_the_file_when_its_recording_returns) {
    std::vector<std::unique_ptr<test_support::bounded_thread>> threads;
    std::vector<int> missing(submitters, 0);
    for (int user = 0; user < submitters; ++user)
        threads.push_back(std::make_unique<test_support::bounded_thread>([&, user] {
            for (int problem = 0; problem < rounds; ++problem) {
                ASSERT_TRUE(record_attempt("test", user, problem, 0.5, true, problem % 2 == 0, problem, 10));
                std::vector<std::pair<int, int>> pairs = recorded_pairs();
                if (std::find(pairs.begin(), pairs.end(), std::make_pair(user, problem)) == pairs.end())
                    ++missing[static_cast<size_t>(user)];
            }
        }));
    for (auto& t : threads) t->join_within(std::chrono::seconds(60), "a submitter");
    EXPECT_EQ(missing, std::vector<int>(submitters, 0)) << "a recording returned before its attempt was on disk";
    std::vector<std::pair<int, int>> pairs = recorded_pairs();
    ASSERT_EQ(pairs.size(), static_cast<size_t>(submitters * rounds));
    std::sort(pairs.begin(), pairs.end());
    for (int user = 0; user < submitters; ++user)
        for (int problem = 0; problem < rounds; ++problem)
            EXPECT_EQ(pairs[static_cast<size_t>(user * rounds + problem)], std::make_pair(user, problem));
    int in_memory = 0;
    for (const attempt* a = attempts; a; a = a->next) ++in_memory;
    EXPECT_EQ(in_memory, submitters * rounds);
    EXPECT_TRUE(results_saved());
}

// The saver has taken the file's contents and left data_lock; before it
// writes them, another submission records its attempt.
std::unique_ptr<test_support::bounded_thread> late_recorder;
std::atomic<bool> late_in_file_on_return{false};

bool in_file(int user, int problem) {
    std::vector<std::pair<int, int>> pairs = recorded_pairs();
    return std::find(pairs.begin(), pairs.end(), std::make_pair(user, problem)) != pairs.end();
}

void record_a_late_attempt() {
    set_results_snapshot_hook(nullptr);
    late_recorder = std::make_unique<test_support::bounded_thread>([] {
        bool saved = record_attempt("late", 1, 0, 0.5, true, true, 1, 10);
        late_in_file_on_return = saved && in_file(1, 0);
    });
    // Recorded and numbered once it has left data_lock: it now waits for a
    // save. (The saver holds the file's write turn here, so the hook must
    // not take data_lock, which is always taken before that turn.)
    EXPECT_TRUE(test_support::within(std::chrono::seconds(10),
                                     [] { return test_support::trace_count("late", ": unlocked") == 1; }));
}

TEST_F(results_commit, an_attempt_recorded_after_a_saves_contents_were_taken_waits_for_the_next_save) {
    set_results_snapshot_hook(record_a_late_attempt);
    EXPECT_TRUE(record_attempt("test", 0, 0, 0.5, true, true, 1, 10));
    EXPECT_TRUE(in_file(0, 0));
    ASSERT_TRUE(late_recorder) << "the saver never called the hook";
    late_recorder->join_within(std::chrono::seconds(20), "the late recording");
    late_recorder.reset();
    EXPECT_TRUE(late_in_file_on_return) << "a recording returned before its attempt was on disk";
    EXPECT_EQ(recorded_pairs(), (std::vector<std::pair<int, int>>{{0, 0}, {1, 0}}));
}

}  // namespace
