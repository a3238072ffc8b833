#pragma once
// The contestant's main window: the problems of the contestant's group with
// Submit, Description and Change Password, the Reports page with the
// server's last text answer, and the Ranking page with the published table
// (its tab hidden until a table arrives). Shown modally once the progress
// window has closed; closing it ends the program.
//
// Every component is a public member whose objectName is the member's name.
// The client thread changes the window only through its steps, which run on
// the window thread.
#include <QWidget>

#include "client/modal_wait.h"

class QFileDialog;
class QKeyEvent;
class QListWidget;
class QPainter;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;
class QTableWidget;

class Tf_ui : public QWidget {
public:
    explicit Tf_ui(QWidget* owner = nullptr);

    // Page indexes of pages.
    static constexpr int problems_page = 0;
    static constexpr int reports_page = 1;
    static constexpr int ranking_page = 2;

    QTabWidget* pages;
    QWidget* TabSheet1;
    QWidget* TabSheet2;
    QWidget* TabSheet3;
    QListWidget* lb_problems;
    QPushButton* submit;
    QPushButton* chpass;
    QPlainTextEdit* report;
    QFileDialog* open_dialog;
    QTableWidget* sg_ranking;
    QPushButton* description;
    QFileDialog* save_dialog;

    // Refills lb_problems from problems_list, one "A. title" label a node.
    void fill_problems_list();
    // Submit: asks for the source file and sends it for the selected problem.
    void submitClick();
    void OnDblClick();
    // Enter submits; every other key is ignored.
    void OnKeyPress(const QKeyEvent& press);
    void descriptionClick();
    void chpassClick();
    // Draws item index of lb_problems into rect: a solved problem grey while
    // it is not the selected one.
    void OnDrawItem(QPainter* canvas, int index, const QRect& rect);
    // Repaints lb_problems so that the colours follow the selection.
    void OnClick();
    // Lays the controls out for the window's size.
    void FormResize();

    // The selected index of lb_problems, -1 when nothing is selected. Read
    // from the selection: the current row of a list that merely has the
    // focus is not a selection.
    int selected_problem() const;

    // Shows the window modally and returns once the contestant has closed
    // it, or at once when the program has been asked to end.
    void show_modal();

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    modal_wait modal_;
};

extern Tf_ui* f_ui;
