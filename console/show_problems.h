#pragma once
// The problems editor: lists the problems of one group with the letters its
// contestants see, adds one problem from a chosen directory or one for each
// subdirectory of it, removes, restores and permanently removes a problem,
// and opens a problem's directory with the desktop's program. Each item of
// the group combo keeps the id of its group beside its name, so two groups of
// one name stay distinct. At most one is open (console/openers.h).
#include <cstdint>
#include <string>

#include "console/list_editor.h"

class QComboBox;
class QFrame;
class QLabel;
class QListWidget;
class QPushButton;

class Tf_show_problems : public list_editor {
public:
    // Fills the combo (its first item is the last group) and the list. The
    // window destroys itself when it closes; adding it to the frame's MDI
    // area is the opener's part.
    explicit Tf_show_problems(QWidget* owner = nullptr);

    QFrame* Bevel1;
    QPushButton* add;
    QPushButton* add_directory;
    QPushButton* b_remove_restore_problem;
    QPushButton* close_button;
    QListWidget* problems_list;
    QLabel* Label1;
    QComboBox* group;
    QPushButton* b_open_directory;
    QLabel* Label2;

    void OnCreate();
    void addClick();
    void add_directoryClick();
    void b_remove_restore_problemClick();
    void groupChange();
    void closeClick();
    void b_open_directoryClick();

    // The group id that the combo's chosen item stands for; -1 with none.
    int32_t chosen_group() const;
    // The problem index that list position `position` stands for; -1 for none.
    int32_t problem_at(int32_t position) const;

protected:
    void list_records() override;
    // Every way the window closes: the window is destroyed, the editor counts
    // as closed, the mode goes back to existing problems, and the problems and
    // ranking update threads are woken.
    void editor_closed() override;
};

// Rebuilds the editor's list whole for its group and mode.
void fill_list(Tf_show_problems* editor);

// Adds, under the lock, one problem of the editor's group for each
// subdirectory of `directory`, in name order; plain files are skipped. False,
// after a box, when the directory cannot be listed.
bool process_directory(const char* directory, Tf_show_problems* editor);
