#include "engine/base/text_format.h"

#include <cstdio>
#include <cstring>

#include "engine/base/memory.h"

int32_t vsaprintf(char** out, const char* format, va_list arguments) {
    // Measure first, then write into a block of exactly that size; the list
    // is consumed by each pass, so the measuring pass gets a copy.
    va_list measuring;
    va_copy(measuring, arguments);
    int length = std::vsnprintf(nullptr, 0, format, measuring);
    va_end(measuring);
    if (length < 0) {
        char* empty = static_cast<char*>(allocate(1, "vsaprintf"));
        empty[0] = 0;
        *out = empty;
        return 0;
    }
    char* text = static_cast<char*>(allocate(static_cast<uint32_t>(length) + 1, "vsaprintf"));
    std::vsnprintf(text, static_cast<size_t>(length) + 1, format, arguments);
    *out = text;
    return length;
}

int32_t saprintf(char** out, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    int32_t length = vsaprintf(out, format, arguments);
    va_end(arguments);
    return length;
}

namespace {

// Formats and appends; a cell keeps its terminating zero in the counted
// length, so the next cell starts after it.
int32_t append_formatted(growing_buffer& buffer, bool as_cell, const char* format, va_list arguments)
    __attribute__((format(printf, 3, 0)));

int32_t append_formatted(growing_buffer& buffer, bool as_cell, const char* format, va_list arguments) {
    char* text = nullptr;
    int32_t length = vsaprintf(&text, format, arguments);
    if (as_cell)
        append_bytes(buffer, text, static_cast<int32_t>(std::strlen(text)) + 1, "psprintf");
    else
        append_text(buffer, text, "psprintf");
    release(text);
    return length;
}

}  // namespace

int32_t psprintf(growing_buffer& buffer, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    int32_t length = append_formatted(buffer, false, format, arguments);
    va_end(arguments);
    return length;
}

int32_t psprintf_cell(growing_buffer& buffer, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    int32_t length = append_formatted(buffer, true, format, arguments);
    va_end(arguments);
    return length;
}
