#include "engine/contest/results_file.h"

#include <sys/stat.h>

#include <atomic>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/base/locks.h"
#include "engine/base/logs.h"
#include "engine/base/memory.h"
#include "engine/contest/backups.h"
#include "engine/contest/model.h"
#include "engine/contest/options.h"
#include "engine/contest/results_records.h"
#include "platform/core/files.h"

namespace {

// Opens the results file for reading. A folder opens on Linux, only to fail
// every read, which would pass for an empty results file: it counts as a
// file that cannot be opened.
FILE* open_results_file(const char* path) {
    FILE* file = path ? fopen(path, "re") : nullptr;
    struct stat info;
    if (file && fstat(fileno(file), &info) == 0 && S_ISDIR(info.st_mode)) {
        fclose(file);
        return nullptr;
    }
    return file;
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

namespace {

enum class reading { loaded, unreadable, refused };

// Logs the lines skipped and keeps the whole file aside; false when it could
// not be kept.
bool keep_skipped_lines(const char* path, const std::vector<int32_t>& skipped) {
    for (int32_t line : skipped)
        log_message("Line %d of the results file '%s' is not part of a whole record; it is skipped.\n", line, path);
    char* copy_path = nullptr;
    copy_aside kept = keep_copy_aside(path, "results", &copy_path);
    switch (kept) {
    case copy_aside::made: log_message("The whole results file '%s' was copied to '%s'.\n", path, copy_path); break;
    case copy_aside::kept_before: log_message("The whole results file '%s' is kept in '%s'.\n", path, copy_path); break;
    case copy_aside::failed:
        // A rewrite from memory would lose the skipped lines for good.
        log_message(
            "Copying the results file '%s' to '%s' failed: it is not loaded, so that it is not rewritten "
            "without its skipped lines.\n",
            path, copy_path);
        break;
    }
    release(copy_path);
    return kept != copy_aside::failed;
}

// Reads the records of the results file at path; what could not be read is
// logged and kept aside.
reading read_results(const char* path, std::vector<results_record>& records) {
    FILE* file = open_results_file(path);
    if (!file) {
        log_message("Failed to open the saved results file\n");
        return reading::unreadable;
    }
    std::string text;
    char chunk[65536];
    for (size_t got; (got = fread(chunk, 1, sizeof chunk, file)) > 0;) text.append(chunk, got);
    fclose(file);
    results_records read = read_results_records(text, users_count, problems_count);
    if (!read.skipped_lines.empty() && !keep_skipped_lines(path, read.skipped_lines)) return reading::refused;
    records = std::move(read.records);
    return reading::loaded;
}

void add_records(const std::vector<results_record>& records) {
    for (const results_record& r : records)
        add_attempt(r.user_index, r.problem_index, r.time, r.preliminary != 0, r.normal != 0, r.tests_passed, r.points);
}

}  // namespace

bool load_results() {
    std::vector<results_record> records;
    reading outcome = read_results(contest_options.results_file, records);
    load_failed = outcome == reading::unreadable;
    add_records(records);
    return outcome == reading::loaded;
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

// The attempts are read from path, unless it holds lines that could not be
// kept aside: then nothing changes, and nothing writes that file.
bool switch_results_file(const char* path) {
    std::vector<results_record> records;
    reading outcome = read_results(path, records);
    if (outcome == reading::refused) {
        log_message("The results file stays '%s'.\n", contest_options.results_file ? contest_options.results_file : "");
        return false;
    }
    free_attempts();
    // The copy comes first: path may be the current name itself.
    char* new_name = copy_text(path, "change_results_file");
    release(contest_options.results_file);
    contest_options.results_file = new_name;
    load_failed = outcome == reading::unreadable;
    add_records(records);
    return outcome == reading::loaded;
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
