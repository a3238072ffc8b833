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

protected:
    void showEvent(QShowEvent* event) override;
};

// The note shown for the operation under way, or null.
extern Tf_progress* f_progress;
