#pragma once
// What the groups, participants and problems editors have in common: a
// once-only child window that lists the existing or the removed records of
// one list, a mode button that switches between the two and renames the
// Remove/Restore button, a Permanent Removal box whose caption ticks it, the
// report of a failed rewrite of its lists told once until one succeeds, the
// refresh of the open ranking window after a change, and the closing that
// puts the mode back to the existing records. Each editor keeps its own
// controls, texts and lists.
//
// An edit field's text that its list could not carry is never committed and
// shows no box while the operator types: each key release commits a text that
// fits, and a refused one waits. When the edit ends (the field left, a list
// click or key, Close, the window closing) with the text still refused, the
// record's value from before the edit comes back, in the model, its list and
// the field, and a box says why, once.
#include <QMdiSubWindow>

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "console/record_removal.h"

class QCheckBox;
class QPushButton;

// The texts of an editor's report of a failed rewrite (report_lists_save):
// of its own list after an edit, and of all the lists a removal rewrites.
struct list_editor_texts {
    const char* editor;
    const char* own_lists;
    const char* own_failure;
    const char* removal_lists;
    const char* removal_failure;
};

class list_editor : public QMdiSubWindow {
public:
    QPushButton* b_toggle_mode = nullptr;
    QCheckBox* cb_permanent = nullptr;

    // Switches the mode: the captions follow, the buttons that add records
    // work only on the existing ones, and the list is built anew.
    void b_toggle_modeClick();

    // Whether the editor lists the removed records (true) or the existing
    // ones; false when it opens.
    bool show_removed() const { return show_removed_; }

protected:
    // One edit of a field, from the first key release in it: the record
    // edited, its value before, and whether a key's commit has changed it.
    struct field_edit {
        int32_t record;
        std::string before;
        bool committed = false;
    };

    // The window (in `owner`) named `object_name` with the caption `title`,
    // destroyed when it closes.
    list_editor(QWidget* owner, const char* object_name, const char* title, const list_editor_texts& texts);

    // The mode's buttons and the Permanent Removal controls, once made: the
    // mode button switches the mode, the caption's click ticks or clears the
    // box, and `adders` work only in the existing records' mode.
    void take_removal_controls(QPushButton* remove_restore, QPushButton* toggle_mode,
                               permanent_removal_controls permanent, std::initializer_list<QPushButton*> adders);

    // Restore in the removed records' mode; else remove, permanently when
    // the box is ticked.
    removal_step chosen_step() const;

    // After an edit's rewrite of the editor's own list.
    void report_save(bool saved);
    // After a removal's rewrite: one deliberate step, so its failure is told
    // even after a failed edit's was.
    void report_removal_save(bool saved);
    // Tells the windows that show the contest of a change (contest_changes).
    void refresh_ranking();

    // After an edit that ended refused: the box with `refusal` (none when
    // null), and the report of the rewrite that put the former value back
    // when there was one (`saved`). Told by tell_untold, or once no mouse
    // button is held by tell_untold_later: a box between a click's press and
    // its release would take the release, and the list under the pointer
    // would not hear of the click it has already followed.
    void keep_untold(const char* refusal, std::optional<bool> saved);
    void tell_untold();
    void tell_untold_later();
    // Ends every edit of the editor's fields (end_edits) and tells what the
    // end refused: the commit points of the list and Close call it first.
    void end_edits_and_tell();

    // Rebuilds the list for the mode.
    virtual void list_records() = 0;
    // The window has closed for good: it no longer counts as open, and the
    // server's threads that follow its lists are woken.
    virtual void editor_closed() = 0;
    // Ends the edits of the editor's fields, keeping what is to be told; an
    // editor without fields has none.
    virtual void end_edits() {}

    // Every way the window closes: once accepted, editor_closed runs. The
    // window goes with its mode: the next one lists the existing records.
    void closeEvent(QCloseEvent* event) override;

private:
    bool show_removed_ = false;
    list_editor_texts texts_;
    QPushButton* remove_restore_ = nullptr;
    std::vector<QPushButton*> adders_;
    bool save_failure_told_ = false;
    std::vector<const char*> untold_refusals_;
    std::optional<bool> untold_save_;
};
