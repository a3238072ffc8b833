#include "platform/core/cp1251_codec.h"

#include <iconv.h>

#include <cerrno>

namespace platform {

namespace {

constexpr const char* code_page = "CP1251";
constexpr char substitute_byte = '\x1A';
constexpr std::string_view replacement_character = "\xEF\xBF\xBD";

// Appends what stands for the unconvertible unit that starts rest and gives
// how many bytes of rest it takes; null when a text with such a unit is
// refused.
using substitution = size_t (*)(std::string_view rest, std::string& out);

// The length of the UTF-8 sequence that starts rest, as far as rest goes; 1
// for a byte that starts none.
size_t utf8_sequence_length(std::string_view rest) {
    unsigned char lead = static_cast<unsigned char>(rest.front());
    size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    size_t available = 1;
    while (available < length && available < rest.size() &&
           (static_cast<unsigned char>(rest[available]) & 0xC0) == 0x80)
        ++available;
    return available;
}

size_t substitute_character(std::string_view rest, std::string& out) {
    // U+0098 has no byte in the code page, but 0x98 reads as it, so a text
    // read from the 8-bit form goes back to the same bytes.
    if (rest.substr(0, 2) == "\xC2\x98") {
        out += '\x98';
        return 2;
    }
    out += substitute_byte;
    return utf8_sequence_length(rest);
}

size_t undefined_byte_as_code_point(std::string_view rest, std::string& out) {
    unsigned char byte = static_cast<unsigned char>(rest.front());
    out += static_cast<char>(0xC0 | (byte >> 6));
    out += static_cast<char>(0x80 | (byte & 0x3F));
    return 1;
}

// Converts input with iconv into out. Returns 1 when done, 0 when a unit was
// refused, -1 when there is no converter.
int convert(const char* to, const char* from, std::string_view input, std::string& out, substitution substitute) {
    out.clear();
    iconv_t converter = iconv_open(to, from);
    if (converter == reinterpret_cast<iconv_t>(-1)) return -1;
    char* in = const_cast<char*>(input.data());
    size_t in_left = input.size();
    int result = 1;
    char buffer[4096];
    while (in_left > 0) {
        char* next = buffer;
        size_t room = sizeof buffer;
        size_t converted = iconv(converter, &in, &in_left, &next, &room);
        out.append(buffer, static_cast<size_t>(next - buffer));
        if (converted != static_cast<size_t>(-1) || errno == E2BIG) continue;
        // An unconvertible character, or a sequence cut off at the end.
        if (substitute == nullptr) {
            result = 0;
            break;
        }
        size_t taken = substitute(std::string_view(in, in_left), out);
        in += taken;
        in_left -= taken;
    }
    iconv_close(converter);
    return result;
}

// Without a converter: ASCII is kept, each other unit becomes its stand-in.
void without_converter(std::string_view input, std::string& out, bool utf8_input) {
    out.clear();
    while (!input.empty()) {
        size_t taken = 1;
        if (static_cast<unsigned char>(input.front()) < 0x80) {
            out += input.front();
        } else if (utf8_input) {
            out += substitute_byte;
            taken = utf8_sequence_length(input);
        } else {
            out += replacement_character;
        }
        input.remove_prefix(taken);
    }
}

}  // namespace

bool utf8_to_cp1251(std::string_view utf8, std::string& out) {
    return convert(code_page, "UTF-8", utf8, out, nullptr) == 1;
}

bool utf8_to_cp1251_substituting(std::string_view utf8, std::string& out) {
    if (convert(code_page, "UTF-8", utf8, out, substitute_character) == 1) return true;
    without_converter(utf8, out, true);
    return false;
}

bool cp1251_to_utf8(std::string_view bytes, std::string& out) {
    if (convert("UTF-8", code_page, bytes, out, undefined_byte_as_code_point) == 1) return true;
    without_converter(bytes, out, false);
    return false;
}

}  // namespace platform
