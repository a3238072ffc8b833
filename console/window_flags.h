#pragma once
// Which of the console's child windows are open. Each kind is open at most
// once: its opener sets the flag after showing the window, and the window's
// own closing clears it. A pointer means something only while its flag is
// set. Window thread only.
class Tf_contest_configuration;
class Tf_show_groups;
class Tf_show_users;
class Tf_show_problems;
class Tf_show_ranking;
class Tf_show_contest_log;
class Tf_show_attempts;
class Tf_show_online_users;

extern bool options_window_open;
extern bool groups_window_open;
extern bool users_window_open;
extern bool problems_window_open;
extern bool ranking_window_open;
extern bool contest_log_window_open;
extern bool attempts_window_open;
extern bool online_users_window_open;

extern Tf_contest_configuration* f_contest_configuration;
extern Tf_show_groups* f_show_groups;
extern Tf_show_users* f_show_users;
extern Tf_show_problems* f_show_problems;
extern Tf_show_ranking* f_show_ranking;
extern Tf_show_contest_log* f_show_contest_log;
extern Tf_show_attempts* f_show_attempts;
extern Tf_show_online_users* f_show_online_users;
