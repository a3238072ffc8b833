#pragma once
// The two threads that push fresh data to the logged-in clients. Each sleeps
// on its event and makes one pass per wake-up, skipping wake-ups while the
// server is closed for maintenance. They run until the process ends.
#include <algorithm>
#include <chrono>

// Two passes of one thread start at least this far apart: the settings of
// its event meanwhile (which count as one) give one more pass, so a room
// logging in or submitting together makes a few passes, not one per request.
inline constexpr std::chrono::milliseconds pass_spacing{100};

// From the start of one pass to the start of the next: pass_spacing, or
// twice the pass's length when that is longer, so that a long pass (a large
// room, many attempts) leaves data_lock free at least as long as it held it
// for the logins and submissions that wait for it.
inline std::chrono::steady_clock::duration pass_spacing_after(std::chrono::steady_clock::duration pass_length) {
    return std::max<std::chrono::steady_clock::duration>(pass_spacing, 2 * pass_length);
}

// Thread bodies; they never return.
void ranking_update_thread();
void problems_update_thread();

// The problems update thread's pass, taking and leaving data_lock itself:
// every logged-in user gets its problems list. The ranking update thread's
// pass is ranking_update_pass (engine/server/ranking_update.h).
void problems_update_pass();
