// Peer texts made fit for one log line: escaped and cut.
#include "engine/base/peer_text.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

namespace {

TEST(PeerText, EscapesWhatCouldBreakTheLineAndKeepsTheRest) {
    const std::vector<std::tuple<std::string, std::string>> cases = {
        {"ann", "ann"},
        {"", ""},
        {"x\nUser 'teacher' authorized.\n", "x\\nUser 'teacher' authorized.\\n"},
        {"a\rb\tc", "a\\rb\\tc"},
        {"back\\slash", "back\\\\slash"},
        {std::string("nul\0bell\a", 9), "nul\\x00bell\\x07"},
        {"\x1b[2J\x7f", "\\x1B[2J\\x7F"},
        {"\xc0\xed\xff", "\xc0\xed\xff"},  // Windows-1251 letters stay
    };
    for (const auto& [given, expected] : cases) EXPECT_EQ(peer_text(given), expected) << given;
}

TEST(PeerText, CutsAtTheLimitWithoutSplittingAnEscape) {
    EXPECT_EQ(peer_text(std::string(256, 'a')), std::string(256, 'a'));
    EXPECT_EQ(peer_text(std::string(257, 'a')), std::string(256, 'a') + "...");
    EXPECT_EQ(peer_text(std::string(16 * 1024 * 1024, '\n')), [] {
        std::string escapes;
        for (int i = 0; i < 128; ++i) escapes += "\\n";
        return escapes + "...";
    }());
    // Three letters, then an escape that would pass a limit of 4.
    EXPECT_EQ(peer_text("abc\x01", 4), "abc...");
    EXPECT_EQ(peer_text("abc\x01", 7), "abc\\x01");
}

}  // namespace
