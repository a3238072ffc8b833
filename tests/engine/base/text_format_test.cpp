/*
 * Checks the formatting helpers that allocate their result. saprintf and vsaprintf return the
 * length of a newly allocated, zero-terminated text. psprintf and psprintf_cell append to a
 * growing_buffer; psprintf_cell also keeps each piece's zero in the buffer's length, so pieces
 * stay apart. Every text and buffer is given back with release.
 */
#include "engine/base/text_format.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/base/memory.h"

namespace {

// Releases the data when the buffer goes out of scope, so each test gives back what psprintf
// allocated.
struct owned_buffer : growing_buffer {
    ~owned_buffer() { release(data); }
};

// Calls vsaprintf through a variable argument list, as its users do.
__attribute__((format(printf, 2, 3))) int32_t format_through_list(char** out, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    int32_t count = vsaprintf(out, format, arguments);
    va_end(arguments);
    return count;
}

TEST(TextFormat, EmptyFormatGivesOneByteZeroText) {
    char* text = nullptr;
    const char* empty = "";
    // An empty result still comes back as an allocated text holding only its zero, with a count of
    // 0.
    EXPECT_EQ(format_through_list(&text, "%s", empty), 0);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text[0], 0);
    release(text);
}

TEST(TextFormat, LongTextIsFormattedWhole) {
    std::string long_text(100000, 'q');
    long_text[4321] = 'R';
    char* text = nullptr;
    // 100000 characters plus "<" and "|42>" give 100005. The 'R' at 4321 shows the middle is
    // copied, not just the length.
    int32_t count = saprintf(&text, "<%s|%d>", long_text.c_str(), 42);
    std::string expected = "<" + long_text + "|42>";
    EXPECT_EQ(count, static_cast<int32_t>(expected.size()));
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::strlen(text), expected.size());
    EXPECT_EQ(text, expected);
    release(text);
}

TEST(TextFormat, ArgumentListIsUsableForBothPasses) {
    // Without a copy of the list the writing pass would read past the
    // arguments that the measuring pass consumed.
    char* text = nullptr;
    int32_t count = format_through_list(&text, "%s=%d, %s=%.2f", "a", 7, "bee", 2.5);
    EXPECT_STREQ(text, "a=7, bee=2.50");
    // "a=7, bee=2.50" has 13 characters; the zero is not counted.
    EXPECT_EQ(count, 13);
    release(text);
}

TEST(TextFormat, PsprintfAppendsWithoutCountingTheZero) {
    owned_buffer buffer;
    EXPECT_EQ(psprintf(buffer, "%d-%s", 12, "ab"), 5);
    EXPECT_EQ(psprintf(buffer, "%c", 'Z'), 1);
    // 5 + 1 = 6. The zero after "Z" ends the text but is not part of length.
    EXPECT_EQ(buffer.length, 6);
    EXPECT_STREQ(buffer.data, "12-abZ");
}

TEST(TextFormat, PsprintfCellCountsTheZero) {
    owned_buffer buffer;
    EXPECT_EQ(psprintf_cell(buffer, "%s", "A"), 1);
    EXPECT_EQ(psprintf_cell(buffer, "%s", "B"), 1);
    // Each cell adds its letter and its zero, 2 + 2 = 4, although each call returns only 1.
    EXPECT_EQ(buffer.length, 4);
    EXPECT_EQ(std::string(buffer.data, 4), std::string("A\0B\0", 4));
}

TEST(TextFormat, EmptyCellIsOneZeroByte) {
    owned_buffer buffer;
    const char* empty = "";
    EXPECT_EQ(psprintf_cell(buffer, "%s", empty), 0);
    psprintf_cell(buffer, "%d", 5);
    // The empty cell adds one zero byte, and "5" with its zero adds two, for a length of 3.
    EXPECT_EQ(buffer.length, 3);
    EXPECT_EQ(std::string(buffer.data, 3), std::string("\0"
                                                       "5\0",
                                                       3));
}

}  // namespace
