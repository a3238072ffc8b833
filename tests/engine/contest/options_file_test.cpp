/*
 * Tests reading and writing the .options file. read_options_file splits the file into key=value
 * pairs ending with a pair whose key is null; find_option, get_bool_option and get_int_option look
 * keys up in that array; load_options fills the global contest_options from thirteen keys taken in
 * a fixed order, and save_options writes them back. The fixture resets contest_options in its
 * constructor and destructor, so each test starts from zero values. Most cases start from
 * full_options and replace or drop one line with with_line.
 */
#include "engine/contest/options_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "engine/base/memory.h"
#include "engine/contest/options.h"
#include "tests/support/temp_dir.h"

using test_support::file_exists;
using test_support::read_file_text;
using test_support::write_file;

namespace {

// All thirteen keys in reading order, every value different from the start
// values that reset_options() gives.
const char* const full_options =
    "start_time=45000.375\n"
    "end_time=45000.5\n"
    "personal=true\n"
    "use_last_result=yes\n"
    "defer_verification=true\n"
    "keep_all_solutions=true\n"
    "cheating_death=true\n"
    "report_detail=2\n"
    "dont_count_time=true\n"
    "detailed_ranking=true\n"
    "send_rankings=true\n"
    "contest_log_file=logs/contest.log\n"
    "results_file=day1.results\n";

// Sets every field to the start value the tests expect; the two strings are released and then set
// to nullptr, so a later load stores fresh copies.
void reset_options() {
    contest_options.start_time = 0;
    contest_options.end_time = 0;
    contest_options.personal = false;
    contest_options.use_last_result = false;
    contest_options.defer_verification = false;
    contest_options.keep_all_solutions = false;
    contest_options.cheating_death = false;
    contest_options.report_detail = 0;
    contest_options.dont_count_time = false;
    contest_options.detailed_ranking = false;
    contest_options.send_rankings = false;
    release(contest_options.contest_log_file);
    release(contest_options.results_file);
    contest_options.contest_log_file = nullptr;
    contest_options.results_file = nullptr;
}

// The full file with one line replaced (or removed, when line is empty).
std::string with_line(const std::string& key, const std::string& line) {
    std::string text = full_options;
    size_t start = text.find(key + "=");
    size_t end = text.find('\n', start) + 1;
    return text.substr(0, start) + (line.empty() ? "" : line + "\n") + text.substr(end);
}

// Resets contest_options on construction and destruction, so a test starts from zero values and
// leaves no strings behind.
class options_file : public test_support::in_temp_dir {
protected:
    options_file() { reset_options(); }
    ~options_file() override { reset_options(); }
};

TEST_F(options_file, loads_all_thirteen_keys) {
    write_file(".options", full_options);
    ASSERT_TRUE(load_options());
    EXPECT_DOUBLE_EQ(contest_options.start_time, 45000.375);
    EXPECT_DOUBLE_EQ(contest_options.end_time, 45000.5);
    EXPECT_TRUE(contest_options.personal);
    EXPECT_TRUE(contest_options.use_last_result);
    EXPECT_TRUE(contest_options.defer_verification);
    EXPECT_TRUE(contest_options.keep_all_solutions);
    EXPECT_TRUE(contest_options.cheating_death);
    EXPECT_EQ(contest_options.report_detail, 2);
    EXPECT_TRUE(contest_options.dont_count_time);
    EXPECT_TRUE(contest_options.detailed_ranking);
    EXPECT_TRUE(contest_options.send_rankings);
    EXPECT_STREQ(contest_options.contest_log_file, "logs/contest.log");
    EXPECT_STREQ(contest_options.results_file, "day1.results");
}

// save_options writes defer_verification before use_last_result, the opposite of the read order,
// writes times with six decimals, drops the unknown key and writes yes as true; a null string is
// written as an empty value.
TEST_F(options_file, saves_the_thirteen_lines_in_their_order) {
    write_file(".options", std::string("unknown=1\n") + full_options);
    ASSERT_TRUE(load_options());
    ASSERT_TRUE(save_options());
    EXPECT_EQ(read_file_text(".options"),
              "start_time=45000.375000\n"
              "end_time=45000.500000\n"
              "personal=true\n"
              "defer_verification=true\n"
              "use_last_result=true\n"
              "keep_all_solutions=true\n"
              "cheating_death=true\n"
              "report_detail=2\n"
              "dont_count_time=true\n"
              "detailed_ranking=true\n"
              "send_rankings=true\n"
              "contest_log_file=logs/contest.log\n"
              "results_file=day1.results\n");
    reset_options();
    ASSERT_TRUE(save_options());
    EXPECT_EQ(read_file_text(".options"),
              "start_time=0.000000\nend_time=0.000000\npersonal=false\ndefer_verification=false\n"
              "use_last_result=false\nkeep_all_solutions=false\ncheating_death=false\nreport_detail=0\n"
              "dont_count_time=false\ndetailed_ranking=false\nsend_rankings=false\ncontest_log_file=\n"
              "results_file=\n");
}

// Text already in saved form survives a load and a save unchanged, spaces inside values included;
// the file is deleted first, so save_options must create it.
TEST_F(options_file, a_saved_file_reads_back_byte_for_byte) {
    const std::string text =
        "start_time=0.375000\nend_time=0.999306\npersonal=true\ndefer_verification=false\n"
        "use_last_result=true\nkeep_all_solutions=false\ncheating_death=true\nreport_detail=1\n"
        "dont_count_time=false\ndetailed_ranking=true\nsend_rankings=false\ncontest_log_file=a log.bin\n"
        "results_file=results/day 1\n";
    write_file(".options", text);
    ASSERT_TRUE(load_options());
    std::filesystem::remove(".options");
    ASSERT_TRUE(save_options());
    EXPECT_EQ(read_file_text(".options"), text);
}

// Each line replaces one key's line in the full file. A number is parsed from the start of the
// value with trailing text ignored, so 0.5x loads and x0.5 fails; report_detail accepts a leading
// blank; nan, infinities and out-of-range numbers fail; a boolean must be exactly true, false, yes
// or no; a value may contain '=' or be empty; the empty line drops send_rankings, so loading
// fails.
TEST_F(options_file, values_are_read_as_they_stand) {
    struct {
        const char* key;
        const char* line;
        bool loads;
    } cases[] = {
        {"start_time", "start_time = 0.4", false},  // the key is "start_time "
        {"start_time", "start_time=0.5x", true},
        {"start_time", "start_time=x0.5", false},
        {"start_time", "start_time=", false},
        // No time of any day: every login and submission would be refused.
        {"start_time", "start_time=nan", false},
        {"end_time", "end_time=inf", false},
        {"end_time", "end_time=-INFINITY", false},
        {"start_time", "start_time=1e999", false},
        {"report_detail", "report_detail= 2", true},
        {"report_detail", "report_detail=two", false},
        {"personal", "personal=True", false},
        {"personal", "personal=true ", false},
        {"personal", "personal=yes", true},
        {"personal", "personal=no", true},
        {"personal", "personal=false", true},
        {"personal", "personal=1", false},
        {"results_file", "results_file=a=b", true},
        {"contest_log_file", "contest_log_file=", true},
        {"send_rankings", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        write_file(".options", with_line(c.key, c.line));
        EXPECT_EQ(load_options(), c.loads);
        reset_options();
    }
}

TEST_F(options_file, scanned_values_and_texts) {
    write_file(".options", with_line("report_detail", "report_detail= 1"));
    ASSERT_TRUE(load_options());
    EXPECT_EQ(contest_options.report_detail, 1);
    write_file(".options", with_line("results_file", "results_file=a=b") + "start_time=0.9\n");
    reset_options();
    ASSERT_TRUE(load_options());
    EXPECT_STREQ(contest_options.results_file, "a=b");
    EXPECT_DOUBLE_EQ(contest_options.start_time, 45000.375);  // the first occurrence counts
    write_file(".options", with_line("start_time", "start_time=0.5x"));
    ASSERT_TRUE(load_options());
    EXPECT_DOUBLE_EQ(contest_options.start_time, 0.5);
    write_file(".options", with_line("contest_log_file", "contest_log_file="));
    ASSERT_TRUE(load_options());
    EXPECT_STREQ(contest_options.contest_log_file, "");
}

TEST_F(options_file, yes_is_written_back_as_true) {
    write_file(".options", with_line("personal", "personal=yes"));
    ASSERT_TRUE(load_options());
    ASSERT_TRUE(save_options());
    // Line feeds on both sides make the search match the whole line only.
    EXPECT_NE(read_file_text(".options").find("\npersonal=true\n"), std::string::npos);
}

TEST_F(options_file, a_missing_key_stops_loading_at_that_key) {
    write_file(".options", with_line("report_detail", ""));
    EXPECT_FALSE(load_options());
    // Read before the stop: changed. At and after it: untouched.
    EXPECT_DOUBLE_EQ(contest_options.start_time, 45000.375);
    EXPECT_TRUE(contest_options.cheating_death);
    EXPECT_EQ(contest_options.report_detail, 0);
    EXPECT_FALSE(contest_options.dont_count_time);
    EXPECT_FALSE(contest_options.send_rankings);
    EXPECT_EQ(contest_options.results_file, nullptr);
}

// Each line feed becomes two CR LF pairs, so an empty line also sits between pairs; the CR-only
// text has no line feed at all.
TEST_F(options_file, crlf_and_cr_line_ends_read_like_line_feeds) {
    std::string crlf;
    std::string cr;
    for (char ch : std::string(full_options)) {
        crlf += ch == '\n' ? std::string("\r\n\r\n") : std::string(1, ch);
        cr += ch == '\n' ? '\r' : ch;
    }
    for (const std::string& text : {crlf, cr}) {
        write_file(".options", text);
        ASSERT_TRUE(load_options());
        EXPECT_STREQ(contest_options.results_file, "day1.results");
        EXPECT_STREQ(contest_options.contest_log_file, "logs/contest.log");
        EXPECT_EQ(contest_options.report_detail, 2);
        reset_options();
    }
}

// With no .options, or with one whose lines hold no '=', read_options_file returns false and
// leaves pairs nullptr, and load_options fails as well.
TEST_F(options_file, a_file_without_pairs_or_no_file_reads_nothing) {
    option_pair* pairs = nullptr;
    EXPECT_FALSE(read_options_file(&pairs));
    EXPECT_EQ(pairs, nullptr);
    write_file(".options", "\n\nno pairs here\r\n");
    EXPECT_FALSE(read_options_file(&pairs));
    EXPECT_EQ(pairs, nullptr);
    EXPECT_FALSE(load_options());
}

TEST_F(options_file, a_file_too_large_for_one_block_is_not_read) {
    // Sparse, so it takes no room: a pair at the start, then 4 GiB of zeros.
    write_file(".options", "personal=true\n");
    // The file is now 2^32 + 16 bytes; the read is refused although its first line is a valid
    // pair.
    std::filesystem::resize_file(".options", (uint64_t{1} << 32) + 16);
    option_pair* pairs = nullptr;
    EXPECT_FALSE(read_options_file(&pairs));
    EXPECT_EQ(pairs, nullptr);
}

// Keys and values keep their blanks, the line nothing is skipped, a=3 does not replace a=1, and an
// empty key is still a key. The array follows file order and ends with a null key at index 4.
TEST_F(options_file, pairs_keep_blanks_and_the_first_occurrence_wins) {
    write_file(".options", "a=1\n b = 2 \nnothing\na=3\n=empty key\n");
    option_pair* pairs = nullptr;
    ASSERT_TRUE(read_options_file(&pairs));
    EXPECT_STREQ(find_option(pairs, "a"), "1");
    EXPECT_STREQ(find_option(pairs, " b "), " 2 ");
    EXPECT_EQ(find_option(pairs, "b"), nullptr);
    EXPECT_STREQ(find_option(pairs, ""), "empty key");
    // Four pairs ("nothing" holds no '='), then the end of the list.
    ASSERT_NE(pairs[3].key, nullptr);
    EXPECT_STREQ(pairs[3].value, "empty key");
    EXPECT_EQ(pairs[4].key, nullptr);

    bool flag = true;
    // A value of 1 is not a boolean and a missing key also fails; neither failure writes to flag.
    EXPECT_FALSE(get_bool_option(pairs, "a", &flag));
    EXPECT_FALSE(get_bool_option(pairs, "missing", &flag));
    EXPECT_TRUE(flag);
    int32_t number = 0;
    EXPECT_TRUE(get_int_option(pairs, "a", &number));
    EXPECT_EQ(number, 1);
    // free_options sets the caller's pointer to nullptr.
    free_options(&pairs);
    EXPECT_EQ(pairs, nullptr);
}

}  // namespace
