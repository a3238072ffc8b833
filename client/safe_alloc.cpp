#include "client/safe_alloc.h"

#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "client/client_boxes.h"

namespace {

// Ends the program at once: the client thread may be blocked in a receive,
// and it must not go on with a missing block.
[[noreturn]] void memory_exhausted() {
    warning_box("Memory allocation failed. Client has been shut down.", box_caption);
    std::fflush(nullptr);
    _exit(1);
}

size_t at_least_one(size_t size) {
    return size == 0 ? 1 : size;
}

}  // namespace

void* safe_malloc(size_t size) {
    void* block = std::malloc(at_least_one(size));
    if (!block) memory_exhausted();
    return block;
}

void* safe_realloc(void* block, size_t size) {
    void* resized = std::realloc(block, at_least_one(size));
    if (!resized) memory_exhausted();
    return resized;
}

void install_client_new_handler() {
    std::set_new_handler(memory_exhausted);
}
