/*
 * The auto-reset event as a mutex-guarded flag and a condition variable: set_event raises the flag
 * and wakes one waiter; wait_event and take_event clear it under the lock.
 */
#include "platform/core/event.h"

#include <new>

namespace platform {

auto_reset_event* create_event() {
    return new (std::nothrow) auto_reset_event;
}

void close_event(auto_reset_event* event) {
    delete event;
}

void set_event(auto_reset_event& event) {
    {
        std::lock_guard<std::mutex> hold(event.guard);
        event.signalled = true;
    }
    event.wake.notify_one();
}

void wait_event(auto_reset_event& event) {
    std::unique_lock<std::mutex> hold(event.guard);
    // The predicate skips spurious wake-ups and returns at once on a kept set.
    event.wake.wait(hold, [&] { return event.signalled; });
    event.signalled = false;
}

bool take_event(auto_reset_event& event) {
    std::lock_guard<std::mutex> hold(event.guard);
    bool was_set = event.signalled;
    event.signalled = false;
    return was_set;
}

}  // namespace platform
