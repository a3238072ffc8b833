// The contest files hold numbers with a decimal point whatever locale the
// process runs under; a window toolkit may set a comma-decimal one.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "engine/base/memory.h"
#include "engine/contest/model.h"
#include "engine/contest/options.h"
#include "engine/contest/options_file.h"
#include "engine/contest/results_file.h"
#include "tests/support/model_reset.h"
#include "tests/support/temp_dir.h"

using test_support::read_file_text;
using test_support::write_file;

namespace {

// A German locale (comma as decimal point), built once into a folder of its
// own; empty where the locale sources are not installed.
std::string locale_folder;

class decimal_point : public test_support::in_temp_dir {
protected:
    static void SetUpTestSuite() {
        // mkdtemp replaces the trailing XXXXXX in place, so pattern holds the real folder name
        // afterwards; a failure leaves locale_folder empty and every test skips.
        std::string pattern = (std::filesystem::temp_directory_path() / "contest-locales-XXXXXX").string();
        if (!mkdtemp(pattern.data())) return;
        std::string command = "localedef -i de_DE -f UTF-8 '" + pattern + "/de_DE.UTF-8' >/dev/null 2>&1";
        // Any nonzero exit, such as missing locale sources or no localedef, removes the half-made
        // folder and leaves locale_folder empty.
        if (std::system(command.c_str()) == 0)
            locale_folder = pattern;
        else
            std::filesystem::remove_all(pattern);
    }
    // Removes the locale folder only when SetUpTestSuite built one, and clearing the path leaves
    // the fixture in the same state a failed build would.
    static void TearDownTestSuite() {
        if (!locale_folder.empty()) std::filesystem::remove_all(locale_folder);
        locale_folder.clear();
    }
    void SetUp() override {
        if (locale_folder.empty()) GTEST_SKIP() << "no locale sources to build de_DE from";
        // LOCPATH must be set before setlocale so that glibc finds the de_DE.UTF-8 just built in
        // that folder.
        setenv("LOCPATH", locale_folder.c_str(), 1);
        if (!setlocale(LC_NUMERIC, "de_DE.UTF-8")) GTEST_SKIP() << "de_DE.UTF-8 could not be set";
        char sample[16];
        // snprintf follows LC_NUMERIC, so under a comma-decimal locale 0.5 prints as "0,5"; this
        // shows the tests below really run under such a locale.
        snprintf(sample, sizeof sample, "%.1f", 0.5);
        ASSERT_STREQ(sample, "0,5");  // the locale really is comma-decimal
        contest_options.results_file = copy_text(".results", "test");
        contest_options.contest_log_file = copy_text("contest.log", "test");
    }
    void TearDown() override {
        // Restores the C numeric locale first, so tests later in the same process format numbers
        // with a point again.
        setlocale(LC_NUMERIC, "C");
        unsetenv("LOCPATH");
        test_support::reset_model();
        release(contest_options.results_file);
        release(contest_options.contest_log_file);
        contest_options.results_file = contest_options.contest_log_file = nullptr;
    }
};

// The time 0.375 must be read as three eighths, not cut at the point, even though the process
// formats with a comma.
TEST_F(decimal_point, results_are_written_and_read_with_a_point) {
    // The record names user 0 and problem 1.
    add_group("Pupils", true);
    add_user(0, "ann", "", true);
    add_problem(0, "p0", true);
    add_problem(0, "p1", true);
    write_file(".results", "0 1 0.375 1 0 3 10\n");
    ASSERT_TRUE(load_results());
    ASSERT_NE(attempts, nullptr);
    EXPECT_DOUBLE_EQ(attempts->time, 0.375);
    ASSERT_TRUE(save_results());
    // Saving writes six decimals, so 0.375 comes back as "0.375000" with a point.
    EXPECT_EQ(read_file_text(".results"), "0 1 0.375000 1 0 3 10\n");
}

TEST_F(decimal_point, options_are_written_and_read_with_a_point) {
    contest_options.start_time = 0.375;
    contest_options.end_time = 45000.999306;
    ASSERT_TRUE(save_options());
    const std::string text = read_file_text(".options");
    // Only the text before "personal" is compared, so just the two time lines are pinned down; if
    // "personal" is absent, find gives npos and the whole text is compared.
    EXPECT_EQ(text.substr(0, text.find("personal")), "start_time=0.375000\nend_time=45000.999306\n");
    // Zeroed so that the checks below prove load_options read the values back from the file.
    contest_options.start_time = 0;
    contest_options.end_time = 0;
    ASSERT_TRUE(load_options());
    EXPECT_DOUBLE_EQ(contest_options.start_time, 0.375);
    EXPECT_DOUBLE_EQ(contest_options.end_time, 45000.999306);
}

}  // namespace
