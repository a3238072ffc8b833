// Running the checker: what each kind of checker behaviour means to the
// server, the command line it gets, and the profile it is given.
#include "engine/judging/checker_runner.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/base/memory.h"
#include "engine/contest/options.h"
#include "engine/reports/report_reading.h"
#include "engine/reports/report_rendering.h"
#include "tests/engine/fake_checker.h"
#include "tests/support/temp_dir.h"

using test_support::file_exists;
using test_support::read_file_text;
using test_support::write_file;

namespace {

// Registered as a gtest environment, so its SetUp calls init_report_reading once before the tests;
// load_brief_results and load_report_text below depend on it.
class xml_library : public ::testing::Environment {
    void SetUp() override { init_report_reading(); }
};
// The returned pointer is kept only so that the registration runs at namespace scope, before main
// starts the tests; gtest owns the environment.
const auto* const xml_setup = ::testing::AddGlobalTestEnvironment(new xml_library);

// These are the values the readable rows check: result OK, the normal group passed, 3 passed tests
// and 7 points.
const std::string accepted_report =
    "<?xml version=\"1.0\"?>\n"
    "<report verification-profile=\"%team\" result=\"OK\" points=\"7\">"
    "<compilation successful=\"true\"/>"
    "<tests><group name=\"normal\" passed=\"true\" passed-tests=\"3\">"
    "<test name=\"1\" result=\"OK\" cpu-time=\"1\" max-mem=\"100\"/>"
    "</group></tests></report>\n";

// The checker's reply for a profile it could not run: result FL with an error element and no
// tests, which load_brief_results must reject.
const std::string error_report =
    "<?xml version=\"1.0\"?>\n"
    "<report verification-profile=\"error\" result=\"FL\" points=\"0\"><error>no tests</error></report>\n";

// Not well-formed: it has no declaration, and the report and tests tags are never closed.
const std::string malformed_report = "<report verification-profile=\"%team\" result=\"OK\" points=\"7\"><tests>\n";

// Every run writes its report under "temp", so the folder is made first; the destructor resets the
// two option globals that the profile test sets, so later tests start from non-personal,
// non-deferred settings.
class checker_runner : public test_support::in_temp_dir {
protected:
    checker_runner() { std::filesystem::create_directories("temp"); }
    ~checker_runner() override {
        contest_options.personal = false;
        contest_options.defer_verification = false;
    }
    // Keeps the scripted checker's folder first on the search path while the fixture lives, so
    // run_checker starts that checker.
    test_support::path_first path_{test_support::scripted_checker_folder()};
};

// One row per checker behaviour: what the scripted checker is told to do, and what run_checker,
// classify_checker_exit and load_brief_results must make of it.
struct behaviour_case {
    const char* name;
    std::string source;  // the exit code, then the report to leave, if any
    int32_t exit_code;
    checker_exit meaning;
    bool report_readable;  // load_brief_results succeeds
};

// The exit code and the report are judged separately: exit 10 still leaves a readable report,
// while exits 128 and 200 leave none; an exit of 0 with a missing, malformed or error report is
// still recorded, but the report cannot be read.
TEST_F(checker_runner, each_checker_behaviour_has_its_meaning) {
    const behaviour_case cases[] = {
        {"accepted", "0\n" + accepted_report, 0, checker_exit::recorded, true},
        {"any other code still reads the report", "3\n" + accepted_report, 3, checker_exit::recorded, true},
        {"127 is below the bad-configuration range", "127\n" + accepted_report, 127, checker_exit::recorded, true},
        {"exit 10 shows the report only", "10\n" + accepted_report, 10, checker_exit::shown_only, true},
        {"exit 128", "128\n", 128, checker_exit::invalid_configuration, false},
        {"exit 200", "200\n", 200, checker_exit::invalid_configuration, false},
        {"no report", "0\n", 0, checker_exit::recorded, false},
        {"malformed XML", "0\n" + malformed_report, 0, checker_exit::recorded, false},
        {"profile error", "0\n" + error_report, 0, checker_exit::recorded, false},
    };
    for (const behaviour_case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this, the report of the row before would make the "no report" row readable.
        std::filesystem::remove("temp/report");
        write_file("files/ann-0.cpp", c.source);
        // Starting at -1 means an untouched value cannot pass for the expected 0.
        int32_t code = -1;
        ASSERT_TRUE(run_checker("problems/sum", "files/ann-0.cpp", "ann", "%team", "temp/report", code));
        EXPECT_EQ(code, c.exit_code);
        EXPECT_EQ(classify_checker_exit(code), c.meaning);
        bool preliminary = false, normal = false;
        int32_t tests_passed = 0, points = 0;
        EXPECT_EQ(load_brief_results("temp/report", preliminary, normal, tests_passed, points), c.report_readable);
        // The outputs are compared only when the load succeeds.
        if (c.report_readable) {
            EXPECT_TRUE(normal);
            EXPECT_EQ(tests_passed, 3);
            EXPECT_EQ(points, 7);
        }
    }
    // No behaviour in the table may write to ".messages"; if one does, the streamed text shows
    // what was written.
    EXPECT_FALSE(file_exists(".messages")) << read_file_text(".messages");
}

// A report shown only after exit 10 still renders in full, as it would for a recorded one.
TEST_F(checker_runner, report_shown_after_exit_10_renders) {
    write_file("files/ann-0.cpp", "10\n" + accepted_report);
    int32_t code = -1;
    ASSERT_TRUE(run_checker("problems/sum", "files/ann-0.cpp", "ann", "%team", "temp/report", code));
    ASSERT_EQ(classify_checker_exit(code), checker_exit::shown_only);
    char* text = nullptr;
    ASSERT_TRUE(load_report_text("temp/report", 0, true, &text));
    EXPECT_STREQ(text, "OK - Solution passed all tests.\n\n\n7 point(s) gained.\n");
    // The text that load_report_text hands back is freed with release.
    release(text);
}

// Only exactly 10 means shown_only: 9 and 11 are recorded, and so is a negative code;
// invalid_configuration starts at 128 and runs up to INT32_MAX.
TEST_F(checker_runner, exit_codes_split_at_10_and_128) {
    EXPECT_EQ(classify_checker_exit(-11), checker_exit::recorded);
    EXPECT_EQ(classify_checker_exit(9), checker_exit::recorded);
    EXPECT_EQ(classify_checker_exit(10), checker_exit::shown_only);
    EXPECT_EQ(classify_checker_exit(11), checker_exit::recorded);
    EXPECT_EQ(classify_checker_exit(127), checker_exit::recorded);
    EXPECT_EQ(classify_checker_exit(128), checker_exit::invalid_configuration);
    EXPECT_EQ(classify_checker_exit(INT32_MAX), checker_exit::invalid_configuration);
}

TEST_F(checker_runner, missing_checker_is_a_failure_to_start) {
    std::filesystem::create_directories("empty");
    // With only an empty folder on the path, no checker can be found, so the process never starts.
    test_support::path_first only_empty(std::filesystem::absolute("empty").string(), true);
    write_file("files/ann-0.cpp", "0\n" + accepted_report);
    // A value unlikely to be written shows that run_checker leaves code alone when it cannot start
    // the process.
    int32_t code = 12345;
    EXPECT_FALSE(run_checker("problems/sum", "files/ann-0.cpp", "ann", "%team", "temp/report", code));
    EXPECT_EQ(code, 12345);
    EXPECT_FALSE(file_exists("temp/report"));
    // The failed spawn is reported in ".messages" with exactly this line, and no report file is
    // left.
    EXPECT_EQ(read_file_text(".messages"), "\tFailed to spawn the process.\n");
}

TEST_F(checker_runner, values_with_blanks_and_quotes_stay_one_argument_each) {
    // The scripted checker writes its arguments, one per line, to the file that FAKE_CHECK_LOG
    // names.
    setenv("FAKE_CHECK_LOG", "arguments", 1);
    write_file("files/o'neil \"jr\"-0.cpp", "0\n" + accepted_report);
    int32_t code = -1;
    bool ran = run_checker("problems/sum of two", "files/o'neil \"jr\"-0.cpp", "o'neil \"jr\"", "%personal",
                           "temp/report 1", code);
    // Unset before any ASSERT can return early, so the logging never leaks into later tests.
    unsetenv("FAKE_CHECK_LOG");
    ASSERT_TRUE(ran);
    EXPECT_EQ(code, 0);
    // Each value arrives whole, blanks and quotes included, after its option, and the list ends
    // with "--".
    EXPECT_EQ(read_file_text("arguments"),
              "--problem\nproblems/sum of two\n"
              "--configuration\n%personal\n"
              "--source\nfiles/o'neil \"jr\"-0.cpp\n"
              "--user\no'neil \"jr\"\n"
              "--report\ntemp/report 1\n"
              "--\n");
    EXPECT_TRUE(file_exists("temp/report 1"));
}

struct profile_case {
    bool personal;
    bool defer_verification;
    int32_t group_id;
    const char* submission;
    const char* recheck;
};

// Outside personal contests, both profiles are %team for any group; in personal ones, groups 0 and
// 1 submit with %personal, or %preliminary when verification is deferred, group 2 submits with
// %team, and every recheck uses %alltests.
TEST_F(checker_runner, profile_follows_personal_defer_verification_and_group) {
    const profile_case cases[] = {
        {false, false, 0, "%team", "%team"},          {false, true, 1, "%team", "%team"},
        {false, false, 5, "%team", "%team"},          {true, false, 0, "%personal", "%alltests"},
        {true, false, 1, "%personal", "%alltests"},   {true, true, 0, "%preliminary", "%alltests"},
        {true, true, 1, "%preliminary", "%alltests"}, {true, false, 2, "%team", "%alltests"},
        {true, true, 2, "%team", "%alltests"},
    };
    for (const profile_case& c : cases) {
        // These are the globals themselves; the fixture's destructor puts them back.
        contest_options.personal = c.personal;
        contest_options.defer_verification = c.defer_verification;
        SCOPED_TRACE(testing::Message() << "personal " << c.personal << ", defer " << c.defer_verification << ", group "
                                        << c.group_id);
        EXPECT_STREQ(submission_profile(c.group_id), c.submission);
        EXPECT_STREQ(recheck_profile(), c.recheck);
    }
}

}  // namespace

// The bound of a checker run: (twice 30 s compiling and 10 s sandbox start,
// for the precompiled header and the source, + each test twice its time
// limit, one second and 10 s sandbox start) x 1.25 + 30 s,
// rounded up; what the configuration does not give, or gives out of range,
// counts as the checker would take it: one test of 1 s; at most an hour a test.
TEST_F(checker_runner, the_bound_of_a_run_follows_the_tests_and_time_limit) {
    // Worked number for five tests of 1 s: compiling is 2·(30+10)=80, the tests add
    // 5·(2·1+1+10)=65, and 145·1.25+30=211.25 rounds up to 212.
    struct {
        const char* what;
        const char* config;  // null: no configuration file
        // Other rows traced the same way: 0.1 s gives (80+11.2)·1.25+30=144; "many" and -3 fall
        // back to one test of 1 s, giving (80+13)·1.25+30=146.25, so 147; 1e9 is held to 3600 s,
        // giving (80+7211)·1.25+30=9143.75, so 9144.
        double bound;
    } cases[] = {
        {"five tests of 1 s", "title=Sum\nntests=5\ntime_limit=1\n", 212},
        {"one test of 0.1 s", "ntests=1\r\ntime_limit=0.1\r\n", 144},
        {"no time limit: 1 s", "ntests=2\n", 163},
        {"keys in any case, blanks around", " NTests = 2 \n Time_Limit\t=\t1\n", 163},
        {"unreadable numbers", "ntests=many\ntime_limit=-3\n", 147},
        {"a time limit over an hour counts as one", "ntests=1\ntime_limit=1e9\n", 9144},
        {"no configuration", nullptr, 147},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The whole folder is removed so that a .config left by the row before cannot reach the
        // "no configuration" row.
        std::filesystem::remove_all("problem");
        std::filesystem::create_directories("problem");
        if (c.config) write_file("problem/.config", c.config);
        // Exact equality on a double holds because the bound is rounded up to a whole number.
        EXPECT_EQ(checker_time_bound("problem"), c.bound);
    }
}
