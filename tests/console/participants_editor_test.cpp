// The participants editor driven through its controls, found by name, against
// the real model, the list files, the backups, the maintenance switch and the
// contestant's password change as a connection thread runs it.
#include <gtest/gtest.h>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "console/child_windows.h"
#include "console/openers.h"
#include "console/show_ranking.h"
#include "console/show_users.h"
#include "engine/base/locks.h"
#include "engine/contest/list_files.h"
#include "engine/contest/model.h"
#include "engine/contest/results_file.h"
#include "engine/server/account_requests.h"
#include "engine/server/maintenance.h"
#include "platform/qt/message_box.h"
#include "tests/console/list_editor_fixture.h"
#include "tests/console/open_window_stand_in.h"
#include "tests/engine/server/connection_ends.h"
#include "tests/support/box_recorder.h"
#include "tests/support/model_reset.h"
#include "tests/support/qt_application.h"
#include "tests/support/temp_dir.h"
#include "wire/requests.h"

using test_support::file_exists;
using test_support::read_file_text;
using test_support::write_file;

namespace {

// Holding the shared application at namespace scope makes it exist before any fixture builds a
// widget, since namespace-scope objects are initialized before the tests run.
QApplication& app = test_support::application();

// The exact box texts the tests expect; `bad_name` and `bad_password` come when a text fails the
// list checks, and `taken_name` when another user already bears the name.
const std::string bad_name =
    "A user name can be neither empty nor hold a blank, a control character, a '-' or a character outside the "
    "Windows-1251 code page.\nThe user keeps the former name.";
const std::string taken_name = "Another user already bears this name.\nThe user keeps the former name.";
const std::string bad_password =
    "A password can hold neither a blank, a control character nor a character outside the Windows-1251 code "
    "page.\nThe user keeps the former password.";

// One user for `make_contest`: `group_id` is the position of the group in the order it was added,
// counting from 0, and `existing` false makes a removed user.
struct user_row {
    int32_t group_id;
    const char* name;
    const char* password;
    bool existing;
};

class participants_editor : public test_support::list_editor<Tf_show_users> {
protected:
    participants_editor() : list_editor("participants") {}

    // Groups by name and state from id 0, then the users.
    void make_contest(const std::vector<std::pair<const char*, bool>>& group_rows, const std::vector<user_row>& rows) {
        // Groups go in first so that each user's `group_id` already names a group when the user is
        // added.
        for (const auto& [group_name, existing] : group_rows) add_group(group_name, existing);
        for (const user_row& row : rows) add_user(row.group_id, row.name, row.password, row.existing);
    }
    // The usual contest: guests, judges, red, and blue removed, so that the
    // editor opens on red; users in red and blue.
    void make_usual() {
        // User indices follow this order: ann 0 and dan 3 are existing in red (id 2), bob 1 is in
        // the removed blue (id 3), and cid 2 is removed in red. So the editor shows ann and dan,
        // and removed mode shows cid. ".users" carries one line per user, in index order, as group
        // id, existing flag, name and password, e.g. "2 1 ann a1".
        make_contest({{"guests", true}, {"judges", true}, {"red", true}, {"blue", false}},
                     {{2, "ann", "a1", true}, {3, "bob", "b1", true}, {2, "cid", "c1", false}, {2, "dan", "d1", true}});
    }

    // Fails the test through `EXPECT_TRUE` when the opener builds no window. On success the window
    // is kept in `window_`, the window the fixture's lookups use.
    Tf_show_users* open() {
        open_users_window();
        EXPECT_TRUE(open_window<Tf_show_users>());
        window_ = open_window<Tf_show_users>();
        // The keyboard's moves between controls reach only the active window.
        window_->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(window_));
        return open_window<Tf_show_users>();
    }
    // Controls are found by object name, so renaming a control in the editor breaks these lookups.
    QLineEdit* name_field() { return find<QLineEdit>("name"); }
    QLineEdit* password_field() { return find<QLineEdit>("password"); }

    // Appends text at the end of a field, key by key.
    void type_at_end(QLineEdit* field, const char* text) {
        field->setFocus();
        field->end(false);
        QTest::keyClicks(field, text);
    }
    // Tab pressed in the field; released where it took the keyboard.
    void tab_out(QLineEdit* field) {
        QTest::keyPress(field, Qt::Key_Tab);
        QTest::keyRelease(QApplication::focusWidget(), Qt::Key_Tab);
    }
    // The field takes the text without a key release, then one key commits it.
    void put_and_commit(QLineEdit* field, const QString& text) {
        field->setFocus();
        field->setText(text);
        QTest::keyClick(field, Qt::Key_End);
    }
};

TEST_F(participants_editor, opens_on_the_last_existing_group_and_lists_by_group_and_mode) {
    // Combo order is the reverse of the group ids, so "gone" (id 4) comes first. "gone" is
    // removed, so the editor opens on blue (id 3). Blue lists bob and fay, its existing users in
    // index order, and eve is left out because she is removed.
    make_contest({{"guests", true}, {"judges", true}, {"red", true}, {"blue", true}, {"gone", false}},
                 {{3, "bob", "b1", true},
                  {2, "ann", "a1", true},
                  {3, "eve", "e1", false},
                  {3, "fay", "f1", true},
                  {4, "gus", "g1", true}});
    open();
    EXPECT_EQ(window_->windowTitle(), "Users");
    EXPECT_EQ(combo_items(), (std::vector<std::string>{"gone", "blue", "red", "judges", "guests"}));
    EXPECT_EQ(combo()->currentText(), "blue") << "the removed last group is passed over";
    EXPECT_EQ(items(), (std::vector<std::string>{"bob", "fay"}));
    EXPECT_EQ(window_->current_index(), 0);
    EXPECT_EQ(name_field()->text(), "bob");
    EXPECT_EQ(password_field()->text(), "b1");
    EXPECT_EQ(password_field()->echoMode(), QLineEdit::Password);
    EXPECT_EQ(button("b_toggle_mode")->text(), "&Show Removed");
    EXPECT_EQ(button("b_remove_restore_user")->text(), "&Remove");

    button("b_toggle_mode")->click();
    EXPECT_EQ(items(), std::vector<std::string>{"eve"});
    EXPECT_EQ(password_field()->text(), "e1");
    EXPECT_EQ(button("b_toggle_mode")->text(), "&Show Existing");
    EXPECT_EQ(button("b_remove_restore_user")->text(), "&Restore");
    // New users can only be made among existing users, so removed mode disables the button.
    EXPECT_FALSE(button("new_user")->isEnabled());
    // Another group in removed mode: none removed there.
    combo()->setCurrentIndex(2);
    EXPECT_TRUE(items().empty());
    EXPECT_EQ(window_->current_index(), -1);
    EXPECT_EQ(name_field()->text(), "");
    EXPECT_EQ(password_field()->text(), "");

    button("b_toggle_mode")->click();
    EXPECT_EQ(items(), std::vector<std::string>{"ann"});
    EXPECT_TRUE(button("new_user")->isEnabled());
    // The removed group is listed too, when chosen.
    combo()->setCurrentIndex(0);
    EXPECT_EQ(items(), std::vector<std::string>{"gus"});
    // Choosing a group and switching mode only refill the list, so neither rewrites ".users" nor
    // refreshes the ranking.
    EXPECT_FALSE(file_exists(".users")) << "choosing a group writes nothing";
    EXPECT_EQ(ranking_refreshes, 0);
}

TEST_F(participants_editor, with_every_group_removed_it_opens_on_the_last_group) {
    // No group is existing, so the editor falls back to the last group, red (id 2). Red sits at
    // combo index 0.
    make_contest({{"guests", false}, {"judges", false}, {"red", false}},
                 {{2, "ann", "a1", true}, {1, "jim", "j1", true}});
    open();
    EXPECT_EQ(combo()->currentIndex(), 0);
    EXPECT_EQ(combo()->currentText(), "red");
    EXPECT_EQ(items(), std::vector<std::string>{"ann"});
}

TEST_F(participants_editor, combo_items_stand_for_their_own_group_not_the_first_of_the_name) {
    // The two "red" groups have ids 2 and 3. A lookup by name would find id 2 for both items, so
    // `combo_group` must answer with the id belonging to the chosen item.
    make_contest({{"guests", true}, {"judges", true}, {"red", true}, {"red", true}},
                 {{2, "ann", "a1", true}, {3, "bob", "b1", true}});
    open();
    ASSERT_EQ(combo_items(), (std::vector<std::string>{"red", "red", "judges", "guests"}));
    EXPECT_EQ(window_->combo_group(), 3);
    EXPECT_EQ(items(), std::vector<std::string>{"bob"});
    type_at_end(password_field(), "x");
    EXPECT_STREQ(users[1].password, "b1x");
    EXPECT_EQ(users[1].group_id, 3) << "the commit keeps the user in the combo's own group";
    combo()->setCurrentIndex(1);
    EXPECT_EQ(window_->combo_group(), 2);
    EXPECT_EQ(items(), std::vector<std::string>{"ann"});
    type_at_end(name_field(), "a");
    EXPECT_STREQ(users[0].name, "anna");
    EXPECT_EQ(users[0].group_id, 2);
    // The file shows both commits; each user keeps the group id of the item it was edited under.
    EXPECT_EQ(read_file_text(".users"), "2 1 anna a1\n3 1 bob b1x\n");
}

TEST_F(participants_editor, a_group_without_users_shows_empty_fields_and_typing_writes_nothing) {
    // Red (id 2) is the last existing group and holds no user, so the fields edit nothing.
    make_contest({{"guests", true}, {"judges", true}, {"red", true}}, {{1, "jim", "j1", true}});
    open();
    EXPECT_TRUE(items().empty());
    EXPECT_EQ(window_->current_index(), -1);
    type_at_end(name_field(), "x");
    type_at_end(password_field(), "y");
    // Down in an empty list, typing in the fields and Remove all have no user to act on. The
    // checks below confirm that no model value, list file, backup, box or ranking refresh follows.
    QTest::keyClick(list(), Qt::Key_Down);
    button("b_remove_restore_user")->click();
    EXPECT_STREQ(users[0].name, "jim");
    EXPECT_STREQ(users[0].password, "j1");
    EXPECT_FALSE(file_exists(".users"));
    EXPECT_FALSE(file_exists("backup/users/0.users"));
    EXPECT_TRUE(boxes.boxes.empty());
    EXPECT_EQ(ranking_refreshes, 0);
}

TEST_F(participants_editor, each_key_release_commits_the_shown_user_and_rewrites_the_users_list) {
    make_usual();
    // The ranking window is marked open, so each commit's ranking refresh is counted in
    // `ranking_refreshes`.
    test_support::set_open<Tf_show_ranking>(true);
    open();
    ASSERT_EQ(items(), (std::vector<std::string>{"ann", "dan"}));
    click_item(1);
    ASSERT_EQ(window_->current_index(), 1);
    type_at_end(name_field(), "ny");
    EXPECT_STREQ(users[3].name, "danny");
    EXPECT_EQ(items(), (std::vector<std::string>{"ann", "danny"}));
    type_at_end(password_field(), "!");
    EXPECT_STREQ(users[3].password, "d1!");
    EXPECT_EQ(read_file_text(".users"), "2 1 ann a1\n3 1 bob b1\n2 0 cid c1\n2 1 danny d1!\n");
    // Worked count: selecting dan commits ann once, "ny" commits twice and "!" once, making 1 + 2
    // + 1 = 4.
    EXPECT_EQ(ranking_refreshes, 4) << "the click's commit and one per key";
    // A key that changes nothing commits again all the same.
    std::filesystem::remove(".users");
    QTest::keyClick(password_field(), Qt::Key_Left);
    EXPECT_EQ(read_file_text(".users"), "2 1 ann a1\n3 1 bob b1\n2 0 cid c1\n2 1 danny d1!\n");
    EXPECT_EQ(ranking_refreshes, 5);
    EXPECT_TRUE(boxes.boxes.empty());
}

TEST_F(participants_editor, a_list_click_or_key_commits_the_shown_user_before_following_the_selection) {
    make_usual();
    // eli becomes user index 4, after the four users of the usual contest.
    add_user(2, "eli", "e1", true);
    open();
    ASSERT_EQ(items(), (std::vector<std::string>{"ann", "dan", "eli"}));
    // Texts that arrived without a key release, as pasted with the mouse.
    name_field()->setText("anne");
    password_field()->setText("pasted");
    // The click first commits ann with the texts as they stand, both of which came without a key
    // release. Only then does it move to eli and refill the fields from eli's record.
    click_item(2);
    EXPECT_STREQ(users[0].name, "anne");
    EXPECT_STREQ(users[0].password, "pasted");
    EXPECT_EQ(window_->current_index(), 2);
    EXPECT_EQ(name_field()->text(), "eli");
    EXPECT_EQ(password_field()->text(), "e1");
    name_field()->setText("elias");
    list()->setFocus();
    // A key in the list works like a click: elias is committed under index 4 before the selection
    // moves up to dan at index 1.
    QTest::keyClick(list(), Qt::Key_Up);
    EXPECT_STREQ(users[4].name, "elias");
    EXPECT_EQ(window_->current_index(), 1);
    EXPECT_EQ(name_field()->text(), "dan");
    EXPECT_EQ(items(), (std::vector<std::string>{"anne", "dan", "elias"}));
    EXPECT_EQ(read_file_text(".users"), "2 1 anne pasted\n3 1 bob b1\n2 0 cid c1\n2 1 dan d1\n2 1 elias e1\n");
}

TEST_F(participants_editor, removed_mode_fields_edit_the_removed_user_shown) {
    make_usual();
    open();
    button("b_toggle_mode")->click();
    ASSERT_EQ(items(), std::vector<std::string>{"cid"});
    // The removed user's name is rewritten while its flag stays 0, so editing never restores
    // anyone.
    type_at_end(name_field(), "er");
    EXPECT_STREQ(users[2].name, "cider");
    EXPECT_FALSE(users[2].existing);
    EXPECT_EQ(read_file_text(".users"), "2 1 ann a1\n3 1 bob b1\n2 0 cider c1\n2 1 dan d1\n");
}

// A text the list cannot carry, or another user's name, is neither
// committed nor told while the operator types; when the edit ends with it,
// one box, and the field shows the user's value again.
TEST_F(participants_editor, texts_the_lists_cannot_carry_wait_untold_until_the_edit_ends) {
    struct row {
        bool name;
        QString text;
        std::string box;
    };
    // Each row gives the field to use, a text that must be refused and the box expected when the
    // edit ends. Each row runs against ann (index 0), the user shown on opening.
    const std::vector<row> rows = {
        {true, "", bad_name},
        {true, "an n", bad_name},
        {true, "ann\t", bad_name},
        {true, "a\x01n", bad_name},
        {true, "ann-b", bad_name},
        {true, QString::fromUtf8("ann\u4e2d"), bad_name},  // no place in the list's code page
        {true, "dan", taken_name},                         // same group
        {true, "bob", taken_name},                         // a login is found by name alone
        {true, "cid", taken_name},                         // removed, but restorable
        {false, "a 1", bad_password},
        {false, "a1\x7f", bad_password},
        {false, " ", bad_password},
        {false, QString::fromUtf8("a1\u4e2d"), bad_password},
    };
    make_usual();
    open();
    for (const row& r : rows) {
        SCOPED_TRACE(r.text.toStdString());
        boxes.boxes.clear();
        // A marker content, so any rewrite of ".users" during the typing phase would show.
        write_file(".users", "former\n");
        QLineEdit* field = r.name ? name_field() : password_field();
        put_and_commit(field, r.text);
        // The End release from `put_and_commit` and this Home release are two commits tried on the
        // bad text. Both must leave the model and the file alone.
        QTest::keyClick(field, Qt::Key_Home);
        QApplication::processEvents();
        EXPECT_TRUE(boxes.boxes.empty()) << "no box while the operator types";
        EXPECT_EQ(field->text(), r.text) << "the field keeps the operator's text meanwhile";
        EXPECT_STREQ(users[0].name, "ann");
        EXPECT_STREQ(users[0].password, "a1");
        EXPECT_EQ(read_file_text(".users"), "former\n");

        // Ending the edit with Tab raises exactly one box and puts the model's value back in the
        // field.
        tab_out(field);
        QApplication::processEvents();
        EXPECT_EQ(box_texts(), std::vector<std::string>{r.box});
        ASSERT_FALSE(boxes.boxes.empty());
        EXPECT_EQ(boxes.boxes[0].caption, "Contest Server");
        EXPECT_EQ(boxes.boxes[0].icon, platform::box_icon::warning);
        EXPECT_EQ(field->text(), r.name ? "ann" : "a1");
        EXPECT_STREQ(users[0].name, "ann");
        EXPECT_STREQ(users[0].password, "a1");
        EXPECT_EQ(items(), (std::vector<std::string>{"ann", "dan"}));
        // Nothing was committed, so nothing is put back; the Tab's release
        // in the password field commits ann as shown.
        const std::string users_file = read_file_text(".users");
        // If the edited field was the name, Tab moves focus to the password field. That field's
        // release then commits ann unchanged, so either content of the file is accepted.
        EXPECT_TRUE(users_file == "former\n" || users_file == "2 1 ann a1\n3 1 bob b1\n2 0 cid c1\n2 1 dan d1\n")
            << users_file;
    }
    // An empty password survives a reload: it is not refused.
    boxes.boxes.clear();
    // An empty password commits without a box. A name with the same text would have been refused.
    put_and_commit(password_field(), "");
    tab_out(password_field());
    QApplication::processEvents();
    EXPECT_STREQ(users[0].password, "");
    EXPECT_TRUE(boxes.boxes.empty());
}

// ann's name typed over with dan's, key by key: the keys that leave a name
// nobody bears commit it, the last one waits. However the edit then ends,
// ann's name comes back, and ".users" with it.
TEST_F(participants_editor, another_users_name_typed_over_one_puts_the_name_from_before_back_when_the_edit_ends) {
    // Each way an edit can end is run on a fresh contest. Tab and a list click leave the window
    // open; Close and the close box do not.
    struct ending {
        const char* how;
        std::function<void()> end;
    } endings[] = {
        {"Tab", [this] { tab_out(name_field()); }},
        {"a click in the list", [this] { click_item(1); }},
        {"Close", [this] { button("close_dialog")->click(); }},
        {"the close box", [this] { window_->close(); }},
    };
    for (const ending& e : endings) {
        SCOPED_TRACE(e.how);
        make_usual();
        test_support::set_open<Tf_show_ranking>(true);
        open();
        name_field()->setFocus();
        // Selecting all makes the first key replace "ann". Keys then leave "d", then "da", both
        // committed, and then "dan", which is taken and only waits.
        name_field()->selectAll();
        QTest::keyClicks(name_field(), "dan");
        // The model holds "da", and the file was rewritten with it.
        EXPECT_STREQ(users[0].name, "da") << "the last name that nobody bears, as its key committed it";
        EXPECT_EQ(read_file_text(".users"), "2 1 da a1\n3 1 bob b1\n2 0 cid c1\n2 1 dan d1\n");
        EXPECT_TRUE(boxes.boxes.empty());
        const int refreshes = ranking_refreshes;

        // Ending the edit restores the name held before the edit began, "ann", and not the last
        // committed "da". The file is rewritten and the ranking refreshed again.
        e.end();
        QApplication::processEvents();
        EXPECT_EQ(box_texts(), std::vector<std::string>{taken_name});
        EXPECT_STREQ(users[0].name, "ann");
        EXPECT_EQ(read_file_text(".users"), "2 1 ann a1\n3 1 bob b1\n2 0 cid c1\n2 1 dan d1\n");
        EXPECT_GT(ranking_refreshes, refreshes);
        // The window survives only the Tab and list-click endings. After a click on item 1 the
        // fields show dan.
        if (open_window<Tf_show_users>()) {
            EXPECT_EQ(items(), (std::vector<std::string>{"ann", "dan"}));
            EXPECT_EQ(name_field()->text(), window_->current_index() == 0 ? "ann" : "dan");
        }
        boxes.boxes.clear();
        // `start_next_row` runs between endings, each of which rebuilds the contest and opens the
        // editor again.
        start_next_row();
    }
    // The password alike: a blank after a committed key.
    make_usual();
    open();
    // "z" commits "a1z" and the blank waits. The value put back at Tab is "a1", held before the
    // edit, not "a1z".
    type_at_end(password_field(), "z ");
    EXPECT_STREQ(users[0].password, "a1z");
    tab_out(password_field());
    QApplication::processEvents();
    EXPECT_EQ(box_texts(), std::vector<std::string>{bad_password});
    EXPECT_STREQ(users[0].password, "a1");
    EXPECT_EQ(password_field()->text(), "a1");
    EXPECT_EQ(read_file_text(".users"), "2 1 ann a1\n3 1 bob b1\n2 0 cid c1\n2 1 dan d1\n");
}

TEST_F(participants_editor, a_loaded_duplicate_name_does_not_block_a_password_change) {
    // Two loaded users share "ann". Editing the first one's password commits without a name check
    // getting in the way.
    make_contest({{"guests", true}, {"judges", true}, {"red", true}}, {{2, "ann", "a1", true}, {2, "ann", "a2", true}});
    open();
    type_at_end(password_field(), "z");
    EXPECT_STREQ(users[0].password, "a1z");
    EXPECT_TRUE(boxes.boxes.empty());
    // Once renamed apart, the name waits when it goes back to the one the
    // other bears; leaving the field puts back that name, which it had
    // before the edit, untold.
    type_at_end(name_field(), "x");
    EXPECT_STREQ(users[0].name, "annx");
    EXPECT_TRUE(boxes.boxes.empty());
    // Backspace makes the field "ann" again, which the other user bears, so the model keeps "annx"
    // while the field shows "ann".
    QTest::keyClick(name_field(), Qt::Key_Backspace);
    EXPECT_STREQ(users[0].name, "annx");
    EXPECT_EQ(name_field()->text(), "ann");
    // Ending the edit puts back the name held before the edit, "ann". No box is raised for it.
    tab_out(name_field());
    QApplication::processEvents();
    EXPECT_TRUE(boxes.boxes.empty());
    EXPECT_STREQ(users[0].name, "ann");
    EXPECT_EQ(name_field()->text(), "ann");
}

TEST_F(participants_editor, new_adds_a_user_with_a_free_name_written_at_the_next_commit) {
    // The removed "new_user" in red (id 2) keeps that name taken. The editor opens on blue (id 3)
    // with ann, index 1.
    make_contest({{"guests", true}, {"judges", true}, {"red", true}, {"blue", true}},
                 {{2, "new_user", "x", false}, {3, "ann", "a1", true}});
    write_file(".users", "former\n");
    test_support::set_open<Tf_show_ranking>(true);
    open();
    // The new user is added to the model at index 2 and selected, with its name selected in the
    // field. Nothing is written and no refresh happens until a key commits.
    button("new_user")->click();
    ASSERT_EQ(users_count, 3);
    EXPECT_STREQ(users[2].name, "new_user2") << "a removed user in another group bears new_user";
    EXPECT_STREQ(users[2].password, "");
    EXPECT_EQ(users[2].group_id, 3);
    EXPECT_TRUE(users[2].existing);
    EXPECT_EQ(items(), (std::vector<std::string>{"ann", "new_user2"}));
    EXPECT_EQ(window_->current_index(), 1);
    EXPECT_EQ(name_field()->text(), "new_user2");
    EXPECT_EQ(name_field()->selectedText(), "new_user2");
    EXPECT_EQ(password_field()->text(), "");
    EXPECT_EQ(read_file_text(".users"), "former\n");
    EXPECT_EQ(ranking_refreshes, 0);

    // Both "new_user" and "new_user2" are taken, so the next free name is "new_user3". Typing
    // "zed" replaces the selected name, and each key commits.
    button("new_user")->click();
    EXPECT_STREQ(users[3].name, "new_user3");
    QTest::keyClicks(name_field(), "zed");
    EXPECT_STREQ(users[3].name, "zed");
    // The empty passwords leave a trailing blank on their lines.
    EXPECT_EQ(read_file_text(".users"), "2 0 new_user x\n3 1 ann a1\n3 1 new_user2 \n3 1 zed \n");
    EXPECT_TRUE(boxes.boxes.empty());
}

TEST_F(participants_editor, remove_and_restore_back_up_users_and_results_and_rewrite_them) {
    make_usual();
    add_attempt(3, 0, 0.5, true, true, 3, 10);
    // The lists are written before opening, so the backups can be compared with the saved files.
    save_lists({.users = true, .results = true});
    const std::string users_before = read_file_text(".users");
    const std::string results_before = read_file_text(".results");
    test_support::set_open<Tf_show_ranking>(true);
    open();
    // Selecting dan (index 3) commits ann, which is refresh 1. Removal is refresh 2.
    click_item(1);
    button("b_remove_restore_user")->click();
    EXPECT_FALSE(users[3].existing);
    EXPECT_EQ(users_count, 4);
    EXPECT_EQ(read_file_text(".users"), "2 1 ann a1\n3 1 bob b1\n2 0 cid c1\n2 0 dan d1\n");
    EXPECT_EQ(read_file_text(".results"), results_before) << "a plain removal keeps the attempts";
    // The first backup of each list is numbered 0 and holds the list as it was before the removal.
    // Groups are not touched, so no group backup is made.
    EXPECT_EQ(read_file_text("backup/users/0.users"), users_before);
    EXPECT_EQ(read_file_text("backup/results/0.results"), results_before);
    EXPECT_FALSE(file_exists("backup/groups/0.groups"));
    EXPECT_EQ(items(), std::vector<std::string>{"ann"});
    EXPECT_EQ(window_->current_index(), 0);
    EXPECT_EQ(name_field()->text(), "ann");
    EXPECT_EQ(ranking_refreshes, 2) << "the click's commit and the removal";

    button("b_toggle_mode")->click();
    // The checkbox is set only to show that a restore takes no notice of it: dan stays at index 3
    // and the count stays 4.
    window_->cb_permanent->setChecked(true);  // ignored while restoring
    ASSERT_EQ(items(), (std::vector<std::string>{"cid", "dan"}));
    click_item(1);
    button("b_remove_restore_user")->click();
    EXPECT_TRUE(users[3].existing);
    EXPECT_EQ(users_count, 4);
    EXPECT_EQ(items(), std::vector<std::string>{"cid"});
    EXPECT_EQ(name_field()->text(), "cid");
    EXPECT_EQ(read_file_text(".users"), users_before);
    // The restore makes backup number 1 of the users, holding the list as it stood with dan
    // removed.
    EXPECT_EQ(read_file_text("backup/users/1.users"), "2 1 ann a1\n3 1 bob b1\n2 0 cid c1\n2 0 dan d1\n");
    EXPECT_TRUE(boxes.boxes.empty());
}

// The refusals while the server is open or a ranking window is open are
// the three editors' (tests/console/list_editor_test).
TEST_F(participants_editor, permanent_removal_while_closed_without_a_ranking_window_drops_the_user_and_the_attempts) {
    make_usual();
    // A problem is added so the two attempts have something to refer to. The first attempt is
    // ann's (index 0) and the second is dan's (index 3).
    add_problem(2, "nowhere", true);
    add_attempt(0, 0, 0.25, true, true, 3, 10);
    add_attempt(3, 0, 0.5, true, false, 1, 2);
    save_lists({.users = true, .results = true});
    const std::string users_before = read_file_text(".users");
    const std::string results_before = read_file_text(".results");
    // Permanent removal here runs with the server closed and no ranking window open.
    close_server();
    open();
    window_->cb_permanent->setChecked(true);
    // ann is the selected user, so she is dropped. Users after her move down one index, so dan
    // goes from 3 to 2, and her attempts are dropped with her.
    button("b_remove_restore_user")->click();
    EXPECT_TRUE(boxes.boxes.empty());
    EXPECT_EQ(users_count, 3);
    EXPECT_EQ(read_file_text(".users"), "3 1 bob b1\n2 0 cid c1\n2 1 dan d1\n");
    ASSERT_NE(nth_attempt(0), nullptr);
    EXPECT_EQ(nth_attempt(0)->user_index, 2) << "dan's attempt follows dan's new index";
    EXPECT_EQ(nth_attempt(1), nullptr) << "ann's attempt went with her";
    EXPECT_EQ(read_file_text(".results").substr(0, 2), "2 ");
    EXPECT_EQ(items(), std::vector<std::string>{"dan"});
    EXPECT_EQ(name_field()->text(), "dan");
    // The backups hold the lists as they were before the drop.
    EXPECT_EQ(read_file_text("backup/users/0.users"), users_before) << "the backup comes first";
    EXPECT_EQ(read_file_text("backup/results/0.results"), results_before);
    // The checkbox stays set after a permanent removal, so the next removal must clear it to be
    // plain.
    EXPECT_TRUE(window_->cb_permanent->isChecked());
    // A plain removal that follows works.
    window_->cb_permanent->setChecked(false);
    // Removing dan leaves red with no existing user, so the list ends empty.
    button("b_remove_restore_user")->click();
    EXPECT_TRUE(items().empty());
}

TEST_F(participants_editor, close_commits_and_the_close_box_does_not_both_reset_the_editor) {
    struct row {
        bool by_button;
        const char* kept_name;
    };
    // Close commits the shown text and then closes. The close box closes without committing. So
    // only Close renames cid and writes ".users".
    for (const row& r : std::vector<row>{{true, "pasted"}, {false, "cid"}}) {
        SCOPED_TRACE(r.by_button ? "Close" : "close box");
        make_usual();
        open();
        button("b_toggle_mode")->click();
        ASSERT_EQ(items(), std::vector<std::string>{"cid"});
        // Text that arrived without a key release, as pasted with the mouse.
        name_field()->setText("pasted");
        QPointer<Tf_show_users> shown = window_;
        if (r.by_button)
            button("close_dialog")->click();
        else
            window_->close();
        // The window is deleted later through a deferred delete. Flushing those events here lets
        // the guard see that the window is gone.
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(shown.isNull());
        EXPECT_FALSE(open_window<Tf_show_users>());
        EXPECT_STREQ(users[2].name, r.kept_name);
        EXPECT_EQ(file_exists(".users"), r.by_button);
        // The next opening builds a new window in normal mode.
        open();
        EXPECT_NE(window_.data(), nullptr);
        EXPECT_EQ(button("b_toggle_mode")->text(), "&Show Removed");
        EXPECT_EQ(button("b_remove_restore_user")->text(), "&Remove");
        EXPECT_EQ(items(), (std::vector<std::string>{"ann", "dan"}));
        close_window();
        // The file and the model are reset so the next row starts from nothing.
        std::filesystem::remove(".users");
        test_support::reset_model();
    }
}

// The contestant's side, as a connection thread runs it: under data_lock,
// the real handler, which replaces the password and rewrites ".users".
void change_password_over_the_wire(int32_t user_index, const char* current, const char* next) {
    test_support::connection_ends ends;
    // The request runs on its own thread holding `data_lock`, as a server thread does. Joining
    // before returning makes the model and file changes visible to the caller.
    std::thread connection([&] {
        data_lock_guard hold("server_thread");
        request_context context{ends.record, user_index};
        EXPECT_TRUE(process_password_change_request(context, wire::build_password_change_request(current, next)));
    });
    connection.join();
}

TEST_F(participants_editor, a_contestants_password_change_survives_the_operators_next_commit_of_the_name) {
    make_usual();
    open();
    click_item(1);
    ASSERT_EQ(password_field()->text(), "d1");
    // The fields show dan's password as it was when he was selected. The wire change replaces only
    // the model's value and the file.
    change_password_over_the_wire(3, "d1", "secret");
    ASSERT_STREQ(users[3].password, "secret");
    EXPECT_EQ(password_field()->text(), "d1") << "the fields show the user as selected";
    // The name commit takes the password from the model, not from the field that shows "d1". The
    // refill after the commit then shows "secret".
    type_at_end(name_field(), "e");
    EXPECT_STREQ(users[3].name, "dane");
    EXPECT_STREQ(users[3].password, "secret");
    EXPECT_EQ(read_file_text(".users"), "2 1 ann a1\n3 1 bob b1\n2 0 cid c1\n2 1 dane secret\n");
    EXPECT_EQ(password_field()->text(), "secret") << "the commit's refill shows the new password";
    // Again while a click commits, and at Close.
    change_password_over_the_wire(3, "secret", "other");
    // The text is set without a key release, so the click's commit is the first to write it. Even
    // so, the password from the wire survives that commit.
    name_field()->setText("danny");
    click_item(0);
    EXPECT_STREQ(users[3].name, "danny");
    EXPECT_STREQ(users[3].password, "other");
    click_item(1);
    change_password_over_the_wire(3, "other", "third");
    name_field()->setText("dan");
    // Close commits in the same way, keeping the contestant's newest password.
    button("close_dialog")->click();
    EXPECT_STREQ(users[3].name, "dan");
    EXPECT_STREQ(users[3].password, "third");
    EXPECT_EQ(read_file_text(".users"), "2 1 ann a1\n3 1 bob b1\n2 0 cid c1\n2 1 dan third\n");
}

TEST_F(participants_editor, a_password_the_operator_edits_wins_over_the_contestants) {
    make_usual();
    open();
    // The field still shows "a1" after the wire change. Typing "2" commits the field's text,
    // "a12", which replaces "mine".
    change_password_over_the_wire(0, "a1", "mine");
    type_at_end(password_field(), "2");
    EXPECT_STREQ(users[0].password, "a12");
    EXPECT_STREQ(users[0].name, "ann");
}

TEST_F(participants_editor, the_opener_refuses_beside_the_groups_editor_and_opens_once) {
    make_usual();
    // While the groups editor is marked open, the opener refuses with a box and builds no users
    // window.
    test_support::set_open<Tf_show_groups>(true);
    open_users_window();
    EXPECT_FALSE(open_window<Tf_show_users>());
    EXPECT_EQ(box_texts(), std::vector<std::string>{
                               "Can't edit users when groups, submittion editors or contest log viewer are active."});
    test_support::set_open<Tf_show_groups>(false);
    Tf_show_users* first = open();
    // A second opening finds the window already built and keeps it, so the same pointer comes
    // back.
    open_users_window();
    EXPECT_EQ(open_window<Tf_show_users>(), first);
    EXPECT_TRUE(window_kind_built(window_kind::users));
}

TEST(user_name_fits_list, only_names_a_list_line_and_a_kept_file_name_read_back) {
    struct row {
        const char* name;
        bool fits;
    };
    // Refused: the empty name, blanks, tab, newline, the control bytes 0x1f and 0x7f, and any '-'.
    // Bytes above 0x7f pass, as do letters, '_' and '.'.
    for (const row& r : std::vector<row>{{"", false},
                                         {"a b", false},
                                         {" a", false},
                                         {"a\t", false},
                                         {"a\nb", false},
                                         {"a\x1f", false},
                                         {"a\x7f", false},
                                         {"a-b", false},
                                         {"-", false},
                                         {"a", true},
                                         {"a_b.c", true},
                                         {"\xe0\xff", true}}) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(user_name_fits_list(r.name), r.fits);
    }
}

}  // namespace
