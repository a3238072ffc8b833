#pragma once
// The server log ".messages". Every line reaches the file whole, in one
// write: a line that a thread assembles over several calls ("Socket 5 (user
// 'ann'): " and then the request's own words) waits in that thread until its
// line end, so lines of different threads never cut into each other. The file
// stays open between lines (engine/base/log_file.h).
#include <cstdint>

// Returns the number of characters logged, 0 when the log cannot be opened.
// errno is left as it was, so a caller can log a failure and then tell why.
int32_t log_message(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Writes what the calling thread has logged since its last line end, as it
// stands. For a thread that is about to end the process.
void finish_log_line();
