/*
 * Escapes byte by byte and appends whole pieces while they fit in max_bytes.
 */
#include "engine/base/peer_text.h"

namespace {

std::string escape_of(unsigned char byte) {
    switch (byte) {
    case '\n': return "\\n";
    case '\r': return "\\r";
    case '\t': return "\\t";
    case '\\': return "\\\\";
    default: break;
    }
    // Printable ASCII and bytes from 0x80 up pass unchanged.
    if (byte >= 0x20 && byte != 0x7F) return std::string(1, static_cast<char>(byte));
    const char digits[] = "0123456789ABCDEF";
    return std::string{'\\', 'x', digits[byte >> 4], digits[byte & 0x0F]};
}

}  // namespace

std::string peer_text(std::string_view text, size_t max_bytes) {
    std::string out;
    for (char c : text) {
        std::string piece = escape_of(static_cast<unsigned char>(c));
        // Example: max 3 with "ab\n" gives "ab...", since the two-byte "\n" would make the length
        // 4.
        if (out.size() + piece.size() > max_bytes) return out + "...";
        out += piece;
    }
    return out;
}
