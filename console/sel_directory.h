#pragma once
// The directory chooser of the problems editor: a modal window with a tree of
// directories. It reads directories by their full paths and never makes
// another directory the process's working directory, since the server's
// threads open their files relative to it at any moment; each close sets the
// working directory back to the one saved when the chooser was made, so that
// it stays in force whatever ran meanwhile. The console makes the one chooser
// at start-up, after the frame (f_select_directory).
#include <QDialog>

#include <functional>
#include <string>

class QComboBox;
class QFileSystemModel;
class QPushButton;
class QTreeView;

class Tf_select_directory : public QDialog {
public:
    explicit Tf_select_directory(QWidget* owner = nullptr);

    QTreeView* directory;
    QComboBox* drive;
    QPushButton* b_ok;
    QPushButton* b_cancel;

    void OnCreate();
    // The tree moves to the drive chosen in `drive`.
    void OnChange();

    // Shows the chooser modally: QDialog::Accepted after OK.
    int ShowModal();
    // The full path of the tree's current directory; empty when none is.
    std::string chosen_directory() const;
    // Makes `path` the tree's current directory (shown and selected).
    void choose(const std::string& path);
    // The directory restored at each close.
    const std::string& saved_directory() const { return saved_directory_; }

    // After OK, Cancel or the close box: the saved working directory is set back.
    void done(int result) override;

private:
    // A fresh model of the directories, watching them for changes or not;
    // the tree's current directory is kept.
    void read_directories(bool watch);

    QFileSystemModel* directories_ = nullptr;
    std::string saved_directory_;
};

extern Tf_select_directory* f_select_directory;

// Who answers the chooser when it is shown: by default its own modal run.
// Tests cannot click through a modal window, so they put in a runner that
// works the chooser's controls and returns its result; an empty function
// restores the modal run.
using directory_dialog_runner = std::function<int(Tf_select_directory& dialog)>;
void set_directory_dialog_runner(directory_dialog_runner runner);
