#pragma once
// The server's three auto-reset events: the ranking and problems update
// threads sleep on the first two; the third tells the console's ranking
// window that the results changed. Several settings before a wait count as
// one wake-up.

// Creates one event each; false when it cannot be made (the others are left
// as they are). close_events gives back those that exist.
bool create_ranking_update_event();
bool create_problems_update_event();
bool create_state_change_event();
void close_events();

// Setting an event that was never created does nothing, so that code run
// without a started server (tests, tools) may notify freely.
void notify_ranking_update();
void notify_problems_update();
void notify_state_change();

// Tests the state event without waiting; true when it was set, which takes
// the setting away.
bool state_changed();

// The update threads' waits, without a time limit.
void wait_for_ranking_update();
void wait_for_problems_update();
