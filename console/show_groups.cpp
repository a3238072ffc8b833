/*
 * Edits the groups from the third on: renaming, adding, removing or restoring, and removing for
 * good. Each list item keeps the id of its group, and current_index_ is the row whose name the
 * field shows. A typed name is committed and saved on each key release once the list can carry it.
 * name_edit_ keeps the name from before the edit, so that leaving the field with a bad name can
 * bring that name back. Removal runs through take_removal_step with apply_removal_step, and each
 * change calls refresh_ranking.
 */
#include "console/show_groups.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>

#include <cctype>
#include <cstring>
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
#include "platform/qt/form_builder.h"
#include "platform/qt/message_box.h"
#include "platform/qt/text_codec.h"

namespace {

// The first two groups have fixed meanings elsewhere in the system.
constexpr int32_t first_editable_group = 2;
// Where each list item keeps the id of the group it stands for.
constexpr int group_id_role = Qt::UserRole;

// The labels handed to data_lock_guard, one per place that takes the data lock.
const char commit_label[] = "update_group";
const char new_group_label[] = "Tf_groups::new_groupClick";
const char remove_label[] = "Tf_groups::b_remove_restore_groupClick";

const list_editor_texts save_texts = {
    "groups",
    "groups list",
    "Failed to save the information about groups.",
    "lists of groups, users, problems and results",
    "Failed to save the information about groups, users, problems and results.",
};

// Checks every group, removed ones and groups 0 and 1 too, by exact byte comparison, so "Alpha"
// and "alpha" count as different.
bool name_taken(const char* name) {
    for (int32_t g = 0; g < groups_count; ++g)
        if (std::strcmp(groups[g].name, name) == 0) return true;
    return false;
}

// The typed name as ".groups" carries it; false when the list could not
// carry it back unchanged.
bool to_group_name(const QString& typed, std::string& out) {
    // Both tests must pass: an exact conversion to the system code page, then the ".groups" line
    // rule; for example "" and " team" fail the second.
    return platform::to_exact_system_text(typed, out) && group_name_fits_list(out.c_str());
}

// Makes the step for group g; the text of the refusal when a permanent
// removal would leave users or problems without their group.
const char* apply_removal_step(int32_t g, removal_step step) {
    // Restoring and removing always go through; only a permanent removal can be refused.
    switch (step) {
    case removal_step::restore: restore_group(g); break;
    case removal_step::remove: remove_group(g); break;
    case removal_step::remove_permanently: {
        // Any result other than the two refusal codes counts as done.
        int32_t result = remove_group_permanently(g);
        if (result == group_has_users)
            return "There are users in this group.\nYou need to permanently remove them from the group before "
                   "proceeding.";
        if (result == group_has_problems)
            return "There are problems assigned to this group.\nYou need to permanently remove them before "
                   "proceeding.";
        break;
    }
    }
    return nullptr;
}

// "new_group", or "new_group2", "new_group3", ... when a group bears it.
std::string free_new_group_name() {
    std::string candidate = "new_group";
    // With "new_group" and "new_group2" taken this tries 2, then 3, and returns "new_group3"; no
    // "new_group1" is ever made.
    for (int n = 2; name_taken(candidate.c_str()); ++n) candidate = "new_group" + std::to_string(n);
    return candidate;
}

}  // namespace

// Trailing blanks and inner blanks pass; "" fails, "\tA" fails, and "a\nb" fails.
bool group_name_fits_list(const char* name) {
    // A ".groups" line is read back as a number, blanks, and the rest of the
    // line: leading blanks would be lost and a line break would cut the name.
    if (name[0] == '\0' || std::isspace(static_cast<unsigned char>(name[0]))) return false;
    return std::strpbrk(name, "\r\n") == nullptr;
}

Tf_show_groups::Tf_show_groups(QWidget* owner) : list_editor(owner, "f_show_groups", "Groups", save_texts) {
    auto* client = new QWidget;
    client->setObjectName("client_area");
    client->setFixedSize(444, 255);

    Bevel1 = platform::make_bevel(client, "Bevel1", {8, 8, 313, 239});

    // reporting_list and reporting_edit expose the callbacks that are bound at the end of the
    // constructor.
    auto* list = new reporting_list(client);
    lb_groups = list;
    lb_groups->setObjectName("lb_groups");
    lb_groups->setGeometry(16, 16, 297, 177);

    Label1 = platform::make_label(client, "Label1", "Name", QRect(16, 198, 100, 16));

    auto* edit = new reporting_edit(client);
    name = edit;
    name->setObjectName("name");
    name->setGeometry(16, 216, 297, 21);

    new_group = make_fitted_button(client, "new_group", "&New...", {336, 8, 75, 25});
    b_remove_restore_group = make_fitted_button(client, "b_remove_restore_group", "&Remove", {336, 40, 75, 25});
    QPushButton* toggle_mode = make_fitted_button(client, "b_toggle_mode", "Show Removed", {336, 72, 75, 25});
    close_dialog = make_fitted_button(client, "close_dialog", "&Close", {336, 104, 75, 25});

    permanent_removal_controls permanent =
        make_permanent_removal_controls(client, "Label2", QPoint(336, 144), QRect(356, 140, 80, 32));
    Label2 = permanent.caption;
    take_removal_controls(b_remove_restore_group, toggle_mode, permanent, {new_group});

    QWidget::setTabOrder(lb_groups, name);
    QWidget::setTabOrder(name, new_group);
    QWidget::setTabOrder(new_group, b_remove_restore_group);
    QWidget::setTabOrder(b_remove_restore_group, b_toggle_mode);
    QWidget::setTabOrder(b_toggle_mode, close_dialog);
    QWidget::setTabOrder(close_dialog, cb_permanent);

    set_fixed_client_area(this, client);

    list->clicked = [this] { groupsOnClick(); };
    list->key_pressed = [this] { groupsOnKeyPress(); };
    edit->key_released = [this] { nameOnKeyUp(); };
    // Leaving the field settles any pending edit before the kept message is told.
    edit->left = [this] {
        end_edits();
        tell_untold_later();
    };
    connect(new_group, &QPushButton::clicked, this, &Tf_show_groups::new_groupClick);
    connect(b_remove_restore_group, &QPushButton::clicked, this, &Tf_show_groups::b_remove_restore_groupClick);
    connect(close_dialog, &QPushButton::clicked, this, &Tf_show_groups::close_dialogClick);

    // Fills the list only after every control exists, because show_selected_group writes to the
    // name field.
    OnCreate();
}

// -1 for a negative or past-the-end row, so callers can test for "no group" with g < 0.
int32_t Tf_show_groups::group_at(int32_t position) const {
    QListWidgetItem* item = position >= 0 ? lb_groups->item(position) : nullptr;
    return item ? item->data(group_id_role).toInt() : -1;
}

void Tf_show_groups::OnCreate() {
    lb_groups->clear();
    for (int32_t g = first_editable_group; g < groups_count; ++g) {
        // Lists either the live groups or the removed ones, never both; with show_removed() false,
        // a group whose existing is false is passed over.
        if (groups[g].existing == show_removed()) continue;
        auto* item = new QListWidgetItem(platform::from_system_text(groups[g].name));
        item->setData(group_id_role, g);
        lb_groups->addItem(item);
    }
    // An empty list leaves no row selected, and show_selected_group then blanks the field.
    current_index_ = lb_groups->count() > 0 ? 0 : -1;
    lb_groups->setCurrentRow(current_index_);
    show_selected_group();
}

void Tf_show_groups::show_selected_group() {
    int32_t g = group_at(selected_position(lb_groups));
    QString shown = g >= 0 ? platform::from_system_text(groups[g].name) : QString();
    // Refilling with the same text would move the operator's cursor.
    if (name->text() != shown) name->setText(shown);
}

bool Tf_show_groups::rename_group(int32_t position, int32_t g, const char* new_name) {
    {
        data_lock_guard hold(commit_label);
        // The list item and the stored name change under the same lock. The item shows
        // groups[g].name as stored rather than the typed text.
        modify_group(g, new_name);
        lb_groups->item(position)->setText(platform::from_system_text(groups[g].name));
    }
    // Only this window writes ".groups", so the rewrite may follow the lock.
    bool saved = save_lists({.groups = true});
    refresh_ranking();
    return saved;
}

void Tf_show_groups::update_group(int32_t position) {
    int32_t g = group_at(position);
    std::string new_name;
    // Does nothing when no group is at the row or the field holds a name the list cannot carry.
    if (g < 0 || !to_group_name(name->text(), new_name)) return;
    report_save(rename_group(position, g, new_name.c_str()));
}

void Tf_show_groups::nameOnKeyUp() {
    int32_t g = group_at(current_index_);
    if (g < 0) return;
    // A new edit record starts at the first key for a group, or when the current group has
    // changed. It keeps the name from before any commit.
    if (!name_edit_ || name_edit_->record != g) name_edit_ = field_edit{g, groups[g].name};
    std::string typed;
    // A name the list cannot carry waits in the field, untold, while the
    // operator may still be typing the rest of a good one.
    if (!to_group_name(name->text(), typed)) return;
    update_group(current_index_);
    // Marks that the stored name has changed, so end_edits knows there is something to undo.
    name_edit_->committed = true;
    show_selected_group();
}

void Tf_show_groups::end_edits() {
    // The edit record is cleared on every path, even when the field's name is good.
    std::optional<field_edit> edit = std::exchange(name_edit_, std::nullopt);
    int32_t g = group_at(current_index_);
    std::string typed;
    if (g < 0 || to_group_name(name->text(), typed)) return;
    std::optional<bool> saved;
    // The undo: if "alpha" was committed as "alpha2" and then erased to "", leaving puts "alpha"
    // back and saves it. saved stays empty when nothing was committed.
    if (edit && edit->record == g && edit->committed) saved = rename_group(current_index_, g, edit->before.c_str());
    name->setText(platform::from_system_text(groups[g].name));
    keep_untold(
        "A group name can be neither empty nor begin with a blank, nor hold a character outside the Windows-1251 "
        "code page.\nThe group keeps its former name.",
        saved);
}

void Tf_show_groups::groupsOnClick() {
    if (lb_groups->count() == 0) return;
    // The old row's edit is settled and its field text committed while current_index_ still points
    // at it. Moving the index first would write that text into the newly clicked group.
    end_edits_and_tell();
    update_group(current_index_);
    current_index_ = selected_position(lb_groups);
    show_selected_group();
}

void Tf_show_groups::groupsOnKeyPress() {
    groupsOnClick();
}

void Tf_show_groups::new_groupClick() {
    {
        data_lock_guard hold(new_group_label);
        // The name is chosen and added under one lock, so the name check and the addition see the
        // same groups.
        std::string new_name = free_new_group_name();
        add_group(new_name.c_str(), true);
        // add_group appends, so the new group has the last id.
        int32_t g = groups_count - 1;
        auto* item = new QListWidgetItem(platform::from_system_text(groups[g].name));
        item->setData(group_id_role, g);
        lb_groups->addItem(item);
        lb_groups->setCurrentRow(lb_groups->count() - 1);
        current_index_ = selected_position(lb_groups);
        show_selected_group();
    }
    // Typing replaces the name at once; ".groups" gets the group at the next
    // commit.
    name->setFocus();
    name->selectAll();
    refresh_ranking();
}

void Tf_show_groups::b_remove_restore_groupClick() {
    int32_t row = selected_position(lb_groups);
    int32_t g = group_at(row);
    if (g < 0) return;
    // When take_removal_step yields no value, the list and the selection stay as they are.
    removal_step step = chosen_step();
    std::optional<bool> saved =
        take_removal_step(remove_label, {.groups = true, .users = true, .problems = true, .results = true}, step,
                          [g](removal_step s) { return apply_removal_step(g, s); });
    if (!saved) return;
    report_removal_save(*saved);

    // The row goes whatever the step: the list shows only live or only removed groups, and the
    // step moves the group to the other kind.
    delete lb_groups->takeItem(row);
    // With ids 2, 3 and 5 listed, removing 3 for good makes the item for 5 hold 4.
    if (step == removal_step::remove_permanently)
        // The groups above the deleted one moved down by one id.
        for (int32_t i = 0; i < lb_groups->count(); ++i) {
            QListWidgetItem* item = lb_groups->item(i);
            int32_t id = item->data(group_id_role).toInt();
            if (id > g) item->setData(group_id_role, id - 1);
        }
    lb_groups->setCurrentRow(lb_groups->count() > 0 ? 0 : -1);
    current_index_ = selected_position(lb_groups);
    show_selected_group();
    refresh_ranking();
    lb_groups->setFocus();
}

void Tf_show_groups::close_dialogClick() {
    // Like a click, the field's text is committed to the current row before the window closes.
    end_edits_and_tell();
    update_group(current_index_);
    QMdiSubWindow::close();
}

void Tf_show_groups::editor_closed() {
    notify_ranking_update();
}
