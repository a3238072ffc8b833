#include "checker/problem_config.h"

#include "checker/files.h"
#include "platform/core/files.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <string_view>

namespace {

// Generous bounds that keep every later computation (limits in bytes and
// seconds) far from overflow.
constexpr long max_tests = 100000;
constexpr double max_time_limit_seconds = 3600;
constexpr long max_memory_limit_mib = 1L << 20;

std::string_view trim_blanks(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

std::string lower_case(std::string_view text) {
    std::string lowered(text);
    for (char& c : lowered)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return lowered;
}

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
    if (text.empty() || !(text[0] >= '0' && text[0] <= '9')) return false;
    char* end = nullptr;
    errno = 0;
    double number = std::strtod(text.c_str(), &end);
    if (errno != 0 || *end != '\0' || !std::isfinite(number)) return false;
    if (number <= 0 || number > max_time_limit_seconds) return false;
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

bool apply_line(std::string_view line, config_reading& reading, std::string& error) {
    size_t equals = line.find('=');
    if (equals == std::string_view::npos) {
        error = "configuration line without '=': '" + std::string(line) + "'";
        return false;
    }
    std::string key = lower_case(trim_blanks(line.substr(0, equals)));
    std::string value(trim_blanks(line.substr(equals + 1)));
    problem_config& config = reading.config;
    bool valid = true;
    if (key == "title") {
        config.title = value;
    } else if (key == "ntests") {
        valid = parse_whole_number(value, 1, max_tests, config.ntests);
        reading.has_ntests = valid;
    } else if (key == "time_limit") {
        valid = parse_seconds(value, config.time_limit_seconds);
    } else if (key == "memory_limit") {
        valid = parse_whole_number(value, 1, max_memory_limit_mib, config.memory_limit_mib);
    } else if (key == "preliminary_tests") {
        valid = parse_whole_number(value, 0, max_tests, config.preliminary_tests);
    }
    if (!valid) error = "invalid value '" + value + "' of configuration key '" + key + "'";
    return valid;
}

}  // namespace

bool load_problem_config(const std::string& directory, problem_config& config, std::string& error) {
    std::string text;
    if (!read_config_text(directory, text, error)) return false;
    config = problem_config{};
    config_reading reading{config};
    // CR, LF and CR LF all end a line; empty lines are skipped.
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find_first_of("\r\n", start);
        if (end == std::string::npos) end = text.size();
        if (end > start && !apply_line(std::string_view(text).substr(start, end - start), reading, error)) return false;
        start = end + 1;
    }
    if (!reading.has_ntests) {
        error = "the configuration gives no ntests";
        return false;
    }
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
