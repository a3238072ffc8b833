// The problems editor and the directory chooser driven through their
// controls, found by name, against the real model, the list files, the
// backups and the maintenance switch.
#include <gtest/gtest.h>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "console/child_windows.h"
#include "console/openers.h"
#include "console/sel_directory.h"
#include "console/show_problems.h"
#include "console/show_ranking.h"
#include "engine/base/locks.h"
#include "engine/contest/events.h"
#include "engine/contest/list_files.h"
#include "engine/contest/model.h"
#include "engine/server/maintenance.h"
#include "platform/qt/message_box.h"
#include "tests/console/list_editor_fixture.h"
#include "tests/console/open_window_stand_in.h"
#include "tests/support/box_recorder.h"
#include "tests/support/model_reset.h"
#include "tests/support/qt_application.h"
#include "tests/support/temp_dir.h"

using test_support::file_exists;
using test_support::read_file_text;
using test_support::write_file;

namespace {

// Taken at namespace scope so that a QApplication exists before any test builds a widget, which Qt
// requires.
QApplication& app = test_support::application();

// Compared before and after the chooser runs to show that the working directory is left as found,
// and used to build the absolute paths handed to the chooser.
std::string working_directory() {
    return std::filesystem::current_path().string();
}

// True when the event was set; a wait that finds it unset is released by
// setting it, so that no test hangs.
bool was_notified(void (*wait)(), void (*notify)()) {
    // The wait runs on its own thread so that a wait which would block can be timed out from here.
    auto waiting = std::async(std::launch::async, wait);
    // Returning within half a second counts as having been set, whether before the call or during
    // the wait.
    if (waiting.wait_for(std::chrono::milliseconds(500)) == std::future_status::ready) return true;
    // Sets the event so the blocked thread returns; the wait below then joins it before false is
    // returned.
    notify();
    waiting.wait();
    return false;
}

// Whether another thread can take the engine's lock now.
bool lock_free_for_others() {
    // The attempt is made from a fresh thread, so a holder on the test's own thread still makes it
    // fail.
    bool taken = false;
    std::thread other([&] {
        taken = try_enter_lock("other thread");
        // Released at once so that the check itself leaves the lock free for what follows.
        if (taken) leave_lock("other thread");
    });
    other.join();
    return taken;
}

// One problem to add: the id of the group that owns it, its directory, and whether it is existing
// or removed.
struct problem_row {
    int32_t group_id;
    const char* directory;
    bool existing;
};

class problems_editor : public test_support::list_editor<Tf_show_problems> {
protected:
    problems_editor() : list_editor("problems") {}

    // The two update events are created once for the suite, before any test waits on or notifies
    // them.
    static void SetUpTestSuite() {
        list_editor::SetUpTestSuite();
        create_problems_update_event();
        create_ranking_update_event();
    }

    void SetUp() override {
        list_editor::SetUp();
        // The chooser saves the working directory it is made in.
        delete f_select_directory;
        // Built after the base SetUp, so the directory it saves is the one current for this test.
        f_select_directory = new Tf_select_directory(nullptr);
    }
    void TearDown() override {
        // An empty runner is put back so that no later chooser runs a lambda that holds this
        // test's path.
        set_directory_dialog_runner({});
        list_editor::TearDown();
        delete f_select_directory;
        f_select_directory = nullptr;
    }

    // Groups "guests", "judges", then the names given, from id 2.
    static void make_contest(const std::vector<const char*>& group_names, const std::vector<problem_row>& rows) {
        // Guests and judges come first and take ids 0 and 1. For {"red", "blue", "red"} this gives
        // red 2, blue 3 and red 4.
        add_group("guests", true);
        add_group("judges", true);
        for (const char* name : group_names) add_group(name, true);
        // Rows are appended in order, so each row's position is its index in problems.
        for (const problem_row& row : rows) add_problem(row.group_id, row.directory, row.existing);
    }

    Tf_show_problems* open() {
        // Goes through the console's own opener. window_ then serves every later check in the
        // test.
        open_problems_window();
        EXPECT_TRUE(open_window<Tf_show_problems>());
        window_ = open_window<Tf_show_problems>();
        return open_window<Tf_show_problems>();
    }
    // The line of problem p under letter `letter`.
    static std::string line(char letter, int32_t p) { return std::string(1, letter) + " " + problems[p].title; }

    // The chooser answers with `path` chosen and OK, or with Cancel.
    void answer_chooser(const std::string& path, bool ok) {
        // The runner picks the path and clicks a button itself, so no test ever blocks on a real
        // dialog. Its return value is what the chooser reports.
        set_directory_dialog_runner([path, ok](Tf_select_directory& dialog) {
            dialog.choose(path);
            (ok ? dialog.b_ok : dialog.b_cancel)->click();
            return dialog.result();
        });
    }
};

TEST_F(problems_editor, lists_the_problems_of_the_chosen_groups_id_and_mode) {
    // Two groups named "red": each combo item stands for its own group.
    make_contest({"red", "blue", "red"},
                 {{2, "a", true}, {4, "b", true}, {3, "c", true}, {4, "d", false}, {4, "e", true}, {2, "f", true}});
    open();
    EXPECT_EQ(window_->windowTitle(), "Problems");
    EXPECT_EQ(find<QLabel>("Label1")->text(), "For Members Of:");
    // The combo lists groups from the highest id down: 4, 3 and 2, then judges (1) and guests (0).
    // So index 0 is the second red.
    EXPECT_EQ(combo_items(), (std::vector<std::string>{"red", "blue", "red", "judges", "guests"}));
    EXPECT_EQ(combo()->currentIndex(), 0);
    EXPECT_EQ(window_->chosen_group(), 4) << "the last group, not the first of its name";
    // Group 4 owns problems 1, 3 and 4. Problem 3 is removed, so only 1 and 4 are listed. Letters
    // follow the row, not the model index.
    EXPECT_EQ(items(), (std::vector<std::string>{line('A', 1), line('B', 4)}));
    EXPECT_EQ(list()->currentRow(), -1);

    // Index 2 is the first red, id 2, which owns problems 0 and 5.
    combo()->setCurrentIndex(2);
    EXPECT_EQ(window_->chosen_group(), 2);
    EXPECT_EQ(items(), (std::vector<std::string>{line('A', 0), line('B', 5)}));
    // Row 1 maps back to model index 5.
    EXPECT_EQ(window_->problem_at(1), 5);
    combo()->setCurrentIndex(3);
    EXPECT_TRUE(items().empty()) << "a group without problems";

    combo()->setCurrentIndex(0);
    // In removed mode group 4 shows only problem 3, and both add buttons are disabled.
    button("b_toggle_mode")->click();
    EXPECT_EQ(items(), std::vector<std::string>{line('A', 3)});
    EXPECT_EQ(button("b_toggle_mode")->text(), "&Show Existing");
    EXPECT_EQ(button("b_remove_restore_problem")->text(), "&Restore");
    EXPECT_FALSE(button("add")->isEnabled());
    EXPECT_FALSE(button("add_directory")->isEnabled());
    // Toggling back restores the labels and the existing list and enables adding again.
    button("b_toggle_mode")->click();
    EXPECT_EQ(items(), (std::vector<std::string>{line('A', 1), line('B', 4)}));
    EXPECT_EQ(button("b_toggle_mode")->text(), "&Show Removed");
    EXPECT_EQ(button("b_remove_restore_problem")->text(), "&Remove");
    EXPECT_TRUE(button("add")->isEnabled());
    EXPECT_TRUE(button("add_directory")->isEnabled());
}

TEST_F(problems_editor, letters_go_on_past_z_with_the_characters_that_follow) {
    make_contest({"red"}, {});
    for (int i = 0; i < 28; ++i) add_problem(2, ("p" + std::to_string(i)).c_str(), true);
    open();
    ASSERT_EQ(list()->count(), 28);
    EXPECT_EQ(items()[25], line('Z', 25));
    // Letters are 'A' plus the row: row 26 gives 'A' + 26, the character '['. Row 27 gives '\\'.
    EXPECT_EQ(items()[26], line('[', 26));
    EXPECT_EQ(items()[27], line('\\', 27));
}

TEST_F(problems_editor, remove_and_restore_back_up_and_rewrite_problems_and_results) {
    make_contest({"red"}, {{2, "a", true}, {2, "b", true}});
    add_user(2, "ann", "pw", true);
    add_attempt(0, 1, 0.5, true, true, 3, 0);
    // Saved first so that the removal has files to back up and the before texts can be compared
    // afterwards.
    save_lists({.groups = true, .users = true, .problems = true, .results = true});
    const std::string problems_before = read_file_text(".problems");
    const std::string results_before = read_file_text(".results");
    // Marked open so that each refresh of the ranking is counted in ranking_refreshes.
    test_support::set_open<Tf_show_ranking>(true);
    open();
    list()->setCurrentRow(1);
    button("b_remove_restore_problem")->click();
    EXPECT_FALSE(problems[1].existing);
    // Each line holds the group id, 1 or 0 for existing, and the directory.
    EXPECT_EQ(read_file_text(".problems"), "2 1 a\n2 0 b\n");
    EXPECT_EQ(read_file_text("backup/problems/0.problems"), problems_before);
    EXPECT_EQ(read_file_text("backup/results/0.results"), results_before);
    // Only the problems and results lists are backed up. The groups list is not.
    EXPECT_FALSE(file_exists("backup/groups/0.groups"));
    EXPECT_EQ(items(), std::vector<std::string>{line('A', 0)});
    // The selection is cleared after the removal.
    EXPECT_EQ(list()->currentRow(), -1);
    EXPECT_EQ(ranking_refreshes, 1);

    // Removed mode lists only b, at row 0.
    button("b_toggle_mode")->click();
    window_->cb_permanent->setChecked(true);  // ignored while restoring
    list()->setCurrentRow(0);
    button("b_remove_restore_problem")->click();
    EXPECT_TRUE(problems[1].existing);
    EXPECT_EQ(problems_count, 2);
    // Restoring gives back exactly the texts saved before the removal, in both files.
    EXPECT_EQ(read_file_text(".problems"), problems_before);
    EXPECT_EQ(read_file_text(".results"), results_before);
    EXPECT_TRUE(items().empty());
    EXPECT_EQ(ranking_refreshes, 2);
    // Nothing selected: no box, no backup.
    button("b_remove_restore_problem")->click();
    // Backup number 2 would be the next one after the remove and the restore, so its absence shows
    // that this click wrote none.
    EXPECT_FALSE(file_exists("backup/problems/2.problems"));
    EXPECT_TRUE(boxes.boxes.empty());
    // Checked after all the clicks: none of these paths leaves the engine lock held.
    EXPECT_TRUE(lock_free_for_others());
}

// The refusals while the server is open or a ranking window is open are
// the three editors' (tests/console/list_editor_test).
TEST_F(problems_editor, permanent_removal_while_closed_without_a_ranking_window_drops_the_problem_and_its_attempts) {
    make_contest({"red"}, {{2, "a", true}, {2, "b", true}, {2, "c", true}});
    add_user(2, "ann", "pw", true);
    // Attempts are made on problems a (index 0) and c (index 2).
    add_attempt(0, 0, 0.25, true, true, 1, 0);
    add_attempt(0, 2, 0.5, true, true, 2, 0);
    save_lists({.groups = true, .users = true, .problems = true, .results = true});
    const std::string problems_before = read_file_text(".problems");
    const std::string results_before = read_file_text(".results");
    // The server is closed so that permanent removal is allowed.
    close_server();
    open();
    window_->cb_permanent->setChecked(true);
    list()->setCurrentRow(0);
    button("b_remove_restore_problem")->click();
    EXPECT_TRUE(boxes.boxes.empty());
    // With a dropped, b and c shift down to indices 0 and 1.
    ASSERT_EQ(problems_count, 2);
    EXPECT_STREQ(problems[0].directory, "b");
    EXPECT_EQ(read_file_text(".problems"), "2 1 b\n2 1 c\n");
    ASSERT_NE(attempts, nullptr);
    // The attempt on c moves from index 2 to 1.
    EXPECT_EQ(attempts->problem_index, 1) << "the attempt on c follows it down";
    EXPECT_EQ(attempts->next, nullptr) << "the attempt on a went with it";
    EXPECT_NE(read_file_text(".results"), results_before);
    EXPECT_EQ(items(), (std::vector<std::string>{line('A', 0), line('B', 1)}));
    EXPECT_EQ(read_file_text("backup/problems/0.problems"), problems_before) << "the backup comes first";
    EXPECT_EQ(read_file_text("backup/results/0.results"), results_before);
    // The checkbox stays checked after the removal.
    EXPECT_TRUE(window_->cb_permanent->isChecked());
    EXPECT_TRUE(lock_free_for_others());
}

TEST_F(problems_editor, add_directory_adds_each_subfolder_in_name_order_and_skips_files) {
    make_contest({"red", "blue"}, {{2, "old", true}});
    std::filesystem::create_directories("set/zeta");
    std::filesystem::create_directories("set/alpha");
    write_file("set/notes.txt", "not a problem\n");
    test_support::set_open<Tf_show_ranking>(true);
    open();
    // Index 1 is red (id 2), since blue (id 3) is listed first.
    combo()->setCurrentIndex(1);  // red, group 2
    const std::string here = working_directory();
    // The chooser is given an absolute path.
    answer_chooser(here + "/set", true);
    button("add_directory")->click();
    // One old problem plus alpha and zeta. notes.txt is a file and is skipped.
    ASSERT_EQ(problems_count, 3);
    // Below the working directory the directories are stored relative to it.
    EXPECT_STREQ(problems[1].directory, "set/alpha");
    // alpha comes before zeta by name, although zeta was created first.
    EXPECT_STREQ(problems[2].directory, "set/zeta");
    EXPECT_EQ(problems[1].group_id, 2);
    EXPECT_TRUE(problems[2].existing);
    EXPECT_EQ(read_file_text(".problems"), "2 1 old\n2 1 set/alpha\n2 1 set/zeta\n");
    EXPECT_EQ(items(), (std::vector<std::string>{line('A', 0), line('B', 1), line('C', 2)}));
    EXPECT_EQ(ranking_refreshes, 1);
    EXPECT_TRUE(boxes.boxes.empty());
    // The working directory is left as it was after the search.
    EXPECT_EQ(working_directory(), here);

    // The same folder again: nothing checks for duplicates.
    button("add_directory")->click();
    // The two subfolders are added again: 3 + 2 = 5.
    EXPECT_EQ(problems_count, 5);
    // A folder of plain files only adds nothing and says nothing.
    std::filesystem::create_directories("flat");
    write_file("flat/a.txt", "x");
    answer_chooser(here + "/flat", true);
    button("add_directory")->click();
    EXPECT_EQ(problems_count, 5);
    EXPECT_TRUE(boxes.boxes.empty());
}

TEST_F(problems_editor, add_directory_on_a_folder_that_cannot_be_listed_adds_nothing_and_says_so) {
    make_contest({"red"}, {{2, "old", true}});
    std::filesystem::create_directories("gone/inner");
    open();
    // The folder disappears between its choice and the search.
    const std::string path = working_directory() + "/gone";
    // The folder is removed after it is chosen and before OK, so the search that follows cannot
    // list it.
    set_directory_dialog_runner([path](Tf_select_directory& dialog) {
        dialog.choose(path);
        std::filesystem::remove_all(path);
        dialog.b_ok->click();
        return dialog.result();
    });
    button("add_directory")->click();
    EXPECT_EQ(problems_count, 1);
    EXPECT_EQ(box_texts(), std::vector<std::string>{"Failed to search the directory."});
    EXPECT_EQ(read_file_text(".problems"), "2 1 old\n") << "rewritten unchanged all the same";
    // The message log gets a line naming the chosen path.
    EXPECT_NE(read_file_text(".messages").find("gone"), std::string::npos);
    EXPECT_TRUE(lock_free_for_others());
}

TEST_F(problems_editor, add_takes_the_chosen_folder_and_cancel_changes_nothing) {
    make_contest({"red"}, {});
    std::filesystem::create_directories("one");
    test_support::set_open<Tf_show_ranking>(true);
    open();
    // Cancel is clicked this time.
    answer_chooser(working_directory() + "/one", false);
    button("add")->click();
    EXPECT_EQ(problems_count, 0);
    EXPECT_FALSE(file_exists(".problems"));
    EXPECT_EQ(ranking_refreshes, 1) << "refreshed whatever the chooser's answer";

    answer_chooser(working_directory() + "/one", true);
    button("add")->click();
    button("add")->click();
    ASSERT_EQ(problems_count, 2);
    // Stored relative to the working directory as "one", not as the absolute path chosen.
    EXPECT_STREQ(problems[0].directory, "one");
    EXPECT_EQ(problems[0].group_id, 2);
    EXPECT_EQ(read_file_text(".problems"), "2 1 one\n2 1 one\n");
    EXPECT_EQ(items().size(), 2u);
    // One refresh from the cancelled add plus one for each of the two adds gives 3.
    EXPECT_EQ(ranking_refreshes, 3);
}

TEST_F(problems_editor, close_and_the_close_box_both_reset_the_editor_and_wake_the_updates) {
    // Runs twice: once through the Close button and once through the window's own close.
    for (bool by_button : {true, false}) {
        SCOPED_TRACE(by_button ? "Close" : "close box");
        make_contest({"red"}, {{2, "a", true}, {2, "b", false}});
        open();
        button("b_toggle_mode")->click();
        ASSERT_EQ(items(), std::vector<std::string>{line('A', 1)});
        // Whatever was set before the close does not count.
        was_notified(wait_for_problems_update, notify_problems_update);
        was_notified(wait_for_ranking_update, notify_ranking_update);
        // The QPointer goes null only when the window is destroyed, so hiding it would not pass.
        QPointer<Tf_show_problems> shown = window_;
        if (by_button)
            button("close")->click();
        else
            window_->close();
        // Delivers pending deferred deletions, so a window closed through deleteLater is gone
        // before the check.
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(shown.isNull());
        EXPECT_FALSE(open_window<Tf_show_problems>());
        EXPECT_TRUE(was_notified(wait_for_problems_update, notify_problems_update));
        EXPECT_TRUE(was_notified(wait_for_ranking_update, notify_ranking_update));
        EXPECT_FALSE(file_exists(".problems")) << "closing writes no list";
        // The reopened window starts over in existing mode, showing only a.
        open();
        EXPECT_EQ(button("b_toggle_mode")->text(), "&Show Removed");
        EXPECT_EQ(button("b_remove_restore_problem")->text(), "&Remove");
        EXPECT_EQ(items(), std::vector<std::string>{line('A', 0)});
        close_window();
        // Reset so that the next round's make_contest starts from an empty model and gets ids from
        // 2 again.
        test_support::reset_model();
    }
}

TEST_F(problems_editor, open_directory_hands_the_selected_problems_folder_to_the_desktop) {
    make_contest({"red"}, {{2, "first dir", true}, {2, "second", false}});
    // The script appends its first argument to opened.log, which records the folder handed over.
    write_file("bin/xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$1\" >> opened.log\n");
    chmod("bin/xdg-open", 0755);
    const std::string saved_path = std::getenv("PATH") ? std::getenv("PATH") : "";
    // bin is put first so this script is found before any other xdg-open. PATH is put back below.
    setenv("PATH", (working_directory() + "/bin:" + saved_path).c_str(), 1);
    open();
    // Nothing is selected yet, so the failure box is shown.
    button("b_open_directory")->click();
    EXPECT_EQ(box_texts(), std::vector<std::string>{"Failed to open the problem directory."});
    // Removed mode lists only "second", at row 0.
    button("b_toggle_mode")->click();
    list()->setCurrentRow(0);
    button("b_open_directory")->click();
    QElapsedTimer waited;
    waited.start();
    while (read_file_text("opened.log").empty() && waited.elapsed() < 5000) QTest::qWait(20);
    setenv("PATH", saved_path.c_str(), 1);
    // The directory is passed as stored, here the relative "second".
    EXPECT_EQ(read_file_text("opened.log"), "second\n");
    // The one box is the first click's. The second click raises none.
    EXPECT_EQ(boxes.boxes.size(), 1u);
}

// Remove does nothing without a selection either (tests/console/list_editor_test).
TEST_F(problems_editor, open_directory_with_a_focus_frame_and_no_selection_opens_nothing_and_says_so) {
    make_contest({"red"}, {{2, "a", true}, {2, "b", true}});
    open();
    // The box, and no folder handed to the desktop.
    leave_focus_frame_only(0);
    button("b_open_directory")->click();
    EXPECT_EQ(box_texts(), std::vector<std::string>{"Failed to open the problem directory."});
}

TEST_F(problems_editor, the_opener_refuses_beside_the_groups_editor_and_opens_once) {
    make_contest({"red"}, {});
    using conflict = void (*)(bool open);
    // The groups editor and the attempts editor are tried in turn. Either one alone blocks the
    // opener.
    for (conflict set_conflict : {conflict([](bool open) { test_support::set_open<Tf_show_groups>(open); }),
                                  conflict([](bool open) { test_support::set_open<Tf_show_attempts>(open); })}) {
        // Cleared so that each round sees only its own refusal.
        boxes.boxes.clear();
        set_conflict(true);
        open_problems_window();
        EXPECT_FALSE(open_window<Tf_show_problems>());
        EXPECT_EQ(box_texts(),
                  std::vector<std::string>{"Can't edit problems when groups or submittion editor is active."});
        // Closed again so that the next round, and the final open, meet only their own conflict.
        set_conflict(false);
    }
    Tf_show_problems* first = open();
    // A second open brings back the same window rather than a new one.
    open_problems_window();
    EXPECT_EQ(open_window<Tf_show_problems>(), first);
    EXPECT_TRUE(window_kind_built(window_kind::problems));
}

// The chooser needs only a temporary working directory, not the contest model.
class directory_chooser : public test_support::in_temp_dir {};

TEST_F(directory_chooser, gives_the_full_path_and_leaves_the_working_directory_as_it_found_it) {
    test_support::box_recorder boxes;
    const std::string here = working_directory();
    std::filesystem::create_directories("deep/er");
    // Made after here is read, so the directory it saves equals here.
    Tf_select_directory dialog(nullptr);
    EXPECT_EQ(dialog.saved_directory(), here);
    EXPECT_EQ(dialog.windowTitle(), "Select Directory");
    struct row {
        const char* label;
        std::string path;
        bool ok;
        bool wander;  // something moves the working directory meanwhile
    };
    for (const row& r : std::vector<row>{{"OK", here + "/deep/er", true, false},
                                         {"Cancel", here + "/deep", false, false},
                                         {"moved meanwhile", "/", true, true}}) {
        SCOPED_TRACE(r.label);
        std::string seen_inside;
        set_directory_dialog_runner([&](Tf_select_directory& shown) {
            shown.choose(r.path);
            seen_inside = working_directory();
            if (r.wander) {
                EXPECT_EQ(chdir("/"), 0);
            }
            (r.ok ? shown.b_ok : shown.b_cancel)->click();
            return shown.result();
        });
        // ShowModal runs the installed runner and returns what the runner returns.
        int result = dialog.ShowModal();
        EXPECT_EQ(result, r.ok ? QDialog::Accepted : QDialog::Rejected);
        // The chosen path is reported even when Cancel was clicked.
        EXPECT_EQ(dialog.chosen_directory(), r.path);
        EXPECT_EQ(seen_inside, here) << "browsing does not move the working directory";
        EXPECT_EQ(working_directory(), here);
    }
    // Cleared because the runner holds locals of this test by reference.
    set_directory_dialog_runner({});
    EXPECT_TRUE(boxes.boxes.empty());
}

}  // namespace
