#pragma once
// The readers of contest files work on files in the current directory. A
// target that feeds them moves, once, into a fresh directory of its own (on
// /dev/shm when there is one, as the writers sync every file they replace),
// which is removed when the run ends normally.
#include <cstddef>
#include <cstdint>
#include <string>

namespace fuzz {

void enter_scratch_directory();

// Replaces the file with these bytes, and empties the log ".messages" that
// the readers append to, so that a long run does not fill the disk.
void put_file(const char* path, const uint8_t* data, size_t size);

// The whole file; aborts when it cannot be read.
std::string file_text(const char* path);

}  // namespace fuzz
