#pragma once
// An auto-reset event, which the server's update threads sleep on. What callers rely on:
// - a set wakes one waiting thread, and that wake-up takes the setting away;
// - a set with nobody waiting is kept, so the next wait returns at once;
// - several sets before one wait give one wake-up, not several;
// - take_event tests and takes the setting without waiting.
#include <condition_variable>
#include <mutex>

namespace platform {

struct auto_reset_event {
    std::mutex guard;
    std::condition_variable wake;
    bool signalled = false;  // changed only while guard is held
};

// A new unsignalled event, or null when none can be made; close_event gives
// it back.
auto_reset_event* create_event();
void close_event(auto_reset_event* event);

void set_event(auto_reset_event& event);
// Blocks without a time limit until the event is set, then unsets it.
void wait_event(auto_reset_event& event);
// True when the event was set (and unsets it); false at once otherwise.
bool take_event(auto_reset_event& event);

}  // namespace platform
