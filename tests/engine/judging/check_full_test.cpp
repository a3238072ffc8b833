// The full re-check over a small contest: who is judged again, with which
// source and profile, the times the new attempts get, and what a pair keeps
// when its checker gives no verdict. One run uses the real checker.
#include "engine/judging/full_recheck.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/base/locks.h"
#include "engine/base/memory.h"
#include "engine/contest/events.h"
#include "engine/contest/model.h"
#include "engine/contest/options.h"
#include "engine/judging/checker_runner.h"
#include "engine/reports/report_rendering.h"
#include "platform/core/threads.h"
#include "tests/engine/fake_checker.h"
#include "tests/engine/judging/full_recheck_fixture.h"
#include "tests/support/model_reset.h"
#include "tests/support/temp_dir.h"

using test_support::file_exists;
using test_support::read_file_text;
using test_support::write_file;

namespace {

using namespace full_recheck_test;

// Turns a clock time into the fraction of a day that attempts store: at(10, 30) is 10/24 + 30/1440
// = 0.4375.
double at(int hours, int minutes) {
    return hours / 24.0 + minutes / 1440.0;
}

// The fields an attempt is compared by; time to a millisecond of a day's
// fraction is far finer than the minutes that matter.
struct attempt_fields {
    int32_t user_index;
    int32_t problem_index;
    double time;
    bool preliminary;
    bool normal;
    int32_t tests_passed;
    int32_t points;

    // Times count as equal within 1e-9 of a day, about 86 microseconds, so a time the engine adds
    // minutes to matches one built with at() despite rounding in the last bits.
    bool operator==(const attempt_fields& other) const {
        return user_index == other.user_index && problem_index == other.problem_index &&
               std::fabs(time - other.time) < 1e-9 && preliminary == other.preliminary && normal == other.normal &&
               tests_passed == other.tests_passed && points == other.points;
    }
};

// Google Test calls this to print mismatched attempts: the time shows in minutes since midnight,
// so at(10, 30) prints 630, and the two flags print as digits side by side.
void PrintTo(const attempt_fields& a, std::ostream* out) {
    *out << "{user " << a.user_index << ", problem " << a.problem_index << ", time " << a.time * 1440 << " min, "
         << a.preliminary << a.normal << ", " << a.tests_passed << ", " << a.points << "}";
}

// Copies an attempt list into comparable values from its head along next, keeping the list's
// order.
std::vector<attempt_fields> listed(const attempt* list) {
    std::vector<attempt_fields> fields;
    for (const attempt* a = list; a; a = a->next)
        fields.push_back(
            {a->user_index, a->problem_index, a->time, a->preliminary, a->normal, a->tests_passed, a->points});
    return fields;
}

void add(const attempt_fields& a) {
    add_attempt(a.user_index, a.problem_index, a.time, a.preliminary, a.normal, a.tests_passed, a.points);
}

// Builds the text a save is expected to write, with the same printf format, so ".results" can be
// compared byte for byte after each re-check.
std::string results_text(const std::vector<attempt_fields>& list) {
    std::string text;
    for (const attempt_fields& a : list) {
        char line[128];
        std::snprintf(line, sizeof line, "%d %d %lf %d %d %d %d\n", a.user_index, a.problem_index, a.time,
                      a.preliminary ? 1 : 0, a.normal ? 1 : 0, a.tests_passed, a.points);
        text += line;
    }
    return text;
}

// Groups 0 jury, 1 school, 2 guests; problems 0 "Sum" and 1 "Max" in use, 2
// "Old" removed.
void small_contest() {
    add_group("jury", true);
    add_group("school", true);
    add_group("guests", true);
    add_problem_folder("problems/sum", "Sum", true);
    add_problem_folder("problems/max", "Max", true);
    add_problem_folder("problems/old", "Old", false);
}

TEST_F(full_recheck, rejudges_group_one_and_keeps_what_gets_no_verdict) {
    small_contest();
    add_user(1, "ann", "a", true);   // 0
    add_user(0, "bob", "b", true);   // 1: jury, never judged again
    add_user(1, "cid", "c", false);  // 2: removed, judged like the others
    add_user(2, "dan", "d", true);   // 3: guests, never judged again
    add_user(1, "eve", "e", true);   // 4

    const attempt_fields ann_sum_1{0, 0, at(10, 0), true, false, 0, 0};
    const attempt_fields bob_sum{1, 0, at(10, 5), true, true, 1, 10};
    const attempt_fields ann_sum_2{0, 0, at(10, 20), true, true, 1, 10};
    const attempt_fields ann_old{0, 2, at(10, 25), true, true, 1, 10};
    // ann_sum_3 is ann's last Sum attempt and, with ann_sum_1, one of its two attempts whose
    // normal flag is false, which the new attempt's time is counted from.
    const attempt_fields ann_sum_3{0, 0, at(10, 30), true, false, 0, 0};
    const attempt_fields dan_max{3, 1, at(10, 40), true, false, 0, 0};
    const attempt_fields ann_max{0, 1, at(10, 45), true, true, 1, 5};
    const attempt_fields eve_sum_1{4, 0, at(9, 0), true, false, 0, 0};
    const attempt_fields eve_max_1{4, 1, at(9, 5), true, true, 2, 4};
    const attempt_fields eve_sum_2{4, 0, at(9, 10), true, false, 1, 1};
    const attempt_fields stray_user{9, 0, at(9, 15), true, true, 1, 1};  // outside the users list
    for (const attempt_fields& a : {ann_sum_1, bob_sum, ann_sum_2, ann_old, ann_sum_3, dan_max, ann_max, eve_sum_1,
                                    eve_max_1, eve_sum_2, stray_user})
        add(a);

    // keep_source stores a source under files/ whose text gives the scripted checker its exit code
    // and, when passed, the report to hand back.
    keep_source("ann-0.pas", 0, report("%team", true, 3, 7));  // pas comes before c
    // Never run: the arguments log shows only the .pas source for ann's Sum pair.
    keep_source("ann-0.c", 200);
    // Sources for the removed problem, the jury and the guests never reach the checker, as the
    // arguments log below shows.
    keep_source("ann-2.cpp", 200);  // removed problem
    keep_source("bob-0.cpp", 200);
    keep_source("dan-1.cpp", 200);
    keep_source("cid-0.CPP", 0, report("%team", false, 1, 2));  // found whatever its letter case
    keep_source("eve-0.cpp", 200);                              // bad configuration: the pair keeps its attempts
    keep_source("eve-1.dpr", 10, report("%team", true, 3, 7));  // shown only: kept as well
    setenv("FAKE_CHECK_LOG", "arguments", 1);

    // False because eve's Sum run ended with a configuration error; the shown-only exit of eve's
    // Max run does not make the result false.
    EXPECT_FALSE(check_full());

    // Pairs outside the re-check stay first in their order: bob, ann's removed problem, dan and
    // the unknown user. Then come the re-checked pairs: ann's and cid's new attempts and eve's
    // kept ones. ann's Max attempt is gone, having no kept source.
    const std::vector<attempt_fields> expected{
        bob_sum,
        ann_old,
        dan_max,
        stray_user,
        {0, 0, at(11, 10), true, true, 3, 7},  // 10:30 and two failed attempts of 20 minutes
        {2, 0, 0, true, false, 1, 2},          // no earlier attempt
        eve_sum_1,
        eve_sum_2,
        eve_max_1,
    };
    EXPECT_EQ(listed(attempts), expected);
    // The re-check saves the new list, so the file matches it line for line.
    EXPECT_EQ(read_file_text(".results"), results_text(expected));
    EXPECT_FALSE(file_exists("temp/report"));

    // One run per pair, in user order and then problem order; ann's Max pair has no run because no
    // ann-1 source exists.
    EXPECT_EQ(read_file_text("arguments"),
              "--problem\nproblems/sum\n--configuration\n%team\n--source\nfiles/ann-0.pas\n--user\nann\n"
              "--report\ntemp/report\n--\n"
              "--problem\nproblems/sum\n--configuration\n%team\n--source\nfiles/cid-0.CPP\n--user\ncid\n"
              "--report\ntemp/report\n--\n"
              "--problem\nproblems/sum\n--configuration\n%team\n--source\nfiles/eve-0.cpp\n--user\neve\n"
              "--report\ntemp/report\n--\n"
              "--problem\nproblems/max\n--configuration\n%team\n--source\nfiles/eve-1.dpr\n--user\neve\n"
              "--report\ntemp/report\n--\n");
    // A shown-only exit logs just its exit code, with no verdict lines.
    EXPECT_EQ(read_file_text(".messages"),
              "Verifying ann's solution of problem 'Sum'\n"
              "\tChecker exited with code 0.\n"
              "\tPreliminary tests passed: true, normal tests passed: true.\n"
              "\tTests passed: 3, points gained: 7.\n"
              "Found no kept source of ann's solution of problem 'Max'; its 1 attempt(s) are dropped.\n"
              "Verifying cid's solution of problem 'Sum'\n"
              "\tChecker exited with code 0.\n"
              "\tPreliminary tests passed: true, normal tests passed: false.\n"
              "\tTests passed: 1, points gained: 2.\n"
              "Verifying eve's solution of problem 'Sum'\n"
              "\tChecker exited with code 200.\n"
              "\tChecker reported invalid command line arguments or configuration.\n"
              "Verifying eve's solution of problem 'Max'\n"
              "\tChecker exited with code 10.\n");
}

TEST_F(full_recheck, personal_contest_rejudges_with_all_tests) {
    small_contest();
    add_user(1, "ann", "a", true);
    keep_source("ann-1.cpp", 0, report("%alltests", true, 4, 9));
    // personal switches the profile passed to the checker from %team to %alltests.
    contest_options.personal = true;
    setenv("FAKE_CHECK_LOG", "arguments", 1);
    // The event must exist before the re-check: notifying without it does nothing, and
    // state_changed would then read false.
    ASSERT_TRUE(create_state_change_event());
    EXPECT_TRUE(check_full());
    EXPECT_TRUE(state_changed()) << "the console's ranking window is told";
    close_events();
    EXPECT_EQ(read_file_text("arguments"),
              "--problem\nproblems/max\n--configuration\n%alltests\n--source\nfiles/ann-1.cpp\n--user\nann\n"
              "--report\ntemp/report\n--\n");
    // Time 0: ann had no earlier attempt on Max, so there is no time to count from.
    EXPECT_EQ(listed(attempts), (std::vector<attempt_fields>{{0, 1, 0, true, true, 4, 9}}));
}

struct failure_case {
    const char* name;
    std::string source;  // empty: no checker to be found at all
    // The value check_full must return for the case.
    bool result;
    const char* log_tail;
};

// However the checker fails to give a verdict, the pair's attempts survive,
// in their order; only a run that could not be judged makes the result false.
TEST_F(full_recheck, pair_without_a_verdict_loses_nothing) {
    const failure_case cases[] = {
        {"checker missing", "", false,
         "\tFailed to spawn the process.\n\tFailed to run the checker for solution 'files/ann-0.cpp'.\n"},
        {"bad configuration", "128\n", false,
         "\tChecker exited with code 128.\n\tChecker reported invalid command line arguments or configuration.\n"},
        {"no report", "0\n", false,
         "\tChecker exited with code 0.\n\tFailed to collect brief information about results of verification.\n"},
        {"malformed report", "0\n<report verification-profile=\"%team\"", false,
         "\tChecker exited with code 0.\n\tFailed to collect brief information about results of verification.\n"},
        {"profile error", "0\n" + report("error", true, 1, 1), false,
         "\tChecker exited with code 0.\n\tFailed to collect brief information about results of verification.\n"},
        {"shown only", "10\n" + report("%team", true, 1, 1), true, "\tChecker exited with code 10.\n"},
    };
    // An empty folder that becomes the whole PATH in the checker-missing case, so no checker can
    // be found.
    std::filesystem::create_directories("empty");
    for (const failure_case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from an empty model and no messages, since all cases share the
        // fixture's one directory.
        test_support::reset_model();
        std::filesystem::remove(".messages");
        small_contest();
        add_user(1, "ann", "a", true);
        const std::vector<attempt_fields> before{
            {0, 0, at(10, 0), true, false, 0, 0},
            {0, 1, at(10, 10), true, true, 1, 5},
            {0, 0, at(10, 20), true, true, 1, 10},
            {0, 0, at(10, 30), false, false, 0, 0},
        };
        for (const attempt_fields& a : before) add(a);
        keep_source("ann-0.cpp", 0);
        // Replaces the kept Sum source with the case's text: its first line is the checker's exit
        // code and the rest its report.
        write_file("files/ann-0.cpp", c.source);
        keep_source("ann-1.cpp", 0, report("%team", true, 2, 8));

        bool result;
        if (c.source.empty()) {
            // path_first lives only for this call, so PATH is restored before the checks below.
            test_support::path_first only_empty(std::filesystem::absolute("empty").string(), true);
            result = check_full();
        } else {
            result = check_full();
        }
        EXPECT_EQ(result, c.result);
        // Without a checker the second problem's pair gets no verdict either.
        std::vector<attempt_fields> expected{before[0], before[2], before[3]};
        // Max's verdict keeps the time 10:10: that pair's last attempt was then, and it has no
        // failed attempt to add 20 minutes for.
        expected.push_back(c.source.empty() ? before[1] : attempt_fields{0, 1, at(10, 10), true, true, 2, 8});
        EXPECT_EQ(listed(attempts), expected);
        EXPECT_EQ(read_file_text(".results"), results_text(expected));
        std::string log = read_file_text(".messages");
        std::string head = "Verifying ann's solution of problem 'Sum'\n";
        // Only the start of the log is compared, up to the expected tail, so what the Max pair
        // logs afterwards does not matter.
        EXPECT_EQ(log.substr(0, head.size() + std::strlen(c.log_tail)), head + c.log_tail);
    }
}

// data_lock is held, under the label "check_full", through every checker run
// and left once the results are saved.
TEST_F(full_recheck, data_lock_is_held_while_the_checker_runs) {
    small_contest();
    add_user(1, "ann", "a", true);
    keep_source("ann-0.cpp", 0, report("%team", true, 1, 5));
    // A checker wrapper that copies the lock log at the moment the checker runs, then hands its
    // arguments to the scripted checker.
    write_file("tracing/check", "#!/bin/sh\ncp .locks locks-while-checking\nexec " +
                                    test_support::scripted_checker_folder() + "/check \"$@\"\n");
    // owner_all makes the wrapper executable, so it can be started as the checker.
    std::filesystem::permissions("tracing/check", std::filesystem::perms::owner_all);
    // Put first on PATH so the wrapper is found before any other check.
    test_support::path_first tracing(std::filesystem::absolute("tracing").string());
    EXPECT_TRUE(check_full());
    // Lock log lines carry the label and the id of the thread that called check_full, here the
    // test's own thread.
    const std::string prefix = "check_full() in thread " + std::to_string(platform::current_thread_id()) + ": ";
    const std::string taken = prefix + "attempted to lock\n" + prefix + "obtained the lock\n";
    // At checker time the log has no unlock line yet, so the lock was held through the run.
    EXPECT_EQ(read_file_text("locks-while-checking"), taken);
    EXPECT_EQ(read_file_text(".locks"), taken + prefix + "unlocked\n");
    EXPECT_EQ(listed(attempts), (std::vector<attempt_fields>{{0, 0, 0, true, true, 1, 5}}));
}

TEST_F(full_recheck, kept_source_is_the_first_extension_that_can_be_read) {
    struct lookup_case {
        std::vector<const char*> files;
        const char* found;
    };
    // The rows show the lookup order .dpr, .pas, .c, .cpp, with extensions matched whatever their
    // letter case. The found path keeps the file's own case, and other extensions give null.
    const lookup_case cases[] = {
        {{"cpp", "c", "pas", "dpr"}, "files/ann-3.dpr"},
        {{"cpp", "c", "pas"}, "files/ann-3.pas"},
        {{"c", "cpp"}, "files/ann-3.c"},
        {{"cpp"}, "files/ann-3.cpp"},
        {{"CPP"}, "files/ann-3.CPP"},
        {{"cpp", "Pas"}, "files/ann-3.Pas"},
        {{"C", "cpp"}, "files/ann-3.C"},
        {{"java", "txt"}, nullptr},
        {{}, nullptr},
    };
    for (const lookup_case& c : cases) {
        // Each row starts from an empty files folder, so files from earlier rows cannot be found.
        std::filesystem::remove_all("files");
        for (const char* extension : c.files) write_file(std::string("files/ann-3.") + extension, "x");
        char* path = find_stored_solution("ann", 3);
        if (c.found) {
            ASSERT_NE(path, nullptr) << c.found;
            EXPECT_STREQ(path, c.found);
        } else {
            EXPECT_EQ(path, nullptr);
        }
        release(path);
    }
}

TEST_F(full_recheck, taken_attempts_come_out_newest_first_and_the_rest_keep_their_order) {
    small_contest();
    add_user(1, "ann", "a", true);
    add_user(2, "dan", "d", true);
    const std::vector<attempt_fields> all{
        {0, 0, at(9, 0), true, false, 0, 0}, {1, 0, at(9, 1), true, false, 0, 0}, {0, 1, at(9, 2), true, true, 1, 1},
        {0, 2, at(9, 3), true, true, 1, 1},  {0, 0, at(9, 4), true, true, 1, 1},  {-1, 0, at(9, 5), true, true, 1, 1},
        {0, 7, at(9, 6), true, true, 1, 1},
    };
    for (const attempt_fields& a : all) add(a);
    attempt* taken = nullptr;
    // Only group-1 users' attempts on problems in use are moved out. dan's guest group, removed
    // problem 2, user -1 and problem 7 stay in attempts.
    take_contest_attempts(taken);
    // Taken attempts come out newest first: all[4], then all[2], then all[0].
    EXPECT_EQ(listed(taken), (std::vector<attempt_fields>{all[4], all[2], all[0]}));
    EXPECT_EQ(listed(attempts), (std::vector<attempt_fields>{all[1], all[3], all[5], all[6]}));

    // Of ann's two taken Sum attempts only all[0] has normal false, so one failed attempt is
    // counted.
    EXPECT_EQ(count_failed_attempts(taken, 0, 0), 1);
    EXPECT_EQ(count_failed_attempts(taken, 0, 1), 0);
    EXPECT_EQ(count_failed_attempts(taken, 1, 0), 0);
    EXPECT_DOUBLE_EQ(last_attempt_time(taken, 0, 0), at(9, 4));
    EXPECT_DOUBLE_EQ(last_attempt_time(taken, 0, 1), at(9, 2));
    // Nothing was taken for the removed problem, so its last time reads 0.
    EXPECT_DOUBLE_EQ(last_attempt_time(taken, 0, 2), 0);
    free_attempt_list(taken);
    // free_attempt_list takes the list by reference and leaves it null.
    EXPECT_EQ(taken, nullptr);
}

// The real checker compiles and judges an accepted C++ source; its report is
// read and rendered by the engine, and the re-check records it.
TEST_F(full_recheck, real_checker_judges_an_accepted_source) {
    const char* bin = std::getenv("CONTEST_BIN");
    // CONTEST_BIN must name the built programs' folder; without it this test fails rather than
    // being skipped.
    ASSERT_NE(bin, nullptr) << "CONTEST_BIN names the folder of the built programs";
    ASSERT_TRUE(file_exists(std::string(bin) + "/check")) << bin;
    test_support::path_first real(bin);

    write_file("problems/sum/.config",
               "title=Sum of Two\nntests=2\ntime_limit=2\nmemory_limit=256\npreliminary_tests=1\n");
    write_file("problems/sum/tests/1.in", "1 2\n");
    write_file("problems/sum/tests/1.out", "3\n");
    write_file("problems/sum/tests/2.in", "40 2\n");
    write_file("problems/sum/tests/2.out", "42\n");
    write_file("files/ann-0.cpp",
               "#include <iostream>\nint main() { long a, b; std::cin >> a >> b; std::cout << a + b << '\\n'; }\n");

    int32_t code = -1;
    // The report text is attached to each failed assertion so a compile or judging error can be
    // read from the test output.
    ASSERT_TRUE(run_checker("problems/sum", "files/ann-0.cpp", "ann", "%team", "temp/report.7", code));
    ASSERT_EQ(code, 0) << read_file_text("temp/report.7");
    bool preliminary = false, normal = false;
    int32_t tests_passed = 0, points = 0;
    ASSERT_TRUE(load_brief_results("temp/report.7", preliminary, normal, tests_passed, points))
        << read_file_text("temp/report.7");
    EXPECT_TRUE(preliminary);
    EXPECT_TRUE(normal);
    char* text = nullptr;
    ASSERT_TRUE(load_report_text("temp/report.7", 2, true, &text)) << read_file_text("temp/report.7");
    std::string rendered(text);
    release(text);
    EXPECT_EQ(rendered.rfind("OK - Solution passed all tests.\n\n", 0), 0u) << rendered;
    // The rendered report must mention the points read from the brief results.
    EXPECT_NE(rendered.find("\n" + std::to_string(points) + " point(s) gained.\n"), std::string::npos) << rendered;

    add_group("jury", true);
    add_group("school", true);
    add_problem(1, "problems/sum", true);
    add_user(1, "ann", "a", true);
    // One failed attempt at 12:00 makes the re-check's new attempt 12:00 plus 20 minutes, which
    // the time check below expects.
    add_attempt(0, 0, at(12, 0), true, false, 0, 0);
    contest_options.personal = true;
    EXPECT_TRUE(check_full()) << read_file_text(".messages");
    const std::vector<attempt_fields> got = listed(attempts);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].user_index, 0);
    EXPECT_EQ(got[0].problem_index, 0);
    EXPECT_NEAR(got[0].time, at(12, 20), 1e-9);
    EXPECT_TRUE(got[0].preliminary);
    EXPECT_TRUE(got[0].normal);
    EXPECT_GE(got[0].tests_passed, 1);
}

}  // namespace
