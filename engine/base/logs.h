#pragma once
// The server log ".messages": opened, appended, flushed and closed per call.
#include <cstdint>

// Returns the number of characters written, 0 when the log cannot be opened.
int32_t log_message(const char* format, ...) __attribute__((format(printf, 1, 2)));
