#pragma once
// Windows-1251, the code page of the system's 8-bit texts (names, titles,
// reports, the wire and the contest's files), to and from UTF-8, the form the
// checker's reports and the window toolkit use. One converter (the C
// library's iconv) serves the engine and the windows alike.
#include <string>
#include <string_view>

namespace platform {

// The UTF-8 text in Windows-1251; false when a character has no byte there,
// the text is not UTF-8, or the C library has no converter for the code page.
bool utf8_to_cp1251(std::string_view utf8, std::string& out);

// The same, never refused: each character without a byte there becomes the
// substitute byte 0x1A, and U+0098 becomes 0x98, the byte that reads back as
// it. False (out then holding ASCII kept and the rest substituted) only when
// the C library has no converter for the code page.
bool utf8_to_cp1251_substituting(std::string_view utf8, std::string& out);

// The 8-bit text in UTF-8. Every byte converts: 0x98, which the code page
// leaves undefined, stands for U+0098. False (out then holding ASCII kept and
// each other byte as U+FFFD) only when the C library has no converter.
bool cp1251_to_utf8(std::string_view bytes, std::string& out);

}  // namespace platform
