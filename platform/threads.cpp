/*
 * Reads the calling thread's kernel id with the raw gettid call.
 */
#include "platform/threads.h"

#include <sys/syscall.h>
#include <unistd.h>

namespace platform {

int32_t current_thread_id() { return static_cast<int32_t>(syscall(SYS_gettid)); }

}  // namespace platform
