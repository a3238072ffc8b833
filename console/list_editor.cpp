/*
 * Implements the shared editor window: the mode switch renames buttons, gates the adders and
 * rebuilds the list; ended edits queue refusals and save results, shown at once or after every
 * mouse button is released; closing ends edits and tells before editor_closed.
 */
#include "console/list_editor.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QPushButton>
#include <QTimer>

#include "console/contest_changes.h"
#include "console/form_controls.h"
#include "platform/qt/form_font.h"

#include <utility>

// A single border that cannot be resized, with the system menu, the close
// box and minimise; no maximise.
list_editor::list_editor(QWidget* owner, const char* object_name, const char* title, const list_editor_texts& texts)
    : QMdiSubWindow(owner, minimizable_child_flags), texts_(texts) {
    setObjectName(object_name);
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(title);
    setFont(platform::form_font(form_font_height));
}

void list_editor::take_removal_controls(QPushButton* remove_restore, QPushButton* toggle_mode,
                                        permanent_removal_controls permanent,
                                        std::initializer_list<QPushButton*> adders) {
    remove_restore_ = remove_restore;
    b_toggle_mode = toggle_mode;
    cb_permanent = permanent.box;
    adders_.assign(adders);
    // The caption is a separate label beside the box, so its click flips the box by hand.
    permanent.caption->clicked = [this] { cb_permanent->setChecked(!cb_permanent->isChecked()); };
    connect(toggle_mode, &QPushButton::clicked, this, &list_editor::b_toggle_modeClick);
}

void list_editor::b_toggle_modeClick() {
    show_removed_ = !show_removed_;
    show_removal_mode(remove_restore_, b_toggle_mode, show_removed_);
    for (QPushButton* adder : adders_) adder->setEnabled(!show_removed_);
    list_records();
}

removal_step list_editor::chosen_step() const {
    return chosen_removal_step(show_removed_, cb_permanent);
}

void list_editor::report_save(bool saved) {
    report_lists_save(saved, save_failure_told_, texts_.editor, texts_.own_lists, texts_.own_failure);
}

void list_editor::report_removal_save(bool saved) {
    // Reset first, so report_lists_save treats this failure as not yet told.
    save_failure_told_ = false;
    report_lists_save(saved, save_failure_told_, texts_.editor, texts_.removal_lists, texts_.removal_failure);
}

void list_editor::refresh_ranking() {
    contest_changes::teller().tell();
}

void list_editor::keep_untold(const char* refusal, std::optional<bool> saved) {
    // A null refusal queues nothing; refusals pile up in order, while a later save result replaces
    // an earlier untold one.
    if (refusal) untold_refusals_.push_back(refusal);
    if (saved) untold_save_ = saved;
}

void list_editor::tell_untold() {
    // std::exchange empties both queues before any box shows, so each item is told once.
    std::vector<const char*> refusals = std::exchange(untold_refusals_, {});
    std::optional<bool> saved = std::exchange(untold_save_, std::nullopt);
    for (const char* refusal : refusals) warn_operator(refusal);
    if (saved) report_save(*saved);
}

void list_editor::tell_untold_later() {
    if (untold_refusals_.empty() && !untold_save_) return;
    // With a button held the check repeats after 20 ms; with none it runs on the next event loop
    // pass.
    const bool held = QGuiApplication::mouseButtons() != Qt::NoButton;
    QTimer::singleShot(held ? 20 : 0, this, [this] {
        // Checked again on firing, since a press may have begun meanwhile.
        if (QGuiApplication::mouseButtons() != Qt::NoButton)
            tell_untold_later();
        else
            tell_untold();
    });
}

void list_editor::end_edits_and_tell() {
    // Ending edits comes first because that is what queues their refusals and save results.
    end_edits();
    tell_untold();
}

// The close box commits nothing, but an edit that ends refused puts the
// former value back all the same.
void list_editor::closeEvent(QCloseEvent* event) {
    end_edits_and_tell();
    QMdiSubWindow::closeEvent(event);
    // An ignored close keeps the window, and editor_closed does not run.
    if (!event->isAccepted()) return;
    editor_closed();
}
