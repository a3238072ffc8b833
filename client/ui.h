#pragma once
// The contestant's main window. Shown modally once the progress window has
// closed; closing it ends the program.
#include <QWidget>

#include "client/modal_wait.h"

class QListWidget;
class QPushButton;

class Tf_ui : public QWidget {
public:
    explicit Tf_ui(QWidget* owner = nullptr);

    QListWidget* lb_problems;
    QPushButton* chpass;

    // Refills lb_problems from problems_list.
    void fill_problems_list();
    void chpassClick(QObject* sender);

    // Shows the window modally and returns once the contestant has closed
    // it, or at once when the program has been asked to end.
    void show_modal();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    modal_wait modal_;
};

extern Tf_ui* f_ui;
