/*
 * Turns arbitrary bytes into text an XML 1.0 parser accepts, and escapes text for element content
 * and for attribute values. readable_text first cuts the bytes at a character boundary, then walks
 * them with utf8_sequence, copying each valid and allowed character and putting '?' in place of
 * the rest. escaped does the character escaping for both uses, differing only in quotes, tabs and
 * line ends.
 */
#include "checker/xml_text.h"

#include <cstdint>

namespace {

bool is_continuation(unsigned char c) {
    return (c & 0xC0) == 0x80;
}

// Length of the valid UTF-8 sequence at position with the code point it
// encodes, or 0 when the bytes there are not one (overlong forms,
// surrogates and values above U+10FFFF included).
size_t utf8_sequence(std::string_view text, size_t position, uint32_t& code) {
    auto byte = [&](size_t i) { return static_cast<unsigned char>(text[position + i]); };
    unsigned char lead = byte(0);
    size_t length;
    // The second byte's range is narrowed for the leads that need it: E0 and F0 to reject overlong
    // forms, ED to reject surrogates (ED A0 80 would be U+D800) and F4 to stop above U+10FFFF.
    unsigned char low = 0x80, high = 0xBF;  // range of the second byte
    if (lead < 0x80) {
        code = lead;
        return 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code = lead & 0x0F;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code = lead & 0x07;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text is not valid.
    if (position + length > text.size()) return 0;
    if (byte(1) < low || byte(1) > high) return 0;
    for (size_t i = 1; i < length; ++i) {
        if (!is_continuation(byte(i))) return 0;
        code = (code << 6) | (byte(i) & 0x3F);
    }
    return length;
}

bool allowed_in_xml(uint32_t code) {
    if (code < 0x20) return code == '\t' || code == '\n' || code == '\r';
    // Surrogates and values above U+10FFFF never reach here, as utf8_sequence rejects them.
    return code != 0xFFFE && code != 0xFFFF;
}

std::string escaped(std::string_view text, bool attribute) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        // In element content quotes, tabs and line ends pass unchanged; in an attribute they
        // become character references.
        case '"': out += attribute ? "&quot;" : "\""; break;
        case '\t': out += attribute ? "&#9;" : "\t"; break;
        case '\n': out += attribute ? "&#10;" : "\n"; break;
        case '\r': out += attribute ? "&#13;" : "\r"; break;
        default: out += c;
        }
    }
    return out;
}

}  // namespace

std::string readable_text(std::string_view bytes, size_t limit) {
    bool cut = bytes.size() > limit;
    if (cut) {
        size_t end = limit;
        // Step back to the start of a character, at most three bytes.
        for (int step = 0; step < 3 && end > 0 && is_continuation(static_cast<unsigned char>(bytes[end])); ++step)
            --end;
        bytes = bytes.substr(0, end);
    }
    std::string out;
    out.reserve(bytes.size() + 16);
    size_t position = 0;
    while (position < bytes.size()) {
        uint32_t code = 0;
        size_t length = utf8_sequence(bytes, position, code);
        if (length == 0 || !allowed_in_xml(code)) {
            out += '?';
            // Invalid input advances one byte, so each stray byte becomes its own '?', while a
            // valid but forbidden character becomes a single '?' for all its bytes.
            position += length == 0 ? 1 : length;
        } else {
            out.append(bytes.substr(position, length));
            position += length;
        }
    }
    if (cut) out += "\n[truncated]";
    return out;
}

std::string escape_xml_text(std::string_view text) {
    return escaped(text, false);
}

std::string escape_xml_attribute(std::string_view text) {
    return escaped(text, true);
}
