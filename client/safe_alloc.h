#pragma once
// The client's allocation routines. They never return without a block: when
// the heap is exhausted the contestant is told so and the program ends.
#include <cstddef>

// A size of 0 counts as 1, so a block is never empty.
void* safe_malloc(size_t size);
void* safe_realloc(void* block, size_t size);

// Makes `new` take the same way out as safe_malloc when the heap is exhausted.
void install_client_new_handler();
