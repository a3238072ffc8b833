#pragma once
// Turning arbitrary bytes (a solution's output, compiler messages) into text
// that an XML parser accepts.
#include <cstddef>
#include <string>
#include <string_view>

// The bytes cut to at most limit bytes (at a character boundary, with a
// closing "[truncated]" line when cut), every byte that is not part of valid
// UTF-8 and every character that XML 1.0 forbids (control characters other
// than tab, line feed and carriage return, U+FFFE, U+FFFF) replaced by '?'.
std::string readable_text(std::string_view bytes, size_t limit);

// Escapes text for an element's content: '&', '<' and '>'.
std::string escape_xml_text(std::string_view text);

// Escapes text for a double-quoted attribute value: also '"', and tabs and
// line ends, which a parser would otherwise turn into blanks.
std::string escape_xml_attribute(std::string_view text);
