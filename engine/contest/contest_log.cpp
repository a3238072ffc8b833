#include "engine/contest/contest_log.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <memory>

namespace {

constexpr int32_t user_name_at = 0;
constexpr int32_t directory_at = 260;
constexpr int32_t hour_at = 520;
constexpr int32_t minute_at = 524;
constexpr int32_t day_at = 528;
constexpr int32_t month_at = 532;
constexpr int32_t year_at = 536;
constexpr int32_t passed_at = 540;
constexpr int32_t report_length_at = 576;

int32_t little_endian_int32(const unsigned char* bytes) {
    uint32_t value = static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
                     static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
    return static_cast<int32_t>(value);
}

// The text up to the first NUL of the field, or the whole field without one.
std::string field_text(const unsigned char* field) {
    const void* end = std::memchr(field, 0, log_text_field_size);
    size_t length = end ? static_cast<size_t>(static_cast<const unsigned char*>(end) - field) : log_text_field_size;
    return std::string(reinterpret_cast<const char*>(field), length);
}

struct file_closer {
    void operator()(FILE* file) const { std::fclose(file); }
};

// The log file opened for reading, with its size at the moment it opened.
struct open_log {
    std::unique_ptr<FILE, file_closer> file;
    int64_t size = 0;
};

// A folder opens on Linux only to fail every read, so it counts as a file
// that cannot be opened.
bool open_log_file(const char* path, open_log& log) {
    if (!path) return false;
    log.file.reset(std::fopen(path, "rbe"));
    if (!log.file) return false;
    struct stat info;
    if (fstat(fileno(log.file.get()), &info) != 0 || S_ISDIR(info.st_mode)) return false;
    log.size = info.st_size;
    return true;
}

// Exactly size bytes from offset; false when the file ends before them (it
// may shrink while it is read).
bool read_bytes_at(FILE* file, int64_t offset, void* bytes, size_t size) {
    if (fseeko(file, static_cast<off_t>(offset), SEEK_SET) != 0) return false;
    return std::fread(bytes, 1, size, file) == size;
}

// The fixed part of the record at start, when the whole record fits the file.
bool read_fitting_record(const open_log& log, int64_t start, log_record& record) {
    if (start < 0 || start > log.size - log_fixed_part_size) return false;
    unsigned char fixed[log_fixed_part_size];
    if (!read_bytes_at(log.file.get(), start, fixed, sizeof fixed)) return false;
    record = decode_log_fixed_part(fixed);
    if (record.report_length < 0) return false;
    return record.report_length <= log.size - start - log_fixed_part_size;
}

}  // namespace

log_record decode_log_fixed_part(const unsigned char* bytes) {
    log_record record;
    record.user_name = field_text(bytes + user_name_at);
    record.directory = field_text(bytes + directory_at);
    record.hour = little_endian_int32(bytes + hour_at);
    record.minute = little_endian_int32(bytes + minute_at);
    record.day = little_endian_int32(bytes + day_at);
    record.month = little_endian_int32(bytes + month_at);
    record.year = little_endian_int32(bytes + year_at);
    record.passed = little_endian_int32(bytes + passed_at);
    record.report_length = little_endian_int32(bytes + report_length_at);
    return record;
}

log_read scan_contest_log(const char* path, const std::function<void(const log_record&, int64_t start)>& visit) {
    open_log log;
    if (!open_log_file(path, log)) return log_read::cannot_open;
    log_record record;
    // Every step moves on by at least the fixed part, so the scan ends.
    for (int64_t start = 0; start < log.size; start += log_fixed_part_size + int64_t{record.report_length}) {
        if (!read_fitting_record(log, start, record)) return log_read::does_not_fit;
        visit(record, start);
    }
    return log_read::ok;
}

log_read read_log_records(const char* path, const std::vector<int64_t>& starts, std::vector<log_record>& records) {
    records.clear();
    open_log log;
    if (!open_log_file(path, log)) return log_read::cannot_open;
    for (int64_t start : starts) {
        log_record record;
        if (!read_fitting_record(log, start, record)) return log_read::does_not_fit;
        records.push_back(std::move(record));
    }
    return log_read::ok;
}

log_read read_log_report(const char* path, int64_t start, log_record& record, std::string& report) {
    open_log log;
    if (!open_log_file(path, log)) return log_read::cannot_open;
    if (!read_fitting_record(log, start, record)) return log_read::does_not_fit;
    report.assign(static_cast<size_t>(record.report_length), '\0');
    if (!read_bytes_at(log.file.get(), start + log_fixed_part_size, report.data(), report.size())) {
        report.clear();
        return log_read::does_not_fit;
    }
    return log_read::ok;
}
