// The full re-check after a problem was removed for good: the kept sources
// that moved down a number are judged against the problems they were kept
// for, and the removed problem's source is not judged at all.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "engine/contest/model.h"
#include "engine/contest/model_editing.h"
#include "engine/judging/full_recheck.h"
#include "tests/engine/fake_checker.h"
#include "tests/engine/judging/full_recheck_fixture.h"
#include "tests/support/model_reset.h"
#include "tests/support/temp_dir.h"

using test_support::file_exists;
using test_support::read_file_text;

namespace {

using namespace full_recheck_test;

class recheck_after_problem_removal : public full_recheck {};

TEST_F(recheck_after_problem_removal, moved_sources_are_judged_for_their_own_problems) {
    add_group("jury", true);
    add_group("school", true);
    add_problem_folder("problems/sum", "Sum", true);
    add_problem_folder("problems/max", "Max", true);
    add_problem_folder("problems/min", "Min", true);
    add_user(1, "ann", "a", true);
    // Each source tells the scripted checker a verdict of its own.
    keep_source("ann-0.cpp", 0, report("%team", true, 1, 3));
    keep_source("ann-1.cpp", 0, report("%team", true, 2, 5));
    keep_source("ann-2.cpp", 0, report("%team", true, 4, 9));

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
    EXPECT_EQ(read_file_text("files/ann-1.cpp"), "0\n" + report("%team", true, 4, 9));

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
