#pragma once
// The modal show of a window that only its closing ends. QDialog::exec also
// ends when the dialog is merely hidden; the progress window is hidden while
// it stays modal, so these windows run a loop of their own.
class QEventLoop;
class QWidget;

class modal_wait {
public:
    // Centres the window on its screen, shows it modally and returns once
    // end() has been called, or at once when the program has been asked to
    // end (QCoreApplication::exit).
    void run(QWidget* window);
    // Called from the window's closeEvent.
    void end();

private:
    QEventLoop* loop_ = nullptr;
};
