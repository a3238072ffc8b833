// The options window driven through its controls, found by name, against the
// real options record, ".options", the results file and the ranking update
// event of the engine.
#include <gtest/gtest.h>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOption>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QTimeEdit>

#include <atomic>
#include <chrono>
#include <clocale>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "console/child_windows.h"
#include "console/contest_changes.h"
#include "console/contest_configuration.h"
#include "console/show_ranking.h"
#include "engine/base/memory.h"
#include "engine/contest/events.h"
#include "engine/contest/model.h"
#include "engine/contest/options.h"
#include "engine/contest/options_file.h"
#include "engine/contest/results_file.h"
#include "platform/qt/message_box.h"
#include "tests/console/open_window_stand_in.h"
#include "tests/support/box_recorder.h"
#include "tests/support/model_reset.h"
#include "tests/support/qt_application.h"
#include "tests/support/temp_dir.h"

using test_support::read_file_text;
using test_support::write_file;

// Readable failures for the grid's texts.
void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace {

// Fetched at namespace scope, when the test program starts, so that the Qt application every
// widget below needs exists before any fixture runs.
QApplication& app = test_support::application();

// What the ranking window's refresh saw when Apply asked for it.
struct ranking_refresh {
    // The ranking window that was open, so that a test can check the refresh reached the window it
    // opened itself.
    Tf_show_ranking* window;
    // The whole text of ".options" at that moment. Comparing it with the old and new texts shows
    // whether Apply had rewritten the file before it told of the change.
    std::string options_file;
    bool personal;
    int32_t report_detail;
    // An empty string when the options name no results file, because a std::string cannot be built
    // from a null pointer.
    std::string results_file;
    // The length of the engine's attempts list, as counted by attempts_count.
    int32_t attempts;
    bool update_thread_woken;
};
// Cleared by each fixture's constructor, and again before each case of a test that loops, so
// entries never carry over from an earlier case.
std::vector<ranking_refresh> refreshes;
std::atomic<bool> update_thread_woken{false};

int32_t attempts_count() {
    // Walks the singly linked list from the head `attempts` through `next`. A null head gives 0.
    int32_t n = 0;
    for (const attempt* a = attempts; a; a = a->next) ++n;
    return n;
}

// Apply telling the ranking window of its change: notes what the contest
// looked like at that moment, when a ranking window is open to refresh (it
// refreshes itself next).
void refresh_probe() {
    // Connected to contest_changes::changed by the fixture. With no ranking window open it notes
    // nothing, which is what apply_leaves_a_closed_ranking_window_alone relies on.
    Tf_show_ranking* window = open_window<Tf_show_ranking>();
    if (!window) return;
    // results_file may be null, so it is mapped to an empty string here.
    refreshes.push_back({window, read_file_text(".options"), contest_options.personal.load(),
                         contest_options.report_detail.load(),
                         contest_options.results_file ? contest_options.results_file : "", attempts_count(),
                         update_thread_woken.load()});
}

// Stands in for the ranking update thread: sleeps on the engine's event and,
// once woken, notes what ".options" held at that moment.
class ranking_update_thread {
public:
    ranking_update_thread() {
        // EXPECT rather than ASSERT, so a failed creation is reported and the constructor still
        // starts the thread that the destructor joins.
        EXPECT_TRUE(create_ranking_update_event());
        // Reset before the thread starts, so a wake-up left over from an earlier test does not
        // count.
        update_thread_woken = false;
        // The thread blocks until notified. It sets the flag before fulfilling the promise, so
        // anyone who sees the future ready also sees update_thread_woken true.
        thread_ = std::thread([this] {
            wait_for_ranking_update();
            update_thread_woken = true;
            // ".options" is read on the update thread right after waking. This is how the test
            // proves the file was already rewritten when the wake came.
            seen_.set_value(read_file_text(".options"));
        });
        // The future is taken once, here; options_seen may therefore be called only once per
        // object.
        seen_future_ = seen_.get_future();
    }
    ~ranking_update_thread() {
        // Wakes a thread that nothing woke, so that it can be joined.
        notify_ranking_update();
        thread_.join();
        // Events are closed only after the join, so the thread never waits on an event that is
        // already closed.
        close_events();
    }
    ranking_update_thread(const ranking_update_thread&) = delete;
    ranking_update_thread& operator=(const ranking_update_thread&) = delete;

    // Ready once the thread has woken and fulfilled the promise. The tests allow 10 seconds to see
    // a wake-up and 200 ms to see none.
    bool woken_within(std::chrono::milliseconds limit) {
        return seen_future_.wait_for(limit) == std::future_status::ready;
    }
    // Blocks until the thread has woken. std::future::get may be called only once.
    std::string options_seen() { return seen_future_.get(); }

private:
    std::promise<std::string> seen_;
    std::future<std::string> seen_future_;
    // Joined in the destructor's body, before seen_ and seen_future_ are destroyed, since the
    // thread's lambda uses seen_ through `this`.
    std::thread thread_;
};

// ".options" as save_options writes it; each test changes the fields it needs.
struct options_text {
    // Day numbers whose fraction is the time of day: 0.375 opens as 9:00 and 0.625 as 15:00. They
    // are written with six decimals.
    std::string start_time = "0.375000";
    std::string end_time = "0.625000";
    std::string personal = "false";
    std::string defer_verification = "false";
    std::string use_last_result = "false";
    std::string keep_all_solutions = "false";
    std::string cheating_death = "false";
    // 1 checks "Brief" when the window opens; an unchanged Apply writes it back as 1.
    std::string report_detail = "1";
    std::string dont_count_time = "false";
    std::string detailed_ranking = "false";
    std::string send_rankings = "false";
    std::string contest_log_file = "logs/contest.log";
    // Matches the file the fixture writes, so the default load finds it.
    std::string results_file = "day1.txt";

    std::string text() const {
        // Keys in a fixed order, each line ending in "\n", the last one included. Tests compare
        // the whole file, so the order and number format must match save_options exactly.
        return "start_time=" + start_time + "\nend_time=" + end_time + "\npersonal=" + personal +
               "\ndefer_verification=" + defer_verification + "\nuse_last_result=" + use_last_result +
               "\nkeep_all_solutions=" + keep_all_solutions + "\ncheating_death=" + cheating_death +
               "\nreport_detail=" + report_detail + "\ndont_count_time=" + dont_count_time +
               "\ndetailed_ranking=" + detailed_ranking + "\nsend_rankings=" + send_rankings +
               "\ncontest_log_file=" + contest_log_file + "\nresults_file=" + results_file + "\n";
    }
};

// After the engine writes this out, the file reads "0 0 0.500000 1 1 3 3\n". Comparing the file
// therefore shows whether the results were written.
const char* const day1_results = "0 0 0.5 1 1 3 3\n";  // not as save_results writes it

class options_window : public test_support::in_temp_dir {
protected:
    options_window() {
        refreshes.clear();
        // Kept in probe_ so that the destructor can disconnect it; otherwise later tests would go
        // on noting into refreshes.
        probe_ = QObject::connect(&contest_changes::teller(), &contest_changes::changed, refresh_probe);
        // The results files name users 0 to 5 and problems 0 to 2; group 0
        // "Teachers" holds the participant ann and the problem sum, which
        // has no configuration and so no number of tests.
        add_group("Teachers", true);
        add_group("Pupils", true);
        add_user(0, "ann", "secret", true);
        // Group 1 "Pupils" gets users 1 to 5, so with ann the users are indices 0 to 5.
        for (const char* name : {"u1", "u2", "u3", "u4", "u5"}) add_user(1, name, "", true);
        // sum is problem 0 in group 0; p1 and p2 are problems 1 and 2 in group 1.
        add_problem(0, "sum", true);
        add_problem(1, "p1", true);
        add_problem(1, "p2", true);
        // Written before load, because the default options name day1.txt as the results file.
        write_file("day1.txt", day1_results);
        load(options_text{});
    }
    ~options_window() override {
        // Windows that a test left open go without their closing.
        if (window_) window_->setAttribute(Qt::WA_DeleteOnClose, false);
        // QPointer is null when the window was already destroyed, and deleting a null pointer does
        // nothing.
        delete window_.data();
        // Also removes windows that a test opened with set_open or made through earlier calls of
        // open().
        test_support::close_all<Tf_contest_configuration, Tf_show_ranking>();
        QObject::disconnect(probe_);
        test_support::reset_model();
        // Releases the two path strings the options hold, then nulls the pointers, so nothing
        // after this test reads released memory.
        release(contest_options.contest_log_file);
        release(contest_options.results_file);
        contest_options.contest_log_file = contest_options.results_file = nullptr;
    }

    // The server's start: the options from ".options", the attempts from the
    // results file it names.
    void load(const options_text& options) {
        // Empties the attempts list, so it holds only what this load reads from the results file.
        free_attempts();
        write_file(".options", options.text());
        // An ASSERT in a helper returns only from the helper. The calling test goes on after the
        // failure is recorded.
        ASSERT_TRUE(load_options());
        load_results();
    }

    // What the frame's opener does: create, fill, show, record.
    Tf_contest_configuration* open() {
        // Replaces the tracked window. An earlier one is expected to be closed already; any left
        // open go in close_all.
        window_ = new Tf_contest_configuration();
        // Filled before it is shown, in the same order as the frame's opener.
        fill_configuration_window(window_);
        window_->show();
        return window_;
    }

    template <typename T>
    T* control(const char* name) {
        // findChild searches all descendants by object name. A missing control is reported with
        // its name, and nullptr is returned.
        T* found = window_->findChild<T*>(name);
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    QCheckBox* check_box(const char* name) { return control<QCheckBox>(name); }
    QTimeEdit* picker(const char* name) { return control<QTimeEdit>(name); }
    QLineEdit* edit(const char* name) { return control<QLineEdit>(name); }
    QRadioButton* radio(const char* name) { return control<QRadioButton>(name); }
    // QAbstractButton::click emits clicked at once, so the button's whole handler has run when
    // this returns.
    void click(const char* button) { control<QPushButton>(button)->click(); }

    // True once the window has closed and is gone.
    bool destroyed() {
        // A window closed with WA_DeleteOnClose is deleted through deleteLater. Flushing the
        // deferred deletions lets window_ go null if it was closed.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return window_.isNull();
    }

    QPointer<Tf_contest_configuration> window_;
    QMetaObject::Connection probe_;
};

// The width of a control's caption as drawn, and the room that the style
// gives it inside the control.
int caption_width(QWidget* control) {
    QString text;
    // Only one of the three casts can succeed. Any other widget has an empty text and so a width
    // of 0.
    if (auto* button = qobject_cast<QAbstractButton*>(control)) text = button->text();
    if (auto* frame = qobject_cast<QGroupBox*>(control)) text = frame->title();
    if (auto* label = qobject_cast<QLabel*>(control)) text = label->text();
    // '&' only marks a mnemonic and is not drawn, so it is removed before measuring with the
    // control's own font.
    return control->fontMetrics().horizontalAdvance(text.remove('&'));
}

int caption_room(QWidget* control) {
    QStyle* style = control->style();
    // For check and radio boxes, the room is the style's contents area beside the indicator,
    // clipped to the control's rect. Text the style would place outside the widget therefore does
    // not count.
    if (qobject_cast<QCheckBox*>(control) || qobject_cast<QRadioButton*>(control)) {
        QStyleOptionButton option;
        option.initFrom(control);
        option.text = qobject_cast<QAbstractButton*>(control)->text();
        bool check = qobject_cast<QCheckBox*>(control) != nullptr;
        QRect contents = style->subElementRect(check ? QStyle::SE_CheckBoxContents : QStyle::SE_RadioButtonContents,
                                               &option, control);
        return contents.intersected(control->rect()).width();
    }
    if (qobject_cast<QPushButton*>(control))
        return control->width() - 2 * style->pixelMetric(QStyle::PM_ButtonMargin, nullptr, control);
    if (auto* frame = qobject_cast<QGroupBox*>(control)) {
        QStyleOptionGroupBox option;
        option.initFrom(frame);
        option.text = frame->title();
        option.subControls = QStyle::SC_GroupBoxLabel | QStyle::SC_GroupBoxFrame;
        // The label rectangle the style lays out for the title, clipped to the frame.
        QRect label = style->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, frame);
        return label.intersected(frame->rect()).width();
    }
    // Labels and anything else get their whole width.
    return control->width();
}

// The eight boxes, each with the option it shows and sets.
struct boolean_option {
    const char* box;
    std::atomic<bool>* option;
    // A pointer to the member of options_text that holds the same option's line in ".options".
    // Tests set it with `options.*key = "true"`.
    std::string options_text::*key;
};
const boolean_option boolean_options[] = {
    {"cb_personal", &contest_options.personal, &options_text::personal},
    {"cb_use_last_result", &contest_options.use_last_result, &options_text::use_last_result},
    {"cb_defer_verification", &contest_options.defer_verification, &options_text::defer_verification},
    {"cb_keep_all_solutions", &contest_options.keep_all_solutions, &options_text::keep_all_solutions},
    {"cb_cheating_death", &contest_options.cheating_death, &options_text::cheating_death},
    {"rb_send_rankings", &contest_options.send_rankings, &options_text::send_rankings},
    {"cb_dont_count_time", &contest_options.dont_count_time, &options_text::dont_count_time},
    {"cb_detailed_ranking", &contest_options.detailed_ranking, &options_text::detailed_ranking},
};

TEST_F(options_window, the_form_has_its_caption_pages_and_controls_in_their_places) {
    open();
    EXPECT_EQ(window_->windowTitle(), "Contest Configuration");
    // widget() is the sub-window's content, so this is the client area without the frame.
    EXPECT_EQ(window_->widget()->size(), QSize(333, 192)) << "the client area";
    Qt::WindowFlags flags = window_->windowFlags();
    EXPECT_TRUE(flags & Qt::WindowSystemMenuHint);
    EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
    EXPECT_TRUE(flags & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
    // Equal minimum and maximum sizes fix the window's size.
    EXPECT_EQ(window_->minimumSize(), window_->maximumSize()) << "a single border: not resizable";
    // Closing therefore destroys the window, which the destroyed() checks in later tests rely on.
    EXPECT_TRUE(window_->testAttribute(Qt::WA_DeleteOnClose));

    auto* pages = control<QTabWidget>("PageControl1");
    ASSERT_NE(pages, nullptr);
    EXPECT_EQ(pages->geometry(), QRect(8, 8, 313, 145));
    EXPECT_EQ(pages->currentIndex(), 0);
    EXPECT_FALSE(pages->tabBar()->expanding()) << "each tab as wide as its caption";
    const char* const captions[] = {"Start/End Time", "Verification Profile", "Reporting", "Paths",
                                    "Experimental Features"};
    ASSERT_EQ(pages->count(), 5);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(pages->tabText(i), captions[i]);

    struct place {
        const char* name;
        // -1 means a child of the sub-window's content widget rather than of a tab page.
        int page;  // -1: the client area
        const char* caption;
        // QRect of size 0x0 is empty, so only the position of such labels is checked.
        QRect geometry;  // an empty size: a label sized to its caption
    };
    const place places[] = {
        {"apply", -1, "&Apply", {168, 160, 75, 25}},
        {"close", -1, "&Close", {248, 160, 75, 25}},
        {"Label1", 0, "Start Time", {8, 8, 0, 0}},
        {"tp_start_time", 0, nullptr, {8, 24, 186, 21}},
        {"Label2", 0, "End Time", {8, 56, 0, 0}},
        {"tp_end_time", 0, nullptr, {8, 72, 186, 21}},
        {"cb_personal", 1, "Personal", {8, 8, 97, 17}},
        {"cb_use_last_result", 1, "Use Last Result", {120, 8, 121, 17}},
        {"cb_defer_verification", 1, "Defer Verification", {8, 32, 113, 17}},
        {"cb_keep_all_solutions", 1, "Keep all solutions", {120, 32, 113, 17}},
        {"cb_dont_count_time", 1, "Don't Count Time", {8, 56, 113, 17}},
        {"RadioGroup1", 2, "Report Type", {8, 8, 105, 97}},
        {"rb_minimal", 2, "Minimal", {16, 24, 89, 17}},
        {"rb_brief", 2, "Brief", {16, 48, 89, 17}},
        {"rb_detailed", 2, "Detailed", {16, 72, 89, 17}},
        {"GroupBox2", 2, "Ranking Configuration", {120, 8, 129, 97}},
        {"rb_send_rankings", 2, "Send Rankings", {128, 24, 97, 17}},
        {"cb_detailed_ranking", 2, "Detailed Ranking", {128, 48, 113, 17}},
        {"Label3", 3, "Path To Contest Log File", {8, 8, 0, 0}},
        {"e_contest_log_file", 3, nullptr, {8, 24, 249, 21}},
        {"Label4", 3, "Path To Results File", {8, 56, 0, 0}},
        {"e_results_file", 3, nullptr, {8, 72, 249, 21}},
        {"cb_cheating_death", 4, "Check That Solutions Are Unique", {8, 8, 185, 17}},
    };
    for (const place& p : places) {
        SCOPED_TRACE(p.name);
        auto* widget = control<QWidget>(p.name);
        ASSERT_NE(widget, nullptr);
        // For the client area the parent is window_->widget(); for a page it is the tab's own
        // widget.
        QWidget* parent = p.page < 0 ? window_->widget() : pages->widget(p.page);
        EXPECT_EQ(widget->parentWidget(), parent);
        if (p.geometry.isEmpty()) {
            EXPECT_EQ(widget->pos(), p.geometry.topLeft());
        } else {
            EXPECT_EQ(widget->geometry(), p.geometry);
        }
        // Nothing falls off its page, and every caption is shown whole.
        pages->setCurrentIndex(p.page < 0 ? 0 : p.page);
        EXPECT_TRUE(parent->rect().contains(widget->geometry()))
            << "page " << parent->size().width() << "x" << parent->size().height();
        if (auto* label = qobject_cast<QLabel*>(widget)) {
            EXPECT_EQ(label->text(), p.caption);
        }
        if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
            EXPECT_EQ(button->text(), p.caption);
        }
        if (auto* frame = qobject_cast<QGroupBox*>(widget)) {
            EXPECT_EQ(frame->title(), p.caption);
        }
        // Time pickers and edits have a null caption and get no width check.
        if (p.caption) {
            EXPECT_LE(caption_width(widget), caption_room(widget));
        }
    }
    // The "rb_" prefix belongs to a check box. It must not join the report buttons' exclusive
    // group, which the next test checks.
    EXPECT_NE(qobject_cast<QCheckBox*>(control<QWidget>("rb_send_rankings")), nullptr)
        << "a check box despite its name";
    for (const char* name : {"tp_start_time", "tp_end_time"}) EXPECT_EQ(picker(name)->displayFormat(), "HH:mm:ss");
}

TEST_F(options_window, the_three_report_buttons_are_one_group_apart_from_the_ranking_boxes) {
    open();
    EXPECT_TRUE(radio("rb_brief")->isChecked());
    check_box("rb_send_rankings")->setChecked(true);
    // Clicking Minimal unchecks Brief but leaves Send Rankings checked. The three radios are
    // exclusive only among themselves.
    QTest::mouseClick(radio("rb_minimal"), Qt::LeftButton);
    EXPECT_TRUE(radio("rb_minimal")->isChecked());
    EXPECT_FALSE(radio("rb_brief")->isChecked());
    EXPECT_FALSE(radio("rb_detailed")->isChecked());
    EXPECT_TRUE(check_box("rb_send_rankings")->isChecked());
    QTest::mouseClick(radio("rb_detailed"), Qt::LeftButton);
    EXPECT_FALSE(radio("rb_minimal")->isChecked());
    EXPECT_TRUE(radio("rb_detailed")->isChecked());
}

TEST_F(options_window, filling_shows_the_time_of_day_of_each_day_number) {
    struct {
        const char* value;
        QTime shown;
    } cases[] = {
        {"0.375000", QTime(9, 0)},           {"45000.500000", QTime(12, 0)},  // the whole days are not shown
        {"0.123457", QTime(2, 57, 46, 685)},                                  // to the millisecond
        {"-0.250000", QTime(18, 0)},                                          // a quarter day before midnight
        {"0.9999999999", QTime(0, 0)},                                        // a hair below the next day
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        options_text options;
        options.start_time = c.value;
        options.end_time = c.value;
        load(options);
        open();
        EXPECT_EQ(picker("tp_start_time")->time(), c.shown);
        EXPECT_EQ(picker("tp_end_time")->time(), c.shown);
        // The shown text is HH:mm:ss, so the milliseconds are kept in the value but not displayed.
        EXPECT_EQ(picker("tp_start_time")->text(), c.shown.toString("HH:mm:ss"));
        // Closed each round so that the next open() fills a fresh window from the new load.
        click("close");
    }
}

TEST_F(options_window, each_box_shows_its_own_option) {
    for (const boolean_option& checked : boolean_options) {
        SCOPED_TRACE(checked.box);
        options_text options;
        // Only one key is true per case, so a box wired to another box's option fails here.
        options.*checked.key = "true";
        load(options);
        open();
        for (const boolean_option& b : boolean_options)
            EXPECT_EQ(check_box(b.box)->isChecked(), &b == &checked) << b.box;
        click("close");
    }
}

TEST_F(options_window, the_report_detail_checks_one_button_and_any_other_value_is_detailed) {
    struct {
        const char* value;
        const char* checked;
    } cases[] = {
        {"0", "rb_minimal"}, {"1", "rb_brief"}, {"2", "rb_detailed"}, {"7", "rb_detailed"}, {"-1", "rb_detailed"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        options_text options;
        options.report_detail = c.value;
        load(options);
        open();
        for (const char* name : {"rb_minimal", "rb_brief", "rb_detailed"})
            EXPECT_EQ(radio(name)->isChecked(), std::strcmp(name, c.checked) == 0) << name;
        click("close");
    }
}

TEST_F(options_window, the_paths_are_shown_from_their_8_bit_texts) {
    options_text options;
    options.contest_log_file = "\xcb\xee\xe3/contest.log";  // "Лог" in Windows-1251
    // An empty results path shows as an empty edit.
    options.results_file = "";
    load(options);
    open();
    EXPECT_EQ(edit("e_contest_log_file")->text(), QString::fromUtf8("Лог/contest.log"));
    EXPECT_EQ(edit("e_results_file")->text(), "");
}

TEST_F(options_window, personal_enables_its_two_boxes_which_keep_their_marks_while_disabled) {
    // Before filling, "Personal" is unchecked and so the two are disabled.
    Tf_contest_configuration unfilled;
    // Delete-on-close is turned off so that a close could never deleteLater an object that lives
    // on the stack.
    unfilled.setAttribute(Qt::WA_DeleteOnClose, false);
    EXPECT_FALSE(unfilled.cb_defer_verification->isEnabled());
    EXPECT_FALSE(unfilled.cb_keep_all_solutions->isEnabled());

    options_text options;
    options.defer_verification = "true";
    load(options);
    open();
    QCheckBox* defer = check_box("cb_defer_verification");
    QCheckBox* keep = check_box("cb_keep_all_solutions");
    EXPECT_TRUE(defer->isChecked()) << "shown checked";
    EXPECT_FALSE(defer->isEnabled());
    EXPECT_FALSE(keep->isEnabled());
    EXPECT_TRUE(check_box("cb_use_last_result")->isEnabled()) << "the rule is for the two only";

    // A click is ignored by a disabled box; "Personal" enables both at once.
    QTest::mouseClick(defer, Qt::LeftButton);
    EXPECT_TRUE(defer->isChecked());
    QTest::mouseClick(check_box("cb_personal"), Qt::LeftButton);
    EXPECT_TRUE(defer->isEnabled());
    EXPECT_TRUE(keep->isEnabled());
    QTest::mouseClick(keep, Qt::LeftButton);
    // Unchecking Personal disables both boxes again without clearing Keep all solutions, which was
    // just checked.
    QTest::mouseClick(check_box("cb_personal"), Qt::LeftButton);
    EXPECT_FALSE(defer->isEnabled());
    EXPECT_FALSE(keep->isEnabled());
    EXPECT_TRUE(defer->isChecked()) << "disabling changes no mark";
    EXPECT_TRUE(keep->isChecked());

    // ... and they are applied as shown.
    click("apply");
    EXPECT_FALSE(contest_options.personal);
    EXPECT_TRUE(contest_options.defer_verification);
    EXPECT_TRUE(contest_options.keep_all_solutions);
}

TEST_F(options_window, filling_with_personal_enables_the_two_boxes) {
    options_text options;
    options.personal = "true";
    load(options);
    open();
    EXPECT_TRUE(check_box("cb_defer_verification")->isEnabled());
    EXPECT_TRUE(check_box("cb_keep_all_solutions")->isEnabled());
}

TEST_F(options_window, apply_sets_each_option_from_its_own_box) {
    for (const boolean_option& changed : boolean_options) {
        SCOPED_TRACE(changed.box);
        // Reloaded each round, because the previous round's Apply changed both the options and
        // ".options".
        load(options_text{});
        open();
        check_box(changed.box)->setChecked(true);
        click("apply");
        options_text expected;
        expected.*changed.key = "true";
        for (const boolean_option& b : boolean_options) EXPECT_EQ(b.option->load(), &b == &changed) << b.box;
        // Expected to be the default text with only this option's line true.
        EXPECT_EQ(read_file_text(".options"), expected.text());
    }
}

TEST_F(options_window, apply_sets_the_report_detail_of_each_radio_from_another_stored_value) {
    struct {
        const char* stored;
        const char* radio;
        int32_t applied;
    } cases[] = {
        {"2", "rb_brief", 1},
        {"0", "rb_detailed", 2},
        {"1", "rb_minimal", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.radio);
        options_text options;
        options.report_detail = c.stored;
        load(options);
        open();
        radio(c.radio)->setChecked(true);
        click("apply");
        EXPECT_EQ(contest_options.report_detail, c.applied);
        options_text expected;
        expected.report_detail = std::to_string(c.applied);
        EXPECT_EQ(read_file_text(".options"), expected.text());
    }
}

TEST_F(options_window, apply_takes_the_time_of_day_and_keeps_the_whole_days_of_the_option) {
    struct {
        const char* before;
        QTime set;
        double after;
        const char* written;
    } cases[] = {
        {"0.375000", QTime(13, 30, 15), 48615.0 / 86400, "0.562674"},
        {"45000.375000", QTime(0, 0), 45000.0, "45000.000000"},
        {"-0.250000", QTime(6, 0), -0.75, "-0.750000"},  // whole days -1: six in the morning
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.before);
        options_text options;
        options.start_time = c.before;
        options.end_time = c.before;
        load(options);
        open();
        picker("tp_start_time")->setTime(c.set);
        click("apply");
        EXPECT_DOUBLE_EQ(contest_options.start_time, c.after);
        std::string options_file = read_file_text(".options");
        // Only the start_time line is checked; the end time was left as loaded.
        EXPECT_NE(options_file.find(std::string("start_time=") + c.written + "\n"), std::string::npos) << options_file;
    }
}

TEST_F(options_window, apply_without_edits_writes_back_the_same_file) {
    // The report detail 7 has no button: it opens as "Detailed" and is
    // written as 2.
    struct {
        const char* name;
        options_text before;
        std::function<void(options_text&)> change;
    } cases[] = {
        {"plain", options_text{}, [](options_text&) {}},
        {"seconds that are no whole milliseconds, whole days",
         [] {
             options_text o;
             // 0.123457 days is 10666.6848 s, kept as 10666.685 s, and 10666.685 / 86400 =
             // 0.1234570…. The millisecond round trip therefore leaves the six decimals as they
             // were.
             o.start_time = "45123.123457";
             // The floor is −4, and the fraction 0.000001 days is 86.4 ms, kept as 86 ms. That
             // gives −3.999999005, still written as "−3.999999".
             o.end_time = "-3.999999";
             o.personal = "true";
             o.keep_all_solutions = "true";
             o.report_detail = "0";
             return o;
         }(),
         [](options_text&) {}},
        {"report detail 7",
         [] {
             options_text o;
             o.report_detail = "7";
             return o;
         }(),
         [](options_text& o) { o.report_detail = "2"; }},
        {"8-bit paths",
         [] {
             options_text o;
             o.contest_log_file = "\xcb\xee\xe3 \xf4\xe0\xe9\xeb";
             o.results_file =
                 "\xc4\xe5\xed\xfc"
                 "1";
             return o;
         }(),
         [](options_text&) {}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        load(c.before);
        open();
        click("apply");
        // A copy, so the change applies only to the expected text.
        options_text expected = c.before;
        c.change(expected);
        EXPECT_EQ(read_file_text(".options"), expected.text());
    }
}

TEST_F(options_window, apply_writes_the_edited_window_into_options) {
    open();
    picker("tp_start_time")->setTime(QTime(8, 0));
    picker("tp_end_time")->setTime(QTime(13, 0));
    check_box("cb_personal")->setChecked(true);
    check_box("cb_defer_verification")->setChecked(true);
    check_box("rb_send_rankings")->setChecked(true);
    radio("rb_detailed")->setChecked(true);
    // A longer path than before: held whole.
    std::string long_path = "logs/" + std::string(40000, 'x') + ".log";
    edit("e_contest_log_file")->setText(QString::fromStdString(long_path));
    // An empty file, so switching to it reads no attempts and raises no warning.
    write_file("day2.txt", "");
    edit("e_results_file")->setText("day2.txt");
    click("apply");

    // 8:00 is 8/24 = 1/3 day, written as "0.333333"; 13:00 is 13/24 = 0.541666…, written as
    // "0.541667".
    EXPECT_DOUBLE_EQ(contest_options.start_time, 1.0 / 3);
    EXPECT_DOUBLE_EQ(contest_options.end_time, 13.0 / 24);
    EXPECT_TRUE(contest_options.personal);
    EXPECT_TRUE(contest_options.defer_verification);
    EXPECT_TRUE(contest_options.send_rankings);
    EXPECT_EQ(contest_options.report_detail, 2);
    EXPECT_EQ(std::string(contest_options.contest_log_file), long_path);
    EXPECT_STREQ(contest_options.results_file, "day2.txt");
    options_text expected;
    expected.start_time = "0.333333";
    expected.end_time = "0.541667";
    expected.personal = "true";
    expected.defer_verification = "true";
    expected.send_rankings = "true";
    expected.report_detail = "2";
    expected.contest_log_file = long_path;
    expected.results_file = "day2.txt";
    EXPECT_EQ(read_file_text(".options"), expected.text());
}

TEST_F(options_window, apply_switches_the_results_file_writing_the_current_one_first) {
    struct {
        const char* name;
        const char* path;
        int32_t attempts;
        int32_t user_of_first;
    } cases[] = {
        {"the same file: written from memory and read back", "day1.txt", 1, 0},
        {"another file", "day2.txt", 2, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both files are rewritten each round, because the previous Apply rewrote day1.txt.
        write_file("day1.txt", day1_results);
        write_file("day2.txt", "4 2 0.25 0 0 0 0\n5 1 0.3 1 1 2 2\n");
        load(options_text{});
        open();
        edit("e_results_file")->setText(c.path);
        // Records the message boxes shown while it lives, so this Apply is expected to show none.
        test_support::box_recorder boxes;
        click("apply");
        EXPECT_TRUE(boxes.boxes.empty());
        // In both cases day1.txt comes back in the engine's own format. The current results were
        // written out before the switch, even to the same file.
        EXPECT_EQ(read_file_text("day1.txt"), "0 0 0.500000 1 1 3 3\n");
        EXPECT_STREQ(contest_options.results_file, c.path);
        ASSERT_EQ(attempts_count(), c.attempts);
        // Same file: the single attempt, of user 0. day2.txt: two attempts, the first of user 4.
        EXPECT_EQ(attempts->user_index, c.user_of_first);
    }
}

TEST_F(options_window, a_results_file_that_cannot_be_switched_to_is_told_and_apply_goes_on) {
    struct {
        const char* name;
        const char* current;  // the results file the server has
        const char* path;     // the one typed
        const char* named_after;
    } cases[] = {
        {"the new file cannot be read", "day1.txt", "missing/day2.txt", "missing/day2.txt"},
        // The engine keeps the attempts and the name when it cannot write
        // them out first: the window tells the same failure.
        {"the current results cannot be written", "plain/results", "day1.txt", "plain/results"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test_support::temp_dir dir;
        refreshes.clear();
        write_file("day1.txt", day1_results);
        write_file("plain", "");
        options_text options;
        options.results_file = c.current;
        load(options);
        // Puts an attempt in memory, so there is something to write out before the switch.
        add_attempt(0, 0, 0.5, true, true, 3, 3);
        // A ranking window is opened so that the rest of Apply shows up as a noted refresh.
        test_support::set_open<Tf_show_ranking>(true);
        ranking_update_thread update_thread;
        open();
        edit("e_results_file")->setText(c.path);
        // A second edit, so that the rewritten ".options" shows the remaining steps of Apply were
        // taken.
        check_box("cb_personal")->setChecked(true);
        test_support::box_recorder boxes;
        click("apply");

        ASSERT_EQ(boxes.boxes.size(), 1u);
        EXPECT_EQ(boxes.boxes[0].caption, "Contest Server");
        EXPECT_EQ(boxes.boxes[0].text, "Failed to read the new results file.");
        EXPECT_EQ(boxes.boxes[0].icon, platform::box_icon::warning);
        EXPECT_EQ(boxes.boxes[0].buttons, platform::box_buttons::ok);
        // The new name is taken when only reading fails; the current name is kept when writing the
        // current results fails.
        EXPECT_STREQ(contest_options.results_file, c.named_after);
        // The rest of Apply all the same.
        EXPECT_EQ(refreshes.size(), 1u);
        options_text expected;
        expected.personal = "true";
        expected.results_file = c.named_after;
        EXPECT_EQ(read_file_text(".options"), expected.text());
        EXPECT_TRUE(update_thread.woken_within(std::chrono::seconds(10)));
        EXPECT_FALSE(open_window<Tf_contest_configuration>());
        EXPECT_TRUE(destroyed());
        // Each case closes its ranking window and empties the attempts, so the next case starts as
        // the fixture left it.
        test_support::set_open<Tf_show_ranking>(false);
        free_attempts();
    }
}

// The ranking window's grid: its fixed row, then every row.
std::vector<std::vector<QString>> grid_of(Tf_show_ranking* window) {
    // Row 0 is the header row. A missing header item or cell reads as an empty QString.
    std::vector<std::vector<QString>> rows(1);
    for (int column = 0; column < window->sg_ranking->columnCount(); ++column) {
        QTableWidgetItem* item = window->sg_ranking->horizontalHeaderItem(column);
        rows[0].push_back(item ? item->text() : QString());
    }
    for (int row = 0; row < window->sg_ranking->rowCount(); ++row) {
        rows.emplace_back();
        for (int column = 0; column < window->sg_ranking->columnCount(); ++column) {
            QTableWidgetItem* item = window->sg_ranking->item(row, column);
            rows.back().push_back(item ? item->text() : QString());
        }
    }
    return rows;
}

// The ranking of group 0 "Teachers": the participant ann and the problem sum.
class with_ranking_window : public options_window {
protected:
    ~with_ranking_window() override {
        // This destructor runs before the base one, so the ranking window is gone before the base
        // closes windows and resets the model.
        if (ranking_) ranking_->setAttribute(Qt::WA_DeleteOnClose, false);
        delete ranking_.data();
    }

    void open_ranking() {
        // Opened before the options window, so it is already showing the old ranking when Apply
        // tells of the change.
        ranking_ = new Tf_show_ranking();
        ranking_->show();
    }

    QPointer<Tf_show_ranking> ranking_;
};

TEST_F(with_ranking_window, apply_refreshes_it_under_the_new_options_before_rewriting_options_then_wakes_the_update) {
    open_ranking();
    using rows = std::vector<std::vector<QString>>;
    ASSERT_EQ(grid_of(ranking_), (rows{{"User", "A", "Solved", "Time", "Place"},
                                       {"ann", "+/0, 3 of -1", "1", "180", "1"},
                                       {"", "", "", "", ""}}));
    write_file("day2.txt", "0 0 0.5 1 1 2 7\n");
    ranking_update_thread update_thread;
    open();
    check_box("cb_personal")->setChecked(true);
    radio("rb_minimal")->setChecked(true);
    edit("e_results_file")->setText("day2.txt");
    click("apply");

    ASSERT_EQ(refreshes.size(), 1u);
    const ranking_refresh& refresh = refreshes[0];
    // The refresh captured below was taken inside Apply, between setting the options and rewriting
    // ".options".
    EXPECT_EQ(refresh.window, ranking_.data());
    // The table is computed under the new options and results ...
    EXPECT_TRUE(refresh.personal);
    EXPECT_EQ(refresh.report_detail, 0);
    EXPECT_EQ(refresh.results_file, "day2.txt");
    EXPECT_EQ(refresh.attempts, 1);
    // The grid already shows the new results under Personal and Minimal. The refresh ran after the
    // switch to day2.txt.
    EXPECT_EQ(
        grid_of(ranking_),
        (rows{{"User", "A", "Points", "Solved", "Place"}, {"ann", "+/0, 7 pts", "7", "1", "1"}, {"", "", "", "", ""}}));
    // ... while ".options" is still the old one and nobody was woken yet.
    EXPECT_EQ(refresh.options_file, options_text{}.text());
    EXPECT_FALSE(refresh.update_thread_woken);

    // The update thread wakes to the rewritten file.
    ASSERT_TRUE(update_thread.woken_within(std::chrono::seconds(10)));
    options_text expected;
    expected.personal = "true";
    expected.report_detail = "0";
    expected.results_file = "day2.txt";
    EXPECT_EQ(update_thread.options_seen(), expected.text());
}

TEST_F(options_window, apply_leaves_a_closed_ranking_window_alone) {
    ranking_update_thread update_thread;
    open();
    click("apply");
    // With no ranking window there is nothing to refresh, yet the update thread is still woken.
    EXPECT_TRUE(refreshes.empty());
    EXPECT_TRUE(update_thread.woken_within(std::chrono::seconds(10)));
}

TEST_F(options_window, a_failed_rewrite_of_options_is_told_nowhere) {
    std::filesystem::remove(".options");
    // A directory of that name makes the save fail.
    std::filesystem::create_directory(".options");  // cannot be replaced by a file
    ranking_update_thread update_thread;
    open();
    check_box("cb_personal")->setChecked(true);
    test_support::box_recorder boxes;
    click("apply");
    // No box is shown, yet the option is applied in memory, the thread is woken and the window
    // ends.
    EXPECT_TRUE(boxes.boxes.empty());
    EXPECT_TRUE(contest_options.personal);
    EXPECT_TRUE(std::filesystem::is_directory(".options"));
    EXPECT_TRUE(update_thread.woken_within(std::chrono::seconds(10)));
    EXPECT_TRUE(destroyed());
}

TEST_F(options_window, close_and_the_close_box_change_nothing_and_reopening_shows_the_old_values) {
    const std::pair<const char*, std::function<void(Tf_contest_configuration*)>> ways[] = {
        {"the Close button", [](Tf_contest_configuration* w) { w->close->click(); }},
        {"the close box",
         [](Tf_contest_configuration* w) {
             // The title bar's close and the system menu's Close both close
             // the sub-window.
             for (QAction* action : w->systemMenu()->actions())
                 if (action->text().remove('&') == "Close") return action->trigger();
             ADD_FAILURE() << "no Close in the system menu";
         }},
    };
    for (const auto& [name, close_window] : ways) {
        SCOPED_TRACE(name);
        // Opened so that any refresh Apply made would be noted, and the empty list would then
        // fail.
        test_support::set_open<Tf_show_ranking>(true);
        ranking_update_thread update_thread;
        open();
        picker("tp_start_time")->setTime(QTime(1, 2, 3));
        check_box("cb_personal")->setChecked(true);
        radio("rb_minimal")->setChecked(true);
        edit("e_contest_log_file")->setText("other.log");
        edit("e_results_file")->setText("day2.txt");
        close_window(window_);

        EXPECT_FALSE(open_window<Tf_contest_configuration>());
        EXPECT_TRUE(destroyed());
        EXPECT_DOUBLE_EQ(contest_options.start_time, 0.375);
        EXPECT_FALSE(contest_options.personal);
        EXPECT_EQ(contest_options.report_detail, 1);
        EXPECT_STREQ(contest_options.contest_log_file, "logs/contest.log");
        EXPECT_STREQ(contest_options.results_file, "day1.txt");
        EXPECT_EQ(read_file_text(".options"), options_text{}.text());
        EXPECT_EQ(read_file_text("day1.txt"), day1_results) << "the results are not written out";
        EXPECT_TRUE(refreshes.empty());
        // No wake within 200 ms; the thread's own destructor wakes it afterwards so it can be
        // joined.
        EXPECT_FALSE(update_thread.woken_within(std::chrono::milliseconds(200)));

        open();
        // The reopened window is filled from the unchanged options: 0.375 is 9:00 again.
        EXPECT_EQ(picker("tp_start_time")->time(), QTime(9, 0));
        EXPECT_FALSE(check_box("cb_personal")->isChecked());
        EXPECT_TRUE(radio("rb_brief")->isChecked());
        EXPECT_EQ(edit("e_contest_log_file")->text(), "logs/contest.log");
        EXPECT_EQ(edit("e_results_file")->text(), "day1.txt");
        // Qualified because the member `close` is the Close button.
        window_->QMdiSubWindow::close();
        test_support::set_open<Tf_show_ranking>(false);
    }
}

TEST_F(options_window, apply_and_close_end_the_window_inside_the_frame_area_too) {
    for (const char* button : {"apply", "close"}) {
        SCOPED_TRACE(button);
        // A real MDI area, so the window ends as a sub-window of an area and not as a free window.
        QMdiArea area;
        area.show();
        window_ = new Tf_contest_configuration();
        fill_configuration_window(window_);
        area.addSubWindow(window_);
        window_->show();
        // The client area keeps its size inside the area.
        EXPECT_EQ(window_->widget()->size(), QSize(333, 192));
        click(button);
        EXPECT_FALSE(open_window<Tf_contest_configuration>());
        EXPECT_TRUE(destroyed());
        // The area no longer lists the window, so nothing of it remains when the area is destroyed
        // at the end of the round.
        EXPECT_TRUE(area.subWindowList().isEmpty());
    }
}

}  // namespace
