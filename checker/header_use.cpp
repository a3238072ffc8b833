#include "checker/header_use.h"

#include <cstdlib>

namespace {

struct scanner {
    std::string_view text;
    size_t at = 0;
    int line = 1;

    bool done() const { return at >= text.size(); }
    char peek(size_t ahead = 0) const { return at + ahead < text.size() ? text[at + ahead] : '\0'; }
    bool starts(std::string_view word) const { return text.substr(at, word.size()) == word; }
};

// A byte the compiler reads the same way in a comment and at the start of a
// line: no backslash (line splicing), no control character but the tab.
bool plain_byte(char c) {
    return c != '\\' && (static_cast<unsigned char>(c) >= 0x20 || c == '\t');
}

// A line end, "\n" or "\r\n"; false on a lone '\r'.
bool take_line_end(scanner& source) {
    if (source.peek() == '\r' && source.peek(1) == '\n') ++source.at;
    if (source.peek() != '\n') return false;
    ++source.at;
    ++source.line;
    return true;
}

void skip_blanks(scanner& source) {
    while (source.peek() == ' ' || source.peek() == '\t') ++source.at;
}

// From "//" up to the line end, which is left in place.
bool skip_line_comment(scanner& source) {
    source.at += 2;
    while (!source.done() && source.peek() != '\n' && source.peek() != '\r') {
        if (!plain_byte(source.peek())) return false;
        ++source.at;
    }
    return true;
}

bool skip_block_comment(scanner& source) {
    source.at += 2;
    while (!source.done()) {
        if (source.starts("*/")) {
            source.at += 2;
            return true;
        }
        if (source.peek() == '\n' || source.peek() == '\r') {
            if (!take_line_end(source)) return false;
        } else {
            if (!plain_byte(source.peek())) return false;
            ++source.at;
        }
    }
    return false;
}

// "#include <iostream>", blanks allowed where the compiler allows them,
// then a line comment or nothing up to the line's end.
bool take_iostream_directive(scanner& source) {
    ++source.at;
    skip_blanks(source);
    if (!source.starts("include")) return false;
    source.at += 7;
    skip_blanks(source);
    if (!source.starts("<iostream>")) return false;
    source.at += 10;
    skip_blanks(source);
    if (source.starts("//") && !skip_line_comment(source)) return false;
    return source.done() || take_line_end(source);
}

bool ends_with(std::string_view text, std::string_view end) {
    return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

// A step of an include chain: "In file included from FILE:LINE:" or, below
// it, blanks and "from FILE:LINE," (or ':' at the last step). A line that
// quotes the source has its line number and '|' in front instead.
bool include_step(std::string_view text) {
    constexpr std::string_view first = "In file included from ";
    if (text.substr(0, first.size()) == first) return true;
    size_t word = text.find_first_not_of(' ');
    return word != 0 && word != std::string_view::npos && text.substr(word, 5) == "from ";
}

// The value of an environment variable, empty when unset.
std::string_view variable(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

bool english_or_plain(std::string_view locale) {
    return locale.empty() || locale == "C" || locale == "POSIX" || locale.substr(0, 2) == "C." ||
           locale.substr(0, 2) == "en";
}

}  // namespace

int leading_iostream_line(std::string_view text) {
    scanner source{text};
    while (!source.done()) {
        char c = source.peek();
        if (c == ' ' || c == '\t') {
            ++source.at;
        } else if (c == '\n' || c == '\r') {
            if (!take_line_end(source)) return 0;
        } else if (source.starts("//")) {
            if (!skip_line_comment(source)) return 0;
        } else if (source.starts("/*")) {
            if (!skip_block_comment(source)) return 0;
        } else if (c == '#') {
            int line = source.line;
            return take_iostream_directive(source) ? line : 0;
        } else {
            return 0;
        }
    }
    return 0;
}

std::string messages_as_included_at(std::string_view messages, int line, size_t kept_bytes) {
    const std::string replacement = " solution.cpp:" + std::to_string(line);
    std::string mended;
    size_t start = 0;
    while (start < messages.size()) {
        size_t end = messages.find('\n', start);
        // A last piece without its line end may have been cut: kept as read.
        if (end == std::string_view::npos) {
            mended.append(messages.substr(start));
            break;
        }
        std::string_view text = messages.substr(start, end - start);
        if (line != 1 && include_step(text) &&
            (ends_with(text, " solution.cpp:1:") || ends_with(text, " solution.cpp:1,"))) {
            const size_t step = text.size() - std::string_view(" solution.cpp:1:").size();
            mended.append(text.substr(0, step)).append(replacement).push_back(text.back());
        } else {
            mended.append(text);
        }
        mended.push_back('\n');
        start = end + 1;
    }
    if (mended.size() > kept_bytes) mended.resize(kept_bytes);
    return mended;
}

bool messages_untranslated() {
    // As gettext chooses: the locale of the messages, and, unless that is
    // the plain one, the languages LANGUAGE lists before it.
    std::string_view locale = variable("LC_ALL");
    if (locale.empty()) locale = variable("LC_MESSAGES");
    if (locale.empty()) locale = variable("LANG");
    if (locale.empty() || locale == "C" || locale == "POSIX" || locale.substr(0, 2) == "C.") return true;
    if (!english_or_plain(locale)) return false;
    std::string_view languages = variable("LANGUAGE");
    while (!languages.empty()) {
        size_t colon = languages.find(':');
        if (!english_or_plain(languages.substr(0, colon))) return false;
        languages = colon == std::string_view::npos ? std::string_view() : languages.substr(colon + 1);
    }
    return true;
}
