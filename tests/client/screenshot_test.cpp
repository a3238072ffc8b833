// A real window under a real X server and window manager: the main window
// with a filled Ranking page is drawn by Xvfb with the machine's fonts,
// framed by openbox and saved with its frame as a picture under the build
// folder (test-artifacts/), for a person to look at; the pictures' pixels
// are checked where the captions, the names and the problems are drawn. The test runs itself
// again under xvfb-run with openbox and the xcb platform; without them it
// skips.
#include <gtest/gtest.h>
#include <unistd.h>
#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QImage>
#include <QListWidget>
#include <QScreen>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QWindow>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "client/problems_list.h"
#include "client/ui.h"
#include "client/window_steps.h"
#include "dispatch_harness.h"
#include "platform/core/process.h"
#include "qt_application.h"
#include "wire/replies.h"

namespace {

QApplication& app = client_test::application();
namespace fs = std::filesystem;

constexpr const char* child_variable = "CONTEST_SCREENSHOT_PATH";

std::string artifact_path() {
    const char* bin = std::getenv("CONTEST_BIN");
    fs::path build = bin ? fs::path(bin).parent_path() : fs::read_symlink("/proc/self/exe").parent_path().parent_path();
    return (build / "test-artifacts" / "client_main_window_ranking.png").string();
}

// The second picture, of the Problems page.
std::string problems_path(const std::string& ranking_path) {
    return (fs::path(ranking_path).parent_path() / "client_main_window_problems.png").string();
}

// The window as a contestant sees it after a few submissions, with a
// Cyrillic (Windows-1251) name in the table.
void fill_window() {
    add_problem("Number Base", 0, 0);
    add_problem("Sum of Two", 1, 1);
    add_problem("Maximum", 2, 0);
    f_ui->fill_problems_list();

    wire::ranking_table table;
    table.columns = 6;
    table.rows = 4;
    table.cells = {"Name",
                   "A",
                   "B",
                   "C",
                   "Solved",
                   "Time",  //
                   "ann",
                   "+",
                   "+1",
                   "",
                   "2",
                   "37",  //
                   "\xC1\xEE\xF0\xE8\xF1",
                   "",
                   "+",
                   "-2",
                   "1",
                   "12",
                   "eve",
                   "-1",
                   "",
                   "",
                   "0",
                   "0"};
    show_ranking_page(table);
    f_ui->pages->setCurrentIndex(Tf_ui::ranking_page);
}

// The window with its frame as the screen shows it.
QImage grab_framed(QWidget* window) {
    const QRect outer = window->frameGeometry();
    return window->screen()->grabWindow(0, outer.x(), outer.y(), outer.width(), outer.height()).toImage();
}

// The shades of the shot inside rect, given in the coordinates of widget:
// the darkest grey level and how many pixels are darker than a level.
struct shades {
    int darkest = 255;
    int darker_than(int level) const {
        int n = 0;
        for (int grey : greys) n += grey < level ? 1 : 0;
        return n;
    }
    std::vector<int> greys;
};

shades shades_in(const QImage& shot, QWidget* widget, const QRect& rect) {
    const QPoint origin = widget->mapToGlobal(rect.topLeft()) - f_ui->frameGeometry().topLeft();
    shades found;
    const QRect area = QRect(origin, rect.size()).intersected(shot.rect());
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            int grey = qGray(shot.pixel(x, y));
            found.greys.push_back(grey);
            found.darkest = std::min(found.darkest, grey);
        }
    return found;
}

// A grid cell without its lines.
shades cell_shades(const QImage& shot, int row, int column) {
    QTableWidget* grid = f_ui->sg_ranking;
    QRect cell = grid->visualItemRect(grid->item(row, column));
    return shades_in(shot, grid->viewport(), cell.adjusted(2, 2, -2, -2));
}

// What the ranking shot must show: the page captions and the grid's fixed
// row in dark text, the Cyrillic name drawn, an empty cell empty.
void check_ranking_shot(const QImage& shot) {
    QTabBar* tabs = f_ui->pages->tabBar();
    for (int i = 0; i < tabs->count(); ++i)
        EXPECT_LT(shades_in(shot, tabs, tabs->tabRect(i)).darkest, 100) << "no caption on page tab " << i;
    for (int column = 0; column < 6; ++column)
        EXPECT_LT(cell_shades(shot, 0, column).darkest, 100) << "no caption in column " << column;
    EXPECT_GT(cell_shades(shot, 2, 0).darker_than(100), 5) << "the Cyrillic name is not drawn";
    EXPECT_EQ(cell_shades(shot, 1, 3).darker_than(200), 0) << "ann's empty cell for C holds something";
}

// What the Problems shot must show: the solved problem in the grey of
// disabled text, nothing in it as dark as the unsolved problem's black.
void check_problems_shot(const QImage& shot) {
    QListWidget* list = f_ui->lb_problems;
    const int text = qGray(list->palette().color(QPalette::Text).rgb());
    const int grey = qGray(list->palette().color(QPalette::Disabled, QPalette::Text).rgb());
    ASSERT_GT(grey - text, 60) << "the style's disabled text is not grey here";
    shades unsolved = shades_in(shot, list->viewport(), list->visualItemRect(list->item(2)));
    shades solved = shades_in(shot, list->viewport(), list->visualItemRect(list->item(1)));
    EXPECT_LT(unsolved.darkest, text + 40) << "the unsolved problem is not drawn in the text colour";
    EXPECT_GE(solved.darkest, grey - 20) << "the solved problem is drawn darker than grey";
    EXPECT_GT(solved.darker_than(grey + 20), 10) << "the solved problem's title is not drawn";
}

// Runs under Xvfb with openbox: shows the window, lets the window manager
// frame it and the X server draw it, and saves what the screen holds.
void take_screenshot(const std::string& path) {
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    ASSERT_FALSE(QFontDatabase::families().isEmpty()) << "no fonts installed";
    f_ui = new Tf_ui(nullptr);
    fill_window();
    f_ui->show();
    // The window manager frames the window; the window then takes the
    // design's outer size, frame included, in the middle of the screen.
    ASSERT_TRUE(client_test::wait_until([] {
        return f_ui->isVisible() && f_ui->frameGeometry().size() != f_ui->size();
    })) << "no frame: is the window manager running?";
    EXPECT_TRUE(client_test::wait_until([] { return f_ui->frameGeometry().size() == QSize(520, 361); }))
        << f_ui->frameGeometry().width() << "x" << f_ui->frameGeometry().height();
    const QPoint off_centre = f_ui->frameGeometry().center() - f_ui->screen()->availableGeometry().center();
    EXPECT_LE(off_centre.manhattanLength(), 1);
    EXPECT_EQ(f_ui->pages->geometry(), QRect(8, 8, f_ui->width() - 15, f_ui->height() - 13)) << "the design's margins";
    client_test::wait_until([] { return f_ui->windowHandle()->isExposed(); });
    // A moment for the X server to finish drawing.
    client_test::wait_until([] { return false; }, 500);
    QImage shot = grab_framed(f_ui);
    ASSERT_FALSE(shot.isNull());
    fs::create_directories(fs::path(path).parent_path());
    ASSERT_TRUE(shot.save(QString::fromStdString(path), "PNG"));
    check_ranking_shot(shot);

    // The Problems page beside it, the solved problem grey while the first
    // one is selected.
    f_ui->pages->setCurrentIndex(Tf_ui::problems_page);
    f_ui->lb_problems->item(0)->setSelected(true);
    client_test::wait_until([] { return false; }, 300);
    QImage problems = grab_framed(f_ui);
    ASSERT_TRUE(problems.save(QString::fromStdString(problems_path(path)), "PNG"));
    check_problems_shot(problems);
    std::printf("font of the grid: %s\n", QFontInfo(f_ui->sg_ranking->font()).family().toStdString().c_str());
    delete f_ui;
    f_ui = nullptr;
    free_problems_list();
}

TEST(screenshot, the_main_window_with_a_filled_ranking_renders_under_a_real_x_server) {
    if (const char* path = std::getenv(child_variable)) {
        take_screenshot(path);
        return;
    }
    for (const char* program : {"xvfb-run", "openbox", "xprop"})
        if (platform::find_program(program).empty()) GTEST_SKIP() << program << " is not installed";
    const std::string path = artifact_path();
    std::error_code ignored;
    fs::remove(path, ignored);
    fs::remove(problems_path(path), ignored);
    int32_t exit_code = -1;
    // openbox runs while the test does, from the moment that it has taken
    // the screen (it names its own check window on the root window).
    const std::string with_window_manager =
        "openbox --sm-disable >/dev/null 2>&1 & wm=$!; tries=0; "
        "until xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; do "
        "tries=$((tries + 1)); if [ $tries -gt 200 ]; then kill $wm; exit 3; fi; sleep 0.05; done; "
        "\"$@\"; status=$?; kill $wm; exit $status";
    ASSERT_TRUE(platform::run_program({"xvfb-run", "-a", "-s", "-screen 0 800x600x24", "sh", "-c", with_window_manager,
                                       "sh", "env", "QT_QPA_PLATFORM=xcb", std::string(child_variable) + "=" + path,
                                       fs::read_symlink("/proc/self/exe").string(), "--gtest_filter=screenshot.*"},
                                      exit_code));
    ASSERT_EQ(exit_code, 0);

    // The picture is the framed window with drawn text in it: many shades
    // (text is smoothed), dark pixels, and the window's outer size.
    QImage shot(QString::fromStdString(path));
    ASSERT_FALSE(shot.isNull()) << path;
    EXPECT_EQ(shot.size(), QSize(520, 361));
    std::set<QRgb> colours;
    int dark = 0;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x) {
            colours.insert(shot.pixel(x, y));
            dark += qGray(shot.pixel(x, y)) < 80 ? 1 : 0;
        }
    EXPECT_GT(colours.size(), 20u);
    EXPECT_GT(dark, 200);
    EXPECT_EQ(QImage(QString::fromStdString(problems_path(path))).size(), QSize(520, 361));
}

}  // namespace
