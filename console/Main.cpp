#include "console/Main.h"

#include <sys/stat.h>
#include <QApplication>
#include <QCloseEvent>
#include <QMdiArea>
#include <QMenuBar>
#include <QStatusBar>
#include <filesystem>

#include "console/child_windows.h"
#include "console/close_key.h"
#include "console/long_operation.h"
#include "console/openers.h"
#include "console/sel_directory.h"
#include "console/server_caption.h"
#include "console/show_attempts.h"
#include "console/test_control.h"
#include "engine/base/locks.h"
#include "engine/contest/list_files.h"
#include "engine/contest/options.h"
#include "engine/contest/results_file.h"
#include "engine/judging/full_recheck.h"
#include "engine/server/maintenance.h"
#include "platform/qt/message_box.h"
#include "platform/qt/outer_size.h"

TMainForm* MainForm = nullptr;

namespace {

constexpr const char* default_results = ".results";

QAction* make_item(QMenu* menu, const char* name, const char* text) {
    QAction* item = menu->addAction(text);
    item->setObjectName(name);
    return item;
}

// True when path names the default results file itself, by whatever name:
// appending a file to itself would double it.
bool is_default_results_file(const char* path) {
    struct stat target;
    struct stat source;
    if (stat(default_results, &target) == 0 && stat(path, &source) == 0)
        return target.st_dev == source.st_dev && target.st_ino == source.st_ino;
    std::error_code ignored;
    return std::filesystem::weakly_canonical(path, ignored) ==
           std::filesystem::weakly_canonical(default_results, ignored);
}

}  // namespace

TMainForm::TMainForm(QWidget* owner) : QMainWindow(owner) {
    setObjectName("MainForm");
    setWindowTitle(server_caption);
    QFont form_font = font();
    form_font.setPixelSize(11);
    setFont(form_font);
    area = new QMdiArea(this);
    area->setObjectName("area");
    setCentralWidget(area);
    set_child_window_area(area);
    make_menu();
    StatusBar = new QStatusBar(this);
    StatusBar->setObjectName("StatusBar");
    setStatusBar(StatusBar);
    give_outer_size(this, QSize(814, 513));
    give_alt_c_to_close_buttons(this);
}

void TMainForm::make_menu() {
    MainMenu1 = menuBar();
    MainMenu1->setObjectName("MainMenu1");
    Contest1 = MainMenu1->addMenu("&Contest");
    Contest1->setObjectName("Contest1");
    Problems1 = make_item(Contest1, "Problems1", "P&roblems");
    Groups1 = make_item(Contest1, "Groups1", "&Groups");
    Participants1 = make_item(Contest1, "Participants1", "P&articipants");
    Options1 = make_item(Contest1, "Options1", "&Options");
    CheckSolutions1 = make_item(Contest1, "CheckSolutions1", "Check Solutions");
    AddTodaysResults1 = make_item(Contest1, "AddTodaysResults1", "Append Today's Results");
    Open1 = make_item(Contest1, "Open1", "Open");
    Open1->setCheckable(true);
    Open1->setChecked(true);
    N1 = Contest1->addSeparator();
    N1->setObjectName("N1");
    Exit1 = make_item(Contest1, "Exit1", "E&xit");
    Info1 = MainMenu1->addMenu("Info");
    Info1->setObjectName("Info1");
    Ranking1 = make_item(Info1, "Ranking1", "&Ranking");
    Submittions1 = make_item(Info1, "Submittions1", "&Contest Log");
    LoggedinUsers1 = make_item(Info1, "LoggedinUsers1", "&Logged in Users");

    // A window that this program does not have yet keeps its item disabled.
    Problems1->setEnabled(window_kind_built(window_kind::problems));
    Groups1->setEnabled(window_kind_built(window_kind::groups));
    Participants1->setEnabled(window_kind_built(window_kind::users));
    Submittions1->setEnabled(window_kind_built(window_kind::contest_log));
    LoggedinUsers1->setEnabled(window_kind_built(window_kind::online_users));

    connect(Problems1, &QAction::triggered, this, &TMainForm::Problems1Click);
    connect(Groups1, &QAction::triggered, this, &TMainForm::Groups1Click);
    connect(Participants1, &QAction::triggered, this, &TMainForm::Participants1Click);
    connect(Options1, &QAction::triggered, this, &TMainForm::Options1Click);
    connect(CheckSolutions1, &QAction::triggered, this, &TMainForm::CheckSolutions1Click);
    connect(AddTodaysResults1, &QAction::triggered, this, &TMainForm::AddTodaysResults1Click);
    connect(Open1, &QAction::triggered, this, &TMainForm::Open1Click);
    connect(Exit1, &QAction::triggered, this, &TMainForm::Exit1Click);
    connect(Ranking1, &QAction::triggered, this, &TMainForm::Ranking1Click);
    connect(Submittions1, &QAction::triggered, this, &TMainForm::Submittions1Click);
    connect(LoggedinUsers1, &QAction::triggered, this, &TMainForm::LoggedinUsers1Click);
}

void TMainForm::Problems1Click() {
    open_problems_window();
}

void TMainForm::Groups1Click() {
    open_groups_window();
}

void TMainForm::Participants1Click() {
    open_users_window();
}

void TMainForm::Options1Click() {
    open_configuration_window();
}

void TMainForm::Ranking1Click() {
    open_ranking_window();
}

void TMainForm::Submittions1Click() {
    open_contest_log_window();
}

void TMainForm::LoggedinUsers1Click() {
    open_online_users_window();
}

void TMainForm::Attempts1Click() {
    open_attempts_window();
}

// The attempts window holds data_lock on the window thread for its whole
// life, while the re-check and the maintenance close run on a worker thread
// behind a modal note: the worker would wait for the lock for ever, and the
// note would keep the operator from closing the window that holds it.
static bool refused_for_attempts_window(const char* text) {
    if (!open_window<Tf_show_attempts>()) return false;
    platform::message_box(server_caption, text, platform::box_icon::warning);
    return true;
}

// While a long operation runs, its note keeps the frame from input. The
// frame's commands (Check Solutions, Append Today's Results, the switch, Exit
// and the frame's own closing) also do nothing by themselves meanwhile: the
// operation may hold data_lock on its worker thread for minutes, and a second
// one would run inside the first's wait.
void TMainForm::CheckSolutions1Click() {
    if (long_operation_running()) return;
    if (refused_for_attempts_window("Can't recheck the solutions while the submittions viewer is active.")) return;
    if (platform::message_box(server_caption, "Are You sure that You want to recheck the solutions?",
                              platform::box_icon::question, platform::box_buttons::yes_no) != platform::box_answer::yes)
        return;
    run_with_note("Please wait while the solutions are being verified.\nThis may take a long time.",
                  [] { (void)check_full(); });
}

void TMainForm::AddTodaysResults1Click() {
    if (long_operation_running()) return;
    if (is_default_results_file(contest_options.results_file)) {
        platform::message_box(server_caption, "Can't append default results file to itself.",
                              platform::box_icon::warning);
        return;
    }
    bool appended;
    {
        // No submission may rewrite the results file in the middle of the copy.
        data_lock_guard hold("TMainForm::AddTodaysResults1Click");
        appended = append_results(contest_options.results_file);
    }
    if (appended)
        platform::message_box(server_caption, "The results have been successfully appended.");
    else
        platform::message_box(server_caption, "Failed to append the results file.", platform::box_icon::warning);
}

// The check mark records the server's state and changes only once the switch
// is done, whatever Qt's own toggling of a checkable item did.
void TMainForm::Open1Click() {
    const bool was_open = !Open1->isChecked();
    Open1->setChecked(was_open);
    if (long_operation_running()) return;
    if (was_open &&
        refused_for_attempts_window("Can't close the server for maintenance while the submittions viewer is active."))
        return;
    if (was_open) {
        run_with_note("There are user requests being processed.\nPlease wait till they terminate.",
                      [] { close_server(); });
        Open1->setChecked(false);
    } else {
        open_server();
        Open1->setChecked(true);
    }
}

// The lock is never left: no server thread may change the contest while the
// process ends.
void TMainForm::Exit1Click() {
    if (long_operation_running()) return;
    enter_lock("TMainFrom::Exit1Click");
    (void)save_lists({.options = true});
    QCoreApplication::exit(0);
}

void TMainForm::FormClose() {
    enter_lock("TMainFrom::FormClose");
    (void)save_lists({.options = true});
}

void TMainForm::closeEvent(QCloseEvent* event) {
    if (long_operation_running()) {
        event->ignore();
        return;
    }
    FormClose();
    event->accept();
}

void create_console_windows() {
    MainForm = new TMainForm();
    MainForm->show();
    f_select_directory = new Tf_select_directory(MainForm);
    start_test_control();
}
