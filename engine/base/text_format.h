#pragma once
// Formatted texts of exactly the needed size. Results are heap texts, given
// back with release(); a format that cannot be formatted yields "" and 0.
#include <cstdarg>
#include <cstdint>

#include "engine/base/growing_buffer.h"

int32_t vsaprintf(char** out, const char* format, va_list arguments) __attribute__((format(printf, 2, 0)));
int32_t saprintf(char** out, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Appends formatted text with append_text (terminating zero not counted).
int32_t psprintf(growing_buffer& buffer, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Appends formatted text with its terminating zero counted: one table cell.
int32_t psprintf_cell(growing_buffer& buffer, const char* format, ...) __attribute__((format(printf, 2, 3)));
