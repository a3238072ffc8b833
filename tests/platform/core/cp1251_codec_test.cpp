/*
 * Tests the conversions between UTF-8 and the cp1251 code page. The strict conversion fails on any
 * character the code page cannot hold. The substituting conversion writes one 0x1A byte in place
 * of each such character. The reverse conversion reads every byte as one character. Each case
 * converts into a fresh output string and compares the exact bytes, so lengths and embedded NULs
 * count.
 */
#include "platform/core/cp1251_codec.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace std::string_literals;

// The NUL case uses a std::string literal, so the input length comes from the string rather than
// from a terminator. Both a lone invalid byte and a sequence cut off at the end count as refusals.
TEST(Cp1251Codec, StrictConversionTakesWhatTheCodePageHoldsAndRefusesTheRest) {
    struct {
        std::string utf8;
        bool converts;
        std::string bytes;
    } cases[] = {
        {"plain ASCII", true, "plain ASCII"},
        {"", true, ""},
        {"\xD0\x90\xD0\xB1\xD0\xB2 \xD1\x8F", true, "\xC0\xE1\xE2 \xFF"},  // Cyrillic letters
        {"\xD0\x81\xD1\x91", true, "\xA8\xB8"},                            // Yo, yo
        {"\xE2\x82\xAC \xE2\x80\x93", true, "\x88 \x96"},                  // euro sign, en dash
        {"a\0b"s, true, "a\0b"s},
        {"a\xE2\x9C\x93z", false, ""},  // check mark: no byte in the code page
        {"\xC2\x98", false, ""},        // U+0098: undefined there
        {"a\xFF"
         "b",
         false, ""},           // not UTF-8
        {"a\xD0", false, ""},  // a sequence cut off at the end
    };
    for (const auto& c : cases) {
        std::string out;
        EXPECT_EQ(platform::utf8_to_cp1251(c.utf8, out), c.converts) << c.utf8;
        // After a refusal the output is not checked, so what a failed conversion leaves in out is
        // not part of its contract.
        if (c.converts) {
            EXPECT_EQ(out, c.bytes) << c.utf8;
        }
    }
}

// Every case here succeeds, and one 0x1A byte stands for a whole character however many bytes it
// took. For example, a, a three-byte check mark and z (five bytes in all) become the three bytes
// a, 0x1A, z. A truncated tail also becomes a single 0x1A.
TEST(Cp1251Codec, SubstitutingConversionPutsOneByteForEachCharacterItCannotHold) {
    struct {
        std::string utf8;
        std::string bytes;
    } cases[] = {
        {"a\xE2\x9C\x93z", "a\x1Az"},      // check mark
        {"a\xF0\x9F\x98\x80z", "a\x1Az"},  // a character beyond 16 bits
        {"\xC2\x98", "\x98"},              // U+0098 goes back to the byte it came from
        {"\xD0\x90\xE2\x9C\x93\xD0\x90", "\xC0\x1A\xC0"},
        {"a\xD0", "a\x1A"},  // cut off at the end
        {"\xE2\x82\xAC", "\x88"},
    };
    for (const auto& c : cases) {
        std::string out;
        EXPECT_TRUE(platform::utf8_to_cp1251_substituting(c.utf8, out)) << c.utf8;
        EXPECT_EQ(out, c.bytes) << c.utf8;
    }
}

// The loop starts at 1, so the NUL byte is left out. Each byte must decode to text that does not
// begin with the three-byte marker sequence. It must then encode back to exactly itself, including
// 0x98, which the strict conversion refuses.
TEST(Cp1251Codec, EveryByteReadsAsOneCharacterAndGoesBackAsItself) {
    for (int value = 1; value < 256; ++value) {
        std::string byte(1, static_cast<char>(value));
        std::string utf8;
        ASSERT_TRUE(platform::cp1251_to_utf8(byte, utf8)) << value;
        EXPECT_NE(utf8.find("\xEF\xBF\xBD"), 0u) << value;
        std::string back;
        EXPECT_TRUE(platform::utf8_to_cp1251_substituting(utf8, back)) << value;
        EXPECT_EQ(back, byte) << value;
    }
    std::string utf8;
    ASSERT_TRUE(platform::cp1251_to_utf8("\x98", utf8));
    EXPECT_EQ(utf8, "\xC2\x98");
}

// 10000 two-byte letters make 20000 input bytes, followed by one three-byte check mark.
// Substituting must keep every letter and add one 0x1A. Decoding must give back all the letters
// without the last 3 bytes.
TEST(Cp1251Codec, TextsLongerThanOneConversionStepConvertWhole) {
    std::string letters;
    std::string bytes;
    for (int i = 0; i < 10000; ++i) {
        letters += "\xD0\xAF";  // Ya
        bytes += '\xDF';
    }
    letters += "\xE2\x9C\x93";
    std::string out;
    EXPECT_TRUE(platform::utf8_to_cp1251_substituting(letters, out));
    EXPECT_EQ(out, bytes + "\x1A");
    std::string back;
    EXPECT_TRUE(platform::cp1251_to_utf8(bytes, back));
    EXPECT_EQ(back, letters.substr(0, letters.size() - 3));
    // A single character the code page lacks, even after 10000 good ones, fails the strict
    // conversion.
    EXPECT_FALSE(platform::utf8_to_cp1251(letters, out));
}

}  // namespace
