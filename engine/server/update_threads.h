#pragma once
// The two threads that push fresh data to the logged-in clients. Each sleeps
// on its event and makes one pass per wake-up, skipping wake-ups while the
// server is closed for maintenance. They run until the process ends.

// Thread bodies; they never return.
void ranking_update_thread();
void problems_update_thread();

// One pass of each thread, taking and leaving data_lock itself.
// ranking_update_pass sends every logged-in user the ranking table of its
// group, or asks the client to hide its ranking (engine/server/ranking_update.cpp).
void ranking_update_pass();
// problems_update_pass sends every logged-in user its problems list.
void problems_update_pass();
