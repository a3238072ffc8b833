// The groups editor driven through its controls, found by name, against the
// real model, the list files, the backups and the maintenance switch.
#include <gtest/gtest.h>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <clocale>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "console/child_windows.h"
#include "console/openers.h"
#include "console/show_groups.h"
#include "console/show_ranking.h"
#include "engine/base/locks.h"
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

// Bound at namespace scope, so a QApplication is in place before any fixture or test builds a
// widget.
QApplication& app = test_support::application();

// The box texts a refused permanent removal shows; the table in the refusal test expects exactly
// one of them per row.
const std::string users_text =
    "There are users in this group.\nYou need to permanently remove them from the group before proceeding.";
const std::string problems_text =
    "There are problems assigned to this group.\nYou need to permanently remove them before proceeding.";

// One group for make_groups to add after guests and judges; existing false makes it a removed
// group, listed only in the editor's removed mode.
struct group_row {
    const char* name;
    bool existing;
};

// The fixture's list is the one named "lb_groups"; find, button and items all look it up on
// window_.
class groups_editor : public test_support::list_editor<Tf_show_groups> {
protected:
    groups_editor() : list_editor("lb_groups") {}

    // Groups 0 and 1 come first, then the rows given, from id 2.
    void make_groups(const std::vector<group_row>& rows) {
        // These two take ids 0 and 1, which the editor never lists: every test's items begin with
        // the group at id 2.
        add_group("guests", true);
        add_group("judges", true);
        for (const group_row& row : rows) add_group(row.name, row.existing);
    }

    // Returns the open groups window, or null when the opener refused, as the opener test relies
    // on.
    Tf_show_groups* open() {
        open_groups_window();
        // EXPECT rather than ASSERT, because gtest's ASSERT macros can only be used in functions
        // that return void.
        EXPECT_TRUE(open_window<Tf_show_groups>());
        window_ = open_window<Tf_show_groups>();
        // The keyboard's moves between controls reach only the active window.
        window_->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(window_));
        return open_window<Tf_show_groups>();
    }

    QLineEdit* name_field() { return find<QLineEdit>("name"); }

    // Empties the name field with one key release, as the operator erasing it.
    void erase_name() {
        name_field()->setFocus();
        name_field()->selectAll();
        QTest::keyClick(name_field(), Qt::Key_Backspace);
    }
    // keyClicks sends a press and a release for each character, so each character typed is one key
    // release the editor reacts to.
    void type(const char* text) { QTest::keyClicks(name_field(), text); }
    // Tab pressed in the name field; released where it took the keyboard.
    void tab_out() {
        // The Tab press moves the keyboard on; the release then goes to whatever focusWidget now
        // is, so the name field sees the press but not the release, as when the operator tabs
        // away.
        QTest::keyPress(name_field(), Qt::Key_Tab);
        QTest::keyRelease(QApplication::focusWidget(), Qt::Key_Tab);
    }
};

// Rows give red at id 2, removed blue at 3, red at 4 and green at 5, so the existing mode lists
// three items and the removed mode lists only blue.
TEST_F(groups_editor, lists_the_groups_of_the_mode_from_id_2_with_the_first_selected) {
    make_groups({{"red", true}, {"blue", false}, {"red", true}, {"green", true}});
    open();
    EXPECT_EQ(window_->windowTitle(), "Groups");
    EXPECT_EQ(items(), (std::vector<std::string>{"red", "red", "green"}));
    EXPECT_EQ(list()->currentRow(), 0);
    EXPECT_EQ(window_->current_index(), 0);
    EXPECT_EQ(name_field()->text(), "red");
    // The first caption has no ampersand, unlike the one after toggling back to the existing mode.
    EXPECT_EQ(button("b_toggle_mode")->text(), "Show Removed");
    EXPECT_EQ(button("b_remove_restore_group")->text(), "&Remove");
    EXPECT_TRUE(button("new_group")->isEnabled());
    EXPECT_EQ(window_->group_at(1), 4) << "the second red is group 4, not the first of that name";

    button("b_toggle_mode")->click();
    EXPECT_EQ(items(), std::vector<std::string>{"blue"});
    EXPECT_EQ(window_->group_at(0), 3);
    EXPECT_EQ(name_field()->text(), "blue");
    EXPECT_EQ(button("b_toggle_mode")->text(), "&Show Existing");
    EXPECT_EQ(button("b_remove_restore_group")->text(), "&Restore");
    // New is disabled in the removed mode.
    EXPECT_FALSE(button("new_group")->isEnabled());

    button("b_toggle_mode")->click();
    EXPECT_EQ(items(), (std::vector<std::string>{"red", "red", "green"}));
    EXPECT_EQ(button("b_toggle_mode")->text(), "&Show Removed");
    EXPECT_EQ(button("b_remove_restore_group")->text(), "&Remove");
    EXPECT_TRUE(button("new_group")->isEnabled());
}

// With only ids 0 and 1 the list is empty and nothing is current, so neither typing nor a Down key
// in the list may rename a group, write ".groups", show a box or count a refresh.
TEST_F(groups_editor, with_groups_0_and_1_only_typing_changes_and_writes_nothing) {
    make_groups({});
    open();
    EXPECT_TRUE(items().empty());
    EXPECT_EQ(window_->current_index(), -1);
    EXPECT_EQ(name_field()->text(), "");
    name_field()->setFocus();
    type("x");
    QTest::keyClick(list(), Qt::Key_Down);
    EXPECT_STREQ(groups[0].name, "guests");
    EXPECT_STREQ(groups[1].name, "judges");
    EXPECT_FALSE(file_exists(".groups"));
    EXPECT_TRUE(boxes.boxes.empty());
    EXPECT_EQ(ranking_refreshes, 0);
}

TEST_F(groups_editor, each_key_release_renames_the_items_own_group_and_rewrites_the_list) {
    make_groups({{"red", true}, {"blue", false}, {"red", true}});
    // With a ranking window marked open, each change told is counted in ranking_refreshes.
    test_support::set_open<Tf_show_ranking>(true);
    open();
    click_item(1);
    ASSERT_EQ(window_->current_index(), 1);
    name_field()->setFocus();
    // Puts the cursor at the end without selecting, so the typed X is appended rather than
    // replacing the name.
    name_field()->end(false);
    type("X");
    EXPECT_STREQ(groups[2].name, "red") << "the first red is not the item's group";
    EXPECT_STREQ(groups[4].name, "redX");
    EXPECT_EQ(items(), (std::vector<std::string>{"red", "redX"}));
    // Each line is 1 for an existing or 0 for a removed group, then its name, in id order from 0.
    EXPECT_EQ(read_file_text(".groups"), "1 guests\n1 judges\n1 red\n0 blue\n1 redX\n");
    EXPECT_EQ(ranking_refreshes, 2) << "the click's commit and the key's";
    // A key that changes nothing commits again all the same.
    std::filesystem::remove(".groups");
    QTest::keyClick(name_field(), Qt::Key_Left);
    EXPECT_EQ(read_file_text(".groups"), "1 guests\n1 judges\n1 red\n0 blue\n1 redX\n");
    EXPECT_EQ(ranking_refreshes, 3);
    EXPECT_TRUE(boxes.boxes.empty());
}

// Both kinds of move first commit the field's text to the group shown, then show the newly current
// group.
TEST_F(groups_editor, a_list_click_or_key_commits_the_shown_group_before_following_the_selection) {
    make_groups({{"red", true}, {"blue", true}, {"green", true}});
    open();
    // Text that arrived without a key release, as pasted with the mouse.
    name_field()->setText("crimson");
    // Item 2 is green; the pasted "crimson" goes to item 0's group, id 2, before the field shows
    // green.
    click_item(2);
    EXPECT_STREQ(groups[2].name, "crimson");
    EXPECT_EQ(window_->current_index(), 2);
    EXPECT_EQ(name_field()->text(), "green");
    name_field()->setText("lime");
    // The list must hold the keyboard for Up to move its current item, from green (id 4) to blue.
    list()->setFocus();
    QTest::keyClick(list(), Qt::Key_Up);
    EXPECT_STREQ(groups[4].name, "lime");
    EXPECT_EQ(window_->current_index(), 1);
    EXPECT_EQ(name_field()->text(), "blue");
    EXPECT_EQ(read_file_text(".groups"), "1 guests\n1 judges\n1 crimson\n1 blue\n1 lime\n");
}

// A name the list cannot carry is neither committed nor told while the
// operator types; when the edit ends with it, one box, and the name from
// before the edit comes back in the model, the list, the field and ".groups".
TEST_F(groups_editor, a_name_the_list_cannot_carry_waits_untold_until_the_edit_ends_then_gives_way) {
    // Rebuilt at the end of each pass, because start_next_row empties the model.
    make_groups({{"red", true}, {"blue", true}});
    // "日本" has no place in the lists' code page.
    for (const char* unfit : {"", " red", "\tred", "  ", "日本"}) {
        SCOPED_TRACE(testing::Message() << '"' << unfit << '"');
        open();
        // A marker: if anything rewrote ".groups" it would no longer read "former".
        write_file(".groups", "former\n");
        // Text that arrived without a key release, then two key releases.
        name_field()->setFocus();
        // setText brings no key release; End and Home then bring two releases that change nothing
        // in the text.
        name_field()->setText(unfit);
        QTest::keyClick(name_field(), Qt::Key_End);
        QTest::keyClick(name_field(), Qt::Key_Home);
        // Lets queued events run, so a box posted by the key releases would be recorded before the
        // check.
        QApplication::processEvents();
        EXPECT_TRUE(boxes.boxes.empty()) << "no box while the operator types";
        EXPECT_STREQ(groups[2].name, "red");
        EXPECT_EQ(read_file_text(".groups"), "former\n");
        EXPECT_EQ(name_field()->text(), unfit) << "the field keeps the operator's text meanwhile";

        // Moving the keyboard out of the name field ends the edit; only then does the box appear.
        tab_out();
        QApplication::processEvents();
        ASSERT_EQ(boxes.boxes.size(), 1u);
        EXPECT_EQ(boxes.boxes[0].text,
                  "A group name can be neither empty nor begin with a blank, nor hold a character outside the "
                  "Windows-1251 code page.\nThe group keeps its former name.");
        EXPECT_EQ(boxes.boxes[0].caption, "Contest Server");
        EXPECT_EQ(boxes.boxes[0].icon, platform::box_icon::warning);
        EXPECT_EQ(name_field()->text(), "red");
        EXPECT_EQ(items(), (std::vector<std::string>{"red", "blue"}));
        EXPECT_STREQ(groups[2].name, "red");
        EXPECT_EQ(read_file_text(".groups"), "former\n") << "nothing was committed, nothing to put back";
        boxes.boxes.clear();
        // Closes the editor, reopens the server, clears the ranking window, the model and the
        // backup folders for the next name.
        start_next_row();
        make_groups({{"red", true}, {"blue", true}});
    }
}

// Each key that leaves a name the list carries commits it; erasing the
// rest waits. However the edit then ends, the name from before the edit
// comes back, and is written again.
TEST_F(groups_editor, a_refused_edit_puts_back_the_name_from_before_it_however_it_ends) {
    // Four ways to end the edit; the last two close the window, which is why the list and field
    // are only checked while it is still open.
    struct ending {
        const char* how;
        std::function<void()> end;
    } endings[] = {
        {"Tab", [this] { tab_out(); }},
        {"a click in the list", [this] { click_item(1); }},
        {"Close", [this] { button("close_dialog")->click(); }},
        {"the close box", [this] { window_->close(); }},
    };
    for (const ending& e : endings) {
        SCOPED_TRACE(e.how);
        make_groups({{"red", true}, {"blue", true}});
        test_support::set_open<Tf_show_ranking>(true);
        open();
        name_field()->setFocus();
        name_field()->end(false);
        type("x");
        EXPECT_STREQ(groups[2].name, "redx");
        // From "redx", the first three Backspaces leave "red", "re" and "r", each committed; the
        // fourth leaves "", which is refused and waits, so group 2 keeps "r".
        for (int i = 0; i < 4; ++i) QTest::keyClick(name_field(), Qt::Key_Backspace);
        EXPECT_STREQ(groups[2].name, "r") << "the last name that fitted, as its key committed it";
        EXPECT_TRUE(boxes.boxes.empty());
        // Taken before the ending, so the rewrite of the former name must show as at least one
        // more refresh.
        const int refreshes = ranking_refreshes;

        e.end();
        QApplication::processEvents();
        EXPECT_EQ(box_texts().size(), 1u);
        EXPECT_STREQ(groups[2].name, "red");
        EXPECT_EQ(read_file_text(".groups"), "1 guests\n1 judges\n1 red\n1 blue\n");
        EXPECT_GT(ranking_refreshes, refreshes);
        if (open_window<Tf_show_groups>()) {
            EXPECT_EQ(items(), (std::vector<std::string>{"red", "blue"}));
            // A click on item 1 leaves blue current; Tab keeps red current.
            EXPECT_EQ(name_field()->text(), window_->current_index() == 0 ? "red" : "blue");
        }
        boxes.boxes.clear();
        start_next_row();
    }
}

// Group 2, "new_group", is removed, so the existing list starts empty, yet its name is still
// taken: New picks "new_group2" at id 3.
TEST_F(groups_editor, new_adds_a_group_with_a_free_name_written_at_the_next_commit) {
    make_groups({{"new_group", false}});
    write_file(".groups", "former\n");
    test_support::set_open<Tf_show_ranking>(true);
    open();
    EXPECT_TRUE(items().empty());
    button("new_group")->click();
    // Checked with ASSERT before groups[3] is read.
    ASSERT_EQ(groups_count, 4);
    EXPECT_STREQ(groups[3].name, "new_group2");
    EXPECT_TRUE(groups[3].existing);
    EXPECT_EQ(items(), std::vector<std::string>{"new_group2"});
    EXPECT_EQ(window_->current_index(), 0);
    EXPECT_EQ(name_field()->text(), "new_group2");
    EXPECT_EQ(name_field()->selectedText(), "new_group2");
    EXPECT_EQ(ranking_refreshes, 1);
    // New refreshes the ranking but leaves ".groups" as it was; the file changes only at the next
    // commit.
    EXPECT_EQ(read_file_text(".groups"), "former\n");

    button("new_group")->click();
    EXPECT_STREQ(groups[4].name, "new_group3");
    EXPECT_EQ(window_->current_index(), 1);
    name_field()->setFocus();
    name_field()->selectAll();
    // With the whole name selected, "A" replaces "new_group3", and this commit writes all five
    // groups.
    type("A");
    EXPECT_STREQ(groups[4].name, "A");
    EXPECT_EQ(read_file_text(".groups"), "1 guests\n1 judges\n0 new_group\n1 new_group2\n1 A\n");
}

TEST_F(groups_editor, remove_and_restore_back_up_all_four_lists_and_rewrite_them) {
    make_groups({{"red", true}, {"blue", true}});
    // A user in blue, id 3; a plain removal still goes ahead, unlike the permanent one.
    add_user(3, "ann", "pw", true);
    save_lists({.groups = true, .users = true, .problems = true, .results = true});
    const std::string groups_before = read_file_text(".groups");
    const std::string users_before = read_file_text(".users");
    test_support::set_open<Tf_show_ranking>(true);
    open();
    click_item(1);
    button("b_remove_restore_group")->click();
    EXPECT_FALSE(groups[3].existing);
    EXPECT_TRUE(groups[2].existing);
    EXPECT_EQ(read_file_text(".groups"), "1 guests\n1 judges\n1 red\n0 blue\n");
    // Backups are numbered from 0 in each folder and hold the lists as they were before the
    // removal.
    EXPECT_EQ(read_file_text("backup/groups/0.groups"), groups_before);
    EXPECT_EQ(read_file_text("backup/users/0.users"), users_before);
    EXPECT_TRUE(file_exists("backup/problems/0.problems"));
    EXPECT_TRUE(file_exists("backup/results/0.results"));
    EXPECT_EQ(items(), std::vector<std::string>{"red"});
    EXPECT_EQ(window_->current_index(), 0);
    EXPECT_EQ(name_field()->text(), "red");
    // 2 refreshes: one when the click commits, one for the removal.
    EXPECT_EQ(ranking_refreshes, 2) << "the click's commit and the removal";

    button("b_toggle_mode")->click();
    window_->cb_permanent->setChecked(true);  // ignored while restoring
    ASSERT_EQ(items(), std::vector<std::string>{"blue"});
    button("b_remove_restore_group")->click();
    EXPECT_TRUE(groups[3].existing);
    // Restoring keeps the group count, even with the permanent box ticked.
    EXPECT_EQ(groups_count, 4);
    EXPECT_TRUE(items().empty());
    EXPECT_EQ(window_->current_index(), -1);
    EXPECT_EQ(name_field()->text(), "");
    EXPECT_EQ(read_file_text(".groups"), groups_before);
    // The restore made the second backup, 1.groups, holding the lists with blue removed.
    EXPECT_EQ(read_file_text("backup/groups/1.groups"), "1 guests\n1 judges\n1 red\n0 blue\n");
    // Nothing selected: nothing happens.
    button("b_remove_restore_group")->click();
    EXPECT_FALSE(file_exists("backup/groups/2.groups"));
    EXPECT_TRUE(boxes.boxes.empty());
}

// The refusals while the server is open or a ranking window is open are
// the three editors' (tests/console/list_editor_test).
TEST_F(groups_editor, permanent_removal_while_closed_without_a_ranking_window_moves_the_later_groups_down) {
    // A user and a problem in green, id 4, to show their group ids following green down to 3 when
    // blue is removed for good.
    make_groups({{"red", true}, {"blue", true}, {"green", true}});
    add_user(4, "ann", "pw", true);
    add_problem(4, "nowhere", true);
    save_lists({.groups = true, .users = true, .problems = true, .results = true});
    const std::string groups_before = read_file_text(".groups");
    // The server closed for maintenance and no ranking window open, the two conditions for a
    // permanent removal.
    close_server();
    open();
    window_->cb_permanent->setChecked(true);
    click_item(1);
    button("b_remove_restore_group")->click();
    EXPECT_TRUE(boxes.boxes.empty());
    EXPECT_EQ(groups_count, 4);
    EXPECT_STREQ(groups[3].name, "green");
    EXPECT_EQ(users[0].group_id, 3);
    EXPECT_EQ(problems[0].group_id, 3);
    EXPECT_EQ(read_file_text(".groups"), "1 guests\n1 judges\n1 red\n1 green\n");
    // The user's line now begins with its new group id 3.
    EXPECT_EQ(read_file_text(".users").substr(0, 4), "3 1 ");
    EXPECT_EQ(items(), (std::vector<std::string>{"red", "green"}));
    // The item of the group that moved down stands for its new id.
    EXPECT_EQ(window_->group_at(1), 3);
    EXPECT_EQ(read_file_text("backup/groups/0.groups"), groups_before) << "the backup comes first";
    EXPECT_TRUE(window_->cb_permanent->isChecked());
    // A plain removal that follows works, also from another thread's point
    // of view.
    window_->cb_permanent->setChecked(false);
    click_item(0);
    button("b_remove_restore_group")->click();
    EXPECT_FALSE(groups[2].existing);
    EXPECT_TRUE(try_enter_lock("test"));
    leave_lock("test");
}

// A group referred to by any user or problem, even a removed one, is refused; with both a user and
// a problem the users text alone is shown.
TEST_F(groups_editor, permanent_removal_of_a_group_in_use_is_refused_with_its_reason) {
    struct row {
        const char* label;
        bool user;
        bool user_existing;
        bool problem;
        std::string text;
    };
    const std::vector<row> rows = {
        {"removed user", true, false, false, users_text},
        {"user and problem", true, true, true, users_text},
        {"removed problem only", false, false, true, problems_text},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.label);
        boxes.boxes.clear();
        make_groups({{"red", true}, {"blue", true}});
        // Group 2 is red, the item current on opening, which the remove button below acts on
        // without a click.
        if (r.user) add_user(2, "ann", "pw", r.user_existing);
        if (r.problem) add_problem(2, "nowhere", false);
        save_lists({.groups = true, .users = true, .problems = true, .results = true});
        close_server();
        open();
        window_->cb_permanent->setChecked(true);
        button("b_remove_restore_group")->click();
        EXPECT_EQ(box_texts(), std::vector<std::string>{r.text});
        EXPECT_EQ(groups_count, 4);
        EXPECT_STREQ(groups[2].name, "red");
        EXPECT_EQ(items(), (std::vector<std::string>{"red", "blue"}));
        // The backup is made before the refusal.
        EXPECT_TRUE(file_exists("backup/groups/0.groups"));
        // The refused removal has left the lock, so it can be taken again.
        EXPECT_TRUE(try_enter_lock("test"));
        leave_lock("test");
        start_next_row();
    }
}

// Both ways destroy the window, but only Close commits the pasted text and writes ".groups"; the
// close box leaves blue and writes nothing.
TEST_F(groups_editor, close_commits_and_the_close_box_does_not_both_reset_the_editor) {
    struct row {
        bool by_button;
        const char* kept_name;
    };
    for (const row& r : std::vector<row>{{true, "pasted"}, {false, "blue"}}) {
        SCOPED_TRACE(r.by_button ? "Close" : "close box");
        make_groups({{"red", true}, {"blue", false}});
        open();
        button("b_toggle_mode")->click();
        ASSERT_EQ(items(), std::vector<std::string>{"blue"});
        // Text that arrived without a key release, as pasted with the mouse.
        name_field()->setText("pasted");
        QPointer<Tf_show_groups> shown = window_;
        if (r.by_button)
            button("close_dialog")->click();
        else
            window_->close();
        // Runs the deferred deletions, so the QPointer shows whether the window was destroyed.
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(shown.isNull());
        EXPECT_FALSE(open_window<Tf_show_groups>());
        EXPECT_STREQ(groups[3].name, r.kept_name);
        EXPECT_EQ(file_exists(".groups"), r.by_button);
        // The next opening builds a new window in normal mode.
        open();
        EXPECT_EQ(button("b_toggle_mode")->text(), "Show Removed");
        EXPECT_EQ(button("b_remove_restore_group")->text(), "&Remove");
        EXPECT_EQ(items(), std::vector<std::string>{"red"});
        window_->close();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        std::filesystem::remove(".groups");
        // Empties the model so make_groups in the next pass starts again at id 0.
        test_support::reset_model();
    }
}

// The opener shows a box instead of a window while the participants editor is open; once open, a
// second call returns the same window.
TEST_F(groups_editor, the_opener_refuses_beside_the_participants_editor_and_opens_once) {
    make_groups({{"red", true}});
    test_support::set_open<Tf_show_users>(true);
    open_groups_window();
    EXPECT_FALSE(open_window<Tf_show_groups>());
    EXPECT_EQ(box_texts(), std::vector<std::string>{
                               "Can't edit groups when users, problems, submittion editors, or contest log viewer "
                               "are active."});
    test_support::set_open<Tf_show_users>(false);
    Tf_show_groups* first = open();
    open_groups_window();
    EXPECT_EQ(open_window<Tf_show_groups>(), first);
    EXPECT_TRUE(window_kind_built(window_kind::groups));
}

// A name fails when empty, when it starts with a blank or tab, or when it holds a line break;
// trailing blanks and digits pass.
TEST(group_name_fits_list, only_names_a_list_line_reads_back_unchanged) {
    struct row {
        const char* name;
        bool fits;
    };
    for (const row& r : std::vector<row>{{"", false},
                                         {" a", false},
                                         {"\ta", false},
                                         {"a\nb", false},
                                         {"a\rb", false},
                                         {"a", true},
                                         {"a b ", true},
                                         {"7", true}}) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(group_name_fits_list(r.name), r.fits);
    }
}

}  // namespace
