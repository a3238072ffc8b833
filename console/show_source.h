#pragma once
// A viewer of one kept source file, read when the window is first shown.
// Any number may be open; each owns the path of its file and destroys
// itself when it closes.
#include <QMdiSubWindow>

class QPlainTextEdit;

class Tf_show_source : public QMdiSubWindow {
public:
    // Takes over `path`, a heap text (released when the window goes).
    Tf_show_source(QWidget* owner, char* path);
    ~Tf_show_source() override;

    QPlainTextEdit* m_source_file;

    // Reads the file into the memo; when it cannot be read, tells so in a
    // box and closes the window.
    void OnShow();

protected:
    void showEvent(QShowEvent* event) override;

private:
    char* source_path;
    bool shown_ = false;
};
