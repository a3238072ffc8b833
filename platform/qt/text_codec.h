#pragma once
// The system's 8-bit texts (names, titles, reports, messages on the wire and
// in the contest's files) are Windows-1251. Windows convert them at their
// boundary with these helpers and never with the locale's codec, which under
// a UTF-8 locale would garble every letter above 127.
#include <QString>
#include <string>
#include <string_view>

namespace platform {

// The 8-bit text as the window shows it. The one byte that Windows-1251
// leaves undefined, 0x98, shows as U+0098, and goes back as the same byte.
QString from_system_text(std::string_view text);
QString from_system_text(const char* text);

// A typed text as the 8-bit text that the files and the wire carry; a
// character that Windows-1251 cannot hold becomes the substitute byte 0x1A.
std::string to_system_text(const QString& text);

// The same, and whether the 8-bit text reads back as the typed one: false
// when a character of it has no place in Windows-1251, so that a caller can
// refuse the text instead of keeping another one in its place. False too
// when the C library has no converter for the code page.
bool to_exact_system_text(const QString& text, std::string& out);

}  // namespace platform
