#pragma once
// What the tests of the groups, participants and problems editors share: a
// fixture base that runs each test in a fresh folder with the backup folders,
// counts the editor's ranking refreshes, records the boxes, finds the
// editor's controls by name and at the end closes the editor and puts back
// what the editors leave changed; the refusal of a permanent removal, a list
// with its focus frame and no selection, and the list files with the backups
// as one text.
#include <gtest/gtest.h>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <filesystem>
#include <string>
#include <vector>

#include "console/child_windows.h"
#include "console/contest_changes.h"
#include "console/openers.h"
#include "console/show_ranking.h"
#include "engine/base/locks.h"
#include "engine/base/memory.h"
#include "engine/base/text_format.h"
#include "engine/contest/options.h"
#include "engine/server/maintenance.h"
#include "platform/qt/message_box.h"
#include "tests/console/open_window_stand_in.h"
#include "tests/support/box_recorder.h"
#include "tests/support/model_reset.h"
#include "tests/support/temp_dir.h"

namespace test_support {

inline const std::string permanent_removal_refusal =
    "Permanent removal is not possible now.\nPlease make sure that the server is in the maintenance mode\nand that "
    "the ranking viewer is closed.";

// The item at `row` becomes the list's current item, with its focus frame,
// and nothing is selected: what a list shows once it has taken the keyboard
// before the operator chose anything.
inline void leave_focus_frame_only(QListWidget* list, int row) {
    list->clearSelection();
    list->selectionModel()->setCurrentIndex(list->model()->index(row, 0), QItemSelectionModel::NoUpdate);
}

// The four list files and the backups, as one text.
inline std::string files_and_backups() {
    std::string all;
    for (const char* file : {".groups", ".users", ".problems", ".results"})
        all += std::string(file) + ":" + read_file_text(file) + "\n";
    for (const auto& entry : std::filesystem::recursive_directory_iterator("backup"))
        all += entry.path().string() + "\n";
    return all;
}

// `Window` is the editor's window; the fixture is given the name of its list.
// It counts in ranking_refreshes the changes told (contest_changes) while a
// ranking window is open to refresh.
template <class Window>
class list_editor : public in_temp_dir {
protected:
    explicit list_editor(const char* list_name) : list_name_(list_name) {}

    static void SetUpTestSuite() { init_locks(); }

    void SetUp() override {
        release(contest_options.results_file);
        saprintf(&contest_options.results_file, "%s", ".results");
        make_backup_folders();
        ranking_refreshes = 0;
        counting_ = QObject::connect(&contest_changes::teller(), &contest_changes::changed, [] {
            if (open_window<Tf_show_ranking>()) ++ranking_refreshes;
        });
        set_child_window_area(nullptr);
    }
    void TearDown() override {
        close_window();
        if (is_server_closed()) open_server();
        test_support::close_all<Tf_show_groups, Tf_show_users, Tf_show_problems, Tf_show_attempts, Tf_show_ranking>();
        QObject::disconnect(counting_);
        reset_model();
    }

    static void make_backup_folders() {
        for (const char* folder : {"groups", "users", "problems", "results"})
            std::filesystem::create_directories(std::string("backup/") + folder);
    }

    void close_window() {
        if (window_) window_->close();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Between the rows of a table: the editor closed, the server open, no
    // ranking window, an empty model and empty backup folders.
    void start_next_row() {
        close_window();
        if (is_server_closed()) open_server();
        test_support::set_open<Tf_show_ranking>(false);
        reset_model();
        std::filesystem::remove_all("backup");
        make_backup_folders();
    }

    template <class Widget>
    Widget* find(const char* name) {
        auto* widget = window_->template findChild<Widget*>(name);
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }
    QListWidget* list() { return find<QListWidget>(list_name_); }
    QComboBox* combo() { return find<QComboBox>("group"); }
    QPushButton* button(const char* name) { return find<QPushButton>(name); }

    std::vector<std::string> items() {
        std::vector<std::string> texts;
        for (int i = 0; i < list()->count(); ++i) texts.push_back(list()->item(i)->text().toStdString());
        return texts;
    }
    std::vector<std::string> combo_items() {
        std::vector<std::string> texts;
        for (int i = 0; i < combo()->count(); ++i) texts.push_back(combo()->itemText(i).toStdString());
        return texts;
    }
    std::vector<std::string> box_texts() const {
        std::vector<std::string> texts;
        for (const platform::box& box : boxes.boxes) texts.push_back(box.text);
        return texts;
    }

    void click_item(int row) {
        QRect place = list()->visualItemRect(list()->item(row));
        QTest::mouseClick(list()->viewport(), Qt::LeftButton, {}, place.center());
    }

    void leave_focus_frame_only(int row) { test_support::leave_focus_frame_only(list(), row); }

    static inline int ranking_refreshes = 0;

    box_recorder boxes;
    QPointer<Window> window_;

private:
    QMetaObject::Connection counting_;
    const char* list_name_;
};

}  // namespace test_support
