#include "console/Main.h"

#include "console/test_control.h"

#include <QApplication>
#include <QCloseEvent>
#include <QMenuBar>

#include "engine/base/locks.h"
#include "engine/contest/list_files.h"
#include "engine/server/maintenance.h"

TMainForm* MainForm = nullptr;

TMainForm::TMainForm(QWidget* owner) : QMainWindow(owner) {
    setObjectName("MainForm");
    setWindowTitle("Contest Server");
    resize(814, 513);
    Contest1 = menuBar()->addMenu("&Contest");
    Contest1->setObjectName("Contest1");
    Open1 = Contest1->addAction("Open");
    Open1->setObjectName("Open1");
    Open1->setCheckable(true);
    Open1->setChecked(true);
    Contest1->addSeparator();
    Exit1 = Contest1->addAction("E&xit");
    Exit1->setObjectName("Exit1");
    connect(Open1, &QAction::triggered, this, [this] { Open1Click(); });
    connect(Exit1, &QAction::triggered, this, [this] { Exit1Click(); });
}

// The check mark records the server's state and changes only once the
// switch is done, whatever Qt's own toggling of a checkable item did.
void TMainForm::Open1Click() {
    bool was_open = !Open1->isChecked();
    Open1->setChecked(was_open);
    if (was_open) {
        close_server();
        Open1->setChecked(false);
    } else {
        open_server();
        Open1->setChecked(true);
    }
}

// The lock is never left: no server thread may change the contest while the
// process ends.
void TMainForm::Exit1Click() {
    enter_lock("TMainFrom::Exit1Click");
    (void)save_lists(false, false, false, false, true);
    QCoreApplication::exit(0);
}

void TMainForm::closeEvent(QCloseEvent* event) {
    enter_lock("TMainFrom::FormClose");
    (void)save_lists(false, false, false, false, true);
    event->accept();
}

void create_console_windows() {
    MainForm = new TMainForm();
    MainForm->show();
    start_test_control();
}
