// The dispatcher's table once the main window is up: every message code,
// what it does to the windows, and payloads that do not fit their layout.
#include <gtest/gtest.h>
#include <QApplication>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>

#include <string>
#include <tuple>
#include <vector>

#include "client/chpass.h"
#include "client/client_session.h"
#include "client/problems_list.h"
#include "client/progress.h"
#include "client/ui.h"
#include "dispatch_harness.h"
#include "qt_application.h"

namespace {

QApplication& app = client_test::application();
using client_test::bytes;

// One record of a code-264 problems list; solved is sent as given, so values other than 0 and 1
// can be tested.
struct problem {
    std::string title;
    uint32_t id;
    uint32_t solved;
};

// Layout: code 264, the count, then per problem the title's length counting its terminating zero,
// the id, the solved value and the zero-terminated title; "Sum" with id 0 gives 4, 0, 0, "Sum" and
// its zero.
bytes problems_payload(const std::vector<problem>& problems) {
    bytes out;
    out.u32(264).u32(static_cast<uint32_t>(problems.size()));
    for (const problem& p : problems)
        out.u32(static_cast<uint32_t>(p.title.size() + 1)).u32(p.id).u32(p.solved).text(p.title);
    return out;
}

// Layout: code 265, columns, rows, then every cell zero-terminated; rows is cells divided by
// columns, so 3 columns and 9 cells give 3 rows, and 0 columns gives 0 rows.
bytes ranking_payload(uint32_t columns, const std::vector<std::string>& cells) {
    bytes out;
    out.u32(265).u32(columns).u32(columns ? static_cast<uint32_t>(cells.size() / columns) : 0);
    for (const std::string& cell : cells) out.text(cell);
    return out;
}

// Ids 0 and 2 are not consecutive, so the tests can tell a row's position from its id:
// get_problem_id(1) gives 2 while the labels go "A. Sum", "B. Max".
const std::vector<problem> two_problems{{"Sum", 0, 0}, {"Max", 2, 0}};

class dispatch_table_test : public ::testing::Test {
protected:
    // A pending refresh makes the first list fill the list box; the login is what the relogin
    // after code 270 sends; no progress window is open unless a test makes one.
    void SetUp() override {
        session.problems_refresh_pending = true;
        session.login = "alice";
        f_progress = nullptr;
        f_ui = new Tf_ui(nullptr);
        f_ui->show();
    }
    // Frees the global problems list and window so the next test starts from an empty list and a
    // fresh window.
    void TearDown() override {
        free_problems_list();
        delete f_ui;
        f_ui = nullptr;
    }

    std::vector<std::string> labels() const {
        std::vector<std::string> out;
        for (int i = 0; i < f_ui->lb_problems->count(); ++i)
            out.push_back(f_ui->lb_problems->item(i)->text().toStdString());
        return out;
    }
    void select(int row) { f_ui->lb_problems->item(row)->setSelected(true); }

    // Cells without an item read as empty text, which is how the grid's last row shows.
    std::vector<std::string> grid_row(int row) const {
        std::vector<std::string> out;
        for (int column = 0; column < f_ui->sg_ranking->columnCount(); ++column) {
            QTableWidgetItem* item = f_ui->sg_ranking->item(row, column);
            out.push_back(item ? item->text().toStdString() : "");
        }
        return out;
    }

    // Order: problems list, submit, description, change password.
    std::vector<bool> controls_enabled() const {
        return {f_ui->lb_problems->isEnabled(), f_ui->submit->isEnabled(), f_ui->description->isEnabled(),
                f_ui->chpass->isEnabled()};
    }

    client_test::socket_pair pair;
    test_support::box_recorder boxes;
    // Declared after pair and boxes because it takes the pair and sets the session's connection;
    // being destroyed first, it joins its reader and detaches the session before the pair goes.
    client_test::dispatcher server{pair};
};

TEST_F(dispatch_table_test, a_text_replaces_the_whole_report_and_is_shown_decoded) {
    f_ui->report->setPlainText("old line");
    // "Тест" in Windows-1251, then a second line.
    server.handle({bytes().u32(259).text("\xD2\xE5\xF1\xF2 passed\nsecond line")});
    // The same text in UTF-8: the report decodes the Windows-1251 bytes it receives.
    EXPECT_EQ(f_ui->report->toPlainText().toStdString(), "\xD0\xA2\xD0\xB5\xD1\x81\xD1\x82 passed\nsecond line");
    // The newline splits the report into two blocks.
    EXPECT_EQ(f_ui->report->document()->blockCount(), 2);
    server.handle({bytes().u32(259).text("next")});
    EXPECT_EQ(f_ui->report->toPlainText(), "next");
    EXPECT_EQ(f_ui->pages->currentIndex(), Tf_ui::problems_page) << "a report does not switch pages";
    EXPECT_TRUE(boxes.boxes.empty());
}

TEST_F(dispatch_table_test, boxes_of_the_account_and_contest_messages) {
    struct expected_box {
        bytes payload;
        std::string text;
        platform::box_icon icon;
    };
    const std::vector<expected_box> cases{
        {bytes().u32(260), "Your password has been successfully changed.", platform::box_icon::none},
        {bytes().u32(261), "Failed to change your password.", platform::box_icon::warning},
        {bytes().u32(263).text("No description of this problem."), "No description of this problem.",
         platform::box_icon::warning},
        {bytes().u32(267), "Contest is over.", platform::box_icon::information},
        {bytes().u32(269), "Server was taken down for maintenance.", platform::box_icon::information},
    };
    // Clearing before each case makes index 0 this message's own box.
    for (const expected_box& c : cases) {
        SCOPED_TRACE(c.text);
        boxes.boxes.clear();
        server.handle({c.payload});
        ASSERT_EQ(boxes.boxes.size(), 1u);
        EXPECT_EQ(boxes.boxes[0].caption, "Progamming Contest");
        EXPECT_EQ(boxes.boxes[0].text, c.text);
        EXPECT_EQ(boxes.boxes[0].icon, c.icon);
        EXPECT_EQ(boxes.boxes[0].buttons, platform::box_buttons::ok);
    }
}

// While they are disabled nothing is sent: a change-password dialog
// answered then says why, by the message that disabled them.
TEST_F(dispatch_table_test, closing_messages_disable_the_four_controls_and_reopening_resumes) {
    // A list first, so that reopening has an existing list to keep.
    server.handle({problems_payload(two_problems)});
    const std::vector<std::pair<bytes, std::string>> disabling{
        {bytes().u32(267), "Contest is over."},
        {bytes().u32(269), "Server was taken down for maintenance."},
        {bytes().u32(271), "The server is closing the connection."},
    };
    for (const auto& [payload, why] : disabling) {
        SCOPED_TRACE(why);
        server.handle({payload});
        EXPECT_EQ(controls_enabled(), std::vector<bool>(4, false));
        const size_t shown = boxes.boxes.size();
        // A fresh dialog with empty fields; while the controls are disabled, Change answers with a
        // box naming the closing message and closes without sending.
        Tf_chpass dialog(nullptr);
        dialog.show();
        dialog.b_change->click();
        ASSERT_EQ(boxes.boxes.size(), shown + 1);
        EXPECT_EQ(boxes.boxes.back().text, "The password was not changed.\n" + why);
        EXPECT_FALSE(dialog.isVisible());
        // Code 270 reopens: controls enabled again, list box emptied, refresh set pending, and two
        // packets sent.
        server.handle({bytes().u32(270)});
        EXPECT_EQ(controls_enabled(), std::vector<bool>(4, true));
        EXPECT_EQ(f_ui->lb_problems->count(), 0) << "the list is emptied until the next list";
        EXPECT_EQ(get_problem_id(1), 2) << "the problems list itself stays";
        EXPECT_TRUE(session.problems_refresh_pending);
        // The relogin with the login name alone, then the list request.
        EXPECT_EQ(pair.read_packet(), bytes().u32(2).text("alice").data);
        EXPECT_EQ(pair.read_packet(), bytes().u32(3).data);
        // The same list as before refills the emptied list box.
        server.handle({problems_payload(two_problems)});
        EXPECT_EQ(labels(), (std::vector<std::string>{"A. Sum", "B. Max"}));
        EXPECT_FALSE(session.problems_refresh_pending);
    }
    // Each round sent only its relogin and list request, which were read above.
    EXPECT_TRUE(pair.nothing_sent());
    // For each closing: its box (271 has none), the password's, the opening's.
    ASSERT_EQ(boxes.boxes.size(), 8u);
    // Index 2 is the first reopening's box: after the contest-over box and the password box, so
    // 267 and 269 give three boxes each and 271 two, eight in all.
    EXPECT_EQ(boxes.boxes[2].text, "Server is now available.");
    EXPECT_EQ(boxes.boxes[2].icon, platform::box_icon::information);
}

TEST_F(dispatch_table_test, problems_list_rebuilds_only_on_a_change_of_ids_solved_flags_or_count) {
    server.handle({problems_payload(two_problems)});
    select(1);
    struct change {
        const char* what;
        std::vector<problem> list;
        bool rebuilds;
    };
    // Cases run in sequence, each against the list left by the one before: "one problem fewer"
    // drops from three to two, and solved 7 follows solved 1 for id 3, so the value is compared,
    // not just whether it is non-zero.
    const std::vector<change> cases{
        {"the same list", two_problems, false},
        {"only a title differs", {{"Sum of Two", 0, 0}, {"Max", 2, 0}}, false},
        {"a problem became solved", {{"Sum", 0, 0}, {"Max", 2, 1}}, true},
        {"an id differs", {{"Sum", 0, 0}, {"Max", 3, 1}}, true},
        {"one problem more", {{"Sum", 0, 0}, {"Max", 3, 1}, {"Base", 4, 0}}, true},
        {"one problem fewer", {{"Sum", 0, 0}, {"Max", 3, 1}}, true},
        {"a solved flag of another non-zero value", {{"Sum", 0, 0}, {"Max", 3, 7}}, true},
    };
    for (const change& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> before = labels();
        // Reselected every round, since a rebuild drops the selection.
        select(1);
        server.handle({problems_payload(c.list)});
        if (c.rebuilds) {
            ASSERT_EQ(f_ui->lb_problems->count(), static_cast<int>(c.list.size()));
            EXPECT_EQ(f_ui->selected_problem(), -1) << "a refill loses the selection";
            for (size_t k = 0; k < c.list.size(); ++k)
                EXPECT_EQ(get_problem_id(static_cast<int>(k)), static_cast<int32_t>(c.list[k].id));
        } else {
            // A title-only change leaves the old labels, so the new title is not shown.
            EXPECT_EQ(labels(), before);
            EXPECT_EQ(f_ui->selected_problem(), 1);
        }
    }
    EXPECT_TRUE(boxes.boxes.empty());
}

// An empty first list with a refresh pending hides the progress window and clears f_progress;
// deleting the window stays with the test.
TEST_F(dispatch_table_test, a_first_empty_list_still_closes_the_progress_window) {
    Tf_progress* progress = new Tf_progress(nullptr);
    f_progress = progress;
    progress->show();
    server.handle({problems_payload({})});
    EXPECT_EQ(f_progress, nullptr);
    EXPECT_FALSE(progress->isVisible());
    EXPECT_EQ(f_ui->lb_problems->count(), 0);
    EXPECT_FALSE(session.problems_refresh_pending);
    delete progress;
}

TEST_F(dispatch_table_test, problems_lists_that_do_not_fit_their_payload_are_ignored) {
    server.handle({problems_payload(two_problems)});
    select(0);
    // A length past the payload, a title whose last byte is not zero, a length one short of the
    // zero, a count read as -1, a count no payload of this size could hold, and a missing count.
    const std::vector<std::pair<const char*, bytes>> malformed{
        {"count larger than the records", bytes().u32(264).u32(3).u32(4).u32(0).u32(0).text("Sum")},
        {"title runs past the end", bytes().u32(264).u32(1).u32(40).u32(0).u32(0).raw("Sum")},
        {"title without its zero", bytes().u32(264).u32(1).u32(4).u32(5).u32(0).raw("Sums")},
        {"length not counting the zero", bytes().u32(264).u32(1).u32(3).u32(5).u32(0).text("Sum")},
        {"negative count", bytes().u32(264).u32(0xFFFFFFFF)},
        {"huge count", bytes().u32(264).u32(0x7FFFFFFF).u32(4).u32(0).u32(0).text("Sum")},
        {"count missing", bytes().u32(264)},
    };
    for (const auto& [what, payload] : malformed) {
        SCOPED_TRACE(what);
        server.handle({payload});
        EXPECT_EQ(labels(), (std::vector<std::string>{"A. Sum", "B. Max"}));
        EXPECT_EQ(get_problem_id(1), 2);
        // The earlier selection survives, as nothing was rebuilt.
        EXPECT_EQ(f_ui->selected_problem(), 0);
    }
    // Ignored even while a refill is pending: the refill waits for a good list.
    session.problems_refresh_pending = true;
    server.handle({malformed[0].second});
    EXPECT_EQ(f_ui->lb_problems->count(), 2);
    EXPECT_TRUE(session.problems_refresh_pending);
    // One good list, seven malformed ones and the one above make 9: a malformed list still counts
    // as handled, so the dispatcher goes on.
    EXPECT_EQ(server.handled(), 9);
}

TEST_F(dispatch_table_test, a_ranking_shows_its_tab_and_fills_the_grid_but_its_last_row) {
    f_ui->pages->setCurrentIndex(Tf_ui::reports_page);
    // Taken before any ranking arrives; the width rule divides it.
    const int grid_width = f_ui->sg_ranking->width();
    server.handle({ranking_payload(3, {"Name", "Solved", "Time", "ann", "2", "10", "bob", "1", "5"})});
    EXPECT_TRUE(f_ui->pages->isTabVisible(Tf_ui::ranking_page));
    EXPECT_EQ(f_ui->pages->currentIndex(), Tf_ui::reports_page) << "the active page does not change";
    QTableWidget* grid = f_ui->sg_ranking;
    ASSERT_EQ(grid->columnCount(), 3);
    // Three table rows plus an empty last row.
    ASSERT_EQ(grid->rowCount(), 4);
    // Width rule: w is the grid's width over columns plus one, less 2, and column 0 gets 2w; with
    // 3 columns and a width of 400, w is 98 and column 0 196.
    const int w = grid_width / 4 - 2;
    EXPECT_EQ(grid->columnWidth(0), 2 * w);
    EXPECT_EQ(grid->columnWidth(1), w);
    EXPECT_EQ(grid->columnWidth(2), w);
    EXPECT_EQ(grid_row(0), (std::vector<std::string>{"Name", "Solved", "Time"}));
    EXPECT_EQ(grid_row(2), (std::vector<std::string>{"bob", "1", "5"}));
    EXPECT_EQ(grid_row(3), (std::vector<std::string>{"", "", ""}));

    // Same size: the cells change, the widths the contestant set stay.
    grid->setColumnWidth(1, 77);
    server.handle({ranking_payload(3, {"Name", "Solved", "Time", "bob", "3", "12", "\xE0\xED\xED", "2", "10"})});
    EXPECT_EQ(grid->columnWidth(1), 77);
    // Where the contestant made a column too narrow for a text, the next
    // table widens it to the text.
    grid->setColumnWidth(2, 5);
    server.handle({ranking_payload(3, {"Name", "Solved", "Time", "bob", "3", "12", "\xE0\xED\xED", "2", "10"})});
    EXPECT_GT(grid->columnWidth(2), 5);
    EXPECT_GE(grid->columnWidth(2), static_cast<const QAbstractItemView*>(grid)->sizeHintForColumn(2));
    EXPECT_EQ(grid->columnWidth(1), 77);
    EXPECT_EQ(grid_row(1), (std::vector<std::string>{"bob", "3", "12"}));
    // The Windows-1251 cell reaches the grid decoded into UTF-8.
    EXPECT_EQ(grid_row(2), (std::vector<std::string>{"\xD0\xB0\xD0\xBD\xD0\xBD", "2", "10"}));

    // Another size: the counts and widths follow the new table.
    server.handle({ranking_payload(1, {"Name", "ann"})});
    EXPECT_EQ(grid->columnCount(), 1);
    // Two cells in one column make two rows, plus the empty last row.
    EXPECT_EQ(grid->rowCount(), 3);
    // With one column the divisor is 2.
    EXPECT_EQ(grid->columnWidth(0), 2 * (grid_width / 2 - 2));
    EXPECT_TRUE(boxes.boxes.empty());
}

TEST_F(dispatch_table_test, ranking_rows_are_24_pixels_high_and_each_cell_tells_its_whole_text) {
    // Ten columns share the grid, too narrow by the width rule for most
    // texts: those columns widen to their texts, which show whole on one
    // line, and each cell's tooltip tells its text too.
    std::vector<std::string> cells{"Name"};
    for (int column = 1; column < 10; ++column) cells.push_back("+ 3, 00:17 of 12 tests");
    for (int column = 0; column < 10; ++column) cells.push_back(column ? "-/2" : "a contestant of long name");
    // Twenty cells in ten columns make two rows, so the grid has three; w is the width over 11,
    // less 2.
    server.handle({ranking_payload(10, cells)});
    QTableWidget* grid = f_ui->sg_ranking;
    ASSERT_EQ(grid->rowCount(), 3);
    for (int row = 0; row < grid->rowCount(); ++row) EXPECT_EQ(grid->rowHeight(row), 24) << row;
    // Only the two filled rows carry items to check tooltips on.
    for (int row = 0; row < 2; ++row)
        for (int column = 0; column < 10; ++column)
            EXPECT_EQ(grid->item(row, column)->toolTip().toStdString(), cells[static_cast<size_t>(row * 10 + column)]);
    EXPECT_FALSE(grid->wordWrap());
    EXPECT_EQ(grid->textElideMode(), Qt::ElideNone);
    const int w = grid->width() / 11 - 2;
    const QAbstractItemView* view = grid;
    for (int column = 0; column < 10; ++column) {
        SCOPED_TRACE(column);
        EXPECT_GE(grid->columnWidth(column), view->sizeHintForColumn(column)) << "the toolkit's width for its texts";
        EXPECT_GE(grid->columnWidth(column), column == 0 ? 2 * w : w) << "never narrower than the rule";
    }
    EXPECT_GT(grid->columnWidth(1), w) << "the long texts' column widened";
}

TEST_F(dispatch_table_test, rankings_that_do_not_fit_or_have_no_columns_are_ignored) {
    const std::vector<std::pair<const char*, bytes>> malformed{
        {"no columns", bytes().u32(265).u32(0).u32(3)},
        {"negative columns", bytes().u32(265).u32(0xFFFFFFFF).u32(1).text("x")},
        {"negative rows", bytes().u32(265).u32(1).u32(0xFFFFFFFE).text("x")},
        {"cells run past the end", bytes().u32(265).u32(2).u32(2).text("a").text("b").text("c")},
        {"last cell without its zero", bytes().u32(265).u32(1).u32(2).text("a").raw("b")},
        {"rows missing", bytes().u32(265).u32(1)},
        {"huge table", bytes().u32(265).u32(0x7FFFFFFF).u32(0x7FFFFFFF).text("a")},
    };
    for (const auto& [what, payload] : malformed) {
        SCOPED_TRACE(what);
        server.handle({payload});
        EXPECT_FALSE(f_ui->pages->isTabVisible(Tf_ui::ranking_page));
        EXPECT_EQ(f_ui->sg_ranking->columnCount(), 1);
        EXPECT_EQ(f_ui->sg_ranking->rowCount(), 2);
    }
}

TEST_F(dispatch_table_test, hiding_the_ranking_returns_to_problems_only_from_the_ranking_page) {
    // Code 266 hides the ranking tab; from the ranking page it returns to problems, from any other
    // page the page stays.
    for (int page : {Tf_ui::ranking_page, Tf_ui::reports_page}) {
        SCOPED_TRACE(page);
        server.handle({ranking_payload(1, {"Name", "ann"})});
        f_ui->pages->setCurrentIndex(page);
        server.handle({bytes().u32(266)});
        EXPECT_FALSE(f_ui->pages->isTabVisible(Tf_ui::ranking_page));
        EXPECT_EQ(f_ui->pages->currentIndex(), page == Tf_ui::ranking_page ? Tf_ui::problems_page : page);
    }
}

TEST_F(dispatch_table_test, unknown_codes_and_broken_texts_change_nothing_and_the_next_message_is_handled) {
    f_ui->report->setPlainText("kept");
    // Codes 255, 258 with a number, 268 and 272; texts missing their zero for 259 and 263; 262
    // with a number; code 1 written as 257 - 256; two bytes, too short for a code; an empty
    // payload; then a good 259.
    server.handle({bytes().u32(255), bytes().u32(258).u32(1), bytes().u32(268), bytes().u32(272),
                   bytes().u32(259).raw("no zero"), bytes().u32(263).raw("no zero"), bytes().u32(262).u32(5),
                   bytes().u32(257 - 256), bytes().raw("\x03\x01"), bytes(), bytes().u32(259).text("after")});
    // All eleven count as handled, so none of them stops the dispatcher, and the last one still
    // replaces the report.
    EXPECT_EQ(server.handled(), 11);
    EXPECT_EQ(f_ui->report->toPlainText(), "after");
    EXPECT_TRUE(boxes.boxes.empty());
    EXPECT_EQ(controls_enabled(), std::vector<bool>(4, true));
    EXPECT_TRUE(pair.nothing_sent());
}

}  // namespace
