/*
 * Measures the text, then writes it in place at the string's end, all under the C numeric locale.
 */
#include "engine/base/c_formatting.h"

#include <cstdarg>
#include <cstdio>

#include "engine/base/c_numeric_locale.h"

void append_c_formatted(std::string& out, const char* format, ...) {
    c_numeric_locale c_numbers;
    va_list arguments;
    va_start(arguments, format);
    va_list measuring;
    va_copy(measuring, arguments);
    int n = vsnprintf(nullptr, 0, format, measuring);
    va_end(measuring);
    if (n > 0) {
        size_t old_size = out.size();
        // The extra byte holds vsnprintf's terminating zero, and the next resize drops it: n = 4
        // on a 10-byte string grows it to 15, then trims it to 14.
        out.resize(old_size + static_cast<size_t>(n) + 1);
        vsnprintf(out.data() + old_size, static_cast<size_t>(n) + 1, format, arguments);
        out.resize(old_size + static_cast<size_t>(n));
    }
    va_end(arguments);
}
