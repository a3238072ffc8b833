/*
 * Looks for the extension only in the part after the last '/', so a dot in a folder name never
 * counts.
 */
#include "client/source_extension.h"

#include <cstring>

namespace {

bool is_ascii_letter_or_digit(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

}  // namespace

bool source_extension(const char* path, std::string& extension) {
    const char* name = std::strrchr(path, '/');
    name = name ? name + 1 : path;
    const char* dot = std::strrchr(name, '.');
    // "main." is refused: its dot is last.
    if (!dot || dot[1] == 0) return false;
    for (const char* c = dot + 1; *c; ++c)
        if (!is_ascii_letter_or_digit(*c)) return false;
    extension = dot + 1;
    return true;
}
