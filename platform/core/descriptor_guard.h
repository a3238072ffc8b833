#pragma once
// A file descriptor owned by one scope: it is closed when the guard goes,
// unless it was handed on first. Reads and writes use fd directly.
namespace platform {

struct descriptor_guard {
    int fd = -1;  // -1: none held

    explicit descriptor_guard(int value = -1) : fd(value) {}
    ~descriptor_guard();
    descriptor_guard(const descriptor_guard&) = delete;
    descriptor_guard& operator=(const descriptor_guard&) = delete;

    // Closes the descriptor now; the guard then holds none.
    void reset();
    // Hands the descriptor to the caller, who closes it; the guard then
    // holds none.
    int release();
};

}  // namespace platform
