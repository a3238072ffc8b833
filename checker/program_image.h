#pragma once
// The memory a compiled program's image takes once loaded: the span of the
// loadable segments of its ELF file, zero-filled arrays included, which the
// kernel maps in full before the program's first instruction. A program
// whose image does not fit its address space limit is killed while it is
// being loaded (SIGSEGV), before it could tell anything.
#include <cstdint>
#include <string>

// 0 when the file is not a 64-bit ELF file that can be read.
uint64_t program_image_bytes(const std::string& path);
