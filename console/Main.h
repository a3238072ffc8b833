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

    void Problems1Click();
    void Groups1Click();
    void Participants1Click();
    void Options1Click();
    void Ranking1Click();
    void Submittions1Click();
    void LoggedinUsers1Click();
    // No menu item runs it: the frame offers no way to the attempts window.
    void Attempts1Click();
    void CheckSolutions1Click();
    void AddTodaysResults1Click();
    void Open1Click();
    void Exit1Click();
    void FormClose();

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
