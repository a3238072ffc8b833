/*
 * Appends cell text to a buffer through a fixed staging array, so that small writes become fewer
 * append_bytes calls. Staged bytes reach the buffer only when flush is called.
 */
#include "engine/ranking/cell_writer.h"

#include <charconv>
#include <cstring>

namespace {

// The allocation context that cells have always been appended under.
const char cell_caller[] = "psprintf";

}  // namespace

void cell_writer::flush() {
    if (used == 0) return;
    append_bytes(buffer, stage, static_cast<int32_t>(used), cell_caller);
    used = 0;
}

void cell_writer::text(const char* value) {
    size_t size = std::strlen(value);
    // A text larger than the stage is written directly after a flush, which keeps the bytes in
    // order.
    if (used + size > sizeof stage) {
        flush();
        if (size > sizeof stage) {
            append_bytes(buffer, value, static_cast<int32_t>(size), cell_caller);
            return;
        }
    }
    std::memcpy(stage + used, value, size);
    used += size;
}

void cell_writer::character(char value) {
    if (used == sizeof stage) flush();
    stage[used++] = value;
}

void cell_writer::number(int32_t value) {
    // "-2147483648" is the longest: 11 characters.
    if (used + 11 > sizeof stage) flush();
    used = static_cast<size_t>(std::to_chars(stage + used, stage + sizeof stage, value).ptr - stage);
}
