#pragma once
// The console's child windows that are open at most once each. A kind is
// open while its pointer is set: its opener sets it after showing the
// window, and the window's own closing clears it (the pointer also clears
// itself should the window be destroyed some other way, as with the frame).
// Window thread only.
#include <QPointer>

class Tf_contest_configuration;
class Tf_show_groups;
class Tf_show_users;
class Tf_show_problems;
class Tf_show_ranking;
class Tf_show_contest_log;
class Tf_show_attempts;
class Tf_show_online_users;

extern QPointer<Tf_contest_configuration> f_contest_configuration;
extern QPointer<Tf_show_groups> f_show_groups;
extern QPointer<Tf_show_users> f_show_users;
extern QPointer<Tf_show_problems> f_show_problems;
extern QPointer<Tf_show_ranking> f_show_ranking;
extern QPointer<Tf_show_contest_log> f_show_contest_log;
extern QPointer<Tf_show_attempts> f_show_attempts;
extern QPointer<Tf_show_online_users> f_show_online_users;

// Clears `open` when it points at `window`, which is closing: a window
// made without its opener (a test's) leaves the open one alone.
template <class Window>
void forget_open_window(QPointer<Window>& open, const Window* window) {
    if (open.data() == window) open.clear();
}
