/*
 * Loads a problem's configuration: the text of ".config", or of "config" when that cannot be read,
 * is split into entries by read_config_lines, each entry goes through apply_entry into a freshly
 * reset problem_config, and rules spanning several entries are checked last. test_file_path builds
 * the paths that check_test_files verifies for tests 1 to ntests.
 */
#include "checker/problem_config.h"

#include "checker/files.h"
#include "platform/core/checker_terms.h"
#include "platform/core/config_lines.h"
#include "platform/core/files.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <string_view>

namespace {

// Generous bounds (with those of checker_terms.h) that keep every later
// computation (limits in bytes and seconds) far from overflow.
constexpr long max_memory_limit_mib = 1L << 20;

// Only digits pass, so signs, blanks and decimal points fail before strtol: "007" gives 7, "+7"
// fails. errno catches text beyond a long, and the range check bounds the value before it is
// narrowed to int.
bool parse_whole_number(const std::string& text, long low, long high, int& value) {
    if (text.empty()) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    errno = 0;
    long number = std::strtol(text.c_str(), nullptr, 10);
    if (errno != 0 || number < low || number > high) return false;
    value = static_cast<int>(number);
    return true;
}

bool parse_seconds(const std::string& text, double& value) {
    // A leading digit refuses signs, blanks, ".5" and "inf"; end must then reach the terminating
    // null, so "2s" fails while "0.5" passes.
    if (text.empty() || !(text[0] >= '0' && text[0] <= '9')) return false;
    char* end = nullptr;
    errno = 0;
    double number = std::strtod(text.c_str(), &end);
    if (errno != 0 || *end != '\0' || !std::isfinite(number)) return false;
    if (number <= 0 || number > checker_max_time_limit_seconds) return false;
    value = number;
    return true;
}

bool read_config_text(const std::string& directory, std::string& text, std::string& error) {
    for (const char* name : {".config", "config"})
        if (platform::read_whole_file(path_in_directory(directory, name), text)) return true;
    error = "no readable configuration file (.config or config) in '" + directory + "'";
    return false;
}

struct config_reading {
    problem_config& config;
    bool has_ntests = false;
};

// Unknown keys return true without touching error; a repeated key keeps its last valid value.
bool apply_entry(const std::string& key, std::string_view text, config_reading& reading, std::string& error) {
    std::string value(text);
    problem_config& config = reading.config;
    bool valid = true;
    if (key == "title") {
        config.title = value;
    } else if (key == "ntests") {
        valid = parse_whole_number(value, 1, checker_max_tests, config.ntests);
        reading.has_ntests = valid;
    } else if (key == "time_limit") {
        valid = parse_seconds(value, config.time_limit_seconds);
    } else if (key == "memory_limit") {
        valid = parse_whole_number(value, 1, max_memory_limit_mib, config.memory_limit_mib);
    } else if (key == "preliminary_tests") {
        valid = parse_whole_number(value, 0, checker_max_tests, config.preliminary_tests);
    }
    if (!valid) error = "invalid value '" + value + "' of configuration key '" + key + "'";
    return valid;
}

}  // namespace

bool load_problem_config(const std::string& directory, problem_config& config, std::string& error) {
    std::string text;
    if (!read_config_text(directory, text, error)) return false;
    // Reset first, so keys absent from the file keep problem_config's defaults rather than values
    // of an earlier load.
    config = problem_config{};
    config_reading reading{config};
    std::string_view bad_line;
    auto take = [&](const std::string& key, std::string_view value) { return apply_entry(key, value, reading, error); };
    if (!platform::read_config_lines(text, take, bad_line)) {
        // An empty bad_line leaves error as apply_entry set it.
        if (!bad_line.empty()) error = "configuration line without '=': '" + std::string(bad_line) + "'";
        return false;
    }
    if (!reading.has_ntests) {
        error = "the configuration gives no ntests";
        return false;
    }
    // Checked after all entries since ntests and preliminary_tests may come in either order; equal
    // counts pass.
    if (config.preliminary_tests > config.ntests) {
        error = "preliminary_tests is larger than ntests";
        return false;
    }
    return true;
}

std::string test_file_path(const std::string& directory, int number, const char* extension) {
    return path_in_directory(directory, "tests/" + std::to_string(number) + extension);
}

bool check_test_files(const std::string& directory, int ntests, std::string& error) {
    // Stops at the first unreadable file, a test's .in before its .out; an ntests below 1 passes
    // at once.
    for (int number = 1; number <= ntests; ++number) {
        for (const char* extension : {".in", ".out"}) {
            std::string path = test_file_path(directory, number, extension);
            if (!is_readable_file(path)) {
                error = "test file '" + path + "' cannot be read";
                return false;
            }
        }
    }
    return true;
}
