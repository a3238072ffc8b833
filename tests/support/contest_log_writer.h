#pragma once
// Contest log files for the tests, written by the project's one writer of
// them, scripts/write-contest-log, from a list of records.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace test_support {

struct log_entry {
    std::string user;  // ASCII; a text of 260 bytes fills its field with no NUL
    std::string directory;
    int32_t day = 1;
    int32_t month = 1;
    int32_t year = 24;
    int32_t hour = 10;
    int32_t minute = 0;
    int32_t passed = 1;
    std::string report;  // the checker report's XML
    // Stored in place of the report's real length: a damaged record.
    std::optional<int32_t> report_length;
    int32_t unused = 0;  // the field the viewer ignores
};

// Writes the records to path (relative to the working directory) with the
// script of the source tree that CONTEST_SOURCE names; fails the test when
// the script fails.
void write_contest_log(const std::string& path, const std::vector<log_entry>& records);

// The bytes that each record takes in the file: its fixed part and its report.
int64_t log_record_size(const log_entry& record);

}  // namespace test_support
