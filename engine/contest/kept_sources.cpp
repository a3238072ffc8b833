/*
 * Keeps the registry of kept sources, a singly linked list headed by source_files.
 * scan_submitted_files_directory fills it at start-up from the names in "files/", and
 * free_source_files empties it. Names are split as USER-PROBLEM.EXT, and parse_server_kept_name
 * also requires the name to be rebuilt exactly from its parts. index_kept_sources lists the folder
 * anew on each call and maps each user, problem and extension key to its most recently written
 * file, which find_kept_source looks up. is_borrowed always reports no borrowing.
 */
#include "engine/contest/kept_sources.h"

#include <sys/stat.h>

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "engine/base/logs.h"
#include "engine/base/memory.h"
#include "engine/contest/kept_source_renumbering.h"
#include "platform/core/files.h"
#include "platform/core/source_extension.h"

source_file* source_files = nullptr;

namespace {

bool all_digits(const std::string& text, size_t from, size_t to) {
    if (from >= to) return false;
    for (size_t i = from; i < to; ++i)
        if (text[i] < '0' || text[i] > '9') return false;
    return true;
}

// The decimal digits text[from, to) as a problem index; false beyond the
// 32-bit range.
bool read_problem_index(const std::string& text, size_t from, size_t to, int32_t& index) {
    if (!all_digits(text, from, to)) return false;
    int64_t value = 0;
    for (size_t i = from; i < to; ++i) {
        value = value * 10 + (text[i] - '0');
        // Checking after each digit stops before the int64 could overflow, so "2147483648" fails
        // on its last digit. Leading zeros pass, so "007" reads as 7.
        if (value > INT32_MAX) return false;
    }
    index = static_cast<int32_t>(value);
    return true;
}

enum class entry_outcome { registered, skipped, foreign };

entry_outcome register_entry(const std::string& name) {
    kept_source_name parsed;
    if (parse_kept_source_name(name, parsed)) {
        register_source_file(parsed.user.c_str(), parsed.problem_index, parsed.extension.c_str());
        return entry_outcome::registered;
    }
    // A name that does not parse is either a check's leftover, which is skipped, or foreign, which
    // stops the scan.
    return is_leftover_source_name(name) ? entry_outcome::skipped : entry_outcome::foreign;
}

// When the file at path was last written; false when it is not a file.
bool file_time(const std::string& path, timespec& written) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
    written = info.st_mtim;
    return true;
}

bool earlier(const timespec& a, const timespec& b) {
    return a.tv_sec != b.tv_sec ? a.tv_sec < b.tv_sec : a.tv_nsec < b.tv_nsec;
}

}  // namespace

bool parse_kept_source_name(const std::string& name, kept_source_name& parsed) {
    // The extension the server writes holds no '-', so the last '-' that
    // digits and a '.' follow ends the login name.
    for (size_t dash = name.rfind('-'); dash != std::string::npos;
         dash = dash == 0 ? std::string::npos : name.rfind('-', dash - 1)) {
        size_t dot = name.find('.', dash + 1);
        int32_t problem_index = 0;
        if (dot == std::string::npos || !read_problem_index(name, dash + 1, dot, problem_index)) continue;
        // The extension stops at the first blank and may hold dots: "ann-3.tar.gz" gives "tar.gz",
        // and "ann-3.cpp x" gives "cpp".
        size_t end = name.find_first_of(" \t\r\n\v\f", dot + 1);
        std::string extension = name.substr(dot + 1, end == std::string::npos ? std::string::npos : end - dot - 1);
        // An empty extension, as in "ann-3.", rejects the name without trying an earlier '-'.
        if (extension.empty()) return false;
        parsed = kept_source_name{name.substr(0, dash), problem_index, extension};
        return true;
    }
    return false;
}

bool parse_server_kept_name(const std::string& name, kept_source_name& parsed) {
    // The rebuilt name must match, which turns away "ann-03.cpp" and "ann-3.cpp x".
    return parse_kept_source_name(name, parsed) &&
           kept_source_file_name(parsed.user, parsed.problem_index, parsed.extension) == name;
}

std::string kept_source_file_name(const std::string& user_name, int32_t problem_index, const std::string& extension) {
    return user_name + "-" + std::to_string(problem_index) + "." + extension;
}

bool is_leftover_source_name(const std::string& name) {
    static const std::string marker = "-temp.";
    size_t temp = name.rfind(marker);
    // For "ann-3-temp.cpp" the marker is at 5 and the '-' before it at 3, so the digits "3"
    // between them make it a leftover. A name ending in the marker is not one.
    if (temp == std::string::npos || temp + marker.size() == name.size()) return false;
    size_t dash = name.rfind('-', temp == 0 ? 0 : temp - 1);
    return dash != std::string::npos && dash < temp && all_digits(name, dash + 1, temp);
}

void register_source_file(const char* user_name, int32_t problem_index, const char* extension) {
    auto* node = static_cast<source_file*>(allocate(sizeof(source_file), "register_source_file"));
    node->user_name = copy_text(user_name, "register_source_file");
    node->problem_index = problem_index;
    node->extension = copy_text(extension, "register_source_file");
    // Each node is pushed at the head, so the list runs newest registration first, and a duplicate
    // adds a second node.
    node->next = source_files;
    source_files = node;
}

void free_source_files() {
    while (source_files) {
        source_file* next = source_files->next;
        release(source_files->user_name);
        release(source_files->extension);
        release(source_files);
        source_files = next;
    }
}

bool scan_submitted_files_directory() {
    std::vector<std::string> names;
    if (!platform::list_directory("files", names)) return false;
    for (const std::string& name : names) {
        // The server's own folder of the sources of removed problems.
        if (name == removed_sources_folder_name && platform::is_directory(removed_sources_folder)) continue;
        switch (register_entry(name)) {
        case entry_outcome::registered: break;
        case entry_outcome::skipped:
            log_message("File '%s' in files/ directory is a leftover of an interrupted check; skipped.\n",
                        name.c_str());
            break;
        case entry_outcome::foreign:
            log_message("File '%s' in files/ directory was not generated by the server.\n", name.c_str());
            // The first foreign name stops the scan with false, and nodes registered before it
            // stay in the list.
            return false;
        }
    }
    return true;
}

bool stored_source_exists(const char* user_name, int32_t problem_index, const char* extension) {
    // Each call lists "files/" again and builds a whole index.
    return !find_kept_source(index_kept_sources(), user_name, problem_index, extension).empty();
}

kept_source_index index_kept_sources() {
    kept_source_index index;
    std::map<std::string, timespec> written;  // by path
    std::vector<std::string> names;
    if (!platform::list_directory("files", names)) return index;
    for (const std::string& name : names) {
        kept_source_name parsed;
        std::string path = "files/" + name;
        timespec time{};
        if (!parse_server_kept_name(name, parsed) || !file_time(path, time)) continue;
        // Extensions that extension_key maps to one key share an entry.
        auto key = std::make_tuple(parsed.user, parsed.problem_index, platform::extension_key(parsed.extension));
        auto [entry, added] = index.emplace(key, path);
        // A later-listed file replaces the entry only when it was written strictly later; on a tie
        // the first one listed stays.
        if (!added && !earlier(written[entry->second], time)) continue;
        entry->second = path;
        written[path] = time;
    }
    return index;
}

std::string find_kept_source(const kept_source_index& index, const char* user_name, int32_t problem_index,
                             const char* extension) {
    auto found = index.find(std::make_tuple(std::string(user_name), problem_index, platform::extension_key(extension)));
    return found == index.end() ? std::string() : found->second;
}

bool is_borrowed(const char* /*source_path*/, const char* /*user_name*/, bool* borrowed, char** author) {
    *borrowed = false;
    if (author) *author = nullptr;
    return true;
}
