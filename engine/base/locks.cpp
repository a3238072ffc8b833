#include "engine/base/locks.h"

#include <chrono>
#include <cstdio>
#include <exception>
#include <mutex>
#include <string>
#include <thread>

#include "engine/base/log_file.h"
#include "platform/core/threads.h"

std::atomic<int32_t> busy_threads_count{0};

namespace {

// Guards the whole contest model; recursive because handlers that hold it
// call helpers that take it again. Never destroyed: the process ends with
// _exit while other threads may still wait on it.
std::recursive_mutex& data_lock() {
    static auto* lock = new std::recursive_mutex;
    return *lock;
}

constinit log_file trace_file{".locks"};

// One line per lock step, in one write that goes straight to the file, so
// that the trace survives a crash and can be read while the server runs.
// The thread's id is asked for once per call of the lock's operations.
void trace(const char* label, int32_t thread, const char* step) {
    auto format = [&](char* into, size_t room) {
        return std::snprintf(into, room, "%s() in thread %d: %s\n", label, thread, step);
    };
    char line[256];
    int n = format(line, sizeof line);
    if (n < 0) return;
    if (static_cast<size_t>(n) < sizeof line) {
        append_to_log_file(trace_file, line, static_cast<size_t>(n));
        return;
    }
    std::string long_line(static_cast<size_t>(n) + 1, '\0');
    format(long_line.data(), long_line.size());
    append_to_log_file(trace_file, long_line.data(), static_cast<size_t>(n));
}

}  // namespace

void init_locks() {
    data_lock();
    busy_threads_count = 0;
}

void enter_lock(const char* label) {
    const int32_t thread = platform::current_thread_id();
    trace(label, thread, "attempted to lock");
    data_lock().lock();
    trace(label, thread, "obtained the lock");
}

bool try_enter_lock(const char* label) {
    if (!data_lock().try_lock()) return false;
    const int32_t thread = platform::current_thread_id();
    trace(label, thread, "attempted to lock");
    trace(label, thread, "obtained the lock");
    return true;
}

void leave_lock(const char* label) {
    data_lock().unlock();
    trace(label, platform::current_thread_id(), "unlocked");
}

data_lock_guard::data_lock_guard(const char* label) : label_(label), exceptions_(std::uncaught_exceptions()) {
    enter_lock(label_);
}

data_lock_guard::~data_lock_guard() {
    if (std::uncaught_exceptions() > exceptions_) return;
    leave_lock(label_);
}

void increase_busy_threads_count() {
    data_lock_guard hold("increase_busy_threads_count");
    ++busy_threads_count;
}

void decrease_busy_threads_count() {
    data_lock_guard hold("decrease_busy_threads_count");
    --busy_threads_count;
}

void wait_for_no_busy_threads() {
    while (busy_threads_count.load() != 0) std::this_thread::sleep_for(std::chrono::milliseconds(500));
}
