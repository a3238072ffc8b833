#pragma once
// The one process-wide lock over all contest data, traced step by step to
// ".locks", and the count of requests in service that closing the server for
// maintenance waits on.
#include <atomic>
#include <cstdint>

// Changed only under data_lock; read without it by wait_for_no_busy_threads.
extern std::atomic<int32_t> busy_threads_count;

void init_locks();
void enter_lock(const char* label);
void leave_lock(const char* label);
void increase_busy_threads_count();
void decrease_busy_threads_count();
// Returns once the count is 0 (500 ms polls); never takes data_lock.
void wait_for_no_busy_threads();
