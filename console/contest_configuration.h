#pragma once
// The options window: the thirteen contest options on five pages. Apply puts
// them into the options record, switches to the results file it names,
// refreshes an open ranking window, rewrites ".options" and wakes the ranking
// update thread; Close and the close box change nothing. The controls are the
// window's only state between filling and Apply.
#include <QMdiSubWindow>

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTabWidget;
class QTimeEdit;

class Tf_contest_configuration : public QMdiSubWindow {
public:
    // Builds the window with the enabling rule applied to the unchecked
    // "Personal" box; fill_configuration_window puts the options in. The
    // window destroys itself when it closes. Adding it to the frame's MDI
    // area is the opener's part.
    explicit Tf_contest_configuration(QWidget* owner = nullptr);

    // The button "&Close". Its name hides QWidget::close(): close the window
    // itself with QMdiSubWindow::close().
    QPushButton* apply;
    QPushButton* close;
    QTabWidget* PageControl1;

    QWidget* TabSheet1;  // "Start/End Time"
    QLabel* Label1;
    QTimeEdit* tp_start_time;
    QLabel* Label2;
    QTimeEdit* tp_end_time;

    QWidget* TabSheet2;  // "Verification Profile"
    QCheckBox* cb_personal;
    QCheckBox* cb_use_last_result;
    QCheckBox* cb_defer_verification;
    QCheckBox* cb_keep_all_solutions;
    QCheckBox* cb_dont_count_time;

    QWidget* TabSheet3;  // "Reporting"
    QGroupBox* RadioGroup1;
    QRadioButton* rb_minimal;
    QRadioButton* rb_brief;
    QRadioButton* rb_detailed;
    QGroupBox* GroupBox2;
    QCheckBox* rb_send_rankings;  // a check box, whatever its name says
    QCheckBox* cb_detailed_ranking;

    QWidget* TabSheet4;  // "Paths"
    QLabel* Label3;
    QLineEdit* e_contest_log_file;
    QLabel* Label4;
    QLineEdit* e_results_file;

    QWidget* TabSheet5;  // "Experimental Features"
    QCheckBox* cb_cheating_death;

    void applyClick();
    void closeClick();
    // The enabling rule: the two boxes that only mean something for a
    // personal contest are enabled exactly while "Personal" is checked.
    void cb_personalClick();

protected:
    // Every way the window closes: the window is destroyed and the options
    // window counts as closed.
    void closeEvent(QCloseEvent* event) override;
};

// Sets every control from the options record, before the window is shown.
void fill_configuration_window(Tf_contest_configuration* window);
