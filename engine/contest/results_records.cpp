#include "engine/contest/results_records.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

#include "engine/base/c_numeric_locale.h"

namespace {

constexpr int fields_per_record = 7;
constexpr int user_field = 0, problem_field = 1, time_field = 2;

// White space that separates fields (a line ends at a line feed); a line
// holding nothing else is no line of a record.
constexpr char blanks[] = " \t\r\v\f";

// The largest time a record may hold: a time of day, moved later by the
// penalty minutes of a re-check, never comes near it, and its minutes fit an
// int32 wherever a time is counted in minutes.
constexpr double latest_time = INT32_MAX / 1440.0;

// A whole field as a number of the int32 range, the way "%d" writes it.
bool parse_int(const std::string& field, int32_t& value) {
    char* end = nullptr;
    errno = 0;
    long number = std::strtol(field.c_str(), &end, 10);
    if (field.empty() || end != field.c_str() + field.size() || errno == ERANGE || number < INT32_MIN ||
        number > INT32_MAX)
        return false;
    value = static_cast<int32_t>(number);
    return true;
}

// A whole field as a time: finite, not negative, not beyond latest_time.
bool parse_time(const std::string& field, double& value) {
    char* end = nullptr;
    double number = std::strtod(field.c_str(), &end);
    if (field.empty() || end != field.c_str() + field.size() || !std::isfinite(number) || number < 0 ||
        number > latest_time)
        return false;
    value = number;
    return true;
}

// The fields of a record that this text may stand for, one bit per field.
unsigned fitting_fields(const std::string& field, int32_t user_count, int32_t problem_count) {
    double time = 0;
    unsigned fits = parse_time(field, time) ? 1u << time_field : 0u;
    int32_t number = 0;
    if (!parse_int(field, number)) return fits;
    fits |= 0x7fu & ~(1u << user_field | 1u << problem_field | 1u << time_field);
    if (number >= 0 && number < user_count) fits |= 1u << user_field;
    if (number >= 0 && number < problem_count) fits |= 1u << problem_field;
    return fits;
}

struct field_text {
    std::string text;
    unsigned fits;
};

struct text_line {
    int32_t number;  // from 1
    size_t first;    // its first field in the list of all fields
    size_t count;
};

// Whether the line's fields fit, when its first field is field `at` of a
// record.
bool line_fits(const text_line& line, const std::vector<field_text>& fields, int at) {
    for (size_t i = 0; i < line.count; ++i)
        if (!(fields[line.first + i].fits & 1u << ((at + i) % fields_per_record))) return false;
    return true;
}

void split(std::string_view text, int32_t user_count, int32_t problem_count, std::vector<field_text>& fields,
           std::vector<text_line>& lines) {
    int32_t number = 0;
    for (size_t start = 0; start <= text.size();) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        ++number;
        start = end + 1;
        text_line read{number, fields.size(), 0};
        for (size_t at = line.find_first_not_of(blanks); at != std::string_view::npos;
             at = line.find_first_not_of(blanks, at)) {
            size_t field_end = std::min(line.find_first_of(blanks, at), line.size());
            std::string field(line.substr(at, field_end - at));
            unsigned fits = fitting_fields(field, user_count, problem_count);
            fields.push_back({std::move(field), fits});
            at = field_end;
        }
        read.count = fields.size() - read.first;
        if (read.count > 0) lines.push_back(read);
    }
}

// The lines kept, by the fewest skipped: after each line the reading stands
// at one of the seven fields of a record; a line is kept when its fields fit
// from there on, and skipped only where a record has just ended, so that no
// record takes fields from both sides of a skipped line. The text must end
// where a record ends.
std::vector<bool> lines_kept(const std::vector<text_line>& lines, const std::vector<field_text>& fields) {
    constexpr int32_t none = std::numeric_limits<int32_t>::max();
    const size_t n = lines.size();
    // skips[i][at]: the fewest lines skipped among the first i lines for the
    // reading to stand at field `at` after them; kept[i][at]: whether line
    // i - 1 was kept on that way.
    std::vector<std::array<int32_t, fields_per_record>> skips(n + 1);
    std::vector<std::array<bool, fields_per_record>> kept(n + 1);
    std::vector<std::array<int8_t, fields_per_record>> came_from(n + 1);
    for (auto& row : skips) row.fill(none);
    skips[0][0] = 0;
    for (size_t i = 0; i < n; ++i) {
        for (int at = 0; at < fields_per_record; ++at) {
            if (skips[i][at] == none) continue;
            if (line_fits(lines[i], fields, at)) {
                int next = static_cast<int>((at + lines[i].count) % fields_per_record);
                if (skips[i][at] < skips[i + 1][next] || (skips[i][at] == skips[i + 1][next] && !kept[i + 1][next])) {
                    skips[i + 1][next] = skips[i][at];
                    kept[i + 1][next] = true;
                    came_from[i + 1][next] = static_cast<int8_t>(at);
                }
            }
            if (at == 0 && skips[i][0] + 1 < skips[i + 1][0]) {
                skips[i + 1][0] = skips[i][0] + 1;
                kept[i + 1][0] = false;
                came_from[i + 1][0] = 0;
            }
        }
    }
    std::vector<bool> keep(n);
    int at = 0;
    for (size_t i = n; i > 0; --i) {
        keep[i - 1] = kept[i][at];
        at = came_from[i][at];
    }
    return keep;
}

results_record record_of(const std::vector<field_text>& fields, size_t first) {
    results_record r;
    parse_int(fields[first].text, r.user_index);
    parse_int(fields[first + 1].text, r.problem_index);
    parse_time(fields[first + 2].text, r.time);
    parse_int(fields[first + 3].text, r.preliminary);
    parse_int(fields[first + 4].text, r.normal);
    parse_int(fields[first + 5].text, r.tests_passed);
    parse_int(fields[first + 6].text, r.points);
    return r;
}

}  // namespace

results_records read_results_records(std::string_view text, int32_t user_count, int32_t problem_count) {
    c_numeric_locale c_numbers;
    std::vector<field_text> fields;
    std::vector<text_line> lines;
    split(text, user_count, problem_count, fields, lines);
    std::vector<bool> keep = lines_kept(lines, fields);
    results_records read;
    // Kept lines follow one another until a skipped one, which stands where
    // a record ends: the fields of a record are next to each other.
    size_t pending = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (!keep[i]) {
            read.skipped_lines.push_back(lines[i].number);
            continue;
        }
        for (size_t f = lines[i].first; f < lines[i].first + lines[i].count; ++f)
            if (++pending == fields_per_record) {
                read.records.push_back(record_of(fields, f + 1 - fields_per_record));
                pending = 0;
            }
    }
    return read;
}
