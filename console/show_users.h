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
// were filled, so a password the contestant changed meanwhile survives. A
// text ".users" or the kept-file names cannot carry, or another user's name,
// is never committed: it waits in its field while the operator types, and
// when the edit ends with it the user's value from before the edit comes back
// (list_editor). At most one is open (console/openers.h).
#include <cstdint>
#include <optional>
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
    void end_edits() override;

private:
    // One of the two fields, with what the editor keeps of it.
    struct user_field {
        QLineEdit* edit = nullptr;
        // The text it was last filled with, as the list files carry it: a
        // field still holding its text was not edited.
        std::string shown;
        std::optional<field_edit> pending;
    };

    void show_selected_user();
    // Commits the changed fields to the user at list position `position`;
    // false, committing nothing, when a changed field's text is refused.
    bool update_user(int32_t position);
    // A key released in `field`: the edit begins with its first key, and a
    // text that is not refused is committed.
    void field_key_released(user_field& field);
    // The box for the field's text when it was changed and is refused for
    // user u; nullptr when it may be committed.
    const char* refusal(const user_field& field, int32_t u) const;
    // Ends the field's edit; a refused text gives way to the value from
    // before the edit.
    void end_field_edit(user_field& field, int32_t u);
    // User u's value of the field in the model.
    std::string value_of(const user_field& field, int32_t u) const;
    int32_t current_index_ = -1;
    user_field name_field_;
    user_field password_field_;
};

// True when a ".users" line carries the name back unchanged and a kept
// source "name-problem.ext" is read back to its user: not empty, no blank,
// no control character and no '-'.
bool user_name_fits_list(const char* name);
