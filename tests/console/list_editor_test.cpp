// What the groups, participants and problems editors share, tried on each of
// the three through its own controls: the report of a failed rewrite, the
// focus frame that chooses nothing, the Permanent Removal caption and its
// refusal, and captions shown whole.
#include <gtest/gtest.h>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>

#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "console/child_windows.h"
#include "console/list_editor.h"
#include "console/openers.h"
#include "console/sel_directory.h"
#include "console/show_groups.h"
#include "console/show_problems.h"
#include "console/show_ranking.h"
#include "console/show_users.h"
#include "engine/base/locks.h"
#include "engine/base/memory.h"
#include "engine/base/text_format.h"
#include "engine/contest/chosen_files.h"
#include "engine/contest/events.h"
#include "engine/contest/list_files.h"
#include "engine/contest/model.h"
#include "engine/contest/options.h"
#include "engine/server/maintenance.h"
#include "tests/console/list_editor_fixture.h"
#include "tests/console/open_window_stand_in.h"
#include "tests/support/box_recorder.h"
#include "tests/support/model_reset.h"
#include "tests/support/qt_application.h"
#include "tests/support/temp_dir.h"

using test_support::read_file_text;

namespace {

QApplication& app = test_support::application();

void type_in_name_field(list_editor* window) {
    auto* name = window->findChild<QLineEdit*>("name");
    name->setFocus();
    name->end(false);
    QTest::keyClicks(name, "x");
}

// Add, with the chooser answering the folder "one" and OK.
void add_problem_folder(list_editor* window) {
    std::filesystem::create_directories("one");
    const std::string folder = std::filesystem::current_path().string() + "/one";
    set_directory_dialog_runner([folder](Tf_select_directory& dialog) {
        dialog.choose(folder);
        dialog.b_ok->click();
        return dialog.result();
    });
    window->findChild<QPushButton*>("add")->click();
}

// One of the three editors: how to fill a contest for it and open it, its
// controls' names, and what it writes.
struct editor_kind {
    const char* name;
    // Groups "guests", "judges" and "red", and two records of the editor's
    // own kind in red, which the editor opens on; the first is listed first.
    void (*make_contest)();
    void (*open)();
    list_editor* (*window)();
    const char* list;
    const char* remove_button;
    const char* caption_label;
    // One change that rewrites the editor's own list file, and whether the
    // model holds the two first changes.
    void (*change)(list_editor* window);
    bool (*changed_twice)();
    const char* own_list;
    chosen_files own_files;
    std::vector<const char*> removal_lists;
    const char* own_failure;
    const char* removal_failure;
    // Whether the first record is still in use (not removed); how many
    // records of the kind there are.
    bool (*first_existing)();
    int32_t (*count)();
};

const editor_kind kinds[] = {
    {"groups",
     [] {
         for (const char* name : {"guests", "judges", "red", "blue"}) add_group(name, true);
     },
     open_groups_window,
     []() -> list_editor* { return open_window<Tf_show_groups>(); },
     "lb_groups",
     "b_remove_restore_group",
     "Label2",
     type_in_name_field,
     [] { return std::strcmp(groups[2].name, "redxx") == 0; },
     "groups",
     {.groups = true},
     {"groups", "users", "problems", "results"},
     "Failed to save the information about groups.",
     "Failed to save the information about groups, users, problems and results.",
     [] { return groups[2].existing; },
     [] { return groups_count; }},
    {"participants",
     [] {
         for (const char* name : {"guests", "judges", "red"}) add_group(name, true);
         add_user(2, "ann", "a1", true);
         add_user(2, "dan", "d1", true);
     },
     open_users_window,
     []() -> list_editor* { return open_window<Tf_show_users>(); },
     "participants",
     "b_remove_restore_user",
     "Label4",
     type_in_name_field,
     [] { return std::strcmp(users[0].name, "annxx") == 0; },
     "users",
     {.users = true},
     {"users", "results"},
     "Failed to save the information about users.",
     "Failed to save the information about users and results.",
     [] { return users[0].existing; },
     [] { return users_count; }},
    {"problems",
     [] {
         for (const char* name : {"guests", "judges", "red"}) add_group(name, true);
         add_problem(2, "a", true);
         add_problem(2, "b", true);
     },
     open_problems_window,
     []() -> list_editor* { return open_window<Tf_show_problems>(); },
     "problems",
     "b_remove_restore_problem",
     "Label2",
     add_problem_folder,
     [] { return problems_count == 4; },
     "problems",
     {.problems = true},
     {"problems", "results"},
     "Failed to save the information about problems.",
     "Failed to save the information about problems and results.",
     [] { return problems[0].existing; },
     [] { return problems_count; }},
};

class list_editors : public test_support::in_temp_dir {
protected:
    static void SetUpTestSuite() {
        init_locks();
        create_problems_update_event();
        create_ranking_update_event();
    }
    void SetUp() override {
        release(contest_options.results_file);
        saprintf(&contest_options.results_file, "%s", ".results");
        set_child_window_area(nullptr);
        // The chooser saves the working directory it is made in.
        f_select_directory = new Tf_select_directory(nullptr);
        start_row();
    }
    void TearDown() override {
        end_row();
        set_directory_dialog_runner({});
        delete f_select_directory;
        f_select_directory = nullptr;
    }

    // A fresh model, backup folders and boxes for the next editor.
    void start_row() {
        std::filesystem::remove_all("backup");
        for (const char* folder : {"groups", "users", "problems", "results"})
            std::filesystem::create_directories(std::string("backup/") + folder);
        boxes.boxes.clear();
    }
    // The editor closed, the server open, no ranking window, the model empty.
    void end_row() {
        if (window_) window_->close();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (is_server_closed()) open_server();
        test_support::close_all<Tf_show_groups, Tf_show_users, Tf_show_problems, Tf_show_ranking>();
        test_support::reset_model();
        for (const char* file : {".groups", ".users", ".problems", ".results"}) std::filesystem::remove_all(file);
    }

    void open(const editor_kind& kind) {
        kind.open();
        window_ = kind.window();
        ASSERT_TRUE(window_);
    }
    QListWidget* list(const editor_kind& kind) { return window_->findChild<QListWidget*>(kind.list); }
    QPushButton* button(const char* name) { return window_->findChild<QPushButton*>(name); }
    std::vector<std::string> box_texts() const {
        std::vector<std::string> texts;
        for (const platform::box& box : boxes.boxes) texts.push_back(box.text);
        return texts;
    }

    test_support::box_recorder boxes;
    QPointer<list_editor> window_;
};

// A change whose rewrite fails is told once, however many follow, and
// logged; the model keeps it. A removal is a step of its own: its failure is
// told too. Once a rewrite succeeds, the next failure is told again.
TEST_F(list_editors, a_failed_rewrite_is_told_once_until_a_rewrite_succeeds) {
    for (const editor_kind& kind : kinds) {
        SCOPED_TRACE(kind.name);
        kind.make_contest();
        const std::string own_file = std::string(".") + kind.own_list;
        // A folder in the file's place cannot be replaced by the list.
        std::filesystem::create_directory(own_file);
        open(kind);
        kind.change(window_);
        kind.change(window_);
        EXPECT_TRUE(kind.changed_twice()) << "the model keeps the changes";
        EXPECT_EQ(box_texts(), std::vector<std::string>{kind.own_failure});
        EXPECT_NE(read_file_text(".messages").find(std::string("The ") + kind.name + " editor could not rewrite the"),
                  std::string::npos);

        list(kind)->setCurrentRow(0);
        button(kind.remove_button)->click();
        EXPECT_FALSE(kind.first_existing()) << "the model keeps the removal";
        EXPECT_EQ(box_texts(), (std::vector<std::string>{kind.own_failure, kind.removal_failure}));

        std::filesystem::remove(own_file);
        kind.change(window_);
        // The file holds the model as it stands, every change kept.
        const std::string written = read_file_text(own_file.c_str());
        ASSERT_TRUE(save_lists(kind.own_files));
        EXPECT_EQ(read_file_text(own_file.c_str()), written);
        EXPECT_EQ(boxes.boxes.size(), 2u);

        std::filesystem::remove(own_file);
        std::filesystem::create_directory(own_file);
        kind.change(window_);
        EXPECT_EQ(box_texts(), (std::vector<std::string>{kind.own_failure, kind.removal_failure, kind.own_failure}))
            << "the failure after a successful rewrite is told again";
        for (const platform::box& box : boxes.boxes) {
            EXPECT_EQ(box.caption, "Contest Server");
            EXPECT_EQ(box.icon, platform::box_icon::warning);
        }
        end_row();
        start_row();
    }
}

// With the focus frame on each item in turn and nothing selected, the remove
// button changes, backs up, writes and asks nothing, also with Permanent
// Removal ticked while the server is closed for maintenance.
TEST_F(list_editors, a_focus_frame_without_a_selection_chooses_no_record) {
    for (const editor_kind& kind : kinds) {
        SCOPED_TRACE(kind.name);
        kind.make_contest();
        save_lists({.groups = true, .users = true, .problems = true, .results = true});
        open(kind);
        QListWidget* records = list(kind);
        ASSERT_GT(records->count(), 0);
        const std::string before = test_support::files_and_backups();
        close_server();
        for (bool permanent : {false, true}) {
            window_->cb_permanent->setChecked(permanent);
            for (int row = 0; row < records->count(); ++row) {
                SCOPED_TRACE(testing::Message() << "row " << row << " permanent " << permanent);
                test_support::leave_focus_frame_only(records, row);
                button(kind.remove_button)->click();
                EXPECT_EQ(test_support::files_and_backups(), before);
            }
        }
        EXPECT_TRUE(kind.first_existing());
        EXPECT_TRUE(boxes.boxes.empty());
        end_row();
        start_row();
    }
}

// A permanent removal while the server is open, or while a ranking window is
// open, is refused with a box, after the backups; nothing else changes, the
// box stays ticked, the lock is left and a plain removal that follows works.
TEST_F(list_editors, permanent_removal_is_refused_while_the_server_is_open_or_a_ranking_window_is) {
    for (const editor_kind& kind : kinds) {
        for (bool ranking_open : {false, true}) {
            SCOPED_TRACE(testing::Message() << kind.name << (ranking_open ? ", ranking open" : ", server open"));
            kind.make_contest();
            save_lists({.groups = true, .users = true, .problems = true, .results = true});
            std::vector<std::string> before;
            for (const char* listed : kind.removal_lists)
                before.push_back(read_file_text((std::string(".") + listed).c_str()));
            if (ranking_open) close_server();
            test_support::set_open<Tf_show_ranking>(ranking_open);
            open(kind);
            window_->cb_permanent->setChecked(true);
            const int32_t records = kind.count();
            const int listed = list(kind)->count();
            list(kind)->setCurrentRow(0);
            button(kind.remove_button)->click();
            EXPECT_EQ(box_texts(), std::vector<std::string>{test_support::permanent_removal_refusal});
            EXPECT_EQ(kind.count(), records);
            EXPECT_TRUE(kind.first_existing());
            EXPECT_EQ(list(kind)->count(), listed);
            for (size_t i = 0; i < kind.removal_lists.size(); ++i) {
                const std::string listed = kind.removal_lists[i];
                EXPECT_EQ(read_file_text(("." + listed).c_str()), before[i]) << listed;
                EXPECT_EQ(read_file_text(("backup/" + listed + "/0." + listed).c_str()), before[i])
                    << "the backup comes first: " << listed;
            }
            EXPECT_TRUE(window_->cb_permanent->isChecked());
            bool other_thread_locked = false;
            std::thread([&] {
                other_thread_locked = try_enter_lock("test");
                if (other_thread_locked) leave_lock("test");
            }).join();
            EXPECT_TRUE(other_thread_locked) << "the lock was left";
            window_->cb_permanent->setChecked(false);
            list(kind)->setCurrentRow(0);
            button(kind.remove_button)->click();
            EXPECT_FALSE(kind.first_existing());
            end_row();
            start_row();
        }
    }
}

// A click on the caption "Permanent Removal" ticks the box and the next one
// clears it.
TEST_F(list_editors, the_caption_toggles_the_permanent_removal_box) {
    for (const editor_kind& kind : kinds) {
        SCOPED_TRACE(kind.name);
        kind.make_contest();
        open(kind);
        auto* caption = window_->findChild<QLabel*>(kind.caption_label);
        ASSERT_NE(caption, nullptr);
        EXPECT_EQ(caption->text(), "Permanent Removal");
        EXPECT_FALSE(window_->cb_permanent->isChecked());
        QTest::mouseClick(caption, Qt::LeftButton);
        EXPECT_TRUE(window_->cb_permanent->isChecked());
        QTest::mouseClick(caption, Qt::LeftButton);
        EXPECT_FALSE(window_->cb_permanent->isChecked());
        end_row();
        start_row();
    }
}

// Every button's caption shows whole: no wider, in the button's font, than
// the place the style gives it inside the button's frame. In both modes,
// whose captions differ.
TEST_F(list_editors, every_button_shows_its_whole_caption) {
    for (const editor_kind& kind : kinds) {
        SCOPED_TRACE(kind.name);
        open(kind);
        for (int mode = 0; mode < 2; ++mode) {
            for (QPushButton* b : window_->findChildren<QPushButton*>()) {
                QStyleOptionButton option;
                option.initFrom(b);
                const int room = b->style()->subElementRect(QStyle::SE_PushButtonContents, &option, b).width();
                QString caption = b->text();
                caption.remove('&');
                EXPECT_LE(QFontMetrics(b->font()).horizontalAdvance(caption), room) << caption.toStdString();
                EXPECT_GE(b->font().pixelSize(), 8) << caption.toStdString();
            }
            button("b_toggle_mode")->click();
        }
        end_row();
        start_row();
    }
}

}  // namespace
