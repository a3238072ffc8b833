#pragma once
// The server's note window: a small top-level window, not an MDI child,
// that says "Please wait..." while a long engine operation runs for the
// console (re-checking all solutions, closing the server for maintenance).
#include <QWidget>

class QPlainTextEdit;

class Tf_progress : public QWidget {
public:
    // The whole message is the note's text; a line break starts a new line.
    Tf_progress(QWidget* owner, const char* message);

    QPlainTextEdit* description;

    // Closes the note once its operation is over. Until then the note stays,
    // whatever asks it to close (the window manager's close box, Alt+F4): the
    // console behind it must not take input while the operation runs.
    void close_after_operation();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    bool operation_over_ = false;
};

// The note shown for the operation under way, or null.
extern Tf_progress* f_progress;
