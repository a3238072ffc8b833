#pragma once
// Text for the contest files, formatted with a decimal point whatever the
// process's locale.
#include <string>

// Appends the printf-formatted text to out; a format that cannot be
// formatted appends nothing.
void append_c_formatted(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));
