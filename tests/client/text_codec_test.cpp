// The system's 8-bit texts are Windows-1251 whatever the locale says.
#include <gtest/gtest.h>
#include <QString>
#include <clocale>

#include "platform/qt/text_codec.h"

namespace {

TEST(text_codec, windows_1251_bytes_and_letters_convert_both_ways) {
    std::setlocale(LC_ALL, "C.UTF-8");
    struct pair {
        std::string bytes;
        const char* utf8;
    };
    const std::vector<pair> cases{
        {"plain ASCII", "plain ASCII"},
        {"\xC0\xE1\xE2 \xFF", "\xD0\x90\xD0\xB1\xD0\xB2 \xD1\x8F"},  // "Абв я"
        {"\xA8\xB8", "\xD0\x81\xD1\x91"},                            // "Ёё"
        {"\x88 \x96", "\xE2\x82\xAC \xE2\x80\x93"},                  // euro sign, en dash
        {"\x98", "\xC2\x98"},  // the byte the code page leaves undefined keeps its place
        {"", ""},
    };
    for (const pair& c : cases) {
        SCOPED_TRACE(c.utf8);
        QString text = platform::from_system_text(c.bytes);
        EXPECT_EQ(text, QString::fromUtf8(c.utf8));
        EXPECT_EQ(platform::from_system_text(c.bytes.c_str()), text);
        EXPECT_EQ(platform::to_system_text(text), c.bytes);
        std::string exact;
        EXPECT_TRUE(platform::to_exact_system_text(text, exact));
        EXPECT_EQ(exact, c.bytes);
    }
}

TEST(text_codec, a_character_outside_the_code_page_becomes_one_substitute_byte) {
    std::string bytes = platform::to_system_text(QString::fromUtf8("a\xE2\x9C\x93z"));  // a, check mark, z
    ASSERT_EQ(bytes.size(), 3u);
    EXPECT_EQ(bytes.front(), 'a');
    EXPECT_EQ(bytes.back(), 'z');
    std::string exact;
    EXPECT_FALSE(platform::to_exact_system_text(QString::fromUtf8("a\xE2\x9C\x93z"), exact));
    EXPECT_EQ(exact, bytes);
}

}  // namespace
