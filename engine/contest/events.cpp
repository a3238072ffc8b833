/*
 * Keeps each event in an atomic slot. create stores a newly made event, notify and wait load the
 * slot and do nothing when it is empty, and close swaps in null before closing what was there.
 */
#include "engine/contest/events.h"

#include <atomic>

#include "platform/core/event.h"

namespace {

// Created once by start_server before any thread that sets or waits on them
// starts, and never replaced while those threads run.
std::atomic<platform::auto_reset_event*> ranking_update_event{nullptr};
std::atomic<platform::auto_reset_event*> problems_update_event{nullptr};
std::atomic<platform::auto_reset_event*> state_change_event{nullptr};

bool create(std::atomic<platform::auto_reset_event*>& slot) {
    platform::auto_reset_event* made = platform::create_event();
    if (!made) return false;
    slot.store(made);
    return true;
}

void close(std::atomic<platform::auto_reset_event*>& slot) {
    // Exchanging first leaves the slot empty, so a notify or wait that loads it afterwards does
    // nothing instead of using the closed event.
    platform::close_event(slot.exchange(nullptr));
}

void notify(std::atomic<platform::auto_reset_event*>& slot) {
    if (platform::auto_reset_event* event = slot.load()) platform::set_event(*event);
}

void wait(std::atomic<platform::auto_reset_event*>& slot) {
    // With no event made, the wait returns at once rather than blocking.
    if (platform::auto_reset_event* event = slot.load()) platform::wait_event(*event);
}

}  // namespace

bool create_ranking_update_event() {
    return create(ranking_update_event);
}
bool create_problems_update_event() {
    return create(problems_update_event);
}
bool create_state_change_event() {
    return create(state_change_event);
}

void close_events() {
    close(ranking_update_event);
    close(problems_update_event);
    close(state_change_event);
}

void notify_ranking_update() {
    notify(ranking_update_event);
}
void notify_problems_update() {
    notify(problems_update_event);
}
void notify_state_change() {
    notify(state_change_event);
}

bool state_changed() {
    platform::auto_reset_event* event = state_change_event.load();
    // take_event clears the setting it reports, so two calls after one notify give true, then
    // false.
    return event && platform::take_event(*event);
}

void wait_for_ranking_update() {
    wait(ranking_update_event);
}
void wait_for_problems_update() {
    wait(problems_update_event);
}
