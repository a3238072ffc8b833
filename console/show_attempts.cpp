/*
 * An MDI window that lists every attempt with its user, its problem and its preliminary and normal
 * flags, and lets the operator change the chosen attempt's flags, open its kept sources and save
 * the results list. It enters the data lock by its label when it is built and holds it until it
 * closes or is destroyed. release_window leaves the lock once, whichever of the close event and
 * the destructor comes first, by way of holds_lock_. Rows follow the attempts chain, so a row's
 * position is the index handed to nth_attempt and to the flag operations.
 */
#include "console/show_attempts.h"

#include <QCloseEvent>
#include <QLabel>
#include <QLayout>
#include <QListWidget>
#include <QMdiArea>
#include <QPushButton>

#include "console/form_controls.h"
#include "console/openers.h"
#include "console/show_source.h"
#include "engine/base/locks.h"
#include "engine/contest/kept_sources.h"
#include "engine/contest/list_files.h"
#include "engine/contest/model.h"
#include "engine/contest/model_editing.h"
#include "platform/qt/form_builder.h"
#include "platform/qt/form_font.h"
#include "platform/qt/text_codec.h"

namespace {

// The label given to both enter_lock and leave_lock for this window's hold.
const char lock_label[] = "attempt_viewer_form";

// The kept source kinds, in the order their viewers open.
const char* const source_extensions[] = {"c", "cpp", "dpr", "pas"};

const char* flag_text(bool flag) {
    return flag ? "true" : "false";
}

}  // namespace

// The index checks keep users and problems from being read out of range: a user_index of -1 gives
// "(unknown user)", and a problem with no title also reads as unknown. A line looks like "NAME -
// TITLE; true/false".
std::string attempt_line(const attempt& a) {
    const bool user_known = a.user_index >= 0 && a.user_index < users_count;
    const bool problem_known = a.problem_index >= 0 && a.problem_index < problems_count;
    std::string line = user_known ? users[a.user_index].name : "(unknown user)";
    line += " - ";
    line += problem_known && problems[a.problem_index].title ? problems[a.problem_index].title : "(unknown problem)";
    line += "; ";
    line += flag_text(a.preliminary);
    line += "/";
    line += flag_text(a.normal);
    return line;
}

void update_attempt_item(QListWidget* list, int32_t n) {
    const attempt* a = nth_attempt(n);
    // Nothing happens when nth_attempt finds no attempt at n or the list has no row n, so the list
    // is never indexed past its end.
    if (!a || n >= list->count()) return;
    list->item(n)->setText(platform::from_system_text(attempt_line(*a)));
}

// A single border that cannot be resized, with only the system menu. It
// stays above the other windows of the frame: while it is open every pupil
// waits for it, and a window brought over it (by the closing of a source
// viewer, say) would hide why.
Tf_show_attempts::Tf_show_attempts(QWidget* owner) : QMdiSubWindow(owner, child_flags | Qt::WindowStaysOnTopHint) {
    setObjectName("f_show_attempts");
    // Closing destroys the window, so the destructor follows closeEvent; the holds_lock_ flag
    // keeps the lock from being left twice.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle("Attempts");
    setFont(platform::form_font(11));
    place_components();
    bind_events();
    // The lock is entered before the list is filled, so fill_attempts reads the attempts under it.
    // holds_lock_ is set right after so that release_window knows to leave it.
    enter_lock(lock_label);
    holds_lock_ = true;
    fill_attempts();
}

Tf_show_attempts::~Tf_show_attempts() {
    release_window();
}

void Tf_show_attempts::place_components() {
    auto* client = new QWidget;
    client->setObjectName("client_area");
    client->setFixedSize(587, 291);

    Label1 = platform::make_label(client, "Label1", "Submittions:", QRect(8, 6, 200, 16));

    lb_attempts = new QListWidget(client);
    lb_attempts->setObjectName("lb_attempts");
    lb_attempts->setGeometry(8, 24, 449, 259);

    b_clear_preliminary = make_fitted_button(client, "b_clear_preliminary", "Clear &Preliminary", {464, 24, 115, 25});
    b_set_preliminary = make_fitted_button(client, "b_set_preliminary", "Set P&reliminary", {464, 56, 115, 25});
    b_clear_normal = make_fitted_button(client, "b_clear_normal", "Clear &Normal", {464, 88, 115, 25});
    b_set_normal = make_fitted_button(client, "b_set_normal", "Set N&ormal", {464, 120, 115, 25});
    b_clear_all = make_fitted_button(client, "b_clear_all", "Mark as &Failed", {464, 152, 115, 25});
    b_show_source = make_fitted_button(client, "b_show_source", "&View Source", {464, 200, 115, 25});
    b_close = make_fitted_button(client, "b_close", "&Close", {464, 258, 115, 25});

    set_fixed_client_area(this, client);
}

void Tf_show_attempts::bind_events() {
    connect(b_clear_preliminary, &QPushButton::clicked, this, &Tf_show_attempts::b_clear_preliminaryClick);
    connect(b_set_preliminary, &QPushButton::clicked, this, &Tf_show_attempts::b_set_preliminaryClick);
    connect(b_clear_normal, &QPushButton::clicked, this, &Tf_show_attempts::b_clear_normalClick);
    connect(b_set_normal, &QPushButton::clicked, this, &Tf_show_attempts::b_set_normalClick);
    connect(b_clear_all, &QPushButton::clicked, this, &Tf_show_attempts::b_clear_allClick);
    connect(b_show_source, &QPushButton::clicked, this, &Tf_show_attempts::b_show_sourceClick);
    connect(b_close, &QPushButton::clicked, this, &Tf_show_attempts::b_closeClick);
}

// Rows are added in chain order from attempts through next, so row n shows the n-th attempt of the
// chain.
void Tf_show_attempts::fill_attempts() {
    lb_attempts->clear();
    for (const attempt* a = attempts; a; a = a->next)
        lb_attempts->addItem(platform::from_system_text(attempt_line(*a)));
}

void Tf_show_attempts::change_selected(void (*operation)(int32_t)) {
    // A negative position means no row is chosen, and nothing changes. Only the changed row is
    // rewritten, and focus goes back to the list so that the next button acts on the same
    // selection.
    const int32_t position = selected_position(lb_attempts);
    if (position < 0) return;
    operation(position);
    update_attempt_item(lb_attempts, position);
    lb_attempts->setFocus();
}

void Tf_show_attempts::b_clear_preliminaryClick() {
    change_selected(clear_preliminary);
}

void Tf_show_attempts::b_set_preliminaryClick() {
    change_selected(set_preliminary);
}

void Tf_show_attempts::b_clear_normalClick() {
    change_selected(clear_normal);
}

void Tf_show_attempts::b_set_normalClick() {
    change_selected(set_normal);
}

void Tf_show_attempts::b_clear_allClick() {
    change_selected(clear_attempt);
}

void Tf_show_attempts::b_show_sourceClick() {
    const attempt* a = nth_attempt(selected_position(lb_attempts));
    // The range checks stop an attempt whose user or problem is out of range before users[] or the
    // source lookup is reached.
    if (!a || a->user_index < 0 || a->user_index >= users_count) return;
    if (a->problem_index < 0 || a->problem_index >= problems_count) return;
    const char* name = users[a->user_index].name;
    // Each kept kind opens its own viewer, in this array's order, so an attempt kept as both .c
    // and .cpp opens two viewers.
    for (const char* extension : source_extensions)
        if (stored_source_exists(name, a->problem_index, extension))
            open_source_window(name, a->problem_index, extension);
}

// A failure to write is logged by the save itself; the window closes anyway
// and the flags stay changed in memory.
void Tf_show_attempts::b_closeClick() {
    (void)save_lists({.results = true});
    // close() runs closeEvent, which leaves the lock.
    close();
}

void Tf_show_attempts::closeEvent(QCloseEvent* event) {
    // Released here as the window closes, not later when its deletion is processed; the destructor
    // then finds holds_lock_ false.
    release_window();
    // The source viewers it opened stood above the other windows with it.
    if (QMdiArea* area = mdiArea())
        for (QMdiSubWindow* window : area->subWindowList())
            if (dynamic_cast<Tf_show_source*>(window)) window->setWindowFlag(Qt::WindowStaysOnTopHint, false);
    event->accept();
}

void Tf_show_attempts::release_window() {
    // Guarded so that the lock is left at most once, whether closeEvent or the destructor calls
    // first.
    if (!holds_lock_) return;
    holds_lock_ = false;
    leave_lock(lock_label);
}
