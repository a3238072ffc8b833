#pragma once
// The main window's two file dialogs: the one that locates a solution's
// source file and the one that stores a problem's description.
#include <functional>

class QFileDialog;

// The source file dialog: the kinds of file that contestants submit, shown by
// their own names; the file must exist. A typed path of an existing file is
// taken whatever kind is selected.
void set_up_open_dialog(QFileDialog* dialog);
// The description dialog: an existing file is overwritten without a question.
void set_up_save_dialog(QFileDialog* dialog);

// Runs one of the dialogs; true when the contestant chose a file, which the
// dialog's selectedFiles() then gives. Tests that cannot click through a real
// dialog install a runner that selects a file itself; an empty function
// restores the real modal dialog.
using file_dialog_runner = std::function<bool(QFileDialog& dialog)>;
void set_file_dialog_runner(file_dialog_runner runner);
bool run_file_dialog(QFileDialog& dialog);
