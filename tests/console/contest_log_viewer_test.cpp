// The contest log viewer driven through its controls, found by name, over
// contest log files written by scripts/write-contest-log: the tree, the
// submissions list, the rendered report, and what the operator sees when the
// file cannot be read or holds a record that does not fit it.
#include <gtest/gtest.h>
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QRadioButton>
#include <QTreeWidget>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "console/child_windows.h"
#include "console/openers.h"
#include "console/show_contest_log.h"
#include "console/show_groups.h"
#include "engine/base/locks.h"
#include "engine/base/memory.h"
#include "engine/base/text_format.h"
#include "engine/contest/model.h"
#include "engine/contest/options.h"
#include "engine/reports/report_reading.h"
#include "platform/qt/message_box.h"
#include "tests/console/open_window_stand_in.h"
#include "tests/support/box_recorder.h"
#include "tests/support/contest_log_writer.h"
#include "tests/support/model_reset.h"
#include "tests/support/qt_application.h"
#include "tests/support/temp_dir.h"

using test_support::log_entry;
using test_support::write_contest_log;
using test_support::write_file;

namespace {

QApplication& app = test_support::application();

const std::string read_failure = "Failed to read the contest log file.";
const std::string unrenderable = "Failed to load the checker report.";

// A report that renders; its points tell the records apart.
std::string report(const char* result, int points) {
    return std::string("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<report verification-profile=\"%team\" result=\"") +
           result + "\" points=\"" + std::to_string(points) +
           "\"><compilation successful=\"true\"/><tests><group name=\"normal\" passed=\"true\" passed-tests=\"" +
           std::to_string(points) + "\"/></tests></report>";
}

std::string fixture(const std::string& name) {
    return test_support::read_file_text(std::string(std::getenv("CONTEST_SOURCE")) + "/tests/fixtures/reports/" + name);
}

log_entry record(const char* user, const char* directory, int points, int day = 1) {
    log_entry entry;
    entry.user = user;
    entry.directory = directory;
    entry.day = day;
    entry.report = report("OK", points);
    return entry;
}

// The tree as indented lines: two blanks per level.
void tree_lines(QTreeWidgetItem* item, int depth, std::vector<std::string>& lines) {
    lines.push_back(std::string(2 * static_cast<size_t>(depth), ' ') + item->text(0).toStdString());
    for (int i = 0; i < item->childCount(); ++i) tree_lines(item->child(i), depth + 1, lines);
}

class contest_log_viewer : public test_support::in_temp_dir {
protected:
    static void SetUpTestSuite() {
        init_locks();
        init_report_reading();
    }

    void SetUp() override {
        release(contest_options.contest_log_file);
        saprintf(&contest_options.contest_log_file, "%s", "contest.log");
        contest_options.report_detail = 1;
        set_child_window_area(nullptr);
        write_file("sum/.config", "title=Sum of Two\nntests=5\n");
        std::filesystem::create_directory("max");  // no configuration: no title
        // Groups 0 and 1, then a removed one.
        add_group("Teachers", true);
        add_group("Pupils", true);
        add_group("Old", false);
        add_user(0, "teacher", "t", true);
        add_user(1, "ann", "a", true);
        add_user(1, "bob", "b", false);
        add_user(2, "carl", "c", true);
        add_user(7, "dan", "d", true);  // group 7 does not exist
    }
    void TearDown() override {
        if (window_) window_->close();
        if (groups_) groups_->close();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        test_support::close_all<Tf_show_contest_log, Tf_show_groups>();
        contest_options.report_detail = 1;
        test_support::reset_model();
    }

    Tf_show_contest_log* open() {
        open_contest_log_window();
        window_ = open_window<Tf_show_contest_log>();
        return window_;
    }

    std::vector<std::string> tree() {
        std::vector<std::string> lines;
        for (int i = 0; i < window_->tv_users->topLevelItemCount(); ++i)
            tree_lines(window_->tv_users->topLevelItem(i), 0, lines);
        return lines;
    }
    // The node reached from the top level through the given child positions.
    QTreeWidgetItem* node(std::vector<int> path) {
        QTreeWidgetItem* item = window_->tv_users->topLevelItem(path[0]);
        for (size_t i = 1; item && i < path.size(); ++i) item = item->child(path[i]);
        EXPECT_NE(item, nullptr);
        return item;
    }
    void choose(std::vector<int> path) { window_->tv_users->setCurrentItem(node(path)); }
    std::vector<std::string> lines() {
        std::vector<std::string> texts;
        for (int i = 0; i < window_->cb_submittion->count(); ++i)
            texts.push_back(window_->cb_submittion->itemText(i).toStdString());
        return texts;
    }
    std::string shown_report() { return window_->m_report->toPlainText().toStdString(); }
    std::vector<std::string> box_texts() const {
        std::vector<std::string> texts;
        for (const platform::box& box : boxes.boxes) texts.push_back(box.text);
        return texts;
    }

    test_support::box_recorder boxes;
    QPointer<Tf_show_contest_log> window_;
    QPointer<Tf_show_groups> groups_;
};

// ann is the first user of Pupils: group 1, child 0.
const std::vector<int> ann = {1, 0};

TEST_F(contest_log_viewer, lays_out_its_controls_as_designed) {
    write_file("contest.log", "");
    ASSERT_NE(open(), nullptr);
    EXPECT_EQ(window_->windowTitle(), "Contest Log");
    EXPECT_EQ(window_->widget()->size(), Tf_show_contest_log::design_client_size);
    EXPECT_EQ(window_->tv_users->geometry(), QRect(8, 24, 241, 265));
    EXPECT_EQ(window_->cb_submittion->geometry(), QRect(8, 312, 241, 21));
    EXPECT_EQ(window_->RadioGroup1->geometry(), QRect(8, 344, 241, 41));
    EXPECT_EQ(window_->m_report->geometry(), QRect(264, 24, 417, 361));
    EXPECT_EQ(window_->Label2->text(), "User");
    EXPECT_EQ(window_->Label1->text(), "Submittion:");
    EXPECT_EQ(window_->Label3->text(), "Report");
    EXPECT_EQ(window_->RadioGroup1->title(), "Report detail");
    EXPECT_EQ(window_->rb_brief->text(), "Brief");
    EXPECT_EQ(window_->rb_detailed->text(), "Detailed");
    EXPECT_TRUE(window_->m_report->isReadOnly());
    EXPECT_EQ(window_->tv_users->indentation(), 19);
    EXPECT_TRUE(window_->isVisible());
}

// Every group in id order with every user, removed ones too; the user whose
// group id names no group under a node of its own; no problems.
TEST_F(contest_log_viewer, an_empty_log_shows_every_group_with_its_users_and_no_problems) {
    write_file("contest.log", "");
    ASSERT_NE(open(), nullptr);
    EXPECT_EQ(tree(), (std::vector<std::string>{"Teachers", "  teacher", "Pupils", "  ann", "  bob", "Old", "  carl",
                                                "(no group)", "  dan"}));
    EXPECT_EQ(window_->no_group_node(), node({3}));
    EXPECT_TRUE(boxes.boxes.empty());
    EXPECT_TRUE(open_window<Tf_show_contest_log>());
}

// Problems as first children, so the one whose first record comes last
// stands first; two spellings of one directory are two problems; the title,
// or the directory without one; records of removed users, of users of
// removed groups, of users without a group and of unknown names are passed
// over.
TEST_F(contest_log_viewer, the_tree_shows_each_users_problems_latest_first_met) {
    write_contest_log("contest.log", {record("ann", "sum", 1), record("ann", "max", 2), record("bob", "sum", 3),
                                      record("carl", "sum", 4), record("dan", "sum", 5), record("nobody", "sum", 6),
                                      record("ann", "sum", 7), record("ann", "./sum", 8), record("teacher", "max", 9)});
    ASSERT_NE(open(), nullptr);
    EXPECT_EQ(tree(),
              (std::vector<std::string>{"Teachers", "  teacher", "    max", "Pupils", "  ann", "    Sum of Two",
                                        "    max", "    Sum of Two", "  bob", "Old", "  carl", "(no group)", "  dan"}));
    // Which "Sum of Two" is which: ./sum holds one record, sum two.
    choose({1, 0, 0});
    EXPECT_EQ(lines().size(), 1u);
    choose({1, 0, 2});
    EXPECT_EQ(lines().size(), 2u);
}

// Three records of one user for one problem: the last in the file first,
// each line showing its record's date and outcome, and each choice its own
// report.
TEST_F(contest_log_viewer, lists_the_records_latest_first_and_shows_the_chosen_report) {
    log_entry first = record("ann", "sum", 1, 5);
    first.month = 3;
    first.year = 24;
    first.hour = 9;
    first.minute = 7;
    log_entry second = record("ann", "sum", 2, 6);
    second.month = 3;
    second.year = 2003;
    second.hour = 14;
    second.minute = 30;
    second.passed = 0;
    second.unused = 1;
    log_entry third = record("ann", "sum", 3, 28);
    third.month = 12;
    third.year = 5;
    third.hour = 0;
    third.minute = 0;
    third.passed = -1;
    write_contest_log("contest.log", {first, second, third});
    ASSERT_NE(open(), nullptr);

    choose({1, 0, 0});
    EXPECT_EQ(lines(), (std::vector<std::string>{"28.12.05 00:00 - passed tests", "06.03.2003 14:30 - failed",
                                                 "05.03.24 09:07 - passed tests"}));
    EXPECT_EQ(window_->cb_submittion->currentIndex(), 0);
    const struct {
        int item;
        const char* points;
    } choices[] = {
        {0, "3 point(s) gained."}, {1, "2 point(s) gained."}, {2, "1 point(s) gained."}, {0, "3 point(s) gained."}};
    for (const auto& choice : choices) {
        SCOPED_TRACE(choice.item);
        window_->cb_submittion->setCurrentIndex(choice.item);
        EXPECT_EQ(shown_report().rfind("OK - Solution passed all tests.", 0), 0u) << shown_report();
        EXPECT_NE(shown_report().find(choice.points), std::string::npos) << shown_report();
    }

    // A group or a user node empties the list and the report.
    for (std::vector<int> other : {std::vector<int>{1}, ann}) {
        choose({1, 0, 0});
        ASSERT_FALSE(lines().empty());
        choose(other);
        EXPECT_TRUE(lines().empty());
        EXPECT_EQ(shown_report(), "");
    }
    EXPECT_TRUE(boxes.boxes.empty());
}

// The report at detail 1 or 2 as "Brief" or "Detailed" says, chosen at
// opening from report_detail and switched on a click.
TEST_F(contest_log_viewer, brief_and_detailed_render_the_chosen_record_again) {
    log_entry detailed = record("ann", "sum", 1);
    detailed.report = fixture("indented.xml");
    write_contest_log("contest.log", {detailed});
    const std::string brief_text = fixture("indented.brief.txt");
    const std::string detailed_text = fixture("indented.detailed.txt");
    ASSERT_NE(brief_text, detailed_text);
    const struct {
        int32_t option;
        bool detailed;
    } cases[] = {{0, false}, {1, false}, {2, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.option);
        contest_options.report_detail = c.option;
        ASSERT_NE(open(), nullptr);
        EXPECT_EQ(window_->rb_detailed->isChecked(), c.detailed);
        EXPECT_EQ(window_->rb_brief->isChecked(), !c.detailed);
        choose({1, 0, 0});
        EXPECT_EQ(shown_report(), c.detailed ? detailed_text : brief_text);
        (c.detailed ? window_->rb_brief : window_->rb_detailed)->click();
        EXPECT_EQ(shown_report(), c.detailed ? brief_text : detailed_text);
        window_->close();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

TEST_F(contest_log_viewer, a_report_that_cannot_be_rendered_says_so_in_the_report_pane) {
    log_entry broken = record("ann", "sum", 1);
    broken.report = "<report>not a checker report";
    write_contest_log("contest.log", {broken});
    ASSERT_NE(open(), nullptr);
    choose({1, 0, 0});
    EXPECT_EQ(lines().size(), 1u);
    EXPECT_EQ(shown_report(), unrenderable);
    EXPECT_TRUE(boxes.boxes.empty());
}

// A name or directory field without a NUL is its 260 bytes: a user of that
// very name gets the record, and the record after it is read from its place.
TEST_F(contest_log_viewer, a_field_without_nul_is_taken_as_its_260_bytes) {
    const std::string long_name(260, 'z');
    add_user(1, long_name.c_str(), "z", true);
    log_entry full = record(long_name.c_str(), "sum", 1);
    full.directory = std::string(260, 'd');
    write_contest_log("contest.log", {full, record("ann", "sum", 2)});
    ASSERT_NE(open(), nullptr);
    // Pupils: ann, bob, then the long name.
    EXPECT_EQ(node({1, 2, 0})->text(0).toStdString(), std::string(260, 'd'));
    EXPECT_EQ(node({1, 0, 0})->text(0), "Sum of Two");
    choose({1, 2, 0});
    EXPECT_NE(shown_report().find("1 point(s) gained."), std::string::npos);
    EXPECT_TRUE(boxes.boxes.empty());
}

// Each kind of record that does not fit the file, after a good record of ann
// for "sum" and before one for "max": the viewer shows what came before, says
// so in one box, and the records before it still open.
TEST_F(contest_log_viewer, a_record_that_does_not_fit_ends_what_is_shown_with_one_box) {
    const struct {
        const char* what;
        std::optional<int32_t> length;
        int64_t cut;  // bytes kept of the damaged record; -1 keeps the file whole
    } cases[] = {
        {"negative length", -1, -1},
        {"huge length", 0x7fffffff, -1},
        {"report past the end", 1 << 20, -1},
        {"fixed part past the end", std::nullopt, 200},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        boxes.boxes.clear();
        log_entry good = record("ann", "sum", 1);
        log_entry damaged = record("ann", "base", 2);
        damaged.report_length = c.length;
        write_contest_log("contest.log", {good, damaged, record("ann", "max", 3)});
        if (c.cut >= 0)
            std::filesystem::resize_file("contest.log",
                                         static_cast<uintmax_t>(test_support::log_record_size(good) + c.cut));
        ASSERT_NE(open(), nullptr);
        EXPECT_EQ(box_texts(), std::vector<std::string>{Tf_show_contest_log::damaged_record_text});
        EXPECT_EQ(boxes.boxes[0].icon, platform::box_icon::warning);
        EXPECT_EQ(boxes.boxes[0].caption, "Contest Server");
        ASSERT_EQ(node(ann)->childCount(), 1);
        EXPECT_EQ(node({1, 0, 0})->text(0), "Sum of Two");
        choose({1, 0, 0});
        EXPECT_EQ(lines().size(), 1u);
        EXPECT_NE(shown_report().find("1 point(s) gained."), std::string::npos);
        EXPECT_EQ(boxes.boxes.size(), 1u) << "told once";
        window_->close();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// The file became shorter after the window opened: the records that still
// fit are listed, the box comes once, and a record that no longer fits
// shows no report.
TEST_F(contest_log_viewer, a_log_that_shrank_after_opening_lists_what_still_fits) {
    log_entry one = record("ann", "sum", 1);
    write_contest_log("contest.log", {one, record("ann", "sum", 2), record("ann", "sum", 3)});
    ASSERT_NE(open(), nullptr);
    choose({1, 0, 0});
    ASSERT_EQ(lines().size(), 3u);
    window_->cb_submittion->setCurrentIndex(2);  // the first record

    // The second record loses its last byte, the third is gone.
    std::filesystem::resize_file("contest.log", static_cast<uintmax_t>(2 * test_support::log_record_size(one) - 1));
    window_->cb_submittion->setCurrentIndex(0);  // the third record: no longer there
    EXPECT_EQ(shown_report(), unrenderable);
    EXPECT_EQ(box_texts(), std::vector<std::string>{Tf_show_contest_log::damaged_record_text});
    choose(ann);
    choose({1, 0, 0});
    EXPECT_EQ(lines().size(), 1u);
    EXPECT_NE(shown_report().find("1 point(s) gained."), std::string::npos);
    EXPECT_EQ(boxes.boxes.size(), 1u) << "told once";
    EXPECT_TRUE(open_window<Tf_show_contest_log>());
}

// Opening with no readable file: the box, no window, nothing counted open,
// and the groups editor and the viewer itself open afterwards.
TEST_F(contest_log_viewer, a_log_that_cannot_be_read_at_opening_leaves_no_window) {
    for (const char* path : {"missing.log", "."}) {
        SCOPED_TRACE(path);
        boxes.boxes.clear();
        release(contest_options.contest_log_file);
        saprintf(&contest_options.contest_log_file, "%s", path);
        EXPECT_EQ(open(), nullptr);
        EXPECT_FALSE(open_window<Tf_show_contest_log>());
        EXPECT_EQ(box_texts(), std::vector<std::string>{read_failure});
        EXPECT_EQ(boxes.boxes[0].icon, platform::box_icon::warning);
        EXPECT_EQ(boxes.boxes[0].caption, "Contest Server");
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        for (QWidget* widget : QApplication::topLevelWidgets())
            EXPECT_NE(widget->objectName(), "open_window<Tf_show_contest_log>()");
    }
    boxes.boxes.clear();
    open_groups_window();
    EXPECT_TRUE(open_window<Tf_show_groups>());
    groups_ = open_window<Tf_show_groups>();
    groups_->close();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    write_file("contest.log", "");
    release(contest_options.contest_log_file);
    saprintf(&contest_options.contest_log_file, "%s", "contest.log");
    ASSERT_NE(open(), nullptr);
    EXPECT_TRUE(open_window<Tf_show_contest_log>());
    EXPECT_TRUE(boxes.boxes.empty());
}

// The file went away while the window was open: the step that finds it gone
// shows the box and closes the window; after a listing that closed it, the
// report step does not run on the released index.
TEST_F(contest_log_viewer, a_log_that_goes_away_later_closes_the_window_after_one_box) {
    write_contest_log("contest.log", {record("ann", "sum", 1), record("ann", "sum", 2)});
    for (bool at_listing : {true, false}) {
        SCOPED_TRACE(at_listing ? "at the listing" : "at the report");
        boxes.boxes.clear();
        write_contest_log("contest.log", {record("ann", "sum", 1), record("ann", "sum", 2)});
        ASSERT_NE(open(), nullptr);
        if (!at_listing) choose({1, 0, 0});
        std::filesystem::remove("contest.log");
        if (at_listing)
            choose({1, 0, 0});
        else
            window_->cb_submittion->setCurrentIndex(1);
        EXPECT_EQ(box_texts(), std::vector<std::string>{read_failure});
        EXPECT_FALSE(open_window<Tf_show_contest_log>());
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(window_.isNull());
    }
}

}  // namespace
