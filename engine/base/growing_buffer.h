#pragma once
// A byte buffer that grows by at least 1024 bytes at a time; payloads,
// ranking tables and reports are assembled in it. The owner starts it empty
// and gives data back with release().
#include <cstdint>

struct growing_buffer {
    char* data = nullptr;
    int32_t capacity = 0;
    int32_t length = 0;
};

void append_bytes(growing_buffer& buffer, const void* bytes, int32_t size, const char* caller);
// Appends the text and stores its terminating zero without counting it.
void append_text(growing_buffer& buffer, const char* text, const char* caller);
