// The main window on its own: its components, the problem labels and their
// colours, Submit with its three triggers, Description, Change Password and
// the layout rule on resize.
#include <gtest/gtest.h>
#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

#include <string>
#include <vector>

#include "client/chpass.h"
#include "client/client_session.h"
#include "client/problems_list.h"
#include "client/request_gate.h"
#include "client/ui.h"
#include "client/window_steps.h"
#include "client_fixture.h"
#include "platform/qt/file_dialog_runner.h"
#include "qt_application.h"
#include "tests/support/box_recorder.h"
#include "tests/support/temp_dir.h"
#include "wire_bytes.h"

namespace {

// Binding the shared application at namespace scope makes it exist before any test in this file
// builds a widget.
QApplication& app = client_test::application();
using client_test::bytes;

// The exact texts the tests expect in warning boxes and in the Reports page; notice_first keeps
// its four leading spaces because the report is compared character for character.
const std::string submit_failed = "Failed to submit solution";
const std::string notice_first = "    If You can still see this, contact your teacher because the";
const std::string notice_second = "server is probably not responding.";

// The widget that Tab moves the focus to from this one.
QWidget* next_tab_stop(QWidget* from) {
    // Walks the focus chain as Tab does, skipping widgets that take no Tab focus or are hidden or
    // disabled; if none qualifies the loop comes back round and returns from itself.
    QWidget* next = from->nextInFocusChain();
    while (next != from && !((next->focusPolicy() & Qt::TabFocus) && next->isVisible() && next->isEnabled()))
        next = next->nextInFocusChain();
    return next;
}

// Each test gets a temp directory, a socket pair whose client end becomes the session's
// connection, a fresh shown main window, and a file dialog runner that records each dialog, runs
// on_dialog, then answers with chosen.
class ui_test : public test_support::in_temp_dir {
protected:
    void SetUp() override {
        // Whatever the window sends lands in the pair, where tests read it back with read_packet()
        // or check that nothing_sent().
        session.connection = pair.client;
        f_ui = new Tf_ui(nullptr);
        f_ui->show();
        // The runner stands in for the modal dialog: on_dialog runs while the dialog counts as
        // open, so a test can change state between pressing Submit and the answer; an empty chosen
        // behaves as a cancelled dialog.
        platform::set_file_dialog_runner([this](QFileDialog& dialog) {
            dialogs.push_back(dialog.objectName().toStdString());
            if (on_dialog) on_dialog();
            return client_test::choose_file(dialog, chosen);
        });
    }
    // Resets every global the tests touch (the dialog runner, the request gate, the problem list,
    // the window pointer and the session's connection), so the next test starts as SetUp leaves
    // it.
    void TearDown() override {
        platform::set_file_dialog_runner({});
        allow_requests();
        free_problems_list();
        delete f_ui;
        f_ui = nullptr;
        session.connection = -1;
    }

    // Rebuilds the list with ids counting from 10, so row r has id 10 + r; the packet checks below
    // rely on this (row 2 sends 12, row 1 sends 11).
    void problems(const std::vector<std::pair<std::string, int32_t>>& list) {
        free_problems_list();
        int32_t id = 0;
        for (const auto& [title, solved] : list) add_problem(title.c_str(), 10 + id++, solved);
        f_ui->fill_problems_list();
    }
    // Selects the row rather than only making it current; the tests show that a current row
    // without a selection counts as no selection.
    void select(int row) { f_ui->lb_problems->item(row)->setSelected(true); }

    // Texts of the warning boxes recorded so far, in the order they appeared.
    std::vector<std::string> box_texts() const { return client_test::warning_box_texts(boxes); }

    std::string source_path() const { return dir_.path() + "/sol.cpp"; }

    client_test::socket_pair pair;
    test_support::box_recorder boxes;
    // Object names of the file dialogs run through the runner, one entry per run.
    std::vector<std::string> dialogs;
    // Called by the runner before it answers; left empty, nothing happens.
    std::function<void()> on_dialog;
    // The path the runner answers with; empty means the dialog was cancelled.
    std::string chosen;
};

TEST_F(ui_test, the_window_starts_with_its_components_as_designed) {
    EXPECT_EQ(f_ui->windowTitle(), "Programming Contest");
    // 520 x 361 is the outer size with the frame; the layout test below derives the client size
    // 512 x 334 from it.
    EXPECT_EQ(f_ui->frameGeometry().size(), QSize(520, 361)) << "the outer size, frame included";
    EXPECT_FALSE(f_ui->windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(f_ui->windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(f_ui->windowFlags() & Qt::WindowCloseButtonHint);
    for (const char* name : {"pages", "TabSheet1", "TabSheet2", "TabSheet3", "lb_problems", "submit", "chpass",
                             "report", "open_dialog", "sg_ranking", "description", "save_dialog"})
        EXPECT_NE(f_ui->findChild<QObject*>(name), nullptr) << name;

    QTabWidget* pages = f_ui->pages;
    ASSERT_EQ(pages->count(), 3);
    EXPECT_EQ(pages->tabText(0), "Problems");
    EXPECT_EQ(pages->tabText(1), "Reports");
    EXPECT_EQ(pages->tabText(2), "Ranking");
    EXPECT_EQ(pages->currentIndex(), 0);
    // The Ranking page exists from the start but its tab stays hidden until something shows it.
    EXPECT_FALSE(pages->isTabVisible(2));
    EXPECT_EQ(f_ui->submit->text(), "&Submit");
    EXPECT_EQ(f_ui->description->text(), "&Description");
    EXPECT_EQ(f_ui->chpass->text(), "Change &Password");
    EXPECT_TRUE(f_ui->report->isReadOnly());
    EXPECT_EQ(f_ui->report->lineWrapMode(), QPlainTextEdit::NoWrap);
    EXPECT_TRUE(f_ui->report->toPlainText().isEmpty());
    EXPECT_EQ(f_ui->lb_problems->count(), 0);
    EXPECT_EQ(f_ui->sg_ranking->columnCount(), 1);
    EXPECT_EQ(f_ui->sg_ranking->rowCount(), 2);
    EXPECT_EQ(f_ui->sg_ranking->editTriggers(), QAbstractItemView::NoEditTriggers);
    for (QWidget* control : {static_cast<QWidget*>(f_ui->lb_problems), static_cast<QWidget*>(f_ui->submit),
                             static_cast<QWidget*>(f_ui->description), static_cast<QWidget*>(f_ui->chpass)})
        EXPECT_TRUE(control->isEnabled());
    // The Tab order is list, Submit, Change Password, Description, which differs from the order of
    // the buttons on screen.
    EXPECT_EQ(next_tab_stop(f_ui->lb_problems), f_ui->submit);
    EXPECT_EQ(next_tab_stop(f_ui->submit), f_ui->chpass);
    EXPECT_EQ(next_tab_stop(f_ui->chpass), f_ui->description);
}

TEST_F(ui_test, the_file_dialogs_have_their_titles_filters_and_modes) {
    QFileDialog* open = f_ui->open_dialog;
    EXPECT_EQ(open->windowTitle(), "Locate The Source File");
    // Each kind as the contestant sees it in the dialog, and the files it shows.
    const std::vector<std::pair<QString, QString>> kinds{
        {"Delphi Source File (*.dpr)", "*.dpr"},
        {"Free Pascal Source File (*.pas)", "*.pas"},
        {"C++ Source File", "*.cpp"},
        {"C Source File", "*.c"},
        {"Executable", "*.exe"},
    };
    // These children belong to Qt's widget-based dialog, which exists only because
    // DontUseNativeDialog is set (checked below).
    auto* shown = open->findChild<QComboBox*>("fileTypeCombo");
    auto* files = open->findChild<QFileSystemModel*>();
    ASSERT_NE(shown, nullptr);
    ASSERT_NE(files, nullptr);
    EXPECT_EQ(shown->currentIndex(), 0) << "the first kind is preselected";
    EXPECT_EQ(files->nameFilters(), QStringList{"*.dpr"});
    ASSERT_EQ(shown->count(), static_cast<int>(kinds.size()));
    ASSERT_EQ(open->nameFilters().size(), static_cast<int>(kinds.size()));
    for (int k = 0; k < shown->count(); ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(shown->itemText(k).toStdString(), kinds[k].first.toStdString());
        // Selecting each filter must move the combo to that kind and narrow the file model to
        // exactly its pattern; the C++, C and Executable captions carry no pattern in their text.
        open->selectNameFilter(open->nameFilters()[k]);
        EXPECT_EQ(shown->currentIndex(), k);
        EXPECT_EQ(files->nameFilters(), QStringList{kinds[k].second});
    }
    EXPECT_EQ(open->fileMode(), QFileDialog::ExistingFile);
    EXPECT_EQ(open->acceptMode(), QFileDialog::AcceptOpen);
    EXPECT_TRUE(open->testOption(QFileDialog::DontUseNativeDialog));

    QFileDialog* save = f_ui->save_dialog;
    EXPECT_EQ(save->windowTitle(), "Store The Description To...");
    EXPECT_EQ(save->acceptMode(), QFileDialog::AcceptSave);
    EXPECT_TRUE(save->testOption(QFileDialog::DontConfirmOverwrite));
    EXPECT_TRUE(save->testOption(QFileDialog::DontUseNativeDialog));
}

TEST_F(ui_test, labels_run_from_A_past_Z_without_wrapping_and_titles_are_decoded) {
    std::vector<std::pair<std::string, int32_t>> list;
    // 28 problems, two more than the letters A to Z, to show what the labels do past Z.
    for (int k = 0; k < 28; ++k) list.push_back({"P" + std::to_string(k), 0});
    // The title is given as Windows-1251 bytes; the label must hold the decoded letters, checked
    // through their UTF-8 form.
    list[1].first = "\xD1\xF3\xEC\xEC\xE0";  // "Сумма"
    problems(list);
    ASSERT_EQ(f_ui->lb_problems->count(), 28);
    EXPECT_EQ(f_ui->lb_problems->item(0)->text(), "A. P0");
    EXPECT_EQ(f_ui->lb_problems->item(1)->text().toStdString(), "B. \xD0\xA1\xD1\x83\xD0\xBC\xD0\xBC\xD0\xB0");
    EXPECT_EQ(f_ui->lb_problems->item(25)->text(), "Z. P25");
    // Labels are 'A' plus the index, so index 26 gives the next ASCII character '[' and 27 gives
    // '\'; nothing wraps back to A.
    EXPECT_EQ(f_ui->lb_problems->item(26)->text(), "[. P26");
    EXPECT_EQ(f_ui->lb_problems->item(27)->text(), "\\. P27");
    // A row is 16 px high, the height of the canvas that draw() paints one item on.
    EXPECT_EQ(f_ui->lb_problems->visualItemRect(f_ui->lb_problems->item(0)).height(), 16);
}

// The darkest pixel of an item as OnDrawItem draws it is its text colour;
// the far right of the item shows its background. The list's text is drawn
// without anti-aliasing here, so that every pixel of a letter has the pen's
// colour whatever fonts the machine has (thin anti-aliased strokes may have
// no pixel of the full colour at all).
struct drawn_item {
    // Sampled at x = 295, near the right edge of the item, where no text reaches.
    QColor background;
    // The darkest pixel among the left 200 columns.
    QColor text;
};

// Paints one item through OnDrawItem onto a 300 x 16 canvas and reads back its two colours; the
// font change stays on the list for the rest of the test.
drawn_item draw(int index) {
    QFont sharp = f_ui->lb_problems->font();
    sharp.setStyleStrategy(QFont::NoAntialias);
    f_ui->lb_problems->setFont(sharp);
    QImage canvas(300, 16, QImage::Format_RGB32);
    // Magenta is left wherever OnDrawItem paints nothing, so an item that does not fill its
    // background fails the background check.
    canvas.fill(Qt::magenta);
    {
        QPainter painter(&canvas);
        f_ui->OnDrawItem(&painter, index, QRect(0, 0, 300, 16));
    }
    // The text search starts from the background colour, so an item that draws no darker pixel
    // reports its background as its text.
    drawn_item out{canvas.pixelColor(295, 8), canvas.pixelColor(295, 8)};
    for (int y = 0; y < canvas.height(); ++y)
        for (int x = 0; x < 200; ++x)
            if (canvas.pixelColor(x, y).lightness() < out.text.lightness()) out.text = canvas.pixelColor(x, y);
    return out;
}

TEST_F(ui_test, a_solved_problem_is_grey_unless_it_is_the_selected_one) {
    problems({{"Sum", 0}, {"Max", 1}, {"Base", 0}});
    const QPalette& colours = f_ui->lb_problems->palette();
    const QColor window = colours.color(QPalette::Base);
    const QColor highlight_text = colours.color(QPalette::HighlightedText);
    const QColor text = colours.color(QPalette::Text);
    const QColor grey = colours.color(QPalette::Disabled, QPalette::Text);
    // The cases tell solved from unsolved only if the style's disabled text differs from normal
    // text.
    ASSERT_NE(text, grey);

    struct expectation {
        int selected;
        int item;
        QColor background;
        QColor text;
    };
    // Each case is the selected row (-1 for none), the item drawn and the colours expected: the
    // solved row 1 is grey whenever it is not the selected one, and drawn in the text colour when
    // it is.
    const std::vector<expectation> cases{
        {-1, 0, window, text}, {-1, 1, window, grey},        {1, 1, highlight_text, text},
        {2, 1, window, grey},  {2, 2, highlight_text, text}, {2, 0, window, text},
    };
    for (const expectation& c : cases) {
        SCOPED_TRACE(std::to_string(c.selected) + " selected, item " + std::to_string(c.item));
        // Clearing first keeps the previous case's selection from leaking into this one.
        f_ui->lb_problems->clearSelection();
        if (c.selected >= 0) select(c.selected);
        drawn_item drawn = draw(c.item);
        EXPECT_EQ(drawn.background, c.background);
        EXPECT_EQ(drawn.text, c.text);
    }
}

TEST_F(ui_test, submit_sends_the_chosen_file_for_the_selected_problem_and_shows_the_notice) {
    test_support::write_file(source_path(), "int main() {}\n");
    chosen = source_path();
    problems({{"Sum", 0}, {"Max", 0}, {"Base", 0}});
    f_ui->report->setPlainText("previous report");

    // Each trigger: the button, Enter in the list, a double click on an item.
    const std::vector<std::pair<const char*, std::function<void()>>> triggers{
        {"button", [] { f_ui->submit->click(); }},
        {"enter", [] { QTest::keyClick(f_ui->lb_problems, Qt::Key_Return); }},
        {"double click",
         [] {
             QRect item = f_ui->lb_problems->visualItemRect(f_ui->lb_problems->item(2));
             QTest::mouseDClick(f_ui->lb_problems->viewport(), Qt::LeftButton, {}, item.center());
         }},
    };
    // Each submission appends the two notice lines to what the page already holds, so after the
    // three triggers it holds three copies after "previous report".
    std::string expected_report = "previous report";
    for (const auto& [what, trigger] : triggers) {
        SCOPED_TRACE(what);
        dialogs.clear();
        // Each submission switches to Reports (checked below), so every trigger starts again from
        // the Problems page.
        f_ui->pages->setCurrentIndex(Tf_ui::problems_page);
        select(2);
        trigger();
        EXPECT_EQ(dialogs, std::vector<std::string>{"open_dialog"});
        // 12 is row 2's id (10 + 2); the next 14 matches the byte count of the 14-byte source, as
        // 1 does for the one-byte file further down.
        EXPECT_EQ(pair.read_packet(), bytes().u32(4).u32(12).u32(3).u32(14).text("cpp").raw("int main() {}\n").data);
        EXPECT_EQ(f_ui->pages->currentIndex(), Tf_ui::reports_page);
        expected_report += "\n" + notice_first + "\n" + notice_second;
        EXPECT_EQ(f_ui->report->toPlainText().toStdString(), expected_report);
    }
    // Three triggers give exactly three packets and no warning box.
    EXPECT_TRUE(boxes.boxes.empty());
    EXPECT_TRUE(pair.nothing_sent());
}

// The two notice lines follow the last line of what the Reports page holds;
// a report's closing line break ends that line and leaves no blank one.
TEST_F(ui_test, the_notice_lines_go_on_right_after_the_report) {
    test_support::write_file(source_path(), "x");
    chosen = source_path();
    problems({{"Sum", 0}});
    const std::string notice = notice_first + "\n" + notice_second;
    // A report already ending in a line break gets the notice straight after it, one without gets
    // a line break first, an empty one gets only the notice, and a blank line already there stays.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"", notice},
        {"Accepted.", "Accepted.\n" + notice},
        {"Accepted.\n", "Accepted.\n" + notice},
        {"Test 1: ok\nTest 2: ok\n", "Test 1: ok\nTest 2: ok\n" + notice},
        {"Accepted.\n\n", "Accepted.\n\n" + notice},
    };
    for (const auto& [before, after] : cases) {
        SCOPED_TRACE(before);
        f_ui->report->setPlainText(QString::fromStdString(before));
        select(0);
        f_ui->submit->click();
        (void)pair.read_packet();
        EXPECT_EQ(f_ui->report->toPlainText().toStdString(), after);
    }
    EXPECT_TRUE(boxes.boxes.empty());
}

TEST_F(ui_test, other_keys_no_selection_an_empty_list_or_a_cancelled_dialog_send_nothing) {
    test_support::write_file(source_path(), "x");
    chosen = source_path();
    // With an empty list, Submit, Enter and Description open no dialog at all.
    problems({});
    f_ui->submit->click();
    QTest::keyClick(f_ui->lb_problems, Qt::Key_Return);
    f_ui->description->click();
    EXPECT_TRUE(dialogs.empty());

    problems({{"Sum", 0}, {"Max", 0}});
    f_ui->lb_problems->setFocus();
    // NoUpdate makes row 0 current without selecting it.
    f_ui->lb_problems->setCurrentRow(0, QItemSelectionModel::NoUpdate);
    f_ui->submit->click();
    QTest::keyClick(f_ui->lb_problems, Qt::Key_Return);
    EXPECT_TRUE(dialogs.empty()) << "a current row without a selection is no selection";

    select(1);
    // Space and a letter are not submit triggers, even with a row selected.
    QTest::keyClick(f_ui->lb_problems, Qt::Key_Space);
    QTest::keyClick(f_ui->lb_problems, Qt::Key_A);
    EXPECT_TRUE(dialogs.empty());

    // An empty answer acts as Cancel: the dialog ran but nothing is sent, no box shows, and the
    // report and page stay as they were.
    chosen.clear();
    f_ui->submit->click();
    EXPECT_EQ(dialogs, std::vector<std::string>{"open_dialog"});
    EXPECT_TRUE(pair.nothing_sent());
    EXPECT_TRUE(boxes.boxes.empty());
    EXPECT_TRUE(f_ui->report->toPlainText().isEmpty());
    EXPECT_EQ(f_ui->pages->currentIndex(), Tf_ui::problems_page);
}

// While the server is closed (or the contest is over) nothing is sent: the
// greyed list takes no double click and no Enter, and a dialog that was open
// when the controls were disabled, and is answered afterwards, sends nothing
// and says why. Once the server opens again, a submission goes.
TEST_F(ui_test, nothing_is_sent_while_the_controls_are_disabled) {
    test_support::write_file(source_path(), "x");
    chosen = source_path();
    session.login = "ann";
    problems({{"Sum", 0}, {"Max", 0}});
    select(1);
    const std::string closed = "Server was taken down for maintenance.";
    // The controls are disabled while the dialog is open, so its answer comes after the disable;
    // the box text is a fixed line followed by the reason passed to disable_controls.
    on_dialog = [&closed] { disable_controls(closed.c_str()); };
    f_ui->submit->click();
    EXPECT_EQ(dialogs, std::vector<std::string>{"open_dialog"});
    EXPECT_EQ(box_texts(), std::vector<std::string>{"The solution was not sent.\n" + closed});
    EXPECT_TRUE(f_ui->report->toPlainText().isEmpty());
    EXPECT_EQ(f_ui->pages->currentIndex(), Tf_ui::problems_page);

    on_dialog = nullptr;
    dialogs.clear();
    boxes.boxes.clear();
    // The selection survives the disable, so the double click and Enter below would have a problem
    // to submit if the list took them.
    ASSERT_EQ(f_ui->selected_problem(), 1);
    QTest::mouseDClick(f_ui->lb_problems->viewport(), Qt::LeftButton, {},
                       f_ui->lb_problems->visualItemRect(f_ui->lb_problems->item(1)).center());
    QTest::keyClick(f_ui->lb_problems, Qt::Key_Return);
    EXPECT_TRUE(dialogs.empty()) << "the greyed list took a double click or Enter";

    // Change Password on its own dialog during the closure closes it and shows a box, but sends
    // nothing.
    Tf_chpass dialog(nullptr);
    dialog.e_old_password->setText("old");
    dialog.e_new_password->setText("new");
    dialog.e_new_password2->setText("new");
    dialog.show();
    dialog.b_change->click();
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(box_texts(), std::vector<std::string>{"The password was not changed.\n" + closed});
    EXPECT_TRUE(pair.nothing_sent());

    // Open again: the login and the list are asked for, and a submission goes.
    resume_after_maintenance();
    // Resuming sends the login set above, then a bare request, as the comment above says, for the
    // list.
    EXPECT_EQ(pair.read_packet(), bytes().u32(2).text("ann").data);
    EXPECT_EQ(pair.read_packet(), bytes().u32(3).data);
    // With the list refilled and row 1 selected again, the submission carries row 1's id, 11.
    f_ui->fill_problems_list();
    select(1);
    boxes.boxes.clear();
    f_ui->submit->click();
    EXPECT_EQ(pair.read_packet(), bytes().u32(4).u32(11).u32(3).u32(1).text("cpp").raw("x").data);
    EXPECT_TRUE(boxes.boxes.empty());
}

TEST_F(ui_test, a_failed_submit_adds_its_box_and_leaves_the_reports_alone) {
    test_support::write_file(source_path(), "x");
    problems({{"Sum", 0}, {"Max", 0}});
    struct failure {
        const char* what;
        std::string file;
        std::function<void()> while_dialog_open;
        std::vector<std::string> boxes;
    };
    // Each case gives the file chosen, what happens while the dialog is open, and the boxes
    // expected: a specific box then the general one, or only the general one when the connection
    // has gone.
    const std::vector<failure> cases{
        {"the list changed while the dialog was open",
         source_path(),
         [this] {
             problems({{"Sum", 1}, {"Max", 0}});
         },
         {"The list of problems has changed unexpectedly.\nPlease reselect the problem that You are trying to submit.",
          submit_failed}},
        {"the file vanished",
         dir_.path() + "/gone.cpp",
         nullptr,
         {"Failed to open the solution's source file.\n", submit_failed}},
        {"the connection is gone", source_path(), [this] { pair.close_server(); }, {submit_failed}},
    };
    for (const failure& c : cases) {
        SCOPED_TRACE(c.what);
        boxes.boxes.clear();
        chosen = c.file;
        on_dialog = c.while_dialog_open;
        // Row 1 is selected at the start of each case, whatever the previous case left behind.
        select(1);
        f_ui->submit->click();
        EXPECT_EQ(box_texts(), c.boxes);
        // A failure leaves the Problems page showing and adds nothing to the report.
        EXPECT_EQ(f_ui->pages->currentIndex(), Tf_ui::problems_page);
        EXPECT_TRUE(f_ui->report->toPlainText().isEmpty());
    }
}

TEST_F(ui_test, description_asks_for_the_selected_problem_and_reports_a_failed_request) {
    problems({{"Sum", 0}, {"Max", 0}});
    // With no selection Description sends nothing.
    f_ui->description->click();
    EXPECT_TRUE(pair.nothing_sent());
    select(1);
    f_ui->description->click();
    // The request carries row 1's id, 11.
    EXPECT_EQ(pair.read_packet(), bytes().u32(6).u32(11).data);
    EXPECT_TRUE(boxes.boxes.empty());

    // With the server end closed the request fails: one warning box, and no save dialog is run.
    pair.close_server();
    f_ui->description->click();
    ASSERT_EQ(boxes.boxes.size(), 1u);
    // The caption is compared letter for letter with the one the window uses.
    EXPECT_EQ(boxes.boxes[0].caption, "Progamming Contest");
    EXPECT_EQ(boxes.boxes[0].icon, platform::box_icon::warning);
    EXPECT_TRUE(dialogs.empty());
}

TEST_F(ui_test, change_password_runs_the_dialog_which_sends_the_request) {
    bool seen = false;
    // The dialog is modal, so the test acts from a zero-delay timer that fires inside the dialog's
    // own event loop: it finds the visible Tf_chpass among top-level widgets, fills the three
    // fields and clicks Change.
    QTimer::singleShot(0, [&] {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* dialog = dynamic_cast<Tf_chpass*>(widget); dialog && dialog->isVisible()) {
                seen = true;
                dialog->e_old_password->setText("old");
                dialog->e_new_password->setText("new");
                dialog->e_new_password2->setText("new");
                dialog->b_change->click();
            }
    });
    f_ui->chpass->click();
    EXPECT_TRUE(seen);
    // The request carries the old password, then the new one.
    EXPECT_EQ(pair.read_packet(), bytes().u32(5).text("old").text("new").data);
    // No Tf_chpass is left among top-level widgets once click() returns.
    for (QWidget* widget : QApplication::topLevelWidgets())
        EXPECT_EQ(dynamic_cast<Tf_chpass*>(widget), nullptr) << "the dialog is destroyed when it returns";
}

// The rule is drawn for the outer size of a window in the design frame, 8 x
// 27 px more than the client area: whatever the window's frame, the pages
// keep the design's margins (8 left and top, 7 right, 5 below) and nothing
// falls off its page.
TEST_F(ui_test, resizing_lays_the_controls_out_with_the_design_margins) {
    struct layout {
        QSize client;
        QRect pages;
        QSize list;
        QPoint submit;
        QPoint description;
        QPoint chpass;
        QSize memo_and_grid;
    };
    // Client 512 x 334 is outer 520 x 361 less the design frame's 8 x 27; pages keep 15 of width
    // (8 + 7) and 13 of height (8 + 5), giving 497 x 321; the list is pages less 24 x 80 (473 x
    // 241), report and grid are pages less 24 x 50, and the buttons move by the full change in
    // size (172 + 188 = 360 at 700 wide).
    const std::vector<layout> cases{
        // The design's own size, outer 520 x 361.
        {{512, 334}, {8, 8, 497, 321}, {473, 241}, {172, 261}, {277, 261}, {382, 261}, {473, 271}},
        {{700, 500}, {8, 8, 685, 487}, {661, 407}, {360, 427}, {465, 427}, {570, 427}, {661, 437}},
        // Outer 520 x 361 in a thinner frame (2 x 25 px, openbox's).
        {{518, 336}, {8, 8, 503, 323}, {479, 243}, {178, 263}, {283, 263}, {388, 263}, {479, 273}},
    };
    for (const layout& c : cases) {
        SCOPED_TRACE(std::to_string(c.client.width()) + "x" + std::to_string(c.client.height()));
        f_ui->resize(c.client);
        QApplication::processEvents();
        // If the window refused the size, every position below would be off, so the test stops
        // here.
        ASSERT_EQ(f_ui->size(), c.client);
        EXPECT_EQ(f_ui->pages->geometry(), c.pages);
        EXPECT_EQ(f_ui->lb_problems->size(), c.list);
        EXPECT_EQ(f_ui->submit->pos(), c.submit);
        EXPECT_EQ(f_ui->description->pos(), c.description);
        EXPECT_EQ(f_ui->chpass->pos(), c.chpass);
        EXPECT_EQ(f_ui->report->size(), c.memo_and_grid);
        EXPECT_EQ(f_ui->sg_ranking->size(), c.memo_and_grid);
        // Every Problems page control stays inside the first page's rectangle at each size.
        for (QWidget* control : {static_cast<QWidget*>(f_ui->lb_problems), static_cast<QWidget*>(f_ui->submit),
                                 static_cast<QWidget*>(f_ui->description), static_cast<QWidget*>(f_ui->chpass)})
            EXPECT_TRUE(f_ui->TabSheet1->rect().contains(control->geometry())) << control->objectName().toStdString();
    }
}

TEST_F(ui_test, resizing_sizes_the_grid_columns_only_on_the_ranking_page) {
    f_ui->sg_ranking->setColumnCount(3);
    f_ui->sg_ranking->setColumnWidth(0, 50);
    f_ui->sg_ranking->setColumnWidth(1, 50);
    f_ui->resize(700, 500);
    QApplication::processEvents();
    // With the Problems page showing, a resize leaves the grid's column widths as set.
    EXPECT_EQ(f_ui->sg_ranking->columnWidth(1), 50) << "not the showing page: widths stay";

    // Switching pages does not size the grid either; the next resize does.
    f_ui->pages->setTabVisible(Tf_ui::ranking_page, true);
    f_ui->pages->setCurrentIndex(Tf_ui::ranking_page);
    // Changing pages alone does not size the grid either.
    EXPECT_EQ(f_ui->sg_ranking->columnWidth(1), 50);
    f_ui->resize(512, 334);
    QApplication::processEvents();
    // At 473 px column 0 gets half rounded down (236) and the other two columns 118 each.
    EXPECT_EQ(f_ui->sg_ranking->width(), 473);
    EXPECT_EQ(f_ui->sg_ranking->columnWidth(0), 236);
    EXPECT_EQ(f_ui->sg_ranking->columnWidth(1), 118);
    EXPECT_EQ(f_ui->sg_ranking->columnWidth(2), 118);
}

TEST_F(ui_test, the_mouse_resizes_ranking_columns_by_their_lines_in_the_heading_row) {
    QTableWidget* grid = f_ui->sg_ranking;
    grid->setColumnCount(3);
    grid->setRowCount(3);
    for (int column = 0; column < 3; ++column) grid->setColumnWidth(column, 60);
    f_ui->pages->setTabVisible(Tf_ui::ranking_page, true);
    f_ui->pages->setCurrentIndex(Tf_ui::ranking_page);
    QApplication::processEvents();
    QWidget* cells = grid->viewport();
    // The line to the right of column 1: its left edge plus its 60 px width.
    const int line = grid->columnViewportPosition(1) + 60;
    // Mid-height of row 0, the heading row; body is mid-height of row 1.
    const int heading = grid->rowHeight(0) / 2;
    const int body = grid->rowViewportPosition(1) + grid->rowHeight(1) / 2;

    // Pressing 1 px right of the line and dragging 40 px widens column 1 from 60 to 100.
    QTest::mousePress(cells, Qt::LeftButton, {}, QPoint(line + 1, heading));
    QTest::mouseMove(cells, QPoint(line + 41, heading));
    QTest::mouseRelease(cells, Qt::LeftButton, {}, QPoint(line + 41, heading));
    EXPECT_EQ(grid->columnWidth(1), 100);

    // Below the heading row, or away from a line, the mouse selects cells.
    QTest::mousePress(cells, Qt::LeftButton, {}, QPoint(line + 40, body));
    // Dragging in the body, or in the heading away from a line, changes no column width.
    QTest::mouseMove(cells, QPoint(line + 80, body));
    QTest::mouseRelease(cells, Qt::LeftButton, {}, QPoint(line + 80, body));
    QTest::mousePress(cells, Qt::LeftButton, {}, QPoint(30, heading));
    QTest::mouseMove(cells, QPoint(90, heading));
    QTest::mouseRelease(cells, Qt::LeftButton, {}, QPoint(90, heading));
    EXPECT_EQ(grid->columnWidth(0), 60);
    EXPECT_EQ(grid->columnWidth(1), 100);
    EXPECT_EQ(grid->columnWidth(2), 60);
}

TEST_F(ui_test, enter_on_a_focused_button_clicks_it) {
    problems({{"Sum", 0}});
    select(0);
    // Return on the focused Submit runs the open dialog; chosen is empty, so it counts as a
    // cancel.
    QTest::keyClick(f_ui->submit, Qt::Key_Return);
    EXPECT_EQ(dialogs, std::vector<std::string>{"open_dialog"});
    // Keypad Enter on Description asks for row 0's problem, id 10.
    QTest::keyClick(f_ui->description, Qt::Key_Enter);
    EXPECT_EQ(pair.read_packet(), bytes().u32(6).u32(10).data);
}

TEST_F(ui_test, closing_the_window_ends_its_modal_show) {
    // The timer fires inside the event loop of show_modal; closing the window must end that loop
    // so show_modal returns.
    QTimer::singleShot(0, [] { f_ui->close(); });
    f_ui->show_modal();
    EXPECT_FALSE(f_ui->isVisible());
}

}  // namespace
