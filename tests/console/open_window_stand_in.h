#pragma once
// A window of one of the console's once-only kinds made and shown (in the
// frame's area when there is one, and without taking the focus), so that what
// depends on that kind being open can be tried without working its opener;
// then destroyed again.
#include <QMdiSubWindow>

#include "console/child_windows.h"
#include "console/contest_configuration.h"
#include "console/show_attempts.h"
#include "console/show_contest_log.h"
#include "console/show_groups.h"
#include "console/show_online_users.h"
#include "console/show_problems.h"
#include "console/show_ranking.h"
#include "console/show_users.h"

namespace test_support {

// Makes and shows a window of the kind when `open` and none is open;
// destroys the open ones when not `open`.
template <class Window>
void set_open(bool open) {
    if (open && !open_window<Window>()) {
        auto* window = new Window(nullptr);
        window->setAttribute(Qt::WA_ShowWithoutActivating);
        show_child_window(window);
    }
    if (!open)
        while (Window* window = open_window<Window>()) delete window;
}

// Destroys every open window of the kinds given.
template <class... Window>
void close_all() {
    (set_open<Window>(false), ...);
}

}  // namespace test_support
