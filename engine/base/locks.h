#pragma once
// The engine's base (this folder): memory, logs, the lock, formatted texts and the
// small parsers every other engine layer uses.
//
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
// Takes data_lock only when that needs no wait, for a caller that must not
// block (a timer on the window thread while a long operation holds the lock
// elsewhere); true when taken, to be left with leave_lock. A taking is traced
// as enter_lock traces it; a refusal leaves no line, so that a poll that
// keeps finding the lock held does not fill ".locks".
bool try_enter_lock(const char* label);

// data_lock for one scope: enter_lock(label) when made and leave_lock(label)
// when it goes, so the trace is exactly theirs. An exception that leaves the
// scope leaves the lock held, as enter_lock without leave_lock would: the
// thread's handler ends the process, and no other thread may act on data
// that the failed step left half changed.
class data_lock_guard {
public:
    explicit data_lock_guard(const char* label);
    ~data_lock_guard();
    data_lock_guard(const data_lock_guard&) = delete;
    data_lock_guard& operator=(const data_lock_guard&) = delete;

private:
    const char* label_;  // a text that outlives the guard
    int exceptions_;     // in flight when the guard was made
};

void increase_busy_threads_count();
void decrease_busy_threads_count();
// Returns once the count is 0 (500 ms polls); never takes data_lock.
void wait_for_no_busy_threads();
