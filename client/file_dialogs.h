#pragma once
// The main window's two file dialogs: the one that locates a solution's
// source file and the one that stores a problem's description.
class QFileDialog;

// The source file dialog: the kinds of file that contestants submit, shown by
// their own names; the file must exist. A typed path of an existing file is
// taken whatever kind is selected.
void set_up_open_dialog(QFileDialog* dialog);
// The description dialog: an existing file is overwritten without a question.
void set_up_save_dialog(QFileDialog* dialog);
