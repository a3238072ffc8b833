/*
 * Keeps a process-wide map from socket descriptor to a shared write mutex, with the map guarded by
 * its own mutex.
 */
#include "wire/write_locks.h"

#include <unordered_map>

namespace wire {

namespace {

struct lock_registry {
    std::mutex guard;  // held only to look up, add or drop an entry
    std::unordered_map<int, std::shared_ptr<std::mutex>> locks;
};

lock_registry& registry() {
    static lock_registry instance;
    return instance;
}

}  // namespace

std::shared_ptr<std::mutex> write_lock_for(int socket) {
    lock_registry& r = registry();
    std::lock_guard<std::mutex> hold(r.guard);
    std::shared_ptr<std::mutex>& lock = r.locks[socket];
    // operator[] inserts an empty pointer for a new socket, and it is filled here. Callers holding
    // the returned pointer keep the mutex alive after forget_socket erases it.
    if (!lock) lock = std::make_shared<std::mutex>();
    return lock;
}

void forget_socket(int socket) {
    lock_registry& r = registry();
    std::lock_guard<std::mutex> hold(r.guard);
    r.locks.erase(socket);
}

}  // namespace wire
