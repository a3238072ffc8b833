/*
 * Storage for the flags and pointers declared in window_flags.h: every window starts closed, with
 * no window object.
 */
#include "console/window_flags.h"

bool options_window_open = false;
bool groups_window_open = false;
bool users_window_open = false;
bool problems_window_open = false;
bool ranking_window_open = false;
bool contest_log_window_open = false;
bool attempts_window_open = false;
bool online_users_window_open = false;

// Each pointer stays null until an opener first shows its window.
Tf_contest_configuration* f_contest_configuration = nullptr;
Tf_show_groups* f_show_groups = nullptr;
Tf_show_users* f_show_users = nullptr;
Tf_show_problems* f_show_problems = nullptr;
Tf_show_ranking* f_show_ranking = nullptr;
Tf_show_contest_log* f_show_contest_log = nullptr;
Tf_show_attempts* f_show_attempts = nullptr;
Tf_show_online_users* f_show_online_users = nullptr;
