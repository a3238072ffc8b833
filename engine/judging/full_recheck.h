#pragma once
// The operator's full re-check: every group-1 participant's kept source of
// every existing problem is judged again, and the verdicts replace that
// participant's attempts.
#include <cstdint>

#include "engine/contest/model.h"

// The kept source of the pair, "files/<user>-<problem>.<extension>", for the
// first of the extensions "dpr", "pas", "c", "cpp" that is kept, in whatever
// letter case (engine/contest/kept_sources.h); a new text given back with
// release(), or null when none is.
char* find_stored_solution(const char* user_name, int32_t problem_index);

// Moves out of the attempts every attempt of a group-1 user on an existing
// problem, each to the head of list (so list holds them newest first); the
// attempts that stay keep their order. Attempts whose user or problem index
// lies outside the lists stay where they are.
void take_contest_attempts(attempt*& list);

// How many attempts of list for the pair did not pass the normal tests.
int32_t count_failed_attempts(const attempt* list, int32_t user_index, int32_t problem_index);
// The latest time among list's attempts for the pair; 0 when there is none.
double last_attempt_time(const attempt* list, int32_t user_index, int32_t problem_index);

// Runs the re-check under data_lock, the checker runs included, then rewrites
// the results file and wakes the state and ranking watchers. A pair whose
// checker could not run, reported a bad configuration, left an unreadable
// report or ended with exit code 10 keeps its earlier attempts, in their
// order, at the place its new attempt would have taken. A pair without a kept
// source loses its attempts, with a line in ".messages". True when every
// checker run and every report succeeded.
bool check_full();
