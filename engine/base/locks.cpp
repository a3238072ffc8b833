#include "engine/base/locks.h"

#include <chrono>
#include <cstdio>
#include <exception>
#include <mutex>
#include <thread>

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

// One line per lock step; the file is opened and closed for every line so
// that the trace survives a crash and can be read while the server runs.
void trace(const char* label, const char* step) {
    FILE* file = std::fopen(".locks", "ae");
    if (!file) return;
    std::fprintf(file, "%s() in thread %d: %s\n", label, platform::current_thread_id(), step);
    std::fclose(file);
}

}  // namespace

void init_locks() {
    data_lock();
    busy_threads_count = 0;
}

void enter_lock(const char* label) {
    trace(label, "attempted to lock");
    data_lock().lock();
    trace(label, "obtained the lock");
}

bool try_enter_lock(const char* label) {
    if (!data_lock().try_lock()) return false;
    trace(label, "attempted to lock");
    trace(label, "obtained the lock");
    return true;
}

void leave_lock(const char* label) {
    data_lock().unlock();
    trace(label, "unlocked");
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
