// Attempts recorded by many submissions at once: each recording returns
// only once the results file holds its attempt, and the file ends with
// every attempt, one line each.
#include "engine/server/results_commit.h"

#include <gtest/gtest.h>

#include <algorithm>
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
#include "tests/support/model_reset.h"
#include "tests/support/temp_dir.h"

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
    std::vector<std::thread> threads;
    std::vector<int> missing(submitters, 0);
    for (int user = 0; user < submitters; ++user)
        threads.emplace_back([&, user] {
            for (int problem = 0; problem < rounds; ++problem) {
                ASSERT_TRUE(record_attempt("test", user, problem, 0.5, true, problem % 2 == 0, problem, 10));
                std::vector<std::pair<int, int>> pairs = recorded_pairs();
                if (std::find(pairs.begin(), pairs.end(), std::make_pair(user, problem)) == pairs.end())
                    ++missing[static_cast<size_t>(user)];
            }
        });
    for (std::thread& t : threads) t.join();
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

}  // namespace
