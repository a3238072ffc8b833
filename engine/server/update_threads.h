#pragma once
// The two threads that push fresh data to the logged-in clients. Each sleeps
// on its event and makes one pass per wake-up, skipping wake-ups while the
// server is closed for maintenance. They run until the process ends.

// Thread bodies; they never return.
void ranking_update_thread();
void problems_update_thread();

// The problems update thread's pass, taking and leaving data_lock itself:
// every logged-in user gets its problems list. The ranking update thread's
// pass is ranking_update_pass (engine/server/ranking_update.h).
void problems_update_pass();
