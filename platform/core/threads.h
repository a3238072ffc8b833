#pragma once
// Thread identifiers as the logs print them: the kernel's thread id, which is
// what tools like ps and gdb show too; and the start of the server's
// detached threads.
#include <cstdint>
#include <functional>

namespace platform {

int32_t current_thread_id();

// Starts body on a new detached thread with the default stack size and
// stores the new thread's identifier (as current_thread_id gives it there)
// in thread_id before returning, so that the creator can log the id that the
// thread itself will log. The new thread hands its id over before it runs
// body and takes no lock for it: the creator may hold locks that body will
// want. False when no thread could be made; thread_id is then unchanged.
bool start_detached_thread(std::function<void()> body, int32_t& thread_id);

}  // namespace platform
