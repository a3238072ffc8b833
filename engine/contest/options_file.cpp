/*
 * Reads ".options" into a list of heap key/value pairs that ends with a null key, looks values up
 * by key, and moves them into the shared options record. read_options_file cuts the raw text into
 * lines and each line at its first '='. store_options_permanently then swaps the pointers into
 * that text for heap copies, so the text can be released. load_options reads such a list, copies
 * the thirteen options in a fixed order and frees the list. save_options builds the whole file in
 * memory before one replacing write.
 */
#include "engine/contest/options_file.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "engine/base/c_formatting.h"
#include "engine/base/c_numeric_locale.h"
#include "engine/base/logs.h"
#include "engine/base/memory.h"
#include "engine/base/tokens.h"
#include "engine/contest/options.h"
#include "platform/core/files.h"

namespace {

// The whole of ".options" as raw bytes (no line-end translation), with a
// terminating zero; null when it cannot be opened.
char* read_raw_options() {
    // "b" keeps the bytes as they are; the glibc "e" flag opens the file close-on-exec.
    FILE* file = fopen(".options", "rbe");
    if (!file) return nullptr;
    long size = 0;
    // When seeking fails, size stays 0 and the text comes back empty; a failed ftell gives -1,
    // which the next line turns into 0.
    if (fseek(file, 0, SEEK_END) == 0) size = ftell(file);
    if (size < 0) size = 0;
    // The block's size is a 32-bit number: a larger file would be read past
    // the end of a block cut short, so it counts as one that cannot be read.
    if (size > INT32_MAX - 1) {
        fclose(file);
        return nullptr;
    }
    rewind(file);
    // One byte more than the file for the terminating zero: a 120-byte file gets 121.
    char* text = static_cast<char*>(allocate(static_cast<uint32_t>(size) + 1, "read_options_file"));
    size_t got = fread(text, 1, static_cast<size_t>(size), file);
    // A short read ends the text at the bytes actually read, not at size.
    text[got] = '\0';
    fclose(file);
    return text;
}

// Starts from the current value, and stores only a value that was read, so a missing or unreadable
// key leaves the option as it was.
bool load_bool(const option_pair* pairs, const char* key, std::atomic<bool>& target) {
    bool value = target.load();
    if (!get_bool_option(pairs, key, &value)) return false;
    target.store(value);
    return true;
}

bool load_real(const option_pair* pairs, const char* key, std::atomic<double>& target) {
    double value = 0;
    if (!get_real_option(pairs, key, &value)) return false;
    target.store(value);
    return true;
}

// Each option is stored as soon as it is read, so a failure at a later key leaves the earlier ones
// updated.
bool load_all(const option_pair* pairs) {
    int32_t detail = 0;
    if (!load_real(pairs, "start_time", contest_options.start_time)) return false;
    if (!load_real(pairs, "end_time", contest_options.end_time)) return false;
    if (!load_bool(pairs, "personal", contest_options.personal)) return false;
    if (!load_bool(pairs, "use_last_result", contest_options.use_last_result)) return false;
    if (!load_bool(pairs, "defer_verification", contest_options.defer_verification)) return false;
    if (!load_bool(pairs, "keep_all_solutions", contest_options.keep_all_solutions)) return false;
    if (!load_bool(pairs, "cheating_death", contest_options.cheating_death)) return false;
    if (!get_int_option(pairs, "report_detail", &detail)) return false;
    contest_options.report_detail.store(detail);
    if (!load_bool(pairs, "dont_count_time", contest_options.dont_count_time)) return false;
    if (!load_bool(pairs, "detailed_ranking", contest_options.detailed_ranking)) return false;
    if (!load_bool(pairs, "send_rankings", contest_options.send_rankings)) return false;
    // Both names are looked up before either old one is released, so a missing key leaves both
    // file names as they were.
    const char* log_file = find_option(pairs, "contest_log_file");
    if (!log_file) return false;
    const char* results = find_option(pairs, "results_file");
    if (!results) return false;
    release(contest_options.contest_log_file);
    contest_options.contest_log_file = copy_text(log_file, "load_options");
    release(contest_options.results_file);
    contest_options.results_file = copy_text(results, "load_options");
    return true;
}

// These words are ones that get_bool_option accepts, so a saved file loads back.
const char* yes_no(const std::atomic<bool>& value) {
    return value.load() ? "true" : "false";
}

}  // namespace

// *pairs is null first, so it is null on every false return.
bool read_options_file(option_pair** pairs) {
    *pairs = nullptr;
    char* text = read_raw_options();
    if (!text) return false;
    int32_t count = 0;
    char* continuation = nullptr;
    for (char* line = next_token(text, "\n\r", &continuation); line;
         line = next_token(continuation, "\n\r", &continuation)) {
        // Only the first '=' splits the line: "a=b=c" gives key "a" and value "b=c".
        char* equals = strchr(line, '=');
        if (!equals) continue;
        // Room for this pair and the terminating one.
        *pairs = static_cast<option_pair*>(
            reallocate(*pairs, static_cast<int32_t>((count + 2) * sizeof(option_pair)), "read_options_file"));
        *equals = '\0';
        (*pairs)[count].key = line;
        (*pairs)[count].value = equals + 1;
        // The list has room for count + 1 pairs; the terminating pair is filled in by
        // store_options_permanently.
        ++count;
    }
    if (count == 0) {
        release(*pairs);
        *pairs = nullptr;
        release(text);
        return false;
    }
    // The keys and values still point into text, so they must be copied before text is released.
    store_options_permanently(*pairs, count);
    release(text);
    return true;
}

// pairs must have room for count + 1 entries, since the terminating pair goes at index count.
void store_options_permanently(option_pair* pairs, int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
        pairs[i].key = copy_text(pairs[i].key, "store_options_permanently");
        pairs[i].value = copy_text(pairs[i].value, "store_options_permanently");
    }
    pairs[count].key = nullptr;
    pairs[count].value = nullptr;
}

void free_options(option_pair** pairs) {
    if (!*pairs) return;
    // Stops at the null key, so only a list ended by store_options_permanently can be freed.
    for (option_pair* pair = *pairs; pair->key; ++pair) {
        release(pair->key);
        release(pair->value);
    }
    release(*pairs);
    *pairs = nullptr;
}

char* find_option(const option_pair* pairs, const char* key) {
    if (!pairs) return nullptr;
    for (const option_pair* pair = pairs; pair->key; ++pair)
        if (strcmp(pair->key, key) == 0) return pair->value;
    return nullptr;
}

bool get_int_option(const option_pair* pairs, const char* key, int32_t* value) {
    const char* text = find_option(pairs, key);
    int read = 0;
    // A value such as "2x" reads as 2, and one without a leading number is refused.
    if (!text || sscanf(text, "%d", &read) != 1) return false;
    *value = read;
    return true;
}

bool get_real_option(const option_pair* pairs, const char* key, double* value) {
    const char* text = find_option(pairs, key);
    if (!text) return false;
    // This object lives until the function returns, so it spans the sscanf below.
    c_numeric_locale c_numbers;
    double read = 0;
    // "1e400" reads as infinity and is refused, like "nan".
    if (sscanf(text, "%lf", &read) != 1 || !std::isfinite(read)) return false;
    *value = read;
    return true;
}

bool get_bool_option(const option_pair* pairs, const char* key, bool* value) {
    const char* text = find_option(pairs, key);
    if (!text) return false;
    // The comparison is exact: "Yes" or "yes " is refused.
    if (strcmp(text, "yes") == 0 || strcmp(text, "true") == 0) {
        *value = true;
        return true;
    }
    if (strcmp(text, "no") == 0 || strcmp(text, "false") == 0) {
        *value = false;
        return true;
    }
    return false;
}

bool load_options() {
    option_pair* pairs = nullptr;
    // When the file cannot be read or holds no pair, the record is left untouched.
    if (!read_options_file(&pairs)) return false;
    bool ok = load_all(pairs);
    // The list is freed whether or not loading succeeded; the record keeps its own copies of the
    // two names.
    free_options(&pairs);
    return ok;
}

bool save_options() {
    std::string content;
    // Six decimals: 0.5 becomes "0.500000", and any finer fraction is rounded off.
    append_c_formatted(content, "start_time=%lf\n", contest_options.start_time.load());
    append_c_formatted(content, "end_time=%lf\n", contest_options.end_time.load());
    append_c_formatted(content, "personal=%s\n", yes_no(contest_options.personal));
    append_c_formatted(content, "defer_verification=%s\n", yes_no(contest_options.defer_verification));
    append_c_formatted(content, "use_last_result=%s\n", yes_no(contest_options.use_last_result));
    append_c_formatted(content, "keep_all_solutions=%s\n", yes_no(contest_options.keep_all_solutions));
    append_c_formatted(content, "cheating_death=%s\n", yes_no(contest_options.cheating_death));
    append_c_formatted(content, "report_detail=%d\n", contest_options.report_detail.load());
    append_c_formatted(content, "dont_count_time=%s\n", yes_no(contest_options.dont_count_time));
    append_c_formatted(content, "detailed_ranking=%s\n", yes_no(contest_options.detailed_ranking));
    append_c_formatted(content, "send_rankings=%s\n", yes_no(contest_options.send_rankings));
    // An unset name is written as an empty value, so the key is still there and a later load_all
    // does not stop at it.
    append_c_formatted(content, "contest_log_file=%s\n",
                       contest_options.contest_log_file ? contest_options.contest_log_file : "");
    append_c_formatted(content, "results_file=%s\n", contest_options.results_file ? contest_options.results_file : "");
    if (platform::replace_file_safely(".options", content)) return true;
    log_message("Failed to write the options file .options\n");
    return false;
}
