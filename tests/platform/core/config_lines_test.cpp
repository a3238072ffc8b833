/*
 * Checks read_config_lines, which hands each key=value line to a taker callback and reports
 * whether the whole text was read, or else the line that has no equals sign.
 */
#include "platform/core/config_lines.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using entries = std::vector<std::pair<std::string, std::string>>;

struct reading {
    bool complete;
    entries taken;
    std::string bad_line;
};

// The taker returns false once stop_after pairs are held, so a stop_after of 2 ends the reading
// right after the second pair.
reading read(std::string_view text, size_t stop_after = 1000) {
    reading result{false, {}, ""};
    std::string_view bad_line;
    result.complete = platform::read_config_lines(
        text,
        [&](const std::string& key, std::string_view value) {
            result.taken.emplace_back(key, std::string(value));
            return result.taken.size() < stop_after;
        },
        bad_line);
    result.bad_line = std::string(bad_line);
    return result;
}

TEST(ConfigLines, LinesSplitTrimmedAndKeysLowered) {
    struct {
        std::string text;
        bool complete;
        entries taken;
        std::string bad_line;
    } cases[] = {
        {"", true, {}, ""},
        {"Title=A\nNTESTS=3", true, {{"title", "A"}, {"ntests", "3"}}, ""},
        {" \tKey \t= \t v a l \t\r\n", true, {{"key", "v a l"}}, ""},
        {"a=1\r\rb=2\n\n\r\nc=3\r", true, {{"a", "1"}, {"b", "2"}, {"c", "3"}}, ""},
        {"a=b=c", true, {{"a", "b=c"}}, ""},
        {"=value\nkey=", true, {{"", "value"}, {"key", ""}}, ""},
        {"\xC0KEY=\xC0", true, {{"\xC0key", "\xC0"}}, ""},  // only ASCII letters are lowered
        {"a=1\nno equals here\nb=2", false, {{"a", "1"}}, "no equals here"},
        {"  \nb=2", false, {}, "  "},  // a line of blanks is not empty
    };
    // Keys and values lose surrounding blanks and tabs, keys are lowered, only the first equals
    // sign splits, and empty lines are skipped whatever mix of CR and LF ends them.
    for (const auto& c : cases) {
        reading got = read(c.text);
        EXPECT_EQ(got.complete, c.complete) << c.text;
        EXPECT_EQ(got.taken, c.taken) << c.text;
        EXPECT_EQ(got.bad_line, c.bad_line) << c.text;
    }
}

// A refusing taker leaves complete false but bad_line empty, which tells it apart from a malformed
// line.
TEST(ConfigLines, ReadingStopsWhereTheTakerRefuses) {
    reading got = read("a=1\nb=2\nc=3", 2);
    EXPECT_FALSE(got.complete);
    EXPECT_EQ(got.taken, (entries{{"a", "1"}, {"b", "2"}}));
    EXPECT_EQ(got.bad_line, "");
}

}  // namespace
