/*
 * Checks get_problem_title against a table of configuration cases, run one by one as parameterized
 * tests. Each case writes its files into a fresh temporary directory. It then calls
 * get_problem_title on a directory, with or without a pointer for the test count. Finally it
 * compares the title returned, the count, and the text left in ".messages".
 */
#include "engine/contest/problem_config.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/base/memory.h"
#include "tests/support/temp_dir.h"

namespace {

// One table row: the files to write as path and content pairs, the directory passed in, and
// whether a count pointer is passed. It also holds the title and count expected back; a null title
// means none is expected.
struct config_case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> files;
    const char* directory;
    bool with_ntests;
    std::optional<std::string> title;
    int32_t ntests;
    std::string messages;  // what ".messages" holds afterwards
};

// The two texts a case can expect in ".messages": the first follows a line that stops the reading,
// the second comes when neither configuration file exists.
const char* const invalid = "PCF is invalid\n";
const char* const missing = "Failed to load the PCF\n";

// Rows show the edge cases: only an ntests key makes the title the directory as given, so "p1/"
// stays "p1/". A non-numeric count reads 0, and " -7x" reads -7 from its sign and leading digits.
const config_case cases[] = {
    {"trimmed_title_and_key_case",
     {{"p1/.config", " Title = Sum of Two \nNTESTS=12\n"}},
     "p1",
     true,
     "Sum of Two",
     12,
     ""},
    {"value_keeps_case_and_later_equals", {{"p1/.config", "TITLE=\tA = B\t"}}, "p1", true, "A = B", -1, ""},
    {"last_title_wins", {{"p1/.config", "title=First\r\ntitle=Second\r\n"}}, "p1", true, "Second", -1, ""},
    {"carriage_returns_alone_end_lines", {{"p1/.config", "title=T\rntests=3\r"}}, "p1", true, "T", 3, ""},
    {"line_without_equals_stops_reading",
     {{"p1/.config", "title=A\nno equals\ntitle=B\nntests=4\n"}},
     "p1",
     true,
     "A",
     -1,
     invalid},
    {"blank_line_is_invalid", {{"p1/.config", "ntests=5\n \t \ntitle=late\n"}}, "p1", true, std::nullopt, 5, invalid},
    {"config_is_the_fallback", {{"p1/config", "title=Fallback\n"}}, "p1", true, "Fallback", -1, ""},
    {"dot_config_comes_first",
     {{"p1/.config", "title=Hidden\n"}, {"p1/config", "title=Plain\n"}},
     "p1",
     true,
     "Hidden",
     -1,
     ""},
    {"missing_file", {}, "p1", true, std::nullopt, -1, missing},
    {"only_ntests_gives_the_directory_as_title", {{"p1/.config", "ntests=5\n"}}, "p1", true, "p1", 5, ""},
    {"only_ntests_without_asking_for_it", {{"p1/.config", "ntests=5\n"}}, "p1", false, std::nullopt, -1, ""},
    {"other_keys_only", {{"p1/.config", "author=x\n"}}, "p1", true, std::nullopt, -1, ""},
    {"ntests_not_a_number", {{"p1/.config", "ntests=many\n"}}, "p1", true, "p1", 0, ""},
    {"ntests_leading_digits_and_sign", {{"p1/.config", "title=S\nntests= -7x\n"}}, "p1", true, "S", -7, ""},
    {"empty_file", {{"p1/.config", ""}}, "p1", true, std::nullopt, -1, ""},
    {"directory_ending_in_slash", {{"p1/.config", "title=Slash\n"}}, "p1/", true, "Slash", -1, ""},
    {"directory_ending_in_slash_fallback", {{"p1/config", "ntests=2\n"}}, "p1/", true, "p1/", 2, ""},
    {"directory_ending_in_backslash", {{"p1\\.config", "title=Backslash\n"}}, "p1\\", true, "Backslash", -1, ""},
    {"nested_directory", {{"a/b/.config", "title=Deep\n"}}, "a/b", true, "Deep", -1, ""},
};

class ProblemConfig : public test_support::in_temp_dir, public ::testing::WithParamInterface<config_case> {};

TEST_P(ProblemConfig, ReadsTitleAndTests) {
    const config_case& c = GetParam();
    for (const auto& [path, content] : c.files) test_support::write_file(path, content);
    // The title starts as a non-null pointer and the count as 99, a value no row expects, so a row
    // expecting a null title or an unchanged count proves what the call wrote or left.
    char* title = reinterpret_cast<char*>(1);
    int32_t ntests = 99;
    get_problem_title(c.directory, &title, c.with_ntests ? &ntests : nullptr);
    if (c.title) {
        ASSERT_NE(title, nullptr);
        EXPECT_EQ(std::string(title), *c.title);
    } else {
        EXPECT_EQ(title, nullptr);
    }
    // With no pointer passed the local count must still read 99; with one, even a missing file
    // writes -1, as the missing_file row shows.
    EXPECT_EQ(ntests, c.with_ntests ? c.ntests : 99);
    EXPECT_EQ(test_support::read_file_text(".messages"), c.messages);
    release(title);
}

// Each row's name becomes its test name, so names must stay unique and made only of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Files, ProblemConfig, ::testing::ValuesIn(cases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
