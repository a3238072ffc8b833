#pragma once
// The groups editor: names, adds, removes, restores and permanently removes
// the groups of participants. Groups 0 and 1 carry fixed meanings and are
// never listed, so nothing here can reach them. Each list item keeps the id
// of its group beside its text, so two groups of one name stay distinct.
//
// The name field is committed to its group (and ".groups" rewritten) at each
// key release in it, at each click or key press in the list before the
// selection is followed, and at Close; closing by the close box commits
// nothing. A name that ".groups" cannot carry is never committed: it waits in
// the field while the operator types, and when the edit ends with it the
// group's name from before the edit comes back (list_editor). At most one is
// open (console/openers.h).
#include <cstdint>
#include <optional>

#include "console/list_editor.h"

class QFrame;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

class Tf_show_groups : public list_editor {
public:
    // Lists the groups of the current mode with the first one selected. The
    // window destroys itself when it closes; adding it to the frame's MDI
    // area is the opener's part.
    explicit Tf_show_groups(QWidget* owner = nullptr);

    QFrame* Bevel1;
    QPushButton* new_group;
    QPushButton* b_remove_restore_group;
    QPushButton* close_dialog;
    QListWidget* lb_groups;
    QLabel* Label1;
    QLineEdit* name;
    QLabel* Label2;

    // Rebuilds the list for the current mode; the first item is selected.
    void OnCreate();
    void groupsOnClick();
    void groupsOnKeyPress();
    void nameOnKeyUp();
    void new_groupClick();
    void b_remove_restore_groupClick();
    void close_dialogClick();

    // The list position whose group the name field shows; -1 with an empty list.
    int32_t current_index() const { return current_index_; }
    // The group id that list item `position` stands for; -1 for no item.
    int32_t group_at(int32_t position) const;

protected:
    void list_records() override { OnCreate(); }
    // Every way the window closes: the window is destroyed, the editor counts
    // as closed, the mode goes back to existing groups and the ranking update
    // thread is woken.
    void editor_closed() override;
    void end_edits() override;

private:
    void show_selected_group();
    // Commits the name field to the group at list position `position`,
    // unless ".groups" could not carry the name.
    void update_group(int32_t position);
    // Writes `new_name` as group g's name and rewrites ".groups"; whether
    // the rewrite succeeded.
    bool rename_group(int32_t position, int32_t g, const char* new_name);
    int32_t current_index_ = -1;
    std::optional<field_edit> name_edit_;
};

// True when a ".groups" line can carry the name and read it back unchanged:
// not empty, not starting with a blank, and without a line break.
bool group_name_fits_list(const char* name);
