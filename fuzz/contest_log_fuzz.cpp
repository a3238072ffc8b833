// The contest log file as the console's viewer reads it (any bytes: no part
// of the system writes it). The records it scans tile the file from offset 0,
// and the scan ends cleanly exactly when they fill it; each record read alone
// gives the same fixed part, and its report is the bytes behind it; the
// records written again scan to the same records.
#include <cstring>
#include <string>
#include <vector>

#include "engine/contest/contest_log.h"
#include "fuzz/support/checks.h"
#include "fuzz/support/scratch_directory.h"
#include "wire/payload_codec.h"

namespace {

// Reading every report alone costs a file open each: the first few suffice.
constexpr size_t reports_read_alone = 8;

bool same(const log_record& a, const log_record& b) {
    return a.user_name == b.user_name && a.directory == b.directory && a.hour == b.hour && a.minute == b.minute &&
           a.day == b.day && a.month == b.month && a.year == b.year && a.passed == b.passed &&
           a.report_length == b.report_length;
}

bool same(const std::vector<log_record>& a, const std::vector<log_record>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (!same(a[i], b[i])) return false;
    return true;
}

void put_text(std::string& out, const std::string& text) {
    std::string field(log_text_field_size, '\0');
    std::memcpy(field.data(), text.data(), std::min(text.size(), field.size()));
    out += field;
}

void put_number(std::string& out, int32_t value) {
    uint8_t bytes[4];
    wire::store_u32(bytes, static_cast<uint32_t>(value));
    out.append(reinterpret_cast<const char*>(bytes), 4);
}

// A record as the file holds it: the fixed part, then the report bytes.
std::string encode(const log_record& record, const std::string& report) {
    std::string out;
    put_text(out, record.user_name);
    put_text(out, record.directory);
    for (int32_t value : {record.hour, record.minute, record.day, record.month, record.year, record.passed})
        put_number(out, value);
    out.append(32, '\0');
    put_number(out, record.report_length);
    return out + report;
}

struct scan {
    log_read status;
    std::vector<log_record> records;
    std::vector<int64_t> starts;
};

scan scan_file(const char* path) {
    scan result;
    result.status = scan_contest_log(path, [&result](const log_record& record, int64_t start) {
        result.records.push_back(record);
        result.starts.push_back(start);
    });
    return result;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::enter_scratch_directory();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::put_file("contest.log", data, size);
    scan read = scan_file("contest.log");
    fuzz::expect(read.status != log_read::cannot_open, "a contest log that exists is read");
    int64_t next = 0;
    for (size_t i = 0; i < read.records.size(); ++i) {
        fuzz::expect(read.starts[i] == next, "each record starts where the one before it ends");
        fuzz::expect(read.records[i].report_length >= 0, "a record read has a report length of 0 or more");
        next += log_fixed_part_size + int64_t{read.records[i].report_length};
        fuzz::expect(next <= static_cast<int64_t>(size), "a record read lies inside the file");
    }
    fuzz::expect((read.status == log_read::ok) == (next == static_cast<int64_t>(size)),
                 "the scan ends cleanly exactly when its records fill the file");

    std::vector<log_record> alone;
    fuzz::expect(read_log_records("contest.log", read.starts, alone) == log_read::ok && same(alone, read.records),
                 "the records read by their starts are those scanned");

    std::string written;
    for (size_t i = 0; i < read.records.size(); ++i) {
        const log_record& record = read.records[i];
        std::string report(reinterpret_cast<const char*>(data) + read.starts[i] + log_fixed_part_size,
                           static_cast<size_t>(record.report_length));
        if (i < reports_read_alone) {
            log_record again;
            std::string read_report;
            fuzz::expect(read_log_report("contest.log", read.starts[i], again, read_report) == log_read::ok &&
                             same(again, record) && read_report == report,
                         "a record's report is the bytes behind its fixed part");
        }
        written += encode(record, report);
    }
    fuzz::put_file("again.log", reinterpret_cast<const uint8_t*>(written.data()), written.size());
    scan again = scan_file("again.log");
    fuzz::expect(again.status == log_read::ok && same(again.records, read.records),
                 "the records written again scan to the same records");
    return 0;
}
