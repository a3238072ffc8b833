#pragma once
// Heap blocks that never come back null: exhaustion shows a box naming the
// caller and ends the process with exit code 1.
#include <cstdint>

void* allocate(uint32_t size, const char* caller);
void* reallocate(void* block, int32_t size, const char* caller);
void release(void* block);
// A heap copy of the text with its terminating zero, given back with
// release(); caller is named as allocate names it.
char* copy_text(const char* text, const char* caller);

// Makes operator new take the same exhaustion path (box, exit code 1).
void install_new_handler();
