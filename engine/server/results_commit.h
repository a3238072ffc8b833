#pragma once
// Recording a judged attempt and getting it to the disk. Every save of the
// results file rewrites it whole and syncs it; when many submissions are
// judged together, one save carries all the attempts recorded before it
// (group commit): a submission whose attempt was recorded while a save was
// under way waits for that save to end and then, with any others that came
// meanwhile, takes part in one more.

#include <cstdint>

// Adds the attempt to the contest's attempts under data_lock (with the
// lock label given) and returns once the results file holds it: true when a
// save that began after the attempt was added succeeded, false when that
// save failed (the attempt then stays in memory, and the results file is
// written again later, engine/server/results_retry.h).
bool record_attempt(const char* lock_label, int32_t user_index, int32_t problem_index, double time, bool preliminary,
                    bool normal, int32_t tests_passed, int32_t points);

// For tests: called, when set, by the thread that saves for a group as soon
// as it has taken the file's contents and left data_lock, before it writes
// them; an attempt recorded then is not in that save. Null: nothing is
// called.
void set_results_snapshot_hook(void (*hook)());
