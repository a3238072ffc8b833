#pragma once
// Texts that a peer chose (login names, anything read from the wire), made
// fit for one line of ".messages": control characters and the backslash are
// written as escapes ("\n", "\r", "\t", "\\", "\xNN"), so that no such text
// can start a line of its own, and the result is cut after at most
// max_bytes, with "..." after the cut, so that no peer can grow the log at
// will. Other bytes (the letters of Windows-1251 among them) stay as they
// are; an escape is never cut in two.
#include <cstddef>
#include <string>
#include <string_view>

inline constexpr size_t peer_text_limit = 256;

std::string peer_text(std::string_view text, size_t max_bytes = peer_text_limit);
