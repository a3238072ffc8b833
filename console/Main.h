#pragma once
// The console's frame window, for now a plain frame with the maintenance
// switch and Exit.
#include <QAction>
#include <QMainWindow>
#include <QMenu>

class TMainForm : public QMainWindow {
    Q_OBJECT

public:
    explicit TMainForm(QWidget* owner = nullptr);

    QMenu* Contest1;
    QAction* Open1;
    QAction* Exit1;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void Open1Click();
    void Exit1Click();
};

extern TMainForm* MainForm;

// Creates and shows the console's windows, then starts the test-only control
// of the maintenance switch (console/test_control.h); run_server calls it
// once the server runs.
void create_console_windows();
