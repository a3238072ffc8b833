// Texts a peer chose, made fit for one line of ".messages": whatever the
// bytes, the line holds no control character, stays within its bound (and
// "..." after a cut), and the escapes read back to the text (to a prefix of
// it when cut), so nothing is lost or forged in between.
#include <string>
#include <string_view>

#include "engine/base/peer_text.h"
#include "fuzz/support/checks.h"

namespace {

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The text the escapes stand for; false when an escape is malformed.
bool unescape(std::string_view line, std::string& text) {
    for (size_t i = 0; i < line.size(); ++i) {
        if (line[i] != '\\') {
            text += line[i];
            continue;
        }
        if (++i == line.size()) return false;
        switch (line[i]) {
        case 'n': text += '\n'; break;
        case 'r': text += '\r'; break;
        case 't': text += '\t'; break;
        case '\\': text += '\\'; break;
        case 'x': {
            if (i + 2 >= line.size()) return false;
            int high = hex_digit(line[i + 1]), low = hex_digit(line[i + 2]);
            if (high < 0 || low < 0) return false;
            text += static_cast<char>(high * 16 + low);
            i += 2;
            break;
        }
        default: return false;
        }
    }
    return true;
}

bool printable(std::string_view line) {
    for (char c : line) {
        auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    // The first byte is the bound, the rest the text.
    size_t bound = data[0];
    std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
    for (size_t max_bytes : {bound, peer_text_limit}) {
        std::string line = peer_text(text, max_bytes);
        fuzz::expect(printable(line), "a peer's text holds no control character in the log");
        std::string whole;
        // Kept whole within its bound; otherwise it must be a cut (a text
        // that itself ends in "..." may read back whole from a cut).
        if (unescape(line, whole) && whole == text && line.size() <= max_bytes) continue;
        fuzz::expect(line.ends_with("..."), "a peer's text that is cut is marked");
        std::string_view kept(line.data(), line.size() - 3);
        fuzz::expect(kept.size() <= max_bytes, "a cut peer's text keeps within its bound");
        std::string back;
        fuzz::expect(unescape(kept, back), "a cut leaves every escape whole");
        fuzz::expect(back.size() < text.size() && text.starts_with(back), "a cut text reads back to its start");
    }
    return 0;
}
