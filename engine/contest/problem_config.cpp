#include "engine/contest/problem_config.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "engine/base/logs.h"
#include "engine/base/memory.h"
#include "engine/base/whole_files.h"
#include "platform/core/config_lines.h"

namespace {

bool ends_in_separator(const char* directory) {
    size_t length = std::strlen(directory);
    return length > 0 && (directory[length - 1] == '/' || directory[length - 1] == '\\');
}

// The configuration's path for one candidate name (".config" or "config").
char* candidate_path(const char* directory, const char* name) {
    const char* joint = ends_in_separator(directory) ? "" : "/";
    size_t length = std::strlen(directory) + std::strlen(joint) + std::strlen(name) + 1;
    char* path = static_cast<char*>(allocate(static_cast<uint32_t>(length), "get_problem_title"));
    std::snprintf(path, length, "%s%s%s", directory, joint, name);
    return path;
}

bool read_candidate(const char* directory, const char* name, char** text) {
    char* path = candidate_path(directory, name);
    int32_t size = 0;
    bool ok = read_file(path, text, &size);
    release(path);
    return ok;
}

// A decimal number as the C library reads it: blanks, sign, digits up to
// the first other character; 0 without digits.
int32_t decimal_value(const char* text) {
    long value = std::strtol(text, nullptr, 10);
    if (value > INT32_MAX) return INT32_MAX;
    if (value < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(value);
}

}  // namespace

void get_problem_title(const char* directory, char** title, int32_t* ntests) {
    *title = nullptr;
    if (ntests) *ntests = -1;
    char* text = nullptr;
    // A problem without a folder (a line of ".problems" that named none)
    // has no configuration: "/.config" is no file of the contest.
    if (!*directory || (!read_candidate(directory, ".config", &text) && !read_candidate(directory, "config", &text))) {
        log_message("Failed to load the PCF\n");
        return;
    }
    bool ntests_read = false;
    auto take = [&](const std::string& key, std::string_view value) {
        if (key == "title") {
            release(*title);
            *title = copy_text(std::string(value).c_str(), "get_problem_title");
        } else if (key == "ntests" && ntests) {
            *ntests = decimal_value(std::string(value).c_str());
            ntests_read = true;
        }
        return true;
    };
    std::string_view bad_line;
    // The file's text ends at its first zero byte.
    bool complete = platform::read_config_lines(text, take, bad_line);
    if (!complete) log_message("PCF is invalid\n");
    if (complete && !*title && ntests_read) *title = copy_text(directory, "get_problem_title_and_number_of_tests");
    release(text);
}
