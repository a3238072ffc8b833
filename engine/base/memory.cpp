#include "engine/base/memory.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "engine/base/boxes.h"

namespace {

// Shows the box and ends the process at once: other threads may hold
// data_lock for good, and no clean-up may run under them. Uses no heap.
[[noreturn]] void memory_exhausted(const char* caller, long long size) {
    // Showing a real box needs memory too; if that fails on this thread, the
    // new handler lands here again: end at once instead of recursing.
    thread_local bool reporting = false;
    if (reporting) _exit(1);
    reporting = true;
    char text[512];
    std::snprintf(text, sizeof text,
                  "Memory allocation failed in function %s(). %lld bytes were requested.\n"
                  "The server has been shut down.",
                  caller, size);
    show_box("Contest Server", text, platform::box_icon::warning, platform::box_buttons::ok);
    _exit(1);
}

// operator new does not tell the handler how much it wanted.
void new_exhausted() {
    memory_exhausted("operator new", 0);
}

}  // namespace

void* allocate(uint32_t size, const char* caller) {
    if (size == 0) size = 1;
    void* block = std::malloc(size);
    if (!block) memory_exhausted(caller, size);
    return block;
}

void* reallocate(void* block, int32_t size, const char* caller) {
    if (size == 0) size = 1;
    // A negative size cannot be had; let it fail like any impossible request
    // rather than turn into a huge unsigned one.
    void* moved = size < 0 ? nullptr : std::realloc(block, static_cast<size_t>(size));
    if (!moved) memory_exhausted(caller, size);
    return moved;
}

void release(void* block) {
    std::free(block);
}

char* copy_text(const char* text, const char* caller) {
    size_t length = std::strlen(text) + 1;
    char* copy = static_cast<char*>(allocate(static_cast<uint32_t>(length), caller));
    std::memcpy(copy, text, length);
    return copy;
}

void install_new_handler() {
    std::set_new_handler(new_exhausted);
}
