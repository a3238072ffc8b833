#pragma once
// The participants editor: lists the users of one group at a time, edits a
// user's login name and password, adds a user, and removes, restores or
// permanently removes one. The group combo only chooses which group is
// listed: each combo item keeps the id of its group, so two groups of one
// name stay distinct, and a commit never moves a user to another group.
//
// The fields are committed to the shown user (and ".users" rewritten) at each
// key release in them, at each click or key press in the list before the
// selection is followed, and at Close; closing by the close box commits
// nothing. A commit writes only the fields the operator changed since they
// were filled, so a password the contestant changed meanwhile survives. Texts
// ".users" or the kept-file names cannot carry are refused at commit: the
// field keeps the text and the user its last good values. At most one is
// open (console/open_windows.h: f_show_users).
#include <cstdint>
#include <string>

#include "console/list_editor.h"

class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

class Tf_show_users : public list_editor {
public:
    // Lists the existing users of the existing group with the highest id,
    // the first one selected. The window destroys itself when it closes;
    // adding it to the frame's MDI area is the opener's part.
    explicit Tf_show_users(QWidget* owner = nullptr);

    QFrame* Bevel1;
    QListWidget* participants;
    QPushButton* new_user;
    QPushButton* b_remove_restore_user;
    QPushButton* close_dialog;
    QLabel* Label1;
    QLineEdit* name;
    QLabel* Label2;
    QLineEdit* password;
    QComboBox* group;
    QLabel* Label3;
    QLabel* Label4;

    void OnCreate();
    // Rebuilds the list for the combo's group and the mode; writes nothing.
    void groupOnChange();
    void participantsOnClick();
    void participantsOnKeyPress();
    void nameOnKeyUp();
    void passwordOnKeyUp();
    void new_userClick();
    void b_remove_restore_userClick();
    void close_dialogClick();

    // The list position whose user the fields show; -1 with an empty list.
    int32_t current_index() const { return current_index_; }
    // The group id the combo's selected item stands for; -1 for none.
    int32_t combo_group() const;
    // The user index that list item `position` stands for; -1 for no item.
    int32_t user_at(int32_t position) const;

protected:
    void list_records() override { groupOnChange(); }
    // Every way the window closes: the window is destroyed, the editor counts
    // as closed, the mode goes back to existing users and the ranking update
    // thread is woken, so the clients get rankings with the new names.
    void editor_closed() override;

private:
    void show_selected_user();
    // Commits the changed fields to the user at list position `position`;
    // false when a field was refused.
    bool update_user(int32_t position);
    int32_t current_index_ = -1;
    // The texts the fields were last filled with, as the list files carry
    // them: a field still holding its text was not edited.
    std::string shown_name_;
    std::string shown_password_;
    bool bad_text_told_ = false;
};

namespace show_users {
// Whether the editor lists the removed users (true) or the existing ones;
// false at start and again whenever the editor closes.
extern bool show_removed;
}  // namespace show_users

// True when a ".users" line carries the name back unchanged and a kept
// source "name-problem.ext" is read back to its user: not empty, no blank,
// no control character and no '-'.
bool user_name_fits_list(const char* name);

// How the editor refreshes the open ranking window after a change:
// update_ranking. A test may put a probe in its place.
extern void (*ranking_refresh_after_user_change)(Tf_show_ranking* window);
