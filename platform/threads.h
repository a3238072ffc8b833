#pragma once
// Thread identifiers as the logs print them: the kernel's thread id, which is
// what tools like ps and gdb show too.
#include <cstdint>

namespace platform {

int32_t current_thread_id();

}  // namespace platform
