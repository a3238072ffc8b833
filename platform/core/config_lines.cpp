/*
 * Walks the text line by line and passes each trimmed key and value to the caller's callback. It
 * stops at the first line without '=' or at the first refusal. The helpers touch only blanks, tabs
 * and A..Z, so other bytes, such as UTF-8, pass through unchanged. The value handed on is a view
 * into text.
 */
#include "platform/core/config_lines.h"

namespace platform {

namespace {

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

}  // namespace

bool read_config_lines(std::string_view text,
                       const std::function<bool(const std::string& key, std::string_view value)>& take,
                       std::string_view& bad_line) {
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find_first_of("\r\n", start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        // Skipping one byte makes a CRLF produce an empty line between CR and LF, which is then
        // dropped. For example, "a=1\r\nb=2" gives "a=1", "" and "b=2".
        start = end + 1;
        if (line.empty()) continue;
        // Only the first '=' splits the line, so "x=a=b" gives key "x" and value "a=b".
        size_t equals = line.find('=');
        if (equals == std::string_view::npos) {
            bad_line = line;
            return false;
        }
        // For example, " Title \t= Sum " gives key "title" and value "Sum".
        if (!take(lower_case(trim_blanks(line.substr(0, equals))), trim_blanks(line.substr(equals + 1)))) return false;
    }
    return true;
}

}  // namespace platform
