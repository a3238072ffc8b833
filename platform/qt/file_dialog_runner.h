#pragma once
// Runs the programs' file dialogs, the client's and the console's. Tests
// cannot click through a real modal dialog, so they install a runner that
// answers it instead.
#include <functional>

class QFileDialog;

namespace platform {

// The runner gets the prepared dialog and answers it: true when a file was
// chosen, which the dialog's selectedFiles() and selectedNameFilter() then
// give. An empty function restores the real modal dialog.
using file_dialog_runner = std::function<bool(QFileDialog& dialog)>;
void set_file_dialog_runner(file_dialog_runner runner);

// True when the user chose a file.
bool run_file_dialog(QFileDialog& dialog);

}  // namespace platform
