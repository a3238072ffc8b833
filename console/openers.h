#pragma once
// The openers of the console's child windows. Each kind of window is open at
// most once; an opener refuses, with a box, while a window that conflicts
// with it is open, brings its own window to the front while it is open
// (restoring it when it is minimised), and otherwise creates the window in
// the frame's area and shows it. A kind is open while a window of it is
// found among the frame's children (console/child_windows.h).
#include <cstdint>

#include "console/child_windows.h"

void open_configuration_window();
void open_groups_window();
void open_users_window();
void open_problems_window();
void open_ranking_window();
void open_contest_log_window();
void open_attempts_window();
void open_online_users_window();

// One more viewer of the kept source "files/USER-PROBLEM.EXTENSION"; any
// number may be open, several on one file too.
void open_source_window(const char* user_name, int32_t problem_index, const char* extension);

// The kinds whose windows this program has. A menu item of a kind without
// its window stays disabled.
enum class window_kind { configuration, groups, users, problems, ranking, contest_log, attempts, online_users };
bool window_kind_built(window_kind kind);
