#pragma once
// Where a C++ source meets the precompiled <iostream> (header_cache.h). The
// compiler takes a precompiled header only for a source's first include,
// before any other token; and the include chain it then names in its
// messages is that of the file the header was made from: line 1 of
// "solution.cpp", the name every source is compiled under.
#include <string>
#include <string_view>

// The line of the source's `#include <iostream>` when that is its first
// directive and only blanks and comments precede it; 0 otherwise, and for
// anything the compiler might read otherwise (a backslash that joins lines,
// a lone carriage return, a control character), so that such a source is
// compiled as it is.
int leading_iostream_line(std::string_view source);

// The compiler's messages as they read when the header is included at this
// line rather than at line 1: the include chain's outermost step, the only
// step that can name "solution.cpp:1" when the source's first line is a
// comment or blank, gives the source's own line. Only English steps are
// found: a source whose include is not on line 1 takes the header only when
// messages_untranslated(). kept_bytes:
// the messages are cut there afterwards, as the compiler's own messages are
// (read kept_bytes and some more, so that a step that lengthens is whole).
std::string messages_as_included_at(std::string_view messages, int line, size_t kept_bytes);

// True when the compiler, started with this environment's locale variables
// (which the sandbox passes on), writes its messages in English, so that
// messages_as_included_at finds every step to mend.
bool messages_untranslated();
