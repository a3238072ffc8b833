// The full re-check after a problem was removed for good: the kept sources
// that moved down a number are judged against the problems they were kept
// for, and the removed problem's source is not judged at all.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/base/locks.h"
#include "engine/base/memory.h"
#include "engine/contest/model.h"
#include "engine/contest/model_editing.h"
#include "engine/contest/options.h"
#include "engine/judging/full_recheck.h"
#include "engine/reports/report_reading.h"
#include "tests/engine/fake_checker.h"
#include "tests/support/model_reset.h"
#include "tests/support/temp_dir.h"

using test_support::file_exists;
using test_support::read_file_text;
using test_support::write_file;

namespace {

class engine_setup : public ::testing::Environment {
    void SetUp() override {
        init_report_reading();
        init_locks();
    }
};
const auto* const setup = ::testing::AddGlobalTestEnvironment(new engine_setup);

std::string report(int tests_passed, int points) {
    return "<?xml version=\"1.0\"?>\n<report verification-profile=\"%team\" result=\"OK\" points=\"" +
           std::to_string(points) + "\"><tests><group name=\"normal\" passed=\"true\" passed-tests=\"" +
           std::to_string(tests_passed) + "\"/></tests></report>\n";
}

class recheck_after_problem_removal : public test_support::in_temp_dir {
protected:
    recheck_after_problem_removal() {
        test_support::reset_model();
        release(results_file);
        results_file = static_cast<char*>(allocate(sizeof ".results", "test"));
        std::copy_n(".results", sizeof ".results", results_file);
        std::filesystem::create_directories("temp");
        std::filesystem::create_directories("files");
    }
    ~recheck_after_problem_removal() override {
        test_support::reset_model();
        release(results_file);
        results_file = nullptr;
        unsetenv("FAKE_CHECK_LOG");
    }
    test_support::path_first path_{test_support::scripted_checker_folder()};
};

TEST_F(recheck_after_problem_removal, moved_sources_are_judged_for_their_own_problems) {
    add_group("jury", true);
    add_group("school", true);
    const char* const folders[] = {"problems/sum", "problems/max", "problems/min"};
    const char* const titles[] = {"Sum", "Max", "Min"};
    for (int i = 0; i < 3; ++i) {
        write_file(std::string(folders[i]) + "/.config", std::string("title=") + titles[i] + "\nntests=1\n");
        add_problem(1, folders[i], true);
    }
    add_user(1, "ann", "a", true);
    // Each source tells the scripted checker a verdict of its own.
    write_file("files/ann-0.cpp", "0\n" + report(1, 3));
    write_file("files/ann-1.cpp", "0\n" + report(2, 5));
    write_file("files/ann-2.cpp", "0\n" + report(4, 9));

    remove_problem_permanently(1);
    ASSERT_EQ(problems_count, 2);
    ASSERT_TRUE(file_exists("files/removed/ann-1.cpp"));

    setenv("FAKE_CHECK_LOG", "arguments", 1);
    EXPECT_TRUE(check_full());

    // Old problem 2 ("Min") is now number 1, and so is the source kept for it.
    EXPECT_EQ(read_file_text("arguments"),
              "--problem\nproblems/sum\n--configuration\n%team\n--source\nfiles/ann-0.cpp\n--user\nann\n"
              "--report\ntemp/report\n--\n"
              "--problem\nproblems/min\n--configuration\n%team\n--source\nfiles/ann-1.cpp\n--user\nann\n"
              "--report\ntemp/report\n--\n");
    EXPECT_EQ(read_file_text("files/ann-1.cpp"), "0\n" + report(4, 9));

    struct verdict {
        int32_t problem_index;
        int32_t tests_passed;
        int32_t points;
        bool operator==(const verdict&) const = default;
    };
    std::vector<verdict> verdicts;
    for (const attempt* a = attempts; a; a = a->next) {
        EXPECT_EQ(a->user_index, 0);
        verdicts.push_back({a->problem_index, a->tests_passed, a->points});
    }
    EXPECT_EQ(verdicts, (std::vector<verdict>{{0, 1, 3}, {1, 4, 9}}));
    EXPECT_EQ(read_file_text(".messages").find("'Max'"), std::string::npos);
}

}  // namespace
