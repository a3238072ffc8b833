#pragma once
// The operator's changes to the contest model: renaming, the removal flag,
// permanent removal with the renumbering that follows it, and the flags of
// recorded attempts. They take no lock (the caller holds data_lock) and do not
// check positions against the counts: the console passes only positions it
// found in the model. Only the list files are left to the caller
// (save_lists, backup_lists).
#include <cstdint>

// Replace the texts with copies; neither looks for duplicate names, and the
// removal flag is left as it is.
void modify_group(int32_t group_id, const char* name);
void modify_user(int32_t user_index, const char* name, const char* password, int32_t group_id);

// The removal flag: the record keeps its position and every reference to it.
// The group operations always return true. A problem's change wakes the
// problems update thread, so that the contestants' lists follow.
bool remove_group(int32_t group_id);
bool restore_group(int32_t group_id);
void remove_user(int32_t user_index);
void restore_user(int32_t user_index);
void remove_problem(int32_t problem_index);
void restore_problem(int32_t problem_index);

// Result codes of remove_group_permanently. Users are looked at first.
constexpr int32_t group_removed = 0;
constexpr int32_t group_has_users = -1;
constexpr int32_t group_has_problems = -2;

// Deletes the group and lowers every larger group id in users and problems;
// refused without any change while a user or problem, removed or not, is in it.
int32_t remove_group_permanently(int32_t group_id);
// Delete the record and its attempts and lower every larger index in the
// remaining attempts, which keep their order. The logged-in connections'
// user indexes are left alone: the console allows this only while the server
// is closed, when no connection is bound to a user.
void remove_user_permanently(int32_t user_index);
// Also renumbers the kept sources (renumber_kept_sources_after_removal), so
// that the re-check and the source viewer keep finding the right problem.
void remove_problem_permanently(int32_t problem_index);

// The n-th attempt of the list (from 0); nothing happens when there is none.
// tests_passed and points stay as the checker gave them.
void set_preliminary(int32_t n);
void clear_preliminary(int32_t n);
void set_normal(int32_t n);
void clear_normal(int32_t n);
// Both flags cleared: the attempt counts as failed.
void clear_attempt(int32_t n);
