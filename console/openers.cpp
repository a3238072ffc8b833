#include "console/openers.h"

#include <QMdiArea>
#include <QMdiSubWindow>
#include <string>

#include "console/child_windows.h"
#include "console/contest_configuration.h"
#include "console/server_caption.h"
#include "console/show_attempts.h"
#include "console/show_contest_log.h"
#include "console/show_groups.h"
#include "console/show_online_users.h"
#include "console/show_problems.h"
#include "console/show_ranking.h"
#include "console/show_source.h"
#include "console/show_users.h"
#include "engine/base/memory.h"
#include "engine/base/text_format.h"
#include "engine/contest/kept_sources.h"
#include "platform/qt/message_box.h"

namespace {

struct refusal {
    bool conflict;
    const char* text;
    platform::box_icon icon;
};

// True, after the refusal box, when a conflicting window is open.
bool refused(const refusal& rule) {
    if (!rule.conflict) return false;
    platform::message_box(server_caption, rule.text, rule.icon);
    return true;
}

template <class Window>
bool is_open() {
    return open_window<Window>() != nullptr;
}

// An open window comes to the front, restored first when it is minimised:
// choosing its menu item is how the operator finds it again.
void bring_to_front(QMdiSubWindow* window) {
    if (window->isMinimized()) window->showNormal();
    if (QMdiArea* area = window->mdiArea())
        area->setActiveSubWindow(window);
    else
        window->activateWindow();
}

// Brings the open window of the kind to the front; false when none is open.
template <class Window>
bool brought_to_front() {
    Window* open = open_window<Window>();
    if (open) bring_to_front(open);
    return open != nullptr;
}

// Creates and shows a window of a kind that is not open yet; brings the open
// one to the front.
template <class Window>
void open_once() {
    if (brought_to_front<Window>()) return;
    show_child_window(new Window(nullptr));
}

}  // namespace

bool window_kind_built(window_kind kind) {
    switch (kind) {
    case window_kind::configuration:
    case window_kind::contest_log:
    case window_kind::groups:
    case window_kind::problems:
    case window_kind::ranking:
    case window_kind::users:
    case window_kind::attempts:
    case window_kind::online_users: return true;
    default: return false;
    }
}

void open_configuration_window() {
    if (brought_to_front<Tf_contest_configuration>()) return;
    auto* window = new Tf_contest_configuration(nullptr);
    fill_configuration_window(window);
    show_child_window(window);
}

void open_ranking_window() {
    open_once<Tf_show_ranking>();
}

void open_groups_window() {
    if (refused({is_open<Tf_show_users>() || is_open<Tf_show_problems>() || is_open<Tf_show_contest_log>() ||
                     is_open<Tf_show_attempts>(),
                 "Can't edit groups when users, problems, submittion editors, or contest log viewer are active.",
                 platform::box_icon::information}))
        return;
    open_once<Tf_show_groups>();
}

void open_users_window() {
    if (refused({is_open<Tf_show_groups>() || is_open<Tf_show_contest_log>() || is_open<Tf_show_attempts>(),
                 "Can't edit users when groups, submittion editors or contest log viewer are active.",
                 platform::box_icon::information}))
        return;
    open_once<Tf_show_users>();
}

void open_problems_window() {
    if (refused({is_open<Tf_show_groups>() || is_open<Tf_show_attempts>(),
                 "Can't edit problems when groups or submittion editor is active.", platform::box_icon::information}))
        return;
    open_once<Tf_show_problems>();
}

void open_contest_log_window() {
    if (refused({is_open<Tf_show_groups>() || is_open<Tf_show_users>(),
                 "Can't shown contest log viewer when groups or users editors are active.",
                 platform::box_icon::information}))
        return;
    if (brought_to_front<Tf_show_contest_log>()) return;
    auto* window = new Tf_show_contest_log(nullptr);
    // A viewer that cannot read the contest log file has told so: it is
    // never shown and does not count as open.
    if (!window->load()) {
        delete window;
        return;
    }
    show_child_window(window);
}

void open_attempts_window() {
    if (refused({is_open<Tf_show_groups>() || is_open<Tf_show_users>() || is_open<Tf_show_problems>(),
                 "Can't show the submittions viewer when the group, users or problems editors are active.",
                 platform::box_icon::warning}))
        return;
    open_once<Tf_show_attempts>();
}

void open_online_users_window() {
    open_once<Tf_show_online_users>();
}

void open_source_window(const char* user_name, int32_t problem_index, const char* extension) {
    // The kept file as it is spelled on disk, the extension in whatever letter
    // case; with none, the name it would have, which the viewer then reports
    // as unreadable.
    std::string kept = find_kept_source(index_kept_sources(), user_name, problem_index, extension);
    char* path = nullptr;
    if (kept.empty())
        saprintf(&path, "files/%s-%d.%s", user_name, problem_index, extension);
    else
        path = copy_text(kept.c_str(), "open_source_window");
    auto* viewer = new Tf_show_source(nullptr, path);
    // Opened from the attempts window, which stays above the other windows
    // while it is open: its viewers stand with it, not under it.
    if (is_open<Tf_show_attempts>()) viewer->setWindowFlag(Qt::WindowStaysOnTopHint);
    show_child_window(viewer);
}
