#include "console/contest_configuration.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTime>
#include <QTimeEdit>

#include <climits>
#include <cmath>
#include <string>

#include "console/contest_changes.h"
#include "console/form_controls.h"
#include "console/server_caption.h"
#include "engine/base/memory.h"
#include "engine/contest/events.h"
#include "engine/contest/list_files.h"
#include "engine/contest/options.h"
#include "engine/contest/results_file.h"
#include "platform/qt/form_builder.h"
#include "platform/qt/form_font.h"
#include "platform/qt/message_box.h"
#include "platform/qt/text_codec.h"

namespace {

constexpr long long milliseconds_per_day = 86400000;

// The engine reads only the fraction of a day number, as the part above the
// whole days below it (so -0.25 is six in the evening); a non-number has no
// time of day and shows as midnight.
QTime time_of_day(double day_number) {
    if (!std::isfinite(day_number)) return QTime(0, 0);
    long long milliseconds = std::llround((day_number - std::floor(day_number)) * milliseconds_per_day);
    // A hair below the next whole day is that day's midnight.
    if (milliseconds >= milliseconds_per_day) milliseconds = 0;
    return QTime::fromMSecsSinceStartOfDay(static_cast<int>(milliseconds));
}

// The picker edits the time of day only. The whole days stay those of the
// option as it is, so that an Apply which leaves a time alone writes the same
// number back, whatever day part ".options" carried.
double with_time_of_day(double day_number, QTime time) {
    double whole_days = std::isfinite(day_number) ? std::floor(day_number) : 0.0;
    return whole_days + static_cast<double>(time.msecsSinceStartOfDay()) / milliseconds_per_day;
}

QString shown_text(const char* text) {
    return text ? platform::from_system_text(text) : QString();
}

QTimeEdit* make_time_picker(QWidget* page, const char* name, int y) {
    auto* picker = platform::make_control<QTimeEdit>(page, name, {8, y, 186, 21});
    picker->setDisplayFormat("HH:mm:ss");
    return picker;
}

QLineEdit* make_path_edit(QWidget* page, const char* name, int y) {
    QLineEdit* edit = platform::make_edit(page, name, {8, y, 249, 21});
    // A path is taken whole, however long.
    edit->setMaxLength(INT_MAX);
    return edit;
}

}  // namespace

// A single border that cannot be resized, with the system menu, the close
// box and minimise; no maximise.
Tf_contest_configuration::Tf_contest_configuration(QWidget* owner) : QMdiSubWindow(owner, minimizable_child_flags) {
    setObjectName("f_contest_configuration");
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle("Contest Configuration");
    setFont(platform::form_font(11));

    auto* client = new QWidget;
    client->setObjectName("client_area");
    client->setFixedSize(333, 192);

    apply = make_fitted_button(client, "apply", "&Apply", {168, 160, 75, 25});
    close = make_fitted_button(client, "close", "&Close", {248, 160, 75, 25});

    PageControl1 = platform::make_control<QTabWidget>(client, "PageControl1", {8, 8, 313, 145});
    // Tabs as wide as their captions, lit under the mouse; arrows scroll
    // them when they do not all fit.
    PageControl1->tabBar()->setExpanding(false);
    PageControl1->tabBar()->setAttribute(Qt::WA_Hover);
    PageControl1->setElideMode(Qt::ElideNone);
    PageControl1->setUsesScrollButtons(true);

    TabSheet1 = platform::make_page(PageControl1, "TabSheet1", "Start/End Time");
    Label1 = platform::make_label(TabSheet1, "Label1", "Start Time", QPoint(8, 8));
    tp_start_time = make_time_picker(TabSheet1, "tp_start_time", 24);
    Label2 = platform::make_label(TabSheet1, "Label2", "End Time", QPoint(8, 56));
    tp_end_time = make_time_picker(TabSheet1, "tp_end_time", 72);

    TabSheet2 = platform::make_page(PageControl1, "TabSheet2", "Verification Profile");
    cb_personal = platform::make_check_box(TabSheet2, "cb_personal", "Personal", {8, 8, 97, 17});
    cb_use_last_result =
        platform::make_check_box(TabSheet2, "cb_use_last_result", "Use Last Result", {120, 8, 121, 17});
    cb_defer_verification =
        platform::make_check_box(TabSheet2, "cb_defer_verification", "Defer Verification", {8, 32, 113, 17});
    cb_keep_all_solutions =
        platform::make_check_box(TabSheet2, "cb_keep_all_solutions", "Keep all solutions", {120, 32, 113, 17});
    cb_dont_count_time =
        platform::make_check_box(TabSheet2, "cb_dont_count_time", "Don't Count Time", {8, 56, 113, 17});

    // The frames come first, so that the buttons placed over them are drawn
    // above them. The three radio buttons are children of the page, not of
    // the frame, and are exclusive among themselves as its only radio
    // buttons.
    TabSheet3 = platform::make_page(PageControl1, "TabSheet3", "Reporting");
    RadioGroup1 = platform::make_frame(TabSheet3, "RadioGroup1", "Report Type", {8, 8, 105, 97});
    GroupBox2 = platform::make_frame(TabSheet3, "GroupBox2", "Ranking Configuration", {120, 8, 129, 97});
    rb_minimal = platform::make_radio(TabSheet3, "rb_minimal", "Minimal", {16, 24, 89, 17});
    rb_brief = platform::make_radio(TabSheet3, "rb_brief", "Brief", {16, 48, 89, 17});
    rb_detailed = platform::make_radio(TabSheet3, "rb_detailed", "Detailed", {16, 72, 89, 17});
    rb_send_rankings = platform::make_check_box(TabSheet3, "rb_send_rankings", "Send Rankings", {128, 24, 97, 17});
    cb_detailed_ranking =
        platform::make_check_box(TabSheet3, "cb_detailed_ranking", "Detailed Ranking", {128, 48, 113, 17});

    TabSheet4 = platform::make_page(PageControl1, "TabSheet4", "Paths");
    Label3 = platform::make_label(TabSheet4, "Label3", "Path To Contest Log File", QPoint(8, 8));
    e_contest_log_file = make_path_edit(TabSheet4, "e_contest_log_file", 24);
    Label4 = platform::make_label(TabSheet4, "Label4", "Path To Results File", QPoint(8, 56));
    e_results_file = make_path_edit(TabSheet4, "e_results_file", 72);

    TabSheet5 = platform::make_page(PageControl1, "TabSheet5", "Experimental Features");
    cb_cheating_death =
        platform::make_check_box(TabSheet5, "cb_cheating_death", "Check That Solutions Are Unique", {8, 8, 185, 17});

    PageControl1->setCurrentIndex(0);

    set_fixed_client_area(this, client);

    // Code that sets "Personal" runs the rule as well as a click does.
    connect(cb_personal, &QCheckBox::toggled, this, &Tf_contest_configuration::cb_personalClick);
    connect(apply, &QPushButton::clicked, this, &Tf_contest_configuration::applyClick);
    connect(close, &QPushButton::clicked, this, &Tf_contest_configuration::closeClick);

    cb_personalClick();
}

void Tf_contest_configuration::cb_personalClick() {
    bool enabled = cb_personal->isChecked();
    cb_defer_verification->setEnabled(enabled);
    cb_keep_all_solutions->setEnabled(enabled);
}

void fill_configuration_window(Tf_contest_configuration* window) {
    window->tp_start_time->setTime(time_of_day(contest_options.start_time.load()));
    window->tp_end_time->setTime(time_of_day(contest_options.end_time.load()));
    window->cb_personal->setChecked(contest_options.personal.load());
    window->cb_use_last_result->setChecked(contest_options.use_last_result.load());
    window->cb_defer_verification->setChecked(contest_options.defer_verification.load());
    window->cb_keep_all_solutions->setChecked(contest_options.keep_all_solutions.load());
    window->cb_cheating_death->setChecked(contest_options.cheating_death.load());
    window->cb_dont_count_time->setChecked(contest_options.dont_count_time.load());
    window->cb_detailed_ranking->setChecked(contest_options.detailed_ranking.load());
    window->rb_send_rankings->setChecked(contest_options.send_rankings.load());
    window->e_contest_log_file->setText(shown_text(contest_options.contest_log_file));
    window->e_results_file->setText(shown_text(contest_options.results_file));
    switch (contest_options.report_detail.load()) {
    case 0: window->rb_minimal->setChecked(true); break;
    case 1: window->rb_brief->setChecked(true); break;
    default: window->rb_detailed->setChecked(true); break;
    }
}

// The options change one by one, without data_lock: a server thread may see
// some of them new and others not yet. They are all in place before
// ".options" is written and before the ranking update thread wakes.
void Tf_contest_configuration::applyClick() {
    contest_options.start_time = with_time_of_day(contest_options.start_time.load(), tp_start_time->time());
    contest_options.end_time = with_time_of_day(contest_options.end_time.load(), tp_end_time->time());

    // Disabled boxes count as well: they keep the state they show.
    contest_options.personal = cb_personal->isChecked();
    contest_options.use_last_result = cb_use_last_result->isChecked();
    contest_options.defer_verification = cb_defer_verification->isChecked();
    contest_options.keep_all_solutions = cb_keep_all_solutions->isChecked();
    contest_options.cheating_death = cb_cheating_death->isChecked();
    contest_options.send_rankings = rb_send_rankings->isChecked();
    contest_options.dont_count_time = cb_dont_count_time->isChecked();
    contest_options.detailed_ranking = cb_detailed_ranking->isChecked();

    char* new_log_file =
        copy_text(platform::to_system_text(e_contest_log_file->text()).c_str(), "Tf_contest_configuration::applyClick");
    release(contest_options.contest_log_file);
    contest_options.contest_log_file = new_log_file;

    if (rb_minimal->isChecked()) contest_options.report_detail = 0;
    if (rb_brief->isChecked()) contest_options.report_detail = 1;
    if (rb_detailed->isChecked()) contest_options.report_detail = 2;

    // Also when the name is the same: the results are written out and read
    // back.
    std::string new_results_file = platform::to_system_text(e_results_file->text());
    if (!reload_results(new_results_file.c_str()))
        platform::message_box(server_caption, "Failed to read the new results file.", platform::box_icon::warning);

    contest_changes::teller().tell();
    // A failed rewrite of ".options" is logged by the engine and not told.
    (void)save_lists({.options = true});
    notify_ranking_update();
    QMdiSubWindow::close();
}

void Tf_contest_configuration::closeClick() {
    QMdiSubWindow::close();
}

void Tf_contest_configuration::closeEvent(QCloseEvent* event) {
    QMdiSubWindow::closeEvent(event);
}
