// Reading the contest log file written by scripts/write-contest-log: the
// decoded fields and offsets, and the records that do not fit the file,
// which end every reading without a byte read outside the file (this runs
// under the sanitizer build too).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "engine/contest/contest_log.h"
#include "tests/support/contest_log_writer.h"
#include "tests/support/temp_dir.h"

using test_support::log_entry;
using test_support::log_record_size;
using test_support::write_contest_log;

namespace {

const char log_path[] = "contest.log";

struct visited {
    std::string user;
    std::string directory;
    int64_t start;
};

// What a scan visits, and its outcome.
log_read scan(std::vector<visited>& seen, const char* path = log_path) {
    seen.clear();
    return scan_contest_log(path, [&](const log_record& record, int64_t start) {
        seen.push_back({record.user_name, record.directory, start});
    });
}

std::vector<std::string> users_of(const std::vector<visited>& seen) {
    std::vector<std::string> users;
    for (const visited& v : seen) users.push_back(v.user);
    return users;
}

log_entry entry(const std::string& user, const std::string& report) {
    log_entry record;
    record.user = user;
    record.directory = "sum";
    record.report = report;
    return record;
}

using contest_log = test_support::in_temp_dir;

TEST_F(contest_log, decodes_every_field_and_finds_each_record_by_its_start) {
    log_entry first = entry("ann", "<report-a/>");
    first.day = 7;
    first.month = 11;
    first.year = 2003;
    first.hour = 23;
    first.minute = 5;
    first.passed = 0;
    first.unused = -1;  // ignored, and not taken for passed
    log_entry second = entry("bob", "");
    second.directory = "problems/max";
    second.passed = 7;
    log_entry third = entry("eve", "<report-c>third</report-c>");
    write_contest_log(log_path, {first, second, third});

    std::vector<visited> seen;
    ASSERT_EQ(scan(seen), log_read::ok);
    const int64_t second_start = log_record_size(first);
    const int64_t third_start = second_start + log_record_size(second);
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(users_of(seen), (std::vector<std::string>{"ann", "bob", "eve"}));
    EXPECT_EQ(seen[1].directory, "problems/max");
    EXPECT_EQ(seen[0].start, 0);
    EXPECT_EQ(seen[1].start, second_start);
    EXPECT_EQ(seen[2].start, third_start);

    std::vector<log_record> records;
    ASSERT_EQ(read_log_records(log_path, {third_start, 0, second_start}, records), log_read::ok);
    ASSERT_EQ(records.size(), 3u);
    const log_record& ann = records[1];
    EXPECT_EQ(ann.user_name, "ann");
    EXPECT_EQ(ann.directory, "sum");
    EXPECT_EQ(ann.day, 7);
    EXPECT_EQ(ann.month, 11);
    EXPECT_EQ(ann.year, 2003);
    EXPECT_EQ(ann.hour, 23);
    EXPECT_EQ(ann.minute, 5);
    EXPECT_EQ(ann.passed, 0);
    EXPECT_EQ(ann.report_length, 11);
    EXPECT_EQ(records[0].user_name, "eve");
    EXPECT_EQ(records[2].passed, 7);
    EXPECT_EQ(records[2].report_length, 0);

    const struct {
        int64_t start;
        const char* report;
    } reports[] = {{0, "<report-a/>"}, {second_start, ""}, {third_start, "<report-c>third</report-c>"}};
    for (const auto& expected : reports) {
        log_record record;
        std::string report = "stale";
        ASSERT_EQ(read_log_report(log_path, expected.start, record, report), log_read::ok) << expected.start;
        EXPECT_EQ(report, expected.report);
    }
}

TEST_F(contest_log, an_empty_file_has_no_records) {
    test_support::write_file(log_path, "");
    std::vector<visited> seen;
    EXPECT_EQ(scan(seen), log_read::ok);
    EXPECT_TRUE(seen.empty());
}

TEST_F(contest_log, a_file_that_cannot_be_opened_is_told_apart) {
    std::filesystem::create_directory("folder");
    std::vector<visited> seen;
    EXPECT_EQ(scan(seen, "missing.log"), log_read::cannot_open);
    EXPECT_EQ(scan(seen, "folder"), log_read::cannot_open);
    EXPECT_EQ(scan(seen, nullptr), log_read::cannot_open);
    std::vector<log_record> records;
    EXPECT_EQ(read_log_records("missing.log", {0}, records), log_read::cannot_open);
    log_record record;
    std::string report;
    EXPECT_EQ(read_log_report("folder", 0, record, report), log_read::cannot_open);
}

// A field without a NUL is its 260 bytes, and the record after it is read
// from the right place.
TEST_F(contest_log, a_text_field_without_nul_is_read_as_its_260_bytes) {
    log_entry full = entry(std::string(260, 'u'), "<r/>");
    full.directory = std::string(260, 'd');
    write_contest_log(log_path, {full, entry("ann", "<r/>")});
    std::vector<visited> seen;
    ASSERT_EQ(scan(seen), log_read::ok);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].user, std::string(260, 'u'));
    EXPECT_EQ(seen[0].directory, std::string(260, 'd'));
    EXPECT_EQ(seen[1].user, "ann");
    EXPECT_EQ(seen[1].start, log_record_size(full));
}

// Each kind of record that does not fit the file, placed after two good
// records (and before a good one where one can follow): the scan keeps the
// two, stops there and says so.
TEST_F(contest_log, a_record_that_does_not_fit_ends_the_scan) {
    const std::string report = "<report/>";
    const int64_t good_records = 2 * (580 + static_cast<int64_t>(report.size()));
    struct damage_case {
        const char* what;
        std::optional<int32_t> length;  // stored in the third record
        int64_t cut_to;                 // the file's size afterwards; -1 leaves it whole
    } cases[] = {
        {"negative length", -5, -1},
        {"length -580, which would lead back to the record itself", -580, -1},
        {"huge length", 0x7fffffff, -1},
        {"report one byte longer than the file", static_cast<int32_t>(report.size()) + 1, good_records + 580 + 9},
        {"fixed part past the end", std::nullopt, good_records + 300},
        {"fixed part one byte short", std::nullopt, good_records + 579},
        {"report one byte short", std::nullopt, good_records + 580 + 8},
    };
    for (const damage_case& c : cases) {
        SCOPED_TRACE(c.what);
        log_entry third = entry("bad", report);
        third.report_length = c.length;
        write_contest_log(log_path, {entry("ann", report), entry("bob", report), third, entry("eve", report)});
        if (c.cut_to >= 0) std::filesystem::resize_file(log_path, static_cast<uintmax_t>(c.cut_to));
        std::vector<visited> seen;
        EXPECT_EQ(scan(seen), log_read::does_not_fit);
        EXPECT_EQ(users_of(seen), (std::vector<std::string>{"ann", "bob"}));

        log_record record;
        std::string bytes;
        EXPECT_EQ(read_log_report(log_path, good_records, record, bytes), log_read::does_not_fit);
        EXPECT_TRUE(bytes.empty());
    }
}

// The file became shorter after its records were indexed: the records that
// still fit are read, the rest is not, and nothing past the end is touched.
TEST_F(contest_log, a_file_that_shrank_after_indexing_is_read_up_to_what_still_fits) {
    write_contest_log(log_path, {entry("ann", "<one/>"), entry("ann", "<two/>"), entry("ann", "<three/>")});
    std::vector<visited> seen;
    ASSERT_EQ(scan(seen), log_read::ok);
    std::vector<int64_t> starts;
    for (const visited& v : seen) starts.push_back(v.start);
    ASSERT_EQ(starts.size(), 3u);

    std::filesystem::resize_file(log_path, static_cast<uintmax_t>(starts[2] + 100));
    std::vector<log_record> records;
    EXPECT_EQ(read_log_records(log_path, starts, records), log_read::does_not_fit);
    EXPECT_EQ(records.size(), 2u);
    log_record record;
    std::string report;
    EXPECT_EQ(read_log_report(log_path, starts[1], record, report), log_read::ok);
    EXPECT_EQ(report, "<two/>");
    EXPECT_EQ(read_log_report(log_path, starts[2], record, report), log_read::does_not_fit);

    std::filesystem::resize_file(log_path, 0);
    EXPECT_EQ(read_log_records(log_path, starts, records), log_read::does_not_fit);
    EXPECT_TRUE(records.empty());
    EXPECT_EQ(read_log_report(log_path, starts[0], record, report), log_read::does_not_fit);
}

// The demo contest's log reads whole, and is the file that its record list
// makes.
TEST_F(contest_log, the_demo_log_is_written_from_its_record_list_and_reads_whole) {
    const std::string source = std::getenv("CONTEST_SOURCE");
    const std::string demo_log = source + "/examples/demo/contest.log";
    std::vector<visited> seen;
    ASSERT_EQ(scan(seen, demo_log.c_str()), log_read::ok);
    EXPECT_EQ(users_of(seen), (std::vector<std::string>{"ann", "bob", "ann", "eve", "bob", "ann"}));

    const std::string command = "python3 '" + source + "/scripts/write-contest-log' '" + source +
                                "/examples/demo-log/records.json' written.log";
    ASSERT_EQ(std::system(command.c_str()), 0);
    EXPECT_TRUE(test_support::read_file_text("written.log") == test_support::read_file_text(demo_log))
        << "write examples/demo/contest.log anew from examples/demo-log/records.json";
}

}  // namespace
