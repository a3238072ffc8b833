#include "engine/base/logs.h"

#include <cstdarg>
#include <cstdio>

int32_t log_message(const char* format, ...) {
    // Opened per call, without a lock: every thread appends on its own.
    FILE* file = std::fopen(".messages", "ae");
    if (!file) return 0;
    va_list arguments;
    va_start(arguments, format);
    int written = std::vfprintf(file, format, arguments);
    va_end(arguments);
    std::fflush(file);
    std::fclose(file);
    return written < 0 ? 0 : written;
}
