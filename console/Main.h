#pragma once
// The operator's console (this folder): the frame and one unit per child window.
//
// The console's frame: an MDI frame whose menu opens the child windows and
// runs the frame's own commands (re-check all solutions, append the day's
// results, the maintenance switch, Exit).
#include <QMainWindow>

class QAction;
class QMdiArea;
class QMenu;
class QStatusBar;

class TMainForm : public QMainWindow {
public:
    explicit TMainForm(QWidget* owner = nullptr);

    QMdiArea* area;
    QMenuBar* MainMenu1;
    QStatusBar* StatusBar;
    QMenu* Contest1;
    QAction* N1;
    QAction* Exit1;
    QAction* Problems1;
    QAction* Participants1;
    QAction* Options1;
    QMenu* Info1;
    QAction* Ranking1;
    QAction* Submittions1;
    QAction* Groups1;
    QAction* CheckSolutions1;
    QAction* AddTodaysResults1;
    QAction* LoggedinUsers1;
    QAction* Open1;

    void Problems1Click(QObject* sender);
    void Groups1Click(QObject* sender);
    void Participants1Click(QObject* sender);
    void Options1Click(QObject* sender);
    void Ranking1Click(QObject* sender);
    void Submittions1Click(QObject* sender);
    void LoggedinUsers1Click(QObject* sender);
    // No menu item runs it: the frame offers no way to the attempts window.
    void Attempts1Click(QObject* sender);
    void CheckSolutions1Click(QObject* sender);
    void AddTodaysResults1Click(QObject* sender);
    void Open1Click(QObject* sender);
    void Exit1Click(QObject* sender);
    void FormClose(QObject* sender);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void make_menu();
};

extern TMainForm* MainForm;

// Creates and shows the console's windows, then starts the test-only control
// of the maintenance switch (console/test_control.h); the server program
// calls it once run_server has started the server.
void create_console_windows();
