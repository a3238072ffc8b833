// The ranking window as the teacher meets it: the full table of the chosen
// group in the grid, refreshed after a submission (and not after a login)
// without ever waiting for data_lock from its timer, its sizes and snapping,
// the HTML page it saves, byte for byte, and its hidden print button.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QMdiArea>
#include <QPointer>
#include <QPrinter>
#include <QPrinterInfo>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "console/child_windows.h"
#include "console/ranking_page.h"
#include "console/show_ranking.h"
#include "engine/base/locks.h"
#include "engine/base/memory.h"
#include "engine/base/text_format.h"
#include "engine/contest/events.h"
#include "engine/contest/model.h"
#include "engine/contest/options.h"
#include "engine/reports/report_reading.h"
#include "engine/server/connection_thread.h"
#include "platform/qt/file_dialog_runner.h"
#include "platform/qt/message_box.h"
#include "tests/console/open_window_stand_in.h"
#include "tests/engine/fake_checker.h"
#include "tests/support/lock_trace.h"
#include "tests/support/model_reset.h"
#include "tests/support/qt_application.h"
#include "tests/support/temp_dir.h"
#include "wire/framing.h"
#include "wire/replies.h"
#include "wire/requests.h"

namespace fs = std::filesystem;
using test_support::read_file_text;
using test_support::trace_count;
using test_support::write_file;

namespace {

QApplication& app = test_support::application();

class xml_library : public ::testing::Environment {
    void SetUp() override { init_report_reading(); }
};
const auto* const xml_setup = ::testing::AddGlobalTestEnvironment(new xml_library);

// The tests never reach a print server, so this machine's printers, if it
// has any, are out of sight: there is no default printer, and nothing is
// printed on paper.
class no_print_server : public ::testing::Environment {
    void SetUp() override {
        setenv("CUPS_SERVER", "/nonexistent/cups.sock", 1);
        unsetenv("PRINTER");
        unsetenv("LPDEST");
    }
};
const auto* const print_setup = ::testing::AddGlobalTestEnvironment(new no_print_server);

using grid_rows = std::vector<std::vector<QString>>;

}  // namespace

// Readable failures for Qt's geometry.
void PrintTo(const QSize& size, std::ostream* out) {
    *out << size.width() << " x " << size.height();
}
void PrintTo(const QRect& rect, std::ostream* out) {
    *out << "(" << rect.x() << ", " << rect.y() << ") " << rect.width() << " x " << rect.height();
}
void PrintTo(const QPoint& point, std::ostream* out) {
    *out << "(" << point.x() << ", " << point.y() << ")";
}
void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace {

// The names as the contest's files hold them, in Windows-1251.
const char group_name_bytes[] = "\xc3\xf0\xf3\xef\xef\xe0 <A&B>";  // "Группа <A&B>"
const char ivan_bytes[] = "\xc8\xe2\xe0\xed";                      // "Иван"

double at(int hour, double minute) {
    return hour / 24.0 + minute / 1440.0;
}

// Half a minute into the given minute after the 10:00 start.
double after_start(int minute) {
    return at(10, minute + 0.5);
}

char* heap_text(const char* text) {
    char* copy = nullptr;
    saprintf(&copy, "%s", text);
    return copy;
}

int refreshes() {
    return trace_count("update_ranking", ": obtained the lock");
}

// The grid as the teacher reads it: the fixed row first, then every row.
grid_rows shown(QTableWidget* grid) {
    grid_rows rows(1);
    for (int column = 0; column < grid->columnCount(); ++column) {
        QTableWidgetItem* item = grid->horizontalHeaderItem(column);
        rows[0].push_back(item ? item->text() : QString());
    }
    for (int row = 0; row < grid->rowCount(); ++row) {
        rows.emplace_back();
        for (int column = 0; column < grid->columnCount(); ++column) {
            QTableWidgetItem* item = grid->item(row, column);
            rows.back().push_back(item ? item->text() : QString());
        }
    }
    return rows;
}

std::vector<int> column_widths(QTableWidget* grid) {
    std::vector<int> widths;
    for (int column = 0; column < grid->columnCount(); ++column) widths.push_back(grid->columnWidth(column));
    return widths;
}

// The toolkit's own width for a column's cells (a public call of the view,
// which the table makes protected).
int toolkit_width(const QAbstractItemView* view, int column) {
    return view->sizeHintForColumn(column);
}

// The widths the rule gives, each widened where the toolkit needs more to
// show the column's texts, its header's included, whole.
std::vector<int> fitted(QTableWidget* grid, std::vector<int> widths) {
    for (size_t column = 0; column < widths.size(); ++column) {
        const int c = static_cast<int>(column);
        widths[column] =
            std::max({widths[column], toolkit_width(grid, c), grid->horizontalHeader()->sectionSizeHint(c)});
    }
    return widths;
}

// The row of the grid whose first cell is name; empty when there is none.
std::vector<QString> row_of(QTableWidget* grid, const QString& name) {
    for (const auto& row : shown(grid))
        if (!row.empty() && row[0] == name) return row;
    return {};
}

// One cell of that row; empty when there is no such row.
QString cell_of(QTableWidget* grid, const QString& name, size_t column) {
    std::vector<QString> row = row_of(grid, name);
    return column < row.size() ? row[column] : QString();
}

const QString ivan = QString::fromUtf8("Иван");
const std::vector<QString> empty_row(6);

// Group 0 in normal-full format: bob solved sum at 10, Иван at 30 after one
// failed attempt (20 minutes more), Tom & Jerry nothing yet.
const grid_rows group_0_grid{
    {"User", "A", "B", "Solved", "Time", "Place"},
    {"<b>bob</b>", "+/0, 2 of 2", "-/1, 1 of 3", "1", "10", "1"},
    {ivan, "+/1, 2 of 2", "-/0, 0 of 3", "1", "50", "2"},
    {"Tom & Jerry", "-/0, 0 of 2", "-/0, 0 of 3", "0", "0", "3"},
    empty_row,
};

// The page of that table, but for the line with the time it was made.
const std::string page_head =
    "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=windows-1251\">"
    "<title>The Contest Results</title></head><body>"
    "<h1>Results for group '\xc3\xf0\xf3\xef\xef\xe0 &lt;A&amp;B&gt;'.</h1>"
    "<p></p><table width=\"100%\" border=\"1\">"
    "<tr><td>User</td><td>A</td><td>B</td><td>Solved</td><td>Time</td><td>Place</td></tr>"
    "<tr><td>&lt;b&gt;bob&lt;/b&gt;</td><td>+/0, 2 of 2</td><td>-/1, 1 of 3</td><td>1</td><td>10</td>"
    "<td>1</td></tr>"
    "<tr><td>\xc8\xe2\xe0\xed</td><td>+/1, 2 of 2</td><td>-/0, 0 of 3</td><td>1</td><td>50</td><td>2</td></tr>"
    "<tr><td>Tom &amp; Jerry</td><td>-/0, 0 of 2</td><td>-/0, 0 of 3</td><td>0</td><td>0</td><td>3</td></tr>"
    "</table>";
const std::string page_tail = "</body></html>\n";

std::string time_line(const std::tm& when) {
    char line[128];
    std::snprintf(line, sizeof line,
                  "<p align=\"right\"><font size=\"2\">Generated at %02d:%02d on %02d.%02d.%04d.</font></p>",
                  when.tm_hour, when.tm_min, when.tm_mday, when.tm_mon + 1, when.tm_year + 1900);
    return line;
}

std::tm local_now() {
    std::time_t now = std::time(nullptr);
    std::tm when{};
    localtime_r(&now, &when);
    return when;
}

std::vector<std::string> folder_entries(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Groups: 0 "Группа <A&B>", 1 "Pupils", 2 "Guests", 3 "Pupils" (removed).
// Users: 0 Иван, 1 <b>bob</b>, 2 Tom & Jerry (group 0), 3 ann (1), 4 gus (2),
// 5 zed (3). Problems: 0 sum (group 0, 2 tests), 1 max (group 0, 3 tests),
// 2 pup (group 1, no number of tests).
class ranking_window : public test_support::in_temp_dir {
protected:
    void SetUp() override {
        init_locks();
        ASSERT_TRUE(create_state_change_event());
        saved_ = {contest_options.personal,        contest_options.dont_count_time, contest_options.detailed_ranking,
                  contest_options.use_last_result, contest_options.start_time,      contest_options.end_time};
        contest_options.personal = contest_options.dont_count_time = contest_options.detailed_ranking =
            contest_options.use_last_result = false;
        contest_options.start_time = at(10, 0);
        contest_options.end_time = 0.999306;
        release(contest_options.results_file);
        contest_options.results_file = heap_text(".results");
        test_support::set_open<Tf_show_ranking>(false);

        add_group(group_name_bytes, true);
        add_group("Pupils", true);
        add_group("Guests", true);
        add_group("Pupils", false);
        add_user(0, ivan_bytes, "iv", true);
        add_user(0, "<b>bob</b>", "b", true);
        add_user(0, "Tom & Jerry", "tj", true);
        add_user(1, "ann", "a", true);
        add_user(2, "gus", "g", true);
        add_user(3, "zed", "z", true);
        write_file("sum/.config", "title=Sum\nntests=2\n");
        write_file("max/.config", "title=Max\nntests=3\n");
        write_file("pup/.config", "title=Pup\n");
        add_problem(0, "sum", true);
        add_problem(0, "max", true);
        add_problem(1, "pup", true);
        // user, problem, time, preliminary, normal, tests, points
        add_attempt(0, 0, after_start(20), true, false, 1, 0);
        add_attempt(0, 0, after_start(30), true, true, 2, 0);
        add_attempt(1, 0, after_start(10), true, true, 2, 0);
        add_attempt(1, 1, after_start(40), true, false, 1, 0);

        platform::set_message_box_recorder([this](const platform::box& box) {
            boxes_.push_back(box);
            return box.default_answer;
        });
    }

    void TearDown() override {
        if (window_) window_->close();
        delete area_;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        platform::set_file_dialog_runner({});
        platform::set_message_box_recorder({});
        test_support::reset_model();
        contest_options.personal = saved_.personal;
        contest_options.dont_count_time = saved_.dont_count_time;
        contest_options.detailed_ranking = saved_.detailed_ranking;
        contest_options.use_last_result = saved_.use_last_result;
        contest_options.start_time = saved_.start;
        contest_options.end_time = saved_.end;
        close_events();
    }

    // Opens the window as the console does: in the frame's MDI area, or
    // alone as a window of its own.
    Tf_show_ranking* open(bool in_area = true) {
        window_ = new Tf_show_ranking(nullptr);
        if (in_area) {
            area_ = new QMdiArea;
            area_->resize(1200, 900);
            area_->show();
            area_->addSubWindow(window_);
        }
        window_->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(in_area ? static_cast<QWidget*>(area_) : window_.data()));
        return window_;
    }

    // Answers the save dialog with a file name in the test's folder (or
    // returns false, as Cancel does).
    void answer_save_dialog(const std::string& name, bool chosen = true) {
        std::string path = dir_.path() + "/" + name;
        platform::set_file_dialog_runner([path, chosen](QFileDialog& dialog) {
            dialog.selectFile(QString::fromStdString(path));
            return chosen;
        });
    }

    void choose_group(int index) { window_->group->setCurrentIndex(index); }

    struct saved_options {
        bool personal, dont_count_time, detailed_ranking, use_last_result;
        double start, end;
    } saved_{};
    QPointer<Tf_show_ranking> window_;
    QMdiArea* area_ = nullptr;
    std::vector<platform::box> boxes_;
};

TEST_F(ranking_window, shows_the_full_table_of_the_first_group_with_one_empty_row_below) {
    Tf_show_ranking* window = open();
    EXPECT_EQ(window->windowTitle(), "Ranking");
    EXPECT_EQ(shown(window->sg_ranking), group_0_grid);
    // Six columns in a grid 429 wide: 429 / 7 - 1 = 60, the names twice that,
    // or wider where a text needs more.
    EXPECT_EQ(window->sg_ranking->width(), 429);
    EXPECT_EQ(column_widths(window->sg_ranking), fitted(window->sg_ranking, {120, 60, 60, 60, 60, 60}));
    EXPECT_EQ(refreshes(), 1) << "filling the group list must not refresh once more";
    EXPECT_EQ(trace_count("update_ranking", ": unlocked"), 1);
}

TEST_F(ranking_window, lists_every_group_and_shows_the_chosen_ones_table) {
    Tf_show_ranking* window = open();
    QStringList names;
    for (int i = 0; i < window->group->count(); ++i) names << window->group->itemText(i);
    EXPECT_EQ(names, (QStringList{QString::fromUtf8("Группа <A&B>"), "Pupils", "Guests", "Pupils"}));
    EXPECT_EQ(window->group->currentIndex(), 0);
    EXPECT_FALSE(window->group->isEditable());

    const grid_rows pupils{
        {"User", "A", "Solved", "Time", "Place"}, {"ann", "-/0, 0 of -1", "0", "0", "1"}, {"", "", "", "", ""}};
    struct choice {
        const char* why;
        int index;
        grid_rows rows;
        std::vector<int> widths;
    } choices[] = {
        {"normal-full, a problem without a number of tests", 1, pupils, {140, 70, 70, 70, 70}},
        {"group 2 and above: tests passed, no time",
         2,
         {{"User", "Solved", "Place"}, {"gus", "0", "1"}, {"", "", ""}},
         {212, 106, 106}},
        {"a second group of the same name shows the first", 3, pupils, {140, 70, 70, 70, 70}},
        {"back to the first", 0, group_0_grid, {120, 60, 60, 60, 60, 60}},
    };
    for (const choice& c : choices) {
        SCOPED_TRACE(c.why);
        int before = refreshes();
        choose_group(c.index);
        EXPECT_EQ(refreshes(), before + 1);
        EXPECT_EQ(shown(window->sg_ranking), c.rows);
        EXPECT_EQ(column_widths(window->sg_ranking), fitted(window->sg_ranking, c.widths));
    }
}

// The width goes with the column's header: another group's table may hold
// "Solved" at another place.
TEST_F(ranking_window, a_column_the_operator_drags_keeps_its_width_under_its_header_until_the_window_closes) {
    Tf_show_ranking* window = open();
    QTableWidget* grid = window->sg_ranking;
    QHeaderView* fixed_row = grid->horizontalHeader();
    // The line after column 3, "Solved", dragged 100 pixels right.
    std::vector<int> dragged = column_widths(grid);
    const int line = fixed_row->sectionViewportPosition(3) + fixed_row->sectionSize(3) - 1;
    QTest::mousePress(fixed_row->viewport(), Qt::LeftButton, {}, QPoint(line, 10));
    QTest::mouseMove(fixed_row->viewport(), QPoint(line + 50, 10));
    QTest::mouseMove(fixed_row->viewport(), QPoint(line + 100, 10));
    QTest::mouseRelease(fixed_row->viewport(), Qt::LeftButton, {}, QPoint(line + 100, 10));
    dragged[3] += 100;
    ASSERT_EQ(column_widths(grid), dragged);

    add_attempt(2, 1, after_start(5), true, true, 3, 0);
    update_ranking(window);
    EXPECT_EQ(column_widths(grid), dragged) << "refreshed";
    // 700 - 443 = 257 pixels wider: the other columns follow the window.
    window->resize(window->size() + QSize(257, 0));
    int w = grid->width() / 7 - 1;
    EXPECT_EQ(column_widths(grid), fitted(grid, {2 * w, w, w, dragged[3], w, w})) << "widened";
    choose_group(1);
    ASSERT_EQ(shown(grid)[0], (std::vector<QString>{"User", "A", "Solved", "Time", "Place"}));
    w = grid->width() / 6 - 1;
    EXPECT_EQ(column_widths(grid), fitted(grid, {2 * w, w, dragged[3], w, w})) << "another group chosen";

    window->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    delete area_;
    open();
    EXPECT_EQ(column_widths(window_->sg_ranking), fitted(window_->sg_ranking, {120, 60, 60, 60, 60, 60}))
        << "opened anew";
}

TEST_F(ranking_window, cells_are_24_pixels_high_and_tell_their_whole_text) {
    Tf_show_ranking* window = open();
    QTableWidget* grid = window->sg_ranking;
    EXPECT_EQ(grid->horizontalHeader()->height(), 24);
    for (int row = 0; row < grid->rowCount(); ++row) EXPECT_EQ(grid->rowHeight(row), 24) << row;
    for (int column = 0; column < grid->columnCount(); ++column) {
        EXPECT_EQ(grid->horizontalHeaderItem(column)->toolTip(), grid->horizontalHeaderItem(column)->text());
        for (int row = 0; row + 1 < grid->rowCount(); ++row)
            EXPECT_EQ(grid->item(row, column)->toolTip(), grid->item(row, column)->text()) << row << " " << column;
    }
    // No text is cut, wrapped or elided: each column is at least as wide as
    // the toolkit needs for its texts, its header's included.
    EXPECT_FALSE(grid->wordWrap());
    EXPECT_EQ(grid->textElideMode(), Qt::ElideNone);
    EXPECT_EQ(grid->horizontalHeader()->textElideMode(), Qt::ElideNone);
    for (int column = 0; column < grid->columnCount(); ++column) {
        EXPECT_GE(grid->columnWidth(column), toolkit_width(grid, column)) << column;
        EXPECT_GE(grid->columnWidth(column), grid->horizontalHeader()->sectionSizeHint(column)) << column;
    }
}

TEST_F(ranking_window, a_group_renamed_while_open_shows_the_header_row_only) {
    Tf_show_ranking* window = open();
    release(groups[2].name);
    groups[2].name = heap_text("Visitors");
    choose_group(2);
    EXPECT_EQ(window->group->currentText(), "Guests") << "the list keeps the names it was opened with";
    EXPECT_EQ(shown(window->sg_ranking), (grid_rows{{"User", "Solved", "Time", "Place"}, {"", "", "", ""}}));
    EXPECT_EQ(column_widths(window->sg_ranking), fitted(window->sg_ranking, {168, 84, 84, 84}));
}

TEST_F(ranking_window, update_ranking_refreshes_at_once) {
    Tf_show_ranking* window = open();
    add_attempt(2, 1, after_start(5), true, true, 3, 0);
    update_ranking(window);
    EXPECT_EQ(row_of(window->sg_ranking, "Tom & Jerry"),
              (std::vector<QString>{"Tom & Jerry", "-/0, 0 of 2", "+/0, 3 of 3", "1", "5", "1"}));
}

// The connection thread of a real client's connection, over a socket pair,
// with the scripted checker judging.
class with_connection : public ranking_window {
protected:
    void SetUp() override {
        ranking_window::SetUp();
        fs::create_directories("files");
        fs::create_directories("temp");
        int ends[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
        enter_lock("test");
        bool started = start_server_thread(ends[0], sockaddr_in{});
        leave_lock("test");
        ASSERT_TRUE(started);
        client_ = ends[1];
    }

    void TearDown() override {
        if (client_ >= 0) {
            close(client_);
            // The thread logs its end; it must not write into a later folder.
            EXPECT_TRUE(QTest::qWaitFor(
                [] { return read_file_text(".messages").find("exited.\n") != std::string::npos; }, 5000));
        }
        ranking_window::TearDown();
    }

    std::vector<uint8_t> receive() {
        std::vector<uint8_t> payload;
        bool closed = false;
        EXPECT_TRUE(wire::read_socket(client_, payload, closed));
        EXPECT_FALSE(closed);
        return payload;
    }

    std::string receive_text() {
        std::vector<uint8_t> payload = receive();
        std::string text;
        EXPECT_TRUE(wire::parse_text_message(payload.data(), payload.size(), text));
        return text;
    }

    int client_ = -1;
    test_support::path_first checker_{test_support::scripted_checker_folder()};
};

TEST_F(with_connection, a_submission_refreshes_the_grid_within_a_tick_and_a_login_does_not) {
    Tf_show_ranking* window = open();
    EXPECT_EQ(window->Timer1->interval(), 50);
    EXPECT_TRUE(window->Timer1->isActive());

    ASSERT_TRUE(wire::write_socket(client_, wire::build_login_request("Tom & Jerry", "tj", "pc")));
    std::vector<uint8_t> reply = receive();
    ASSERT_TRUE(wire::parse_login_accepted(reply.data(), reply.size()));
    int after_login = refreshes();
    QTest::qWait(300);
    EXPECT_EQ(refreshes(), after_login) << "a login refreshed the ranking";

    const std::string report =
        "<?xml version=\"1.0\"?>\n<report verification-profile=\"%team\" result=\"OK\" points=\"0\">"
        "<compilation successful=\"true\"/><tests>"
        "<group name=\"preliminary\" passed=\"true\" passed-tests=\"1\"/>"
        "<group name=\"normal\" passed=\"true\" passed-tests=\"2\"/></tests></report>\n";
    const std::string source = "0\n" + report;
    ASSERT_TRUE(wire::write_socket(
        client_,
        wire::build_submit_request(0, "cpp", {reinterpret_cast<const uint8_t*>(source.data()), source.size()})));
    receive_text();  // the acknowledgement
    receive_text();  // the report: the state is signalled right after it
    QElapsedTimer waited;
    waited.start();
    EXPECT_TRUE(QTest::qWaitFor([&] { return cell_of(window->sg_ranking, "Tom & Jerry", 1) == "+/0, 2 of 2"; }, 5000));
    // The timer polls every 50 ms; the rest is room for a machine loaded
    // with several suites at once, where 1.4 s has been seen. A refresh that
    // waited for anything but the tick would not come within the 2 s.
    EXPECT_LE(waited.elapsed(), 2000) << "the refresh came late";
    EXPECT_EQ(refreshes(), after_login + 1);
}

TEST_F(ranking_window, the_timer_never_waits_for_the_lock_and_refreshes_once_it_is_free) {
    Tf_show_ranking* window = open();
    std::promise<void> taken, release_it;
    std::future<void> release_signal = release_it.get_future();
    std::atomic<bool> held{false};
    // A long operation on another thread: it changes the results and holds
    // the lock until the test lets it go; at most twenty seconds, longer than
    // the wait for the ticks below, so that a window thread that does wait
    // for the lock fails the test instead of hanging it.
    std::thread long_operation([&] {
        enter_lock("check_full");
        add_attempt(2, 0, after_start(3), true, true, 2, 0);
        notify_state_change();
        held = true;
        taken.set_value();
        release_signal.wait_for(std::chrono::seconds(20));
        held = false;
        leave_lock("check_full");
    });
    taken.get_future().wait();

    // The window's own timer goes on, tick after tick, while the lock is
    // held: a tick is counted once the window's handler has returned (it
    // was connected first), and only while the lock is still held. A
    // handler that waited for the lock would let no tick be counted.
    int ticks = 0;
    QObject counting;
    QObject::connect(window->Timer1, &QTimer::timeout, &counting, [&] {
        if (held) ++ticks;
    });
    EXPECT_TRUE(QTest::qWaitFor([&] { return ticks >= 3; }, 10000))
        << "the window thread was blocked: " << ticks << " ticks while the lock was held";
    EXPECT_EQ(trace_count("update_ranking", ": attempted to lock"), 1) << "only the opening's refresh";
    EXPECT_EQ(cell_of(window->sg_ranking, "Tom & Jerry", 1), "-/0, 0 of 2");

    release_it.set_value();
    long_operation.join();
    QElapsedTimer waited;
    waited.start();
    EXPECT_TRUE(QTest::qWaitFor([&] { return cell_of(window->sg_ranking, "Tom & Jerry", 1) == "+/0, 2 of 2"; }, 5000));
    EXPECT_LE(waited.elapsed(), 2000);
    EXPECT_EQ(refreshes(), 2);
    // Each taking of the lock is traced in full, as enter_lock traces it.
    EXPECT_EQ(trace_count("update_ranking", ": attempted to lock"), 2);
    EXPECT_EQ(trace_count("update_ranking", ": unlocked"), 2);
}

TEST(try_enter_lock, takes_a_free_or_own_lock_and_leaves_no_trace_when_refused) {
    test_support::temp_dir folder;
    init_locks();
    ASSERT_TRUE(try_enter_lock("probe"));
    EXPECT_TRUE(try_enter_lock("probe")) << "the lock is recursive for its holder";
    leave_lock("probe");
    leave_lock("probe");
    EXPECT_EQ(trace_count("probe", ": attempted to lock"), 2);
    EXPECT_EQ(trace_count("probe", ": obtained the lock"), 2);

    std::promise<void> taken, release_it;
    std::future<void> release_signal = release_it.get_future();
    std::thread holder([&] {
        enter_lock("holder");
        taken.set_value();
        release_signal.wait();
        leave_lock("holder");
    });
    taken.get_future().wait();
    EXPECT_FALSE(try_enter_lock("probe"));
    EXPECT_EQ(trace_count("probe", ": attempted to lock"), 2) << "a refusal is not traced";
    release_it.set_value();
    holder.join();
    ASSERT_TRUE(try_enter_lock("probe"));
    leave_lock("probe");
}

TEST_F(ranking_window, closing_clears_the_flag_and_destroys_the_window) {
    open();
    ASSERT_TRUE(open_window<Tf_show_ranking>());
    window_->close();
    EXPECT_FALSE(open_window<Tf_show_ranking>());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(window_.isNull());
    // The state signal after the close is left for nobody.
    notify_state_change();
    QTest::qWait(120);
    EXPECT_EQ(refreshes(), 1);
}

TEST_F(ranking_window, opens_with_the_laid_out_client_area) {
    Tf_show_ranking* window = open();
    QWidget* client = window->widget();
    EXPECT_EQ(client->size(), QSize(443, 302));
    EXPECT_EQ(window->sg_ranking->geometry(), QRect(7, 7, 429, 254));
    EXPECT_EQ(window->Label1->text(), "Rankings for:");
    EXPECT_EQ(window->Label1->pos(), QPoint(8, 272));
    EXPECT_EQ(window->group->geometry(), QRect(88, 272, 169, 21));
    EXPECT_EQ(window->save->geometry(), QRect(360, 272, 75, 25));
    EXPECT_EQ(window->save->text(), "Save");
    EXPECT_EQ(window->print->text(), "&Print...");
    EXPECT_FALSE(window->print->isVisible());
}

// Where the outer size puts the grid and the controls: the grid keeps its
// margins, the row below it keeps its distance to the bottom, Save its
// distances to the right and bottom edges, the list stretches.
void expect_layout(Tf_show_ranking* window) {
    const QSize client = window->widget()->size();
    const int grown = client.width() - 443;
    EXPECT_EQ(window->sg_ranking->geometry(), QRect(7, 7, client.width() - 14, client.height() - 48));
    EXPECT_EQ(window->Label1->pos(), QPoint(8, client.height() - 30));
    EXPECT_EQ(window->group->geometry(), QRect(88, client.height() - 30, 169 + grown, 21));
    EXPECT_EQ(window->save->geometry(), QRect(client.width() - 83, client.height() - 30, 75, 25));
    EXPECT_EQ(window->print->geometry(), QRect(client.width() - 171, client.height() - 30, 75, 25));
    EXPECT_FALSE(window->print->isVisible());
    const int w = window->sg_ranking->width() / 7 - 1;
    EXPECT_EQ(column_widths(window->sg_ranking), fitted(window->sg_ranking, {2 * w, w, w, w, w, w}));
}

TEST_F(ranking_window, opened_beside_a_maximised_window_it_comes_back_to_its_laid_out_size) {
    area_ = new QMdiArea;
    area_->resize(1200, 900);
    area_->show();
    QMdiSubWindow* other = area_->addSubWindow(new QWidget);
    other->showMaximized();
    window_ = new Tf_show_ranking(nullptr);
    area_->addSubWindow(window_);
    window_->show();
    QTest::qWait(20);
    ASSERT_TRUE(window_->isMaximized()) << "the area opens it as the others are";
    window_->showNormal();
    QTest::qWait(20);
    EXPECT_EQ(window_->widget()->size(), QSize(443, 302));
    expect_layout(window_);
}

TEST_F(ranking_window, never_gets_smaller_than_448_by_256_outside) {
    Tf_show_ranking* window = open();
    struct sizing {
        QSize asked, outer;
    } sizes[] = {
        {{300, 200}, {448, 256}}, {{448, 256}, {448, 256}}, {{447, 600}, {448, 600}},
        {{900, 255}, {900, 256}}, {{700, 500}, {700, 500}},
    };
    for (const sizing& s : sizes) {
        SCOPED_TRACE(QString("%1 x %2").arg(s.asked.width()).arg(s.asked.height()).toStdString());
        window->resize(s.asked);
        // In the MDI area the frame is part of the sub-window's size.
        EXPECT_EQ(window->size(), s.outer);
        expect_layout(window);
    }
    // Minimised and back, the rule still holds.
    window->showMinimized();
    QTest::qWait(20);
    window->showNormal();
    QTest::qWait(20);
    window->resize(300, 200);
    EXPECT_EQ(window->size(), QSize(448, 256));
    expect_layout(window);
}

TEST_F(ranking_window, alone_the_window_managers_frame_counts_towards_the_smallest_size) {
    Tf_show_ranking* window = open(false);
    window->resize(300, 200);
    EXPECT_EQ(window->frameGeometry().size(), QSize(448, 256));
    expect_layout(window);
}

// ------------------------------------------------------------------ saving

TEST_F(ranking_window, saves_the_chosen_groups_page_escaped_in_windows_1251) {
    Tf_show_ranking* window = open();
    std::string title, filter_shown;
    platform::set_file_dialog_runner([&](QFileDialog& dialog) {
        title = dialog.windowTitle().toStdString();
        if (auto* kinds = dialog.findChild<QComboBox*>("fileTypeCombo"))
            filter_shown = kinds->currentText().toStdString();
        dialog.selectFile(QString::fromStdString(dir_.path() + "/ranking"));
        return true;
    });
    std::tm before = local_now();
    window->save->click();
    std::tm after = local_now();
    EXPECT_EQ(title, "Store The Report To...");
    EXPECT_EQ(filter_shown, "HTML page");
    EXPECT_TRUE(boxes_.empty());

    std::string page = read_file_text("ranking.html");
    ASSERT_GT(page.size(), page_head.size() + page_tail.size());
    EXPECT_EQ(page.substr(0, page_head.size()), page_head);
    EXPECT_EQ(page.substr(page.size() - page_tail.size()), page_tail);
    std::string time = page.substr(page_head.size(), page.size() - page_head.size() - page_tail.size());
    EXPECT_TRUE(time == time_line(before) || time == time_line(after)) << time;
    EXPECT_EQ(trace_count("save_ranking_as_html", ": obtained the lock"), 1);
    EXPECT_EQ(trace_count("save_ranking_as_html", ": unlocked"), 1);
}

TEST_F(ranking_window, html_is_added_only_to_a_name_without_it) {
    open();
    struct naming {
        std::string chosen, written;
    } names[] = {
        {"ranking", "ranking.html"},
        {"ranking.html", "ranking.html"},
        {"Ranking.HTML", "Ranking.HTML"},
        {"ranking.htm", "ranking.htm.html"},
        {"ranking.html.txt", "ranking.html.txt.html"},
        {"old.html", "old.html"},  // replaces the file that is there
    };
    write_file("old.html", "old page");
    for (const naming& n : names) {
        SCOPED_TRACE(n.chosen);
        answer_save_dialog(n.chosen);
        window_->save->click();
        std::string page = read_file_text(n.written);
        EXPECT_EQ(page.substr(0, page_head.size()), page_head);
    }
    EXPECT_EQ(folder_entries("."),
              (std::vector<std::string>{".locks", ".messages", "Ranking.HTML", "max", "old.html", "pup",
                                        "ranking.htm.html", "ranking.html", "ranking.html.txt.html", "sum"}));
    EXPECT_TRUE(boxes_.empty());
}

TEST_F(ranking_window, a_cancelled_dialog_writes_nothing) {
    open();
    answer_save_dialog("ranking", false);
    window_->save->click();
    EXPECT_FALSE(test_support::file_exists("ranking.html"));
    EXPECT_FALSE(test_support::file_exists("ranking"));
    EXPECT_EQ(trace_count("save_ranking_as_html", ": obtained the lock"), 0);
    EXPECT_TRUE(boxes_.empty());
}

TEST_F(ranking_window, a_page_that_cannot_be_written_gets_the_failure_box_and_changes_nothing) {
    open();
    fs::create_directories("taken.html");
    ASSERT_EQ(mkfifo("pipe.html", 0600), 0);
    write_file("full.html", "old page");
    struct failing {
        const char* why;
        std::string chosen;
        bool full_disk;
    } cases[] = {
        {"a folder that does not exist", "missing/ranking", false},
        {"a folder of that name", "taken", false},
        {"a pipe: replacing it would end the pipe", "pipe", false},
        {"the disk fills up while writing", "full", true},
    };
    for (const failing& c : cases) {
        SCOPED_TRACE(c.why);
        boxes_.clear();
        answer_save_dialog(c.chosen);
        rlimit old_limit{};
        if (c.full_disk) {
            // The file size limit makes the write fail as a full disk does.
            std::signal(SIGXFSZ, SIG_IGN);
            getrlimit(RLIMIT_FSIZE, &old_limit);
            rlimit small = old_limit;
            small.rlim_cur = 64;
            setrlimit(RLIMIT_FSIZE, &small);
        }
        window_->save->click();
        if (c.full_disk) {
            setrlimit(RLIMIT_FSIZE, &old_limit);
            std::signal(SIGXFSZ, SIG_DFL);
        }
        ASSERT_EQ(boxes_.size(), 1u);
        EXPECT_EQ(boxes_[0].caption, "Contest Server");
        EXPECT_EQ(boxes_[0].text, "Failed to open the output file.");
        EXPECT_EQ(boxes_[0].icon, platform::box_icon::warning);
    }
    EXPECT_TRUE(fs::is_directory("taken.html"));
    EXPECT_TRUE(fs::is_fifo("pipe.html"));
    EXPECT_EQ(read_file_text("full.html"), "old page");
    // No temporary file is left behind.
    EXPECT_EQ(folder_entries("."), (std::vector<std::string>{".locks", ".messages", "full.html", "max", "pipe.html",
                                                             "pup", "sum", "taken.html"}));
}

TEST_F(ranking_window, saving_over_a_link_writes_the_file_it_names) {
    open();
    write_file("pages/real.html", "old page");
    fs::create_symlink("pages/real.html", "link.html");
    answer_save_dialog("link.html");
    window_->save->click();
    EXPECT_TRUE(boxes_.empty());
    EXPECT_TRUE(fs::is_symlink("link.html"));
    EXPECT_EQ(read_file_text("pages/real.html").substr(0, page_head.size()), page_head);
}

TEST_F(ranking_window, the_page_of_a_renamed_group_is_headed_by_the_name_chosen) {
    open();
    release(groups[2].name);
    groups[2].name = heap_text("Visitors");
    choose_group(2);
    answer_save_dialog("guests");
    window_->save->click();
    std::string page = read_file_text("guests.html");
    const std::string expected_head =
        "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=windows-1251\">"
        "<title>The Contest Results</title></head><body><h1>Results for group 'Guests'.</h1>"
        "<p></p><table width=\"100%\" border=\"1\">"
        "<tr><td>User</td><td>Solved</td><td>Time</td><td>Place</td></tr></table>";
    EXPECT_EQ(page.substr(0, expected_head.size()), expected_head);
}

TEST_F(ranking_window, the_hidden_print_button_without_a_default_printer_gets_the_failure_box) {
    open();
    EXPECT_FALSE(window_->print->isVisible());
    EXPECT_EQ(window_->print->text(), "&Print...");
    ASSERT_TRUE(QPrinterInfo::defaultPrinter().isNull()) << "a test must not print on paper";
    const grid_rows before = shown(window_->sg_ranking);
    window_->print->click();
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].caption, "Contest Server");
    EXPECT_EQ(boxes_[0].text, "Failed to print the ranking.");
    EXPECT_EQ(boxes_[0].icon, platform::box_icon::warning);
    EXPECT_EQ(boxes_[0].buttons, platform::box_buttons::ok);
    // The window stays as it was.
    ASSERT_TRUE(window_);
    EXPECT_TRUE(window_->isVisible());
    EXPECT_FALSE(window_->print->isVisible());
    EXPECT_EQ(shown(window_->sg_ranking), before);
    EXPECT_EQ(folder_entries("."), (std::vector<std::string>{".locks", ".messages", "max", "pup", "sum"}));
}

// A printer writing PDF stands in for the default printer: the page holds
// the grid's image at the grid's own size; a document that cannot be
// started fails.
TEST_F(ranking_window, the_grids_image_is_printed_on_one_page) {
    open();
    const QSize grid = window_->sg_ranking->size();
    QPrinter printer;
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(QString::fromStdString(dir_.path() + "/ranking.pdf"));
    ASSERT_TRUE(print_grid_image(window_->sg_ranking, printer));
    const std::string pdf = read_file_text("ranking.pdf");
    EXPECT_EQ(pdf.substr(0, 5), "%PDF-");
    EXPECT_NE(pdf.find("/Type /Page\n"), std::string::npos);
    EXPECT_NE(pdf.find("/Subtype /Image"), std::string::npos);
    EXPECT_NE(pdf.find("/Width " + std::to_string(grid.width()) + "\n"), std::string::npos);
    EXPECT_NE(pdf.find("/Height " + std::to_string(grid.height()) + "\n"), std::string::npos);

    printer.setOutputFileName(QString::fromStdString(dir_.path() + "/missing/ranking.pdf"));
    EXPECT_FALSE(print_grid_image(window_->sg_ranking, printer));
    EXPECT_FALSE(test_support::file_exists("missing/ranking.pdf"));
    EXPECT_TRUE(boxes_.empty());
}

// ------------------------------------------------------------ the page alone

TEST(ranking_page, every_text_is_escaped_and_the_time_is_written_in_full) {
    wire::ranking_table table;
    table.columns = 2;
    table.rows = 3;
    table.cells = {"User", "A", "O'Neil \"Jr\"", "+/0", "a<b>&c", "\xc8\xe2\xe0\xed"};
    std::tm when{};
    when.tm_hour = 9;
    when.tm_min = 5;
    when.tm_mday = 3;
    when.tm_mon = 1;
    when.tm_year = 124;
    EXPECT_EQ(ranking_page(table, "<i>&\"'</i>", when),
              "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=windows-1251\">"
              "<title>The Contest Results</title></head><body>"
              "<h1>Results for group '&lt;i&gt;&amp;&quot;'&lt;/i&gt;'.</h1>"
              "<p></p><table width=\"100%\" border=\"1\">"
              "<tr><td>User</td><td>A</td></tr>"
              "<tr><td>O'Neil &quot;Jr&quot;</td><td>+/0</td></tr>"
              "<tr><td>a&lt;b&gt;&amp;c</td><td>\xc8\xe2\xe0\xed</td></tr>"
              "</table><p align=\"right\"><font size=\"2\">Generated at 09:05 on 03.02.2024.</font></p>"
              "</body></html>\n");
}

TEST(ranking_page, escaping_leaves_every_other_byte_alone) {
    struct escaping {
        std::string text, escaped;
    } cases[] = {
        {"", ""},
        {"Tom & Jerry", "Tom &amp; Jerry"},
        {"&amp;", "&amp;amp;"},
        {"<b>", "&lt;b&gt;"},
        {"\"", "&quot;"},
        {"'", "'"},
        {"\xc3\xf0\xf3\xef\xef\xe0", "\xc3\xf0\xf3\xef\xef\xe0"},
        {std::string("a\0b", 3), std::string("a\0b", 3)},
    };
    for (const escaping& c : cases) EXPECT_EQ(html_escaped(c.text), c.escaped) << c.text;
}

}  // namespace
