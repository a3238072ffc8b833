#pragma once
// A window of one of the console's once-only kinds made (not shown) and
// recorded as open, so that what depends on that kind being open can be
// tried without working its opener; then destroyed again.
#include <QPointer>

#include "console/contest_configuration.h"
#include "console/open_windows.h"
#include "console/show_attempts.h"
#include "console/show_contest_log.h"
#include "console/show_groups.h"
#include "console/show_online_users.h"
#include "console/show_problems.h"
#include "console/show_ranking.h"
#include "console/show_users.h"

namespace test_support {

// Makes a window of the kind and records it when `open` and none is
// recorded; destroys the recorded one when not `open`.
template <class Window>
void set_open(QPointer<Window>& recorded, bool open) {
    if (open && !recorded) recorded = new Window(nullptr);
    if (!open) delete recorded.data();
}

// Destroys every recorded window of the kinds given.
template <class... Window>
void close_all(QPointer<Window>&... recorded) {
    (set_open(recorded, false), ...);
}

}  // namespace test_support
