/*
 * Checks the tokenizers. next_token splits a writable text on any of the given delimiter
 * characters and skips empty pieces; through its continuation argument it tells the next call
 * where to resume. next_token_static keeps that position itself, separately in each thread, and
 * takes null to continue. trim_blanks moves a start pointer past leading blanks and tabs and cuts
 * trailing ones from the text.
 */
#include "engine/base/tokens.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

// Taking the text by value gives next_token a writable buffer of its own. Each call gets the
// continuation the previous call left, and the loop stops at the first null token.
std::vector<std::string> all_tokens(std::string text, const char* delimiters) {
    std::vector<std::string> tokens;
    char* continuation = nullptr;
    for (char* t = next_token(text.data(), delimiters, &continuation); t;
         t = next_token(continuation, delimiters, &continuation))
        tokens.push_back(t);
    return tokens;
}

struct token_case {
    const char* text;
    std::vector<std::string> tokens;
};

TEST(Tokens, SplitsOnAnyDelimiterAndSkipsEmptyPieces) {
    const token_case cases[] = {
        {"\r\n\r\n\n\r", {}},       {"", {}},
        {"a\r\n\r\nb", {"a", "b"}}, {"\r\nfirst\rsecond\nthird\r\n", {"first", "second", "third"}},
        {"single", {"single"}},
    };
    for (const auto& c : cases) EXPECT_EQ(all_tokens(c.text, "\r\n"), c.tokens) << c.text;
}

TEST(Tokens, ContinuationIsNullAtTheEndAndUntouchedForNullText) {
    std::string text = "a,b";
    char* continuation = nullptr;
    EXPECT_STREQ(next_token(text.data(), ",", &continuation), "a");
    EXPECT_STREQ(continuation, "b");
    EXPECT_STREQ(next_token(continuation, ",", &continuation), "b");
    // After the last token the continuation becomes null, which is what ends the loop in
    // all_tokens.
    EXPECT_EQ(continuation, nullptr);

    char marker = 0;
    continuation = &marker;
    EXPECT_EQ(next_token(nullptr, ",", &continuation), nullptr);
    // With null text the call returns null and leaves the continuation as it was, so it still
    // holds marker's address.
    EXPECT_EQ(continuation, &marker);
}

TEST(Tokens, StaticScanContinuesAndEachThreadHasItsOwn) {
    // This scan stays open while another thread runs a scan of its own.
    std::string mine = "a\r\n\r\nb";
    EXPECT_STREQ(next_token_static(mine.data(), "\r\n"), "a");
    std::string theirs = "x\ny\nz";
    std::vector<std::string> seen;
    std::thread other([&] {
        for (char* t = next_token_static(theirs.data(), "\n"); t; t = next_token_static(nullptr, "\n"))
            seen.push_back(t);
    });
    other.join();
    EXPECT_EQ(seen, (std::vector<std::string>{"x", "y", "z"}));
    // The other thread's scan left this one untouched: it resumes past the blank lines, at "b".
    EXPECT_STREQ(next_token_static(nullptr, "\r\n"), "b");
    EXPECT_EQ(next_token_static(nullptr, "\r\n"), nullptr);
    // Once the scan is exhausted, every further call keeps returning null.
    EXPECT_EQ(next_token_static(nullptr, "\r\n"), nullptr);
}

TEST(TrimBlanks, TrimsBlanksAndTabsOnBothSidesOnly) {
    // Only blanks and tabs are trimmed, so the newlines in the last case stay.
    const std::pair<const char*, const char*> cases[] = {
        {"  \t word \t ", "word"}, {" two words ", "two words"}, {"none", "none"}, {"", ""}, {" \t \t", ""},
        {"\nkept\n", "\nkept\n"},
    };
    for (const auto& [input, expected] : cases) {
        std::string text = input;
        char* start = text.data();
        trim_blanks(&start);
        EXPECT_STREQ(start, expected) << '"' << input << '"';
        // Never before the text, never past its end.
        EXPECT_GE(start, text.data());
        EXPECT_LE(start, text.data() + text.size());
    }
}

}  // namespace
