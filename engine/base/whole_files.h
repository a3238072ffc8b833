#pragma once
// Whole-file reading and writing. The data handed out by read_file is a heap
// block (released with release()) with a zero after the last byte.
#include <cstdint>

bool read_file(const char* path, char** data, int32_t* size);
bool save_file(const char* path, const void* bytes, int32_t size);
