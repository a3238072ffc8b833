/*
 * Keeps one process-wide runner in a function-local static. run_file_dialog hands the dialog to it
 * when one is set; otherwise it shows the real modal dialog, and an accept with no selected file
 * counts as no choice.
 */
#include "platform/qt/file_dialog_runner.h"

#include <QFileDialog>

namespace platform {
namespace {

file_dialog_runner& dialog_runner() {
    static file_dialog_runner runner;
    return runner;
}

}  // namespace

void set_file_dialog_runner(file_dialog_runner runner) {
    dialog_runner() = std::move(runner);
}

bool run_file_dialog(QFileDialog& dialog) {
    if (dialog_runner()) return dialog_runner()(dialog);
    return dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty();
}

}  // namespace platform
