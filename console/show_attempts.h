#pragma once
// The attempts window: every recorded attempt, one line each, with buttons
// that correct its flags and open its kept sources. The window holds
// data_lock from its construction until it closes, so that no server thread
// changes the attempts under the operator's eyes; the window thread passes
// the recursive lock freely. Meanwhile it stays above the frame's other
// windows, the source viewers it opens beside it. Flag changes stay in memory
// until Close rewrites the results file; the close box writes nothing. At
// most one is open (console/openers.h).
#include <QMdiSubWindow>

#include <cstdint>
#include <string>

class QLabel;
class QListWidget;
class QPushButton;
struct attempt;

class Tf_show_attempts : public QMdiSubWindow {
public:
    // Takes data_lock and lists the attempts. The window destroys itself
    // when it closes; adding it to the frame's MDI area is the opener's part.
    explicit Tf_show_attempts(QWidget* owner = nullptr);
    ~Tf_show_attempts() override;

    QLabel* Label1;
    QListWidget* lb_attempts;
    QPushButton* b_clear_preliminary;
    QPushButton* b_set_preliminary;
    QPushButton* b_clear_normal;
    QPushButton* b_set_normal;
    QPushButton* b_clear_all;
    QPushButton* b_show_source;
    QPushButton* b_close;

    void b_clear_preliminaryClick();
    void b_set_preliminaryClick();
    void b_clear_normalClick();
    void b_set_normalClick();
    void b_clear_allClick();
    void b_show_sourceClick();
    void b_closeClick();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void place_components();
    void bind_events();
    void fill_attempts();
    // Applies a flag operation to the selected attempt and shows its new line.
    void change_selected(void (*operation)(int32_t));
    // Leaves the lock; once only, whichever way the window goes.
    void release_window();

    bool holds_lock_ = false;
};

// "USER - TITLE; PRELIMINARY/NORMAL" with the flags as "true" or "false". An
// index outside the users or problems list shows a placeholder in its place.
std::string attempt_line(const attempt& a);

// Replaces line n of the list with the line of attempt n; nothing when there
// is no attempt n or no line n.
void update_attempt_item(QListWidget* list, int32_t n);
