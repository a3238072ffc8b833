/*
 * Checks the byte layouts of the wire messages against hand-written hex. Each table row pairs a
 * builder's output with its expected payload and with a parser wrapped as a `reading`, which turns
 * a successful parse into one text of fields joined by '|'. The parameterized suites test every
 * row the same ways: the builder gives the hex, the parser reads the hex as stated, every prefix
 * shorter than the needed length is refused, trailing bytes change nothing, and an altered code is
 * refused. A second table holds payloads that each break one layout rule and must be refused. A
 * few plain tests cover the code reader, the login version reader and builder sizes.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "wire/messages.h"
#include "wire/replies.h"
#include "wire/requests.h"

namespace {

using bytes = std::vector<uint8_t>;

// "00 01 ff" and the like into bytes, so that expected payloads are written
// out by hand, independently of the code under test.
bytes hex(const char* text) {
    bytes out;
    unsigned value;
    int used;
    // The leading blank in the format skips whitespace, and %2x takes at most two hex digits, so
    // "066b" yields 06 then 6b. %n, which is not counted in the return value, gives how far to
    // advance. The loop ends when sscanf returns EOF at the end of the text, or 0 at a non-hex
    // character.
    while (sscanf(text, " %2x%n", &value, &used) == 1) {
        out.push_back(static_cast<uint8_t>(value));
        text += used;
    }
    return out;
}

bytes concat(std::initializer_list<bytes> parts) {
    bytes out;
    for (const bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

// The whole range is copied rather than stopping at the first zero, so zero bytes inside a source
// or document stay part of the compared description.
std::string str(const bytes& b) {
    return std::string(b.begin(), b.end());
}

// Parses a payload; on success describes what it read as one text, so that a
// table can state the expected reading. Empty optional text: parse failed.
using reading = std::function<bool(const bytes&, std::string&)>;

// Describes a login as the version in eight lowercase hex digits, then name, password and host,
// e.g. "63686b06|a||pcx", where an empty password leaves two bars side by side.
reading login() {
    return [](const bytes& p, std::string& d) {
        wire::login_request r;
        if (!wire::parse_login_request(p.data(), p.size(), r)) return false;
        char version[16];
        snprintf(version, sizeof version, "%08x", r.version);
        d = std::string(version) + "|" + r.login_name + "|" + r.password + "|" + r.host_name;
        return true;
    };
}
reading relogin() {
    return [](const bytes& p, std::string& d) {
        wire::relogin_request r;
        if (!wire::parse_relogin_request(p.data(), p.size(), r)) return false;
        d = r.login_name;
        return true;
    };
}
// The expected code is handed to the parser, so each code-only row checks that its payload carries
// that exact code. d is cleared first so that the row's empty read_as matches.
reading code_only(uint32_t code) {
    return [code](const bytes& p, std::string& d) {
        d = "";
        return wire::parse_code_only(p.data(), p.size(), code);
    };
}
reading submit() {
    return [](const bytes& p, std::string& d) {
        wire::submit_request r;
        if (!wire::parse_submit_request(p.data(), p.size(), r)) return false;
        d = std::to_string(r.problem_index) + "|" + r.extension + "|" + str(bytes(r.source.begin(), r.source.end()));
        return true;
    };
}
reading password_change() {
    return [](const bytes& p, std::string& d) {
        wire::password_change_request r;
        if (!wire::parse_password_change_request(p.data(), p.size(), r)) return false;
        d = r.current_password + "|" + r.new_password;
        return true;
    };
}
reading description_request() {
    return [](const bytes& p, std::string& d) {
        wire::description_request r;
        if (!wire::parse_description_request(p.data(), p.size(), r)) return false;
        d = std::to_string(r.problem_index);
        return true;
    };
}
// Only whether the payload parses is reported, which is why the LoginAccepted row limits the
// truncation test to its first four bytes.
reading login_accepted() {
    return [](const bytes& p, std::string& d) {
        d = "";
        return wire::parse_login_accepted(p.data(), p.size());
    };
}
reading login_refused() {
    return [](const bytes& p, std::string& d) {
        int32_t reason;
        if (!wire::parse_login_refused(p.data(), p.size(), reason)) return false;
        d = std::to_string(reason);
        return true;
    };
}
reading text_message() {
    return [](const bytes& p, std::string& d) { return wire::parse_text_message(p.data(), p.size(), d); };
}
reading description_error() {
    return [](const bytes& p, std::string& d) { return wire::parse_description_error(p.data(), p.size(), d); };
}
reading description_file() {
    return [](const bytes& p, std::string& d) {
        wire::description_file r;
        if (!wire::parse_description_file(p.data(), p.size(), r)) return false;
        d = r.file_name + "|" + str(bytes(r.document.begin(), r.document.end()));
        return true;
    };
}
// Gives the entry count and then each entry as title, index and solved flag, e.g.
// "2|A+B,0,1|Q,3,0" for the two-entry row.
reading problems_list() {
    return [](const bytes& p, std::string& d) {
        std::vector<wire::problem_entry> list;
        if (!wire::parse_problems_list(p.data(), p.size(), list)) return false;
        d = std::to_string(list.size());
        for (const wire::problem_entry& e : list)
            d += "|" + e.title + "," + std::to_string(e.index) + "," + std::to_string(e.solved);
        return true;
    };
}
// Gives the table shape as columns x rows followed by every cell in stored order; an empty last
// cell leaves a bare bar at the end, as in "2x2|U|S|x|".
reading ranking() {
    return [](const bytes& p, std::string& d) {
        wire::ranking_table t;
        if (!wire::parse_ranking(p.data(), p.size(), t)) return false;
        d = std::to_string(t.columns) + "x" + std::to_string(t.rows);
        for (const std::string& cell : t.cells) d += "|" + cell;
        return true;
    };
}

// When a row lists only five values, `needed` keeps its default of 0, because aggregate
// initialization leaves it alone.
struct message_case {
    const char* name;
    bytes built;     // the builder's output
    bytes expected;  // the wire bytes, written out by hand
    reading parse;
    std::string read_as;  // what the parser must read from the expected bytes
    size_t needed = 0;    // bytes the parser needs; 0: all of them
};

// Lets gtest print a failing row by its name instead of dumping its bytes.
void PrintTo(const message_case& c, std::ostream* os) {
    *os << c.name;
}

// source3 has a zero in its middle, so a row that passes with it shows the source is carried by
// its size and not as a zero-ended text.
const bytes source3 = {'x', 0, 'y'};
const bytes document2 = {'h', 'i'};

// Lengths in login and submit payloads leave out each text's terminating zero. The Login row's
// lengths 3, 2, 1 stand for "bob", "pw", "h", giving 20 + 4 + 3 + 2 = 29 bytes. The submit
// extension length 3 stands for "cpp", while the source after it has no zero of its own.
std::vector<message_case> every_message() {
    // Problem entries differ: their title length counts the zero, 4 for "A+B" and 2 for "Q", and
    // each entry stores length, index and solved flag ahead of the title. Ranking cells carry no
    // lengths, only their zeros, so an empty cell is a single zero byte.
    return {
        {"LoginEmptyPassword", wire::build_login_request("a", "", "pcx"),
         hex("00000000 066b6863 01000000 00000000 03000000 6100 00 70637800"), login(), "63686b06|a||pcx"},
        {"Login", wire::build_login_request("bob", "pw", "h"),
         hex("00000000 066b6863 03000000 02000000 01000000 626f6200 707700 6800"), login(), "63686b06|bob|pw|h"},
        {"Relogin", wire::build_relogin_request("bob"), hex("02000000 626f6200"), relogin(), "bob"},
        {"ProblemsRequest", wire::build_problems_request(), hex("03000000"), code_only(wire::msg_problems_request), ""},
        {"Submit", wire::build_submit_request(5, "cpp", source3),
         hex("04000000 05000000 03000000 03000000 63707000 780079"), submit(), "5|cpp|" + str(source3)},
        {"SubmitEmptySource", wire::build_submit_request(0, "c", {}), hex("04000000 00000000 01000000 00000000 6300"),
         submit(), "0|c|"},
        {"ChangePassword", wire::build_password_change_request("old", "new"), hex("05000000 6f6c6400 6e657700"),
         password_change(), "old|new"},
        {"ChangePasswordToEmpty", wire::build_password_change_request("old", ""), hex("05000000 6f6c6400 00"),
         password_change(), "old|"},
        {"DescriptionRequest", wire::build_description_request(-1), hex("06000000 ffffffff"), description_request(),
         "-1"},
        // The client reads nothing after this code.
        {"LoginAccepted", wire::build_login_reply(true, 3), hex("00010000 00000000"), login_accepted(), "", 4},
        {"LoginRefused", wire::build_login_reply(false, wire::refuse_already_logged_in), hex("01010000 07000000"),
         login_refused(), "7"},
        {"Text", wire::build_text_message("ok\n"), hex("03010000 6f6b0a00"), text_message(), "ok\n"},
        {"PasswordChanged", wire::build_password_changed(), hex("04010000"), code_only(wire::msg_password_changed), ""},
        {"PasswordWrong", wire::build_password_wrong(), hex("05010000"), code_only(wire::msg_password_wrong), ""},
        {"DescriptionFile", wire::build_description_file("d.txt", document2),
         hex("06010000 02000000 642e74787400 6869"), description_file(), "d.txt|hi"},
        {"DescriptionFileEmpty", wire::build_description_file("d.txt", {}), hex("06010000 00000000 642e74787400"),
         description_file(), "d.txt|"},
        {"DescriptionError", wire::build_description_error("no"), hex("07010000 6e6f00"), description_error(), "no"},
        {"ProblemsListEmpty", wire::build_problems_list({}), hex("08010000 00000000"), problems_list(), "0"},
        {"ProblemsList", wire::build_problems_list({{"A+B", 0, 1}, {"Q", 3, 0}}),
         hex("08010000 02000000 04000000 00000000 01000000 412b4200 02000000 03000000 00000000 5100"), problems_list(),
         "2|A+B,0,1|Q,3,0"},
        {"Ranking", wire::build_ranking({2, 2, {"U", "S", "x", ""}}),
         hex("09010000 02000000 02000000 5500 5300 7800 00"), ranking(), "2x2|U|S|x|"},
        {"HideRanking", wire::build_hide_ranking(), hex("0a010000"), code_only(wire::msg_hide_ranking), ""},
        {"ContestOver", wire::build_contest_over(), hex("0b010000"), code_only(wire::msg_contest_over), ""},
        {"ServerClosed", wire::build_server_closed(), hex("0d010000"), code_only(wire::msg_server_closed), ""},
        {"ServerOpened", wire::build_server_opened(), hex("0e010000"), code_only(wire::msg_server_opened), ""},
        {"ConnectionClosing", wire::build_connection_closing(), hex("0f010000"),
         code_only(wire::msg_connection_closing), ""},
    };
}

class EveryMessage : public testing::TestWithParam<message_case> {};

TEST_P(EveryMessage, BuilderGivesTheWireBytes) {
    EXPECT_EQ(GetParam().built, GetParam().expected);
}

// The parser is fed the hand-written bytes, not the builder's output, so a builder and a parser
// that agree on a wrong layout still fail here.
TEST_P(EveryMessage, ParserReadsTheWireBytes) {
    std::string read;
    ASSERT_TRUE(GetParam().parse(GetParam().expected, read));
    EXPECT_EQ(read, GetParam().read_as);
}

// Every field that the reader uses, down to the last text's zero, is needed.
TEST_P(EveryMessage, EveryTruncationIsRefused) {
    const bytes& full = GetParam().expected;
    // For LoginAccepted, needed is 4, so only sizes 0 to 3 are tried. Its last four bytes may be
    // cut off without a refusal.
    size_t needed = GetParam().needed != 0 ? GetParam().needed : full.size();
    for (size_t size = 0; size < needed; ++size) {
        bytes prefix(full.begin(), full.begin() + static_cast<long>(size));
        std::string read;
        EXPECT_FALSE(GetParam().parse(prefix, read)) << "accepted the first " << size << " bytes";
    }
}

// Bytes after the last field are not looked at: they change nothing.
TEST_P(EveryMessage, TrailingBytesAreIgnored) {
    // The source and document keep their sizes here, because their size fields bound them, not the
    // end of the payload.
    bytes longer = concat({GetParam().expected, hex("41 00 ff")});
    std::string read;
    ASSERT_TRUE(GetParam().parse(longer, read));
    EXPECT_EQ(read, GetParam().read_as);
}

TEST_P(EveryMessage, AnotherCodeIsRefused) {
    bytes other = GetParam().expected;
    // Flips bit 0x40 of the code's second byte, which holds bits 8 to 15 in little-endian order:
    // reply code 0x0103 becomes 0x4103 and request code 4 becomes 0x4004. Every expected payload
    // is at least four bytes long, so index 1 exists.
    other[1] ^= 0x40;  // 256 <-> 0x4100 and so on: a code of no message
    std::string read;
    EXPECT_FALSE(GetParam().parse(other, read));
}

// Each row's name becomes the test suffix, so names must stay unique and hold only letters, digits
// or underscores, as gtest requires.
INSTANTIATE_TEST_SUITE_P(Wire, EveryMessage, testing::ValuesIn(every_message()),
                         [](const testing::TestParamInfo<message_case>& info) { return info.param.name; });

// Payloads that break a rule of their layout.
struct malformed_case {
    const char* name;
    bytes payload;
    reading parse;
};

void PrintTo(const malformed_case& c, std::ostream* os) {
    *os << c.name;
}

// Each row changes a valid payload in one place. The first three set the login name length to 2, 0
// and -1 around the true 1, and the next counts the password's zero as 1, so lengths must match
// their texts exactly, not merely fit in the payload. The huge rows use 0x7fffffff, the largest
// int32, where sums of lengths or the product of the shape exceed 32 bits.
std::vector<malformed_case> malformed() {
    return {
        {"LoginNameLengthTooLong", hex("00000000 066b6863 02000000 00000000 03000000 6100 00 70637800"), login()},
        {"LoginNameLengthTooShort", hex("00000000 066b6863 00000000 00000000 03000000 6100 00 70637800"), login()},
        {"LoginNameLengthNegative", hex("00000000 066b6863 ffffffff 00000000 03000000 6100 00 70637800"), login()},
        {"LoginPasswordLengthCountsZero", hex("00000000 066b6863 01000000 01000000 03000000 6100 00 70637800"),
         login()},
        {"LoginHostLengthTooLong", hex("00000000 066b6863 01000000 00000000 04000000 6100 00 70637800"), login()},
        {"LoginHostWithoutZero", hex("00000000 066b6863 01000000 00000000 03000000 6100 00 70637878"), login()},
        {"LoginHugeLengths", hex("00000000 066b6863 ffffff7f ffffff7f ffffff7f 6100 00 70637800"), login()},
        {"ReloginWithoutZero", hex("02000000 626f62"), relogin()},
        {"SubmitExtensionLengthOffByOne", hex("04000000 05000000 02000000 00000000 63707000"), submit()},
        {"SubmitSourceSizeNegative", hex("04000000 05000000 01000000 ffffffff 6300 41"), submit()},
        {"SubmitSourceSizeBeyondPayload", hex("04000000 05000000 01000000 02000000 6300 41"), submit()},
        {"SubmitSourceSizeHuge", hex("04000000 05000000 01000000 ffffff7f 6300 41"), submit()},
        {"SubmitExtensionWithDot", hex("04000000 05000000 03000000 00000000 632e7000"), submit()},
        {"SubmitExtensionWithSlash", hex("04000000 05000000 03000000 00000000 632f7000"), submit()},
        {"SubmitExtensionWithBackslash", hex("04000000 05000000 03000000 00000000 635c7000"), submit()},
        {"SubmitExtensionWithBlank", hex("04000000 05000000 03000000 00000000 63207000"), submit()},
        {"SubmitExtensionNotAscii", hex("04000000 05000000 03000000 00000000 63e97000"), submit()},
        {"ChangePasswordOneText", hex("05000000 6f6c6400"), password_change()},
        {"ChangePasswordNewWithoutZero", hex("05000000 6f6c6400 6e6577"), password_change()},
        {"DescriptionFileSizeNegative", hex("06010000 feffffff 642e74787400 6869"), description_file()},
        {"DescriptionFileSizeBeyondPayload", hex("06010000 03000000 642e74787400 6869"), description_file()},
        {"DescriptionFileNameWithoutZero", hex("06010000 00000000 642e747874"), description_file()},
        {"TextWithoutZero", hex("03010000 6f6b"), text_message()},
        {"ProblemsTitleLengthWithoutZero", hex("08010000 01000000 03000000 00000000 01000000 412b4200"),
         problems_list()},
        {"ProblemsTitleLengthZero", hex("08010000 01000000 00000000 00000000 01000000 00"), problems_list()},
        {"ProblemsTitleWithoutZero", hex("08010000 01000000 04000000 00000000 01000000 412b42"), problems_list()},
        {"ProblemsCountAboveRecords", hex("08010000 02000000 02000000 00000000 00000000 5100"), problems_list()},
        {"ProblemsCountNegative", hex("08010000 ffffffff"), problems_list()},
        {"ProblemsCountHuge", hex("08010000 ffffff7f 02000000 00000000 00000000 5100"), problems_list()},
        {"RankingFewerCells", hex("09010000 02000000 02000000 5500 5300 7800"), ranking()},
        {"RankingNegativeColumns", hex("09010000 feffffff feffffff 00 00 00 00"), ranking()},
        {"RankingHugeTable", hex("09010000 ffffff7f ffffff7f 00 00 00 00"), ranking()},
        {"RankingCellWithoutZero", hex("09010000 01000000 01000000 5555"), ranking()},
    };
}

class MalformedPayload : public testing::TestWithParam<malformed_case> {};

TEST_P(MalformedPayload, IsRefused) {
    std::string read;
    // Printing read on failure shows what a wrongly accepted payload was read as.
    EXPECT_FALSE(GetParam().parse(GetParam().payload, read)) << "read as: " << read;
}

INSTANTIATE_TEST_SUITE_P(Wire, MalformedPayload, testing::ValuesIn(malformed()),
                         [](const testing::TestParamInfo<malformed_case>& info) { return info.param.name; });

TEST(MessageCode, ShortPayloadHasNoCode) {
    bytes payload = hex("0f010000");
    // Fewer than four bytes, and a null pointer with size 0, give no_message_code. The four bytes
    // 0f 01 00 00 read little-endian are 0x010f, which is 271.
    for (size_t size = 0; size < 4; ++size) EXPECT_EQ(wire::message_code(payload.data(), size), wire::no_message_code);
    EXPECT_EQ(wire::message_code(payload), 271u);
    EXPECT_EQ(wire::message_code(nullptr, 0), wire::no_message_code);
}

TEST(LoginVersion, IsReadAheadOfMalformedTexts) {
    // The name length 9 points past the payload, so the full parse fails, yet the version is still
    // read from bytes 4 to 7 as 0x12345678. Seven bytes are too few for it, and the 10-byte
    // relogin payload is refused by its code alone.
    bytes bad_texts = hex("00000000 78563412 09000000 00000000 00000000 6100 00 00");
    uint32_t version = 0;
    ASSERT_TRUE(wire::login_request_version(bad_texts.data(), bad_texts.size(), version));
    EXPECT_EQ(version, 0x12345678u);
    wire::login_request request;
    EXPECT_FALSE(wire::parse_login_request(bad_texts.data(), bad_texts.size(), request));
    EXPECT_FALSE(wire::login_request_version(bad_texts.data(), 7, version));
    bytes relogin = wire::build_relogin_request("bobby");
    EXPECT_FALSE(wire::login_request_version(relogin.data(), relogin.size(), version)) << "not a login";
}

TEST(LoginVersion, BuilderCarriesTheGivenWord) {
    // The fourth argument replaces the default version word and is written little-endian,
    // 0x01020304 as 04 03 02 01.
    bytes payload = wire::build_login_request("a", "b", "c", 0x01020304);
    EXPECT_EQ(payload, hex("00000000 04030201 01000000 01000000 01000000 6100 6200 6300"));
}

TEST(Builders, RankingOfInconsistentShapeIsEmpty) {
    // Three cells for a 2 by 2 shape, or a negative shape, give an empty payload rather than a
    // partial one. A 0 by 1 shape has no cells, so only the 12-byte header remains.
    EXPECT_TRUE(wire::build_ranking({2, 2, {"a", "b", "c"}}).empty());
    EXPECT_TRUE(wire::build_ranking({-1, -1, {"a"}}).empty());
    EXPECT_EQ(wire::build_ranking({0, 1, {}}), hex("09010000 00000000 01000000"));
}

TEST(Builders, SizesEqualTheLayouts) {
    // 23 + L + P + H, 17 + E + S, 9 + N + S, 5 + T.
    EXPECT_EQ(wire::build_login_request("login", "secret", "host").size(), 23u + 5 + 6 + 4);
    bytes source(100, 'x');
    EXPECT_EQ(wire::build_submit_request(5, "cpp", source).size(), 120u);
    EXPECT_EQ(wire::build_description_file("description.rtf", source).size(), 9u + 15 + 100);
    EXPECT_EQ(wire::build_text_message("four").size(), 9u);
}

}  // namespace
