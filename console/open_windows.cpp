/*
 * Defines the one-per-kind window pointers that the header declares, one for each of the eight
 * kinds; each QPointer starts null and reads null again once its window is destroyed, with no call
 * needed.
 */
#include "console/open_windows.h"

#include "console/contest_configuration.h"
#include "console/show_attempts.h"
#include "console/show_contest_log.h"
#include "console/show_groups.h"
#include "console/show_online_users.h"
#include "console/show_problems.h"
#include "console/show_ranking.h"
#include "console/show_users.h"

QPointer<Tf_contest_configuration> f_contest_configuration;
QPointer<Tf_show_groups> f_show_groups;
QPointer<Tf_show_users> f_show_users;
QPointer<Tf_show_problems> f_show_problems;
QPointer<Tf_show_ranking> f_show_ranking;
QPointer<Tf_show_contest_log> f_show_contest_log;
QPointer<Tf_show_attempts> f_show_attempts;
QPointer<Tf_show_online_users> f_show_online_users;
