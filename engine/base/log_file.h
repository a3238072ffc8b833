#pragma once
// A log file of the working directory (".messages", ".locks"), appended to
// through one descriptor that stays open: a line costs a look-up of the name
// and one write, where an open, a write and a close would cost three calls
// to the system. Each line still lands in the file that the name names at
// that moment, as if the file were opened for that line alone: a file
// removed or replaced (a teacher may clear the log while the server runs), or
// the name in another working directory, is opened anew before the line is
// written. Writes go straight to the system, so a killed process leaves every
// line it wrote, and no program started with exec inherits the descriptor.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>

struct log_file {
    constexpr explicit log_file(const char* file_name) : name(file_name) {}

    const char* name;
    // -1 until the first open; then this number for good, whatever file it
    // holds, so that a thread that has read it never writes through a number
    // that was closed and given to something else meanwhile.
    std::atomic<int> descriptor{-1};
    // The identity of the file under the descriptor, so that a line needs
    // only the name looked up. Written under `reopening`; `changes` is odd
    // while it is being written, and a reader that sees it move reads again
    // under the mutex.
    std::atomic<uint32_t> changes{0};
    std::atomic<uint64_t> device{0};
    std::atomic<uint64_t> inode{0};
    std::mutex reopening;
};

// Appends the bytes with one write (a second one only for what a partial
// write left); false when the name cannot be opened for appending. errno is
// left as it was.
bool append_to_log_file(log_file& file, const char* bytes, size_t size);
