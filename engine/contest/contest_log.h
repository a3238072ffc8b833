#pragma once
// Reading the contest log file: records of judged submissions stored back to
// back from offset 0, each a 580-byte fixed part followed by its checker
// report. Fixed part (numbers are signed 32-bit little-endian):
//   0 user name (260 bytes, ended by a NUL inside the field)
//   260 problem directory (260 bytes, likewise)
//   520 hour, 524 minute, 528 day, 532 month, 536 year, 540 passed
//   544 not used (4 bytes), 548 not used (28 bytes)
//   576 report length L, then the L report bytes (no NUL)
// No part of the system writes the file; the console's viewer reads it and
// opens it anew for every use. A record is named by its start offset.
//
// A record "fits" when its fixed part and its whole report lie inside the
// file and L is not negative. A reader never goes past a record that does
// not fit (the next record's start is unknown) and never reads outside the
// file, also when the file became shorter since its records were indexed.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

constexpr int32_t log_text_field_size = 260;
constexpr int32_t log_fixed_part_size = 580;

// A record's fixed part. A text field without a NUL is taken as all its
// 260 bytes.
struct log_record {
    std::string user_name;
    std::string directory;
    int32_t hour = 0;
    int32_t minute = 0;
    int32_t day = 0;
    int32_t month = 0;
    int32_t year = 0;
    int32_t passed = 0;
    int32_t report_length = 0;
};

enum class log_read {
    ok,
    cannot_open,   // no such file, no permission, a folder
    does_not_fit,  // a record runs past the end of the file, or its L is negative
};

// Decodes a fixed part of log_fixed_part_size bytes.
log_record decode_log_fixed_part(const unsigned char* bytes);

// Calls visit with each record and its start offset, in file order, up to the
// end of the file or up to the first record that does not fit: does_not_fit
// then, with every record before it visited.
log_read scan_contest_log(const char* path, const std::function<void(const log_record&, int64_t start)>& visit);

// The fixed parts of the records at the given starts, in the order given, up
// to the first that does not fit (does_not_fit then, records holding those
// before it).
log_read read_log_records(const char* path, const std::vector<int64_t>& starts, std::vector<log_record>& records);

// The fixed part and the report bytes of the record at start.
log_read read_log_report(const char* path, int64_t start, log_record& record, std::string& report);
