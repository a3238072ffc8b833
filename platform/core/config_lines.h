#pragma once
// The "key=value" lines of a problem's configuration file, read one way for
// the server (which wants the title and the number of tests) and the checker
// (which wants its limits too): any CR or LF ends a line and empty lines are
// skipped; a line is split at its first '='; key and value are trimmed of
// blanks and tabs, and the key's ASCII letters are lowered.
#include <functional>
#include <string>
#include <string_view>

namespace platform {

// Hands each line's key and value to take, in order, until take returns
// false (then false) or a line has no '=' (then false, with the line in
// bad_line). True when every line was taken.
bool read_config_lines(std::string_view text,
                       const std::function<bool(const std::string& key, std::string_view value)>& take,
                       std::string_view& bad_line);

}  // namespace platform
