#include "console/show_problems.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLayout>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "console/form_controls.h"
#include "console/record_removal.h"
#include "console/sel_directory.h"
#include "console/show_ranking.h"
#include "engine/base/locks.h"
#include "engine/base/logs.h"
#include "engine/contest/events.h"
#include "engine/contest/list_files.h"
#include "engine/contest/model.h"
#include "engine/contest/model_editing.h"
#include "platform/qt/form_builder.h"
#include "platform/qt/message_box.h"
#include "platform/qt/shell_open.h"
#include "platform/qt/text_codec.h"

namespace {

// Where each combo item keeps the id of the group it stands for.
constexpr int group_id_role = Qt::UserRole;

const char add_label[] = "Tf_problems::addClick";
const char remove_label[] = "Tf_problems::b_remove_problemClick";
const char directory_label[] = "process_directory";

const list_editor_texts save_texts = {
    "problems",
    "problems list",
    "Failed to save the information about problems.",
    "problems list and the results",
    "Failed to save the information about problems and results.",
};

// The chooser made at start-up; a window tested alone makes its own.
Tf_select_directory& directory_chooser() {
    if (!f_select_directory) f_select_directory = new Tf_select_directory(nullptr);
    return *f_select_directory;
}

// The path of entry `name` inside `directory`: one forward slash between
// them, none when the directory already ends in a separator.
std::string path_inside(const std::string& directory, const std::string& name) {
    if (!directory.empty() && (directory.back() == '/' || directory.back() == '\\')) return directory + name;
    return directory + "/" + name;
}

}  // namespace

Tf_show_problems::Tf_show_problems(QWidget* owner) : list_editor(owner, "f_show_problems", "Problems", save_texts) {
    auto* client = new QWidget;
    client->setObjectName("client_area");
    client->setFixedSize(440, 243);

    Bevel1 = platform::make_bevel(client, "Bevel1", {8, 8, 329, 227});

    problems_list = new QListWidget(client);
    problems_list->setObjectName("problems");
    problems_list->setGeometry(16, 16, 313, 169);

    Label1 = platform::make_label(client, "Label1", "For Members Of:", QRect(16, 190, 120, 16));

    group = new QComboBox(client);
    group->setObjectName("group");
    group->setEditable(false);
    group->setGeometry(16, 206, 313, 22);

    add = make_fitted_button(client, "add", "&Add", {344, 8, 89, 25});
    add_directory = make_fitted_button(client, "add_directory", "Add &Directory", {344, 40, 89, 25});
    b_remove_restore_problem = make_fitted_button(client, "b_remove_restore_problem", "&Remove", {344, 72, 89, 25});
    QPushButton* toggle_mode = make_fitted_button(client, "b_toggle_mode", "&Show Removed", {344, 104, 89, 25});
    b_open_directory = make_fitted_button(client, "b_open_directory", "&Open Directory", {344, 136, 89, 25});
    close_button = make_fitted_button(client, "close", "&Close", {344, 168, 89, 25});

    permanent_removal_controls permanent =
        make_permanent_removal_controls(client, "Label2", QPoint(344, 204), QRect(364, 200, 72, 32));
    Label2 = permanent.caption;
    take_removal_controls(b_remove_restore_problem, toggle_mode, permanent, {add, add_directory});

    QWidget::setTabOrder(problems_list, group);
    QWidget::setTabOrder(group, add);
    QWidget::setTabOrder(add, add_directory);
    QWidget::setTabOrder(add_directory, b_remove_restore_problem);
    QWidget::setTabOrder(b_remove_restore_problem, b_toggle_mode);
    QWidget::setTabOrder(b_toggle_mode, b_open_directory);
    QWidget::setTabOrder(b_open_directory, close_button);
    QWidget::setTabOrder(close_button, cb_permanent);

    set_fixed_client_area(this, client);

    OnCreate();

    // Connected after the combo is filled, so that filling it rebuilds the
    // list once, not once per item.
    connect(add, &QPushButton::clicked, this, &Tf_show_problems::addClick);
    connect(add_directory, &QPushButton::clicked, this, &Tf_show_problems::add_directoryClick);
    connect(b_remove_restore_problem, &QPushButton::clicked, this, &Tf_show_problems::b_remove_restore_problemClick);
    connect(b_open_directory, &QPushButton::clicked, this, &Tf_show_problems::b_open_directoryClick);
    connect(close_button, &QPushButton::clicked, this, &Tf_show_problems::closeClick);
    connect(group, &QComboBox::currentIndexChanged, this, &Tf_show_problems::groupChange);
}

void Tf_show_problems::OnCreate() {
    group->clear();
    // From the last group to the first, removed ones too: the first item is
    // the group added last.
    for (int32_t g = groups_count - 1; g >= 0; --g) group->addItem(platform::from_system_text(groups[g].name), g);
    group->setCurrentIndex(group->count() > 0 ? 0 : -1);
    fill_list(this);
}

int32_t Tf_show_problems::chosen_group() const {
    int item = group->currentIndex();
    return item >= 0 ? group->itemData(item, group_id_role).toInt() : -1;
}

int32_t Tf_show_problems::problem_at(int32_t position) const {
    if (position < 0 || position >= problems_list->count()) return -1;
    return nth_group_problem(position, chosen_group(), !show_removed());
}

void fill_list(Tf_show_problems* editor) {
    editor->problems_list->clear();
    int32_t g = editor->chosen_group();
    int k = 0;
    for (int32_t p = 0; p < problems_count; ++p) {
        if (problems[p].group_id != g || problems[p].existing == editor->show_removed()) continue;
        // The letter the group's contestants see; past "Z" the characters
        // that follow it.
        std::string line(1, static_cast<char>(65 + k));
        line += ' ';
        line += problems[p].title;
        editor->problems_list->addItem(platform::from_system_text(line));
        ++k;
    }
}

void Tf_show_problems::list_records() {
    fill_list(this);
}

void Tf_show_problems::addClick() {
    Tf_select_directory& chooser = directory_chooser();
    if (chooser.ShowModal() == QDialog::Accepted) {
        std::string chosen = chooser.chosen_directory();
        bool saved = false;
        {
            data_lock_guard hold(add_label);
            add_problem(chosen_group(), chosen.c_str(), true);
            fill_list(this);
            saved = save_lists({.problems = true});
        }
        // The box waits for the operator after the lock is left, so that the
        // server's threads are not held meanwhile.
        report_save(saved);
    }
    refresh_ranking();
}

bool process_directory(const char* directory, Tf_show_problems* editor) {
    // Listed by its path: the working directory stays the server's.
    std::vector<std::string> names;
    std::error_code failure;
    std::filesystem::directory_iterator entries(directory, failure);
    for (; !failure && entries != std::filesystem::directory_iterator(); entries.increment(failure)) {
        std::error_code kind_failure;
        if (entries->is_directory(kind_failure)) names.push_back(entries->path().filename().string());
    }
    if (failure) {
        log_message("The problems editor could not search the directory %s: %s\n", directory,
                    failure.message().c_str());
        warn_operator("Failed to search the directory.");
        return false;
    }
    // The listing's own order depends on the file system; the name order is
    // the one the operator can foresee.
    std::sort(names.begin(), names.end());
    int32_t g = editor->chosen_group();
    data_lock_guard hold(directory_label);
    for (const std::string& name : names) add_problem(g, path_inside(directory, name).c_str(), true);
    return true;
}

void Tf_show_problems::add_directoryClick() {
    Tf_select_directory& chooser = directory_chooser();
    if (chooser.ShowModal() == QDialog::Accepted) {
        process_directory(chooser.chosen_directory().c_str(), this);
        fill_list(this);
        // Only this window adds problems, so the rewrite may follow the lock.
        report_save(save_lists({.problems = true}));
    }
    refresh_ranking();
}

void Tf_show_problems::b_remove_restore_problemClick() {
    int32_t row = selected_position(problems_list);
    if (row < 0) return;
    int32_t p = problem_at(row);
    if (p < 0) {
        warn_operator("Failed to remove the problem");
        return;
    }
    removal_step step = chosen_step();
    std::optional<bool> saved =
        take_removal_step(remove_label, {.problems = true, .results = true}, step,
                          unrefused_steps({restore_problem, remove_problem, remove_problem_permanently}, p));
    if (!saved) return;
    report_removal_save(*saved);
    fill_list(this);
    refresh_ranking();
    problems_list->setFocus();
}

void Tf_show_problems::groupChange() {
    fill_list(this);
}

void Tf_show_problems::closeClick() {
    QMdiSubWindow::close();
}

void Tf_show_problems::b_open_directoryClick() {
    int32_t p = problem_at(selected_position(problems_list));
    if (p < 0) {
        warn_operator("Failed to open the problem directory.");
        return;
    }
    // Relative directories are below the working directory, which the
    // opener shares with the server.
    platform::shell_open(problems[p].directory);
}

void Tf_show_problems::editor_closed() {
    notify_problems_update();
    notify_ranking_update();
}
