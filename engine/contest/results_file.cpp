#include "engine/contest/results_file.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "engine/base/c_numeric_locale.h"
#include "engine/base/locks.h"
#include "engine/base/logs.h"
#include "engine/base/memory.h"
#include "engine/contest/backups.h"
#include "engine/contest/model.h"
#include "engine/contest/options.h"
#include "platform/core/files.h"

namespace {

// Keeps the whole of a results file that stops at a malformed record, before
// any rewrite of the results can drop what follows that record.
void keep_copy_of_malformed(const char* path, int32_t record) {
    char* copy_path = nullptr;
    if (keep_copy_aside(path, "results", &copy_path))
        log_message(
            "The results file '%s' stopped at record %d (counting from 1); the whole file was copied "
            "to '%s'.\n",
            path, record, copy_path);
    else
        log_message("The results file '%s' stopped at record %d (counting from 1); copying it to '%s' failed.\n", path,
                    record, copy_path);
    release(copy_path);
}

// Opens the results file for reading. A folder opens on Linux, only to fail
// every read, which would pass for an empty results file: it counts as a
// file that cannot be opened.
FILE* open_results_file() {
    FILE* file = contest_options.results_file ? fopen(contest_options.results_file, "re") : nullptr;
    struct stat info;
    if (file && fstat(fileno(file), &info) == 0 && S_ISDIR(info.st_mode)) {
        fclose(file);
        return nullptr;
    }
    return file;
}

// White space that separates the fields of a record; a line holding nothing
// else is no record.
constexpr char blanks[] = " \t\r\v\f";

// The largest time a record may hold: a time of day, moved later by the
// penalty minutes of a re-check, never comes near it, and its minutes fit an
// int32 wherever a time is counted in minutes.
constexpr double latest_time = INT32_MAX / 1440.0;

struct read_record {
    int32_t user_index = 0, problem_index = 0, preliminary = 0, normal = 0, tests_passed = 0, points = 0;
    double time = 0;
};

// A whole field as a number of the int32 range, the way "%d" writes it.
bool parse_int_field(const std::string& field, int32_t& value) {
    char* end = nullptr;
    errno = 0;
    long number = strtol(field.c_str(), &end, 10);
    if (end != field.c_str() + field.size() || field.empty() || errno == ERANGE || number < INT32_MIN ||
        number > INT32_MAX)
        return false;
    value = static_cast<int32_t>(number);
    return true;
}

// A whole field as a time: finite, not negative, not beyond latest_time.
bool parse_time_field(const std::string& field, double& value) {
    char* end = nullptr;
    double number = strtod(field.c_str(), &end);
    if (end != field.c_str() + field.size() || field.empty() || !std::isfinite(number) || number < 0 ||
        number > latest_time)
        return false;
    value = number;
    return true;
}

// One line of the results file: exactly the seven fields of a record.
bool parse_record(std::string_view line, read_record& r) {
    std::vector<std::string> fields;
    for (size_t at = line.find_first_not_of(blanks); at != std::string_view::npos;
         at = line.find_first_not_of(blanks, at)) {
        size_t end = std::min(line.find_first_of(blanks, at), line.size());
        fields.emplace_back(line.substr(at, end - at));
        at = end;
    }
    return fields.size() == 7 && parse_int_field(fields[0], r.user_index) &&
           parse_int_field(fields[1], r.problem_index) && parse_time_field(fields[2], r.time) &&
           parse_int_field(fields[3], r.preliminary) && parse_int_field(fields[4], r.normal) &&
           parse_int_field(fields[5], r.tests_passed) && parse_int_field(fields[6], r.points);
}

// Whether the last write of the results file succeeded.
std::atomic<bool> saved{true};
// Whether the last reading of a results file failed, so that the attempts
// list was left empty by it rather than emptied by the contest.
bool load_failed = false;

// Taken, with data_lock held, by every snapshot of the file's contents and
// held until they are written: a later snapshot is written after it.
std::mutex& write_turn() {
    static std::mutex turn;
    return turn;
}

bool write_snapshot(results_snapshot snapshot) {
    bool written = snapshot.named && platform::replace_file_safely(snapshot.path, snapshot.content);
    saved = written;
    return written;
}

}  // namespace

results_snapshot snapshot_results() {
    results_snapshot snapshot;
    snapshot.turn = std::unique_lock<std::mutex>(write_turn());
    snapshot.named = contest_options.results_file != nullptr;
    if (snapshot.named) snapshot.path = contest_options.results_file;
    // One block, about the size of the lines, instead of a dozen copies
    // while it grows.
    size_t count = 0;
    for (const attempt* a = attempts; a; a = a->next) ++count;
    snapshot.content.reserve(count * 40);
    for (const attempt* a = attempts; a; a = a->next) append_results_line(snapshot.content, *a);
    return snapshot;
}

namespace {

bool write_results() {
    return write_snapshot(snapshot_results());
}

}  // namespace

bool load_results() {
    FILE* file = open_results_file();
    load_failed = !file;
    if (!file) {
        log_message("Failed to open the saved results file\n");
        return false;
    }
    std::string text;
    char chunk[65536];
    for (size_t got; (got = fread(chunk, 1, sizeof chunk, file)) > 0;) text.append(chunk, got);
    fclose(file);
    c_numeric_locale c_numbers;
    int32_t record = 0;
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string_view line(text.data() + start, end - start);
        start = end + 1;
        if (line.find_first_not_of(blanks) == std::string_view::npos) continue;
        ++record;
        read_record parsed;
        if (!parse_record(line, parsed)) {
            keep_copy_of_malformed(contest_options.results_file, record);
            break;
        }
        add_attempt(parsed.user_index, parsed.problem_index, parsed.time, parsed.preliminary != 0, parsed.normal != 0,
                    parsed.tests_passed, parsed.points);
    }
    return true;
}

namespace {

void append_number(std::string& out, int32_t value, char after) {
    char digits[16];
    char* end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    out.append(digits, static_cast<size_t>(end - digits)).push_back(after);
}

}  // namespace

void append_results_line(std::string& out, const attempt& a) {
    append_number(out, a.user_index, ' ');
    append_number(out, a.problem_index, ' ');
    // "%lf": six digits after the point, correctly rounded; up to 309 before it.
    char time[400];
    char* end = std::to_chars(time, time + sizeof time, a.time, std::chars_format::fixed, 6).ptr;
    out.append(time, static_cast<size_t>(end - time)).push_back(' ');
    append_number(out, a.preliminary ? 1 : 0, ' ');
    append_number(out, a.normal ? 1 : 0, ' ');
    append_number(out, a.tests_passed, ' ');
    append_number(out, a.points, '\n');
}

bool save_results_snapshot(results_snapshot snapshot) {
    if (write_snapshot(std::move(snapshot))) return true;
    log_message("Failed to open the saved results file\n");
    return false;
}

bool save_results() {
    return save_results_snapshot(snapshot_results());
}

bool results_saved() {
    return saved.load();
}

bool retry_results_save() {
    if (saved.load()) return true;
    if (!write_results()) return false;
    log_message("The results file '%s' was written after an earlier failure: it holds every attempt again.\n",
                contest_options.results_file);
    return true;
}

namespace {

bool nothing_to_save() {
    return load_failed && !attempts;
}

bool switch_results_file(const char* path) {
    free_attempts();
    // The copy comes first: path may be the current name itself.
    char* new_name = copy_text(path, "change_results_file");
    release(contest_options.results_file);
    contest_options.results_file = new_name;
    return load_results();
}

}  // namespace

bool reload_results(const char* path) {
    data_lock_guard hold("reload_results");
    if (!save_results()) {
        // An empty list that a failed reading left holds nothing to lose: the
        // way back from a path that named no file stays open.
        if (nothing_to_save()) {
            saved = true;
            return switch_results_file(path);
        }
        // Dropping the attempts now would lose every result since the last
        // successful save.
        log_message("Failed to save the results before switching to '%s'; the results file stays '%s'.\n", path,
                    contest_options.results_file ? contest_options.results_file : "");
        return false;
    }
    return switch_results_file(path);
}

bool append_results(const char* file_name) {
    std::string appended;
    if (!platform::read_whole_file(file_name, appended)) return false;
    std::string content;
    struct stat target;
    bool exists = stat(".results", &target) == 0;
    if (exists && !platform::read_whole_file(".results", content)) {
        log_message("Failed to append '%s' to the results file .results\n", file_name);
        return false;
    }
    content += '\n';
    content += appended;
    if (platform::replace_file_safely(".results", content)) return true;
    log_message("Failed to append '%s' to the results file .results\n", file_name);
    return false;
}
