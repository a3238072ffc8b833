#include "engine/contest/results_file.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "engine/base/memory.h"
#include "engine/contest/model.h"
#include "engine/contest/options.h"
#include "tests/support/model_reset.h"
#include "tests/support/temp_dir.h"
#include "tests/support/waiting.h"

using test_support::file_exists;
using test_support::read_file_text;
using test_support::write_file;

namespace {

void set_results_file(const char* path) {
    release(contest_options.results_file);
    contest_options.results_file = static_cast<char*>(allocate(static_cast<uint32_t>(strlen(path) + 1), "test"));
    memcpy(contest_options.results_file, path, strlen(path) + 1);
}

int32_t attempts_count() {
    int32_t n = 0;
    for (const attempt* a = attempts; a; a = a->next) ++n;
    return n;
}

// A contest of five users and three problems: records name users 0 to 4
// and problems 0 to 2.
class results_files : public test_support::in_temp_dir {
protected:
    results_files() {
        set_results_file(".results");
        add_group("Pupils", true);
        for (const char* name : {"u0", "u1", "u2", "u3", "u4"}) add_user(0, name, "", true);
        for (const char* folder : {"p0", "p1", "p2"}) add_problem(0, folder, true);
        std::filesystem::remove(".messages");  // the problems have no configuration
    }
    ~results_files() override {
        test_support::reset_model();
        release(contest_options.results_file);
        contest_options.results_file = nullptr;
    }
};

TEST_F(results_files, records_read_back_byte_for_byte) {
    const std::string text =
        "0 1 0.375000 1 0 3 10\n"
        "2 0 0.999306 0 0 0 0\n"
        "1 1 0.000694 1 1 12 100\n";
    write_file(".results", text);
    ASSERT_TRUE(load_results());
    ASSERT_EQ(attempts_count(), 3);
    const attempt* a = attempts;
    EXPECT_EQ(a->user_index, 0);
    EXPECT_EQ(a->problem_index, 1);
    EXPECT_DOUBLE_EQ(a->time, 0.375);
    EXPECT_TRUE(a->preliminary);
    EXPECT_FALSE(a->normal);
    EXPECT_EQ(a->tests_passed, 3);
    EXPECT_EQ(a->points, 10);
    EXPECT_EQ(a->next->next->points, 100);
    std::filesystem::remove(".results");
    ASSERT_TRUE(save_results());
    EXPECT_EQ(read_file_text(".results"), text);
}

TEST_F(results_files, records_are_lines_of_seven_fields) {
    // Any white space between fields, CR LF ends, blank lines, any non-zero
    // flag, a last line without its end.
    write_file(".results", "0 1\t0.5  1 0 3 10\r\n\n  \r\n1 0 0.25 2 -1 4 5");
    ASSERT_TRUE(load_results());
    ASSERT_EQ(attempts_count(), 2);
    EXPECT_DOUBLE_EQ(attempts->time, 0.5);
    const attempt* b = attempts->next;
    EXPECT_EQ(b->user_index, 1);
    EXPECT_DOUBLE_EQ(b->time, 0.25);
    EXPECT_TRUE(b->preliminary);
    EXPECT_TRUE(b->normal);
    EXPECT_EQ(b->points, 5);
    EXPECT_FALSE(file_exists(".messages"));
    ASSERT_TRUE(save_results());
    EXPECT_EQ(read_file_text(".results"), "0 1 0.500000 1 0 3 10\n1 0 0.250000 1 1 4 5\n");
}

// Records are seven fields read as a stream: split over lines or joined on
// one line, they read the same. A line that cannot be part of a whole record
// (its fields cannot complete records with the lines around it, or a value is
// out of range) is skipped with a line in ".messages", the records after it
// load, and the whole file is kept in "backup/results/", whose folder is made
// when it is missing. A damaged line never lends a field to a record.
TEST_F(results_files, lines_that_are_no_part_of_a_record_are_skipped_and_the_others_load) {
    const std::string first = "0 0 0.100000 1 1 1 1\n";
    const std::string last = "3 0 0.300000 1 1 1 1\n";
    const std::string middle = "2 0 0.200000 1 1 3 4\n";
    const struct {
        const char* name;
        std::string lines;  // between the first and the last record's lines
        std::string loads;  // the records they give
        std::vector<int32_t> skipped;
    } cases[] = {
        {"a record split over two lines", "2 0\n0.2 1 1 3 4\n", middle, {}},
        {"a record split over three lines, with a blank line", "2\n\n0 0.2 1 1\n3 4\n", middle, {}},
        {"two records on one line", "2 0 0.2 1 1 3 4 4 2 0.25 0 0 0 0\n", middle + "4 2 0.250000 0 0 0 0\n", {}},
        {"a record and a half on a line", "2 0 0.2 1 1 3 4 4 2\n0.25 0 0 0 0\n", middle + "4 2 0.250000 0 0 0 0\n", {}},
        {"a short line", "2 0 0.2 1 1 3\n", "", {2}},
        {"two short lines", "2 0 0.2 1 1 3\n2 0 0.2\n", "", {2, 3}},
        {"a short line between whole ones", "2 0 0.2 1 1 3\n" + middle, middle, {2}},
        {"a long line", "2 0 0.2 1 1 3 4 5\n", "", {2}},
        {"two records joined, one field short", "2 0 0.2 1 1 3 4 2 0 0.2 1 1 3\n", "", {2}},
        {"the halves of a record around a damaged line", "2 0 0.2\nx\n1 1 3 4\n", "", {2, 3, 4}},
        {"not a number", "2 0 0.2 1 1 3 x\n", "", {2}},
        {"a number cut short", "2 0 0.2 1 1 3 4x\n", "", {2}},
        {"a fraction in a whole field", "2 0.5 0.2 1 1 3 4\n", "", {2}},
        {"beyond the int range", "2 0 0.2 1 1 3 2147483648\n", "", {2}},
        {"not a number of a time", "2 0 nan 1 1 3 4\n", "", {2}},
        {"an infinite time", "2 0 inf 1 1 3 4\n", "", {2}},
        {"a huge time", "2 0 1e308 1 1 3 4\n", "", {2}},
        {"a negative time", "2 0 -0.1 1 1 3 4\n", "", {2}},
        {"a user beyond the users", "5 0 0.2 1 1 3 4\n", "", {2}},
        {"a negative user", "-1 0 0.2 1 1 3 4\n", "", {2}},
        {"a problem beyond the problems", "2 3 0.2 1 1 3 4\n", "", {2}},
    };
    for (const auto& c : cases) {
        for (bool backup_folder : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (backup_folder ? ", with backup/" : ", without backup/"));
            test_support::temp_dir dir;
            if (backup_folder) write_file("backup/results/0.results", "older");
            const std::string text = first + c.lines + last;
            write_file(".results", text);
            EXPECT_TRUE(load_results());
            ASSERT_TRUE(save_results());
            EXPECT_EQ(read_file_text(".results"), first + c.loads + last);
            std::string expected_log;
            for (int32_t line : c.skipped)
                expected_log += "Line " + std::to_string(line) +
                                " of the results file '.results' is not part of a whole record; it is skipped.\n";
            const std::string copy = backup_folder ? "backup/results/1.results" : "backup/results/0.results";
            if (!c.skipped.empty()) {
                expected_log += "The whole results file '.results' was copied to '" + copy + "'.\n";
                EXPECT_EQ(read_file_text(copy), text);
            } else {
                EXPECT_FALSE(file_exists(copy));
            }
            EXPECT_EQ(read_file_text(".messages"), expected_log);
            if (backup_folder) {
                EXPECT_EQ(read_file_text("backup/results/0.results"), "older");
            }
            free_attempts();
        }
    }
}

// Without a copy, a rewrite from memory would lose the skipped lines for
// good: such a file is not loaded at all (the start-up then fails), and a
// switch to it changes nothing, so nothing rewrites it.
TEST_F(results_files, a_damaged_file_that_cannot_be_kept_aside_is_not_loaded) {
    const std::string text = "0 0 0.1 1 1 1 1\n2 0 0.2 1 1 3\n3 0 0.3 1 1 1 1\n";
    write_file("backup", "a file where the folder should be");
    write_file(".results", text);
    EXPECT_FALSE(load_results());
    EXPECT_EQ(attempts, nullptr);
    EXPECT_EQ(read_file_text(".messages"),
              "Line 2 of the results file '.results' is not part of a whole record; it is skipped.\n"
              "Copying the results file '.results' to 'backup/results/0.results' failed: it is not loaded, so that it "
              "is not rewritten without its skipped lines.\n");

    std::filesystem::remove(".messages");
    set_results_file("day1.results");
    add_attempt(1, 1, 0.5, true, true, 3, 3);
    EXPECT_FALSE(reload_results(".results"));
    EXPECT_STREQ(contest_options.results_file, "day1.results");
    ASSERT_EQ(attempts_count(), 1);
    EXPECT_EQ(attempts->user_index, 1);
    EXPECT_EQ(read_file_text(".results"), text);
    EXPECT_EQ(read_file_text("day1.results"), "1 1 0.500000 1 1 3 3\n");
    EXPECT_NE(read_file_text(".messages").find("The results file stays 'day1.results'.\n"), std::string::npos);
}

TEST_F(results_files, a_record_cut_short_at_the_end_is_skipped) {
    write_file(".results", "0 0 0.1 1 1 1 1\n1 0 0.2");
    EXPECT_TRUE(load_results());
    EXPECT_EQ(attempts_count(), 1);
    EXPECT_NE(read_file_text(".messages").find("Line 2 of the results file '.results' is not part of a whole record"),
              std::string::npos);
}

TEST_F(results_files, an_empty_file_loads_no_attempt) {
    write_file(".results", "");
    EXPECT_TRUE(load_results());
    EXPECT_EQ(attempts, nullptr);
    EXPECT_FALSE(file_exists(".messages"));
}

TEST_F(results_files, a_missing_file_or_a_folder_fails_with_its_line) {
    struct {
        const char* name;
        bool folder;
    } cases[] = {{"missing", false}, {"a folder", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test_support::temp_dir dir;
        if (c.folder) std::filesystem::create_directory(".results");
        EXPECT_FALSE(load_results());
        EXPECT_EQ(read_file_text(".messages"), "Failed to open the saved results file\n");
    }
}

TEST_F(results_files, reload_with_the_current_path_writes_and_reads_back_six_decimals) {
    // The current path given as a text of its own, and as the engine's own
    // name of the results file, which the switch gives back.
    for (bool own_name : {false, true}) {
        SCOPED_TRACE(own_name ? "the engine's own name" : "a copy of the name");
        test_support::temp_dir dir;
        add_attempt(0, 1, 0.123456789, true, false, 2, 7);
        ASSERT_TRUE(reload_results(own_name ? contest_options.results_file : ".results"));
        EXPECT_STREQ(contest_options.results_file, ".results");
        EXPECT_EQ(read_file_text(".results"), "0 1 0.123457 1 0 2 7\n");
        ASSERT_EQ(attempts_count(), 1);
        EXPECT_DOUBLE_EQ(attempts->time, 0.123457);
        free_attempts();
    }
}

TEST_F(results_files, reload_switches_to_another_file) {
    add_attempt(0, 0, 0.5, true, true, 3, 3);
    write_file("day2.txt", "4 2 0.25 0 0 0 0\n");
    ASSERT_TRUE(reload_results("day2.txt"));
    EXPECT_STREQ(contest_options.results_file, "day2.txt");
    EXPECT_EQ(read_file_text(".results"), "0 0 0.500000 1 1 3 3\n");
    ASSERT_EQ(attempts_count(), 1);
    EXPECT_EQ(attempts->user_index, 4);
}

TEST_F(results_files, reload_from_a_missing_file_names_it_all_the_same) {
    add_attempt(0, 0, 0.5, true, true, 3, 3);
    EXPECT_FALSE(reload_results("missing.txt"));
    EXPECT_STREQ(contest_options.results_file, "missing.txt");
    EXPECT_EQ(attempts, nullptr);
    EXPECT_EQ(read_file_text(".results"), "0 0 0.500000 1 1 3 3\n");
}

TEST_F(results_files, reload_keeps_everything_when_the_current_results_cannot_be_saved) {
    write_file("plain", "");
    set_results_file("plain/results");  // a path through a file: fails for root too
    add_attempt(1, 2, 0.5, true, true, 3, 3);
    write_file("day2.txt", "4 2 0.25 0 0 0 0\n");
    EXPECT_FALSE(reload_results("day2.txt"));
    EXPECT_STREQ(contest_options.results_file, "plain/results");
    ASSERT_EQ(attempts_count(), 1);
    EXPECT_EQ(attempts->user_index, 1);
    EXPECT_EQ(read_file_text(".messages"),
              "Failed to open the saved results file\n"
              "Failed to save the results before switching to 'day2.txt'; the results file stays "
              "'plain/results'.\n");
}

// A path that named no file leaves an empty list whose save fails: that
// must not keep the operator from switching back, and an attempt recorded
// meanwhile must not be dropped by a switch.
TEST_F(results_files, a_results_path_that_named_no_file_can_be_left_again) {
    add_attempt(0, 0, 0.5, true, true, 3, 3);
    EXPECT_FALSE(reload_results("nosuchdir/x"));
    EXPECT_TRUE(reload_results(".results"));
    EXPECT_STREQ(contest_options.results_file, ".results");
    ASSERT_EQ(attempts_count(), 1);
    EXPECT_EQ(attempts->points, 3);
    EXPECT_TRUE(results_saved());

    EXPECT_FALSE(reload_results("nosuchdir/x"));
    add_attempt(1, 0, 0.6, true, false, 1, 1);
    EXPECT_FALSE(save_results());
    EXPECT_FALSE(reload_results(".results"));
    EXPECT_STREQ(contest_options.results_file, "nosuchdir/x");
    ASSERT_EQ(attempts_count(), 1);
    EXPECT_EQ(attempts->user_index, 1);
    EXPECT_EQ(read_file_text(".results"), "0 0 0.500000 1 1 3 3\n");
    set_results_file("after.txt");  // the next test starts from a written file
    EXPECT_TRUE(save_results());
}

// A snapshot taken under data_lock is written afterwards without it. A save
// made meanwhile holds a later list, and must not be overwritten by the
// older snapshot: it waits for its turn and lands last.
TEST_F(results_files, a_save_after_a_snapshot_is_written_after_it) {
    add_attempt(0, 0, 0.5, true, true, 1, 1);
    results_snapshot first = snapshot_results();
    std::atomic<bool> saved_later{false};
    test_support::bounded_thread later([&] {
        add_attempt(1, 1, 0.75, false, false, 0, 0);
        EXPECT_TRUE(save_results());
        saved_later = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(saved_later.load());
    EXPECT_TRUE(save_results_snapshot(std::move(first)));
    later.join_within(std::chrono::seconds(20), "the later save");
    EXPECT_EQ(read_file_text(".results"), "0 0 0.500000 1 1 1 1\n1 1 0.750000 0 0 0 0\n");
    EXPECT_TRUE(results_saved());
}

TEST_F(results_files, append_adds_a_line_feed_then_the_file) {
    struct {
        const char* name;
        const char* results;  // null: no ".results" yet
        const char* appended;
        const char* expected;
    } cases[] = {
        {"records", "0 0 0.100000 1 1 1 1\n", "1 1 0.2 0 0 0 0\n", "0 0 0.100000 1 1 1 1\n\n1 1 0.2 0 0 0 0\n"},
        {"no line end before", "0 0 0.1 1 1 1 1", "1 1 0.2 0 0 0 0", "0 0 0.1 1 1 1 1\n1 1 0.2 0 0 0 0"},
        {"empty file", "x", "", "x\n"},
        {"no results yet", nullptr, "1 1 0.2 0 0 0 0\n", "\n1 1 0.2 0 0 0 0\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test_support::temp_dir dir;
        if (c.results) write_file(".results", c.results);
        write_file("today.txt", c.appended);
        EXPECT_TRUE(append_results("today.txt"));
        EXPECT_EQ(read_file_text(".results"), c.expected);
    }
}

TEST_F(results_files, append_of_a_missing_file_fails_quietly) {
    write_file(".results", "old");
    EXPECT_FALSE(append_results("missing.txt"));
    EXPECT_EQ(read_file_text(".results"), "old");
    EXPECT_FALSE(file_exists(".messages"));
}

// Each line is what "%d %d %lf %d %d %d %d\n" gives in the "C" locale,
// for times of every kind the results file can hold.
TEST(results_lines, each_line_is_what_printf_writes) {
    std::mt19937_64 random(103);
    std::vector<double> times = {0,
                                 -0.0,
                                 0.375,
                                 0.4166665,
                                 0.0000005,
                                 0.0000015,
                                 0.9999995,
                                 45000.999306,
                                 -1.5,
                                 1e300,
                                 -1.7976931348623157e308,
                                 4.9e-324,
                                 std::numeric_limits<double>::infinity(),
                                 -std::numeric_limits<double>::infinity(),
                                 std::numeric_limits<double>::quiet_NaN(),
                                 -std::numeric_limits<double>::quiet_NaN()};
    std::uniform_real_distribution<double> day(0, 1);
    for (int i = 0; i < 20000; ++i) times.push_back(i % 2 ? day(random) : std::round(day(random) * 2e6) / 2e6);
    for (int i = 0; i < 2000; ++i) {
        uint64_t bits = random();
        double any;
        std::memcpy(&any, &bits, sizeof any);
        times.push_back(any);
    }
    std::uniform_int_distribution<int32_t> any_int(INT32_MIN, INT32_MAX);
    for (double time : times) {
        attempt a{any_int(random), any_int(random), time,   (random() & 1) != 0, (random() & 1) != 0,
                  any_int(random), any_int(random), nullptr};
        char expected[512];
        std::snprintf(expected, sizeof expected, "%d %d %lf %d %d %d %d\n", a.user_index, a.problem_index, a.time,
                      a.preliminary ? 1 : 0, a.normal ? 1 : 0, a.tests_passed, a.points);
        std::string line;
        append_results_line(line, a);
        ASSERT_EQ(line, expected);
    }
}

}  // namespace
