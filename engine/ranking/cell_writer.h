#pragma once
// Appends the cells of a table (each a text and its zero byte) to a growing
// buffer. Cells are gathered in a block of the writer's own and handed to the
// buffer in large pieces, so that a big table makes the buffer grow a few
// times instead of once per kilobyte, and numbers are written without printf:
// "%d" has no locale-dependent form, so the digits are the same.
#include <cstddef>
#include <cstdint>

#include "engine/base/growing_buffer.h"

struct cell_writer {
    explicit cell_writer(growing_buffer& out) : buffer(out) {}
    cell_writer(const cell_writer&) = delete;
    cell_writer& operator=(const cell_writer&) = delete;

    // Parts of the current cell.
    void text(const char* value);
    void character(char value);
    void number(int32_t value);
    // Ends the current cell with its zero byte.
    void end_cell() { character('\0'); }
    // Hands what is gathered to the buffer; call it before the buffer is read.
    void flush();

    growing_buffer& buffer;
    size_t used = 0;
    char stage[32768];
};
