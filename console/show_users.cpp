/*
 * Edits the users of one group at a time from a list whose rows follow the model's users in index
 * order, filtered by the combo's group and by the removed-or-existing mode. The fields remember
 * the text they were last filled with, and a commit writes only the fields whose text differs from
 * it. Each commit takes the data lock, calls modify_user and rewrites ".users". An edit's first
 * key records the model's value before it, and when the edit ends with a refused text that value
 * is written back. Group changes, list clicks, key releases and Close drive these steps.
 */
#include "console/show_users.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>

#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "console/form_controls.h"
#include "console/record_removal.h"
#include "console/show_ranking.h"
#include "engine/base/locks.h"
#include "engine/contest/events.h"
#include "engine/contest/list_files.h"
#include "engine/contest/model.h"
#include "engine/contest/model_editing.h"
#include "engine/server/account_requests.h"
#include "platform/qt/form_builder.h"
#include "platform/qt/message_box.h"
#include "platform/qt/text_codec.h"

namespace {

// Names handed to each data_lock_guard, and to take_removal_step, for the hold taken at that step.
const char show_label[] = "show_selected_user";
const char value_label[] = "Tf_show_users::value_of";
const char commit_label[] = "update_user";
const char new_user_label[] = "Tf_show_users::new_userClick";
const char remove_label[] = "Tf_show_users::b_remove_restore_userClick";

// Handed to list_editor by the constructor; two of its entries are the failure messages for the
// saves this editor makes.
const list_editor_texts save_texts = {
    "participants",
    "users list",
    "Failed to save the information about users.",
    "lists of users and results",
    "Failed to save the information about users and results.",
};

// Where each combo item keeps the id of the group it stands for.
constexpr int group_id_role = Qt::UserRole;

// Logins and kept sources find a user by name alone, whatever the group.
bool name_taken(const char* name, int32_t except) {
    // Every user is compared, removed ones too; except = -1 compares all of them.
    for (int32_t u = 0; u < users_count; ++u)
        if (u != except && std::strcmp(users[u].name, name) == 0) return true;
    return false;
}

// "new_user", or "new_user2", "new_user3", ... when a user bears it.
std::string free_new_user_name() {
    std::string candidate = "new_user";
    // With "new_user" and "new_user2" taken, n reaches 3 and "new_user3" is returned.
    for (int n = 2; name_taken(candidate.c_str(), -1); ++n) candidate = "new_user" + std::to_string(n);
    return candidate;
}

const char bad_name_text[] =
    "A user name can be neither empty nor hold a blank, a control character, a '-' or a character outside the "
    "Windows-1251 code page.\nThe user keeps the former name.";
const char taken_name_text[] = "Another user already bears this name.\nThe user keeps the former name.";
const char bad_password_text[] =
    "A password can hold neither a blank, a control character nor a character outside the Windows-1251 code "
    "page.\nThe user keeps the former password.";

}  // namespace

bool user_name_fits_list(const char* name) {
    // A ".users" line is read back as blank-separated words, and a kept
    // source's name is cut at its first '-' to find the user.
    if (name[0] == '\0') return false;
    for (const char* c = name; *c; ++c) {
        unsigned char byte = static_cast<unsigned char>(*c);
        // Bytes 0..32 cover the control characters and the blank, and 0x7F is DEL. Bytes from 0x80
        // up pass, so Windows-1251 letters are kept.
        if (byte <= ' ' || byte == 0x7F || byte == '-') return false;
    }
    return true;
}

Tf_show_users::Tf_show_users(QWidget* owner) : list_editor(owner, "f_show_users", "Users", save_texts) {
    auto* client = new QWidget;
    client->setObjectName("client_area");
    client->setFixedSize(442, 249);

    Bevel1 = platform::make_bevel(client, "Bevel1", {8, 8, 313, 233});

    // The list and the edits are reporting widgets, whose callbacks are wired at the end of the
    // constructor.
    auto* list = platform::make_control<reporting_list>(client, "participants", {16, 16, 297, 121});
    participants = list;

    new_user = make_fitted_button(client, "new_user", "&New...", {336, 8, 75, 25});
    b_remove_restore_user = make_fitted_button(client, "b_remove_restore_user", "&Remove", {336, 40, 75, 25});

    Label1 = platform::make_label(client, "Label1", "Name", QRect(16, 150, 64, 17));
    auto* name_edit = platform::make_control<reporting_edit>(client, "name", {84, 148, 229, 21});
    name = name_edit;
    Label2 = platform::make_label(client, "Label2", "Password", QRect(16, 180, 64, 17));
    auto* password_edit = platform::make_control<reporting_edit>(client, "password", {84, 178, 229, 21});
    password = password_edit;
    password->setEchoMode(QLineEdit::Password);

    group = platform::make_control<QComboBox>(client, "group", {84, 208, 229, 23});
    group->setEditable(false);
    Label3 = platform::make_label(client, "Label3", "Member of", QRect(16, 212, 64, 17));

    QPushButton* toggle_mode = make_fitted_button(client, "b_toggle_mode", "&Show Removed", {336, 72, 75, 25});
    close_dialog = make_fitted_button(client, "close_dialog", "&Close", {336, 104, 75, 25});

    permanent_removal_controls permanent =
        make_permanent_removal_controls(client, "Label4", QPoint(336, 144), QRect(356, 140, 80, 32));
    Label4 = permanent.caption;
    // The removal controls are handed to list_editor, which drives them from then on.
    take_removal_controls(b_remove_restore_user, toggle_mode, permanent, {new_user});

    QWidget::setTabOrder(participants, name);
    QWidget::setTabOrder(name, password);
    QWidget::setTabOrder(password, group);
    QWidget::setTabOrder(group, new_user);
    QWidget::setTabOrder(new_user, b_remove_restore_user);
    QWidget::setTabOrder(b_remove_restore_user, b_toggle_mode);
    QWidget::setTabOrder(b_toggle_mode, close_dialog);
    QWidget::setTabOrder(close_dialog, cb_permanent);

    set_fixed_client_area(this, client);

    list->clicked = [this] { participantsOnClick(); };
    list->key_pressed = [this] { participantsOnKeyPress(); };
    name_field_.edit = name;
    password_field_.edit = password;
    name_edit->key_released = [this] { nameOnKeyUp(); };
    password_edit->key_released = [this] { passwordOnKeyUp(); };
    // Leaving either field ends both fields' edits, and any refusal is told later rather than at
    // once.
    for (reporting_edit* field : {name_edit, password_edit})
        field->left = [this] {
            end_edits();
            tell_untold_later();
        };
    // Connected after the controls exist; OnCreate below fills the combo with this signal blocked.
    connect(group, &QComboBox::currentIndexChanged, this, &Tf_show_users::groupOnChange);
    connect(new_user, &QPushButton::clicked, this, &Tf_show_users::new_userClick);
    connect(b_remove_restore_user, &QPushButton::clicked, this, &Tf_show_users::b_remove_restore_userClick);
    connect(close_dialog, &QPushButton::clicked, this, &Tf_show_users::close_dialogClick);

    // Runs last so that every control and callback it reaches is already set up.
    OnCreate();
}

int32_t Tf_show_users::combo_group() const {
    // The id comes from the item's data, not from its position, so two groups with one name stay
    // apart.
    return group->currentIndex() >= 0 ? group->currentData(group_id_role).toInt() : -1;
}

int32_t Tf_show_users::user_at(int32_t position) const {
    if (position < 0 || position >= participants->count()) return -1;
    // The position is checked against the list's own count. The group and existence filter passed
    // here are the same ones groupOnChange lists by, so row n stands for the nth such user.
    return nth_group_user(position, combo_group(), !show_removed());
}

void Tf_show_users::OnCreate() {
    participants->clear();
    {
        // The list is built once, below, for the item finally chosen.
        QSignalBlocker quiet(group);
        group->clear();
        int32_t chosen = 0;
        bool found = false;
        // Groups are added from the highest id down, and chosen is the first existing one met.
        // With groups 0, 1 and 2 where 2 is removed, the items read 2, 1, 0 and item 1 (group 1)
        // is chosen. If no group exists, item 0, the highest id, is chosen.
        for (int32_t g = groups_count - 1; g >= 0; --g) {
            group->addItem(platform::from_system_text(groups[g].name), g);
            if (!found && groups[g].existing) {
                chosen = group->count() - 1;
                found = true;
            }
        }
        group->setCurrentIndex(group->count() > 0 ? chosen : -1);
    }
    // The list is built once here, for the item finally chosen.
    groupOnChange();
}

void Tf_show_users::groupOnChange() {
    participants->clear();
    int32_t g = combo_group();
    bool listed = !show_removed();
    for (int32_t u = 0; u < users_count; ++u)
        if (users[u].group_id == g && users[u].existing == listed)
            participants->addItem(platform::from_system_text(users[u].name));
    // The first row is selected, or none with an empty list; the fields follow it.
    current_index_ = participants->count() > 0 ? 0 : -1;
    participants->setCurrentRow(current_index_);
    show_selected_user();
}

void Tf_show_users::show_selected_user() {
    int32_t u = user_at(selected_position(participants));
    // Cleared first, so with no user both fields end up empty.
    name_field_.shown.clear();
    password_field_.shown.clear();
    if (u >= 0) {
        // A contestant may be changing the password in a connection thread.
        data_lock_guard hold(show_label);
        name_field_.shown = users[u].name;
        password_field_.shown = users[u].password;
    }
    for (user_field* field : {&name_field_, &password_field_}) {
        QString wanted = platform::from_system_text(field->shown);
        // Refilling with the same text would move the operator's cursor.
        if (field->edit->text() != wanted) field->edit->setText(wanted);
    }
}

std::string Tf_show_users::value_of(const user_field& field, int32_t u) const {
    data_lock_guard hold(value_label);
    // The field is told apart by its address, not by its text.
    return &field == &name_field_ ? users[u].name : users[u].password;
}

const char* Tf_show_users::refusal(const user_field& field, int32_t u) const {
    std::string typed;
    bool readable = platform::to_exact_system_text(field.edit->text(), typed);
    // An unchanged text is never refused, even a name another user also bears.
    if (readable && typed == field.shown) return nullptr;
    if (&field == &password_field_)
        return readable && password_fits_users_file(typed.c_str()) ? nullptr : bad_password_text;
    // A text that cannot be converted exactly to the 8-bit code page is refused like a bad name.
    if (!readable || !user_name_fits_list(typed.c_str())) return bad_name_text;
    return name_taken(typed.c_str(), u) ? taken_name_text : nullptr;
}

bool Tf_show_users::update_user(int32_t position) {
    int32_t u = user_at(position);
    // No user means nothing to commit, which counts as success.
    if (u < 0) return true;
    // Both fields are checked before anything is written, so a refused field blocks the other one
    // too.
    if (refusal(name_field_, u) || refusal(password_field_, u)) return false;
    std::string typed_name;
    std::string typed_password;
    (void)platform::to_exact_system_text(name->text(), typed_name);
    (void)platform::to_exact_system_text(password->text(), typed_password);
    bool name_edited = typed_name != name_field_.shown;
    bool password_edited = typed_password != password_field_.shown;

    // The user was listed for this group, so passing it keeps the user's group.
    int32_t g = combo_group();
    std::string new_name;
    bool saved = false;
    {
        data_lock_guard hold(commit_label);
        // Only the fields the operator edited are written: a contestant may
        // have changed the password over the wire since the fields were
        // filled, and a field the operator left alone must not put the stale
        // one back.
        new_name = name_edited ? typed_name : std::string(users[u].name);
        std::string new_password = password_edited ? typed_password : std::string(users[u].password);
        modify_user(u, new_name.c_str(), new_password.c_str(), g);
        // A password change rewrites ".users" under the lock too, so the file
        // is written before the lock is left.
        saved = save_lists({.users = true});
    }
    // Only the edited fields take the new text, so the next commit compares against what was
    // written.
    if (name_edited) name_field_.shown = typed_name;
    if (password_edited) password_field_.shown = typed_password;

    participants->item(position)->setText(platform::from_system_text(new_name));
    report_save(saved);
    refresh_ranking();
    return true;
}

void Tf_show_users::field_key_released(user_field& field) {
    int32_t u = user_at(current_index_);
    if (u < 0) return;
    // A pending edit for a different user is replaced, and it records that user's current value
    // from the model as the value before the edit.
    if (!field.pending || field.pending->record != u) field.pending = field_edit{u, value_of(field, u)};
    // A refused text waits in the field, untold, while the operator may
    // still be typing the rest of a good one.
    if (!update_user(current_index_)) return;
    // Marks that the model now holds this edit's text, so ending a refused edit must write the old
    // value back.
    field.pending->committed = true;
    show_selected_user();
}

void Tf_show_users::nameOnKeyUp() {
    field_key_released(name_field_);
}

void Tf_show_users::passwordOnKeyUp() {
    field_key_released(password_field_);
}

void Tf_show_users::end_field_edit(user_field& field, int32_t u) {
    // The pending edit is taken and cleared, so a second end of the same edit does nothing.
    std::optional<field_edit> edit = std::exchange(field.pending, std::nullopt);
    const char* refused = refusal(field, u);
    // An acceptable text stays as committed.
    if (!refused) return;
    const bool ours = edit && edit->record == u;
    std::optional<bool> saved;
    // The other field keeps its current model value and the group stays as it is. Only this field
    // returns to its value from before the edit.
    if (ours && edit->committed) {
        data_lock_guard hold(commit_label);
        std::string name_now = &field == &name_field_ ? edit->before : std::string(users[u].name);
        std::string password_now = &field == &password_field_ ? edit->before : std::string(users[u].password);
        modify_user(u, name_now.c_str(), password_now.c_str(), users[u].group_id);
        saved = save_lists({.users = true});
    }
    // The field is refilled from the model, whether or not anything was written back.
    field.shown = value_of(field, u);
    std::string typed;
    // Typed back to the value from before the edit, which another user may
    // bear since the contest was loaded: nothing to tell.
    const bool back_as_before =
        ours && platform::to_exact_system_text(field.edit->text(), typed) && typed == edit->before;
    field.edit->setText(platform::from_system_text(field.shown));
    if (&field == &name_field_) participants->item(current_index_)->setText(platform::from_system_text(users[u].name));
    if (saved) refresh_ranking();
    keep_untold(back_as_before ? nullptr : refused, saved);
}

void Tf_show_users::end_edits() {
    int32_t u = user_at(current_index_);
    // With no user shown, pending edits are dropped, because there is nothing to restore them to.
    if (u < 0) {
        name_field_.pending.reset();
        password_field_.pending.reset();
        return;
    }
    end_field_edit(name_field_, u);
    end_field_edit(password_field_, u);
}

void Tf_show_users::participantsOnClick() {
    if (participants->count() == 0) return;
    // Edits end and the fields commit to the old row before current_index_ follows the new
    // selection.
    end_edits_and_tell();
    update_user(current_index_);
    current_index_ = selected_position(participants);
    show_selected_user();
}

void Tf_show_users::participantsOnKeyPress() {
    participantsOnClick();
}

void Tf_show_users::new_userClick() {
    int32_t g = combo_group();
    if (g < 0) return;
    {
        // The free name is chosen and the user added under one hold of the lock.
        data_lock_guard hold(new_user_label);
        std::string new_name = free_new_user_name();
        add_user(g, new_name.c_str(), "", true);
        participants->addItem(platform::from_system_text(new_name));
        participants->setCurrentRow(participants->count() - 1);
        current_index_ = selected_position(participants);
        show_selected_user();
    }
    // Typing replaces the name at once; ".users" gets the user at the next
    // commit.
    name->setFocus();
    name->selectAll();
}

void Tf_show_users::b_remove_restore_userClick() {
    int32_t row = selected_position(participants);
    int32_t u = user_at(row);
    if (u < 0) return;
    // The removal action is chosen and checked against the user before anything is taken off the
    // list.
    removal_step step = chosen_step();
    std::optional<bool> saved =
        take_removal_step(remove_label, {.users = true, .results = true}, step,
                          unrefused_steps({restore_user, remove_user, remove_user_permanently}, u));
    // An empty result means the step was not taken, and the list is left as it was.
    if (!saved) return;
    report_removal_save(*saved);

    // The row is taken out and freed; the first remaining row is then selected.
    delete participants->takeItem(row);
    participants->setCurrentRow(participants->count() > 0 ? 0 : -1);
    current_index_ = selected_position(participants);
    show_selected_user();
    refresh_ranking();
    participants->setFocus();
}

void Tf_show_users::close_dialogClick() {
    // Close commits the fields; closing by the close box does not reach this path.
    end_edits_and_tell();
    update_user(current_index_);
    QMdiSubWindow::close();
}

void Tf_show_users::editor_closed() {
    // Wakes the ranking update thread so the clients get rankings that carry the new names.
    notify_ranking_update();
}
