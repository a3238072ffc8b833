#include "engine/contest/results_file.h"

#include <sys/stat.h>

#include <atomic>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>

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
    next_backup_name("backup/results", "results", &copy_path);
    if (platform::copy_file(path, copy_path))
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
    FILE* file = results_file ? fopen(results_file, "re") : nullptr;
    struct stat info;
    if (file && fstat(fileno(file), &info) == 0 && S_ISDIR(info.st_mode)) {
        fclose(file);
        return nullptr;
    }
    return file;
}

// Whether the last write of the results file succeeded.
std::atomic<bool> saved{true};

bool write_results() {
    // One block, about the size of the lines, instead of a dozen copies
    // while it grows.
    size_t count = 0;
    for (const attempt* a = attempts; a; a = a->next) ++count;
    std::string content;
    content.reserve(count * 40);
    for (const attempt* a = attempts; a; a = a->next) append_results_line(content, *a);
    bool written = results_file && platform::replace_file_safely(results_file, content);
    saved = written;
    return written;
}

}  // namespace

bool load_results() {
    FILE* file = open_results_file();
    if (!file) {
        log_message("Failed to open the saved results file\n");
        return false;
    }
    c_numeric_locale c_numbers;
    int32_t record = 0;
    for (;;) {
        int user_index = 0, problem_index = 0, preliminary = 0, normal = 0, tests_passed = 0, points = 0;
        double time = 0;
        int fields = fscanf(file, "%d %d %lf %d %d %d %d", &user_index, &problem_index, &time, &preliminary, &normal,
                            &tests_passed, &points);
        if (fields != 7) {
            // EOF before any field is the clean end; anything else is a record
            // that could not be read whole.
            if (fields != EOF) keep_copy_of_malformed(results_file, record + 1);
            break;
        }
        add_attempt(user_index, problem_index, time, preliminary != 0, normal != 0, tests_passed, points);
        ++record;
    }
    fclose(file);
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

bool save_results() {
    if (write_results()) return true;
    log_message("Failed to open the saved results file\n");
    return false;
}

bool results_saved() {
    return saved.load();
}

bool retry_results_save() {
    if (saved.load()) return true;
    if (!write_results()) return false;
    log_message("The results file '%s' was written after an earlier failure: it holds every attempt again.\n",
                results_file);
    return true;
}

bool reload_results(const char* path) {
    data_lock_guard hold("reload_results");
    if (!save_results()) {
        // Dropping the attempts now would lose every result since the last
        // successful save.
        log_message("Failed to save the results before switching to '%s'; the results file stays '%s'.\n", path,
                    results_file ? results_file : "");
        return false;
    }
    free_attempts();
    // The copy comes first: path may be the current name itself.
    char* new_name = copy_text(path, "change_results_file");
    release(results_file);
    results_file = new_name;
    return load_results();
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
