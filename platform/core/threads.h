#pragma once
// Thread identifiers as the logs print them: the kernel's thread id, which is
// what tools like ps and gdb show too; and the start of the server's
// detached threads.
//
// A thread whose body returns is kept and runs the next body started, and
// threads are made ahead of need by a keeper thread: an identifier may thus
// come back for a later body, as the kernel's do for new threads. Bodies leave no thread-local state behind that the
// next body could see as its own. A child of fork keeps none of its parent's threads.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

namespace platform {

int32_t current_thread_id();

// Keeps threads made and waiting for bodies, so that count bodies may run
// at once (those running now counted) before any thread is made for one:
// the keeper makes the missing ones at once, in one go, and a few spare
// ones are kept besides. Lowering the count lets the surplus end once it
// has been idle a while.
void keep_threads_ready(size_t count);

// How many threads wait for a body at this moment: a body started now runs
// on one of them. For tests and tools.
size_t idle_thread_count();

// Starts body on a new detached thread with the default stack size and
// stores the new thread's identifier (as current_thread_id gives it there)
// in thread_id before returning, so that the creator can log the id that the
// thread itself will log. The new thread hands its id over before it runs
// body and takes no lock for it: the creator may hold locks that body will
// want. False when no thread could be made; thread_id is then unchanged.
bool start_detached_thread(std::function<void()> body, int32_t& thread_id);

// Starts body on a detached thread without waiting for it to run. False
// when no thread could be made.
bool start_thread(std::function<void()> body);

// A detached thread made ahead of the moment it may run: it waits until it
// is released (then runs its body) or abandoned (then ends without running
// it). Several can be made before the first one's identifier is asked for,
// so that a creator does not wait for each new thread to be scheduled in
// turn. Dropping the last handle without a decision abandons the thread.
struct parked_thread;
using parked_thread_handle = std::shared_ptr<parked_thread>;

// Null when no thread could be made.
parked_thread_handle start_parked_thread(std::function<void()> body);
// The new thread's identifier, as current_thread_id gives it there; waits
// until the thread has started.
int32_t parked_thread_id(const parked_thread_handle& thread);
void release_parked_thread(const parked_thread_handle& thread);
void abandon_parked_thread(const parked_thread_handle& thread);

}  // namespace platform
