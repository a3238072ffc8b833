/*
 * Carries out, on the window thread, the window changes that the client thread asks for. Progress
 * steps change or close the progress window; list, report and ranking steps write into the main
 * window. Each step checks that its window still exists and leaves it alone when it is gone,
 * though disable_controls and resume_after_maintenance still close or open the request gate.
 */
#include "client/window_steps.h"

#include <QCoreApplication>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QTableWidget>

#include "client/client_session.h"
#include "client/problems_list.h"
#include "client/progress.h"
#include "client/request_gate.h"
#include "client/requests.h"
#include "client/ui.h"
#include "platform/qt/string_grid.h"
#include "platform/qt/text_codec.h"
#include "wire/framing.h"

void show_connected() {
    if (f_progress) f_progress->description->setText("Connected. Waiting for login acknowledgement...");
}

void show_logged_in() {
    if (f_progress) f_progress->description->setText("Logged in. Waiting for problem descriptions...");
}

void close_progress() {
    if (f_progress) f_progress->close();
}

void hide_progress() {
    if (f_progress) f_progress->hide();
}

void terminate_application() {
    QCoreApplication::exit(0);
}

void rebuild_problems_list(const std::vector<wire::problem_entry>& problems) {
    free_problems_list();
    for (const wire::problem_entry& problem : problems)
        add_problem(problem.title.c_str(), problem.index, problem.solved);
    if (f_ui) f_ui->fill_problems_list();
}

void show_report(const std::string& text) {
    if (f_ui) f_ui->report->setPlainText(platform::from_system_text(text.c_str()));
}

void show_ranking_page(const wire::ranking_table& table) {
    // The grid's width rule divides among the columns.
    if (!f_ui || table.columns <= 0) return;
    QTableWidget* grid = f_ui->sg_ranking;
    f_ui->pages->setTabVisible(Tf_ui::ranking_page, true);
    // With a 400-pixel grid and 3 columns, w is 400/4 - 2 = 98: the first column gets two shares
    // (196) and the others 98 each.
    const int w = grid->width() / (table.columns + 1) - 2;
    // Widths are set only when the shape changes, so a table of the same shape keeps the widths
    // the contestant gave.
    if (grid->columnCount() != table.columns || grid->rowCount() != table.rows + 1) {
        grid->setColumnCount(table.columns);
        grid->setRowCount(table.rows + 1);
        for (int column = 0; column < table.columns; ++column) grid->setColumnWidth(column, column == 0 ? 2 * w : w);
    }
    // The grid's last row is never written.
    size_t cell = 0;
    for (int row = 0; row < table.rows; ++row) {
        // Old items go from every grid column before the new cells are written; cells are read row
        // by row, so table.cells must hold rows times columns texts.
        for (int column = 0; column < grid->columnCount(); ++column) delete grid->takeItem(row, column);
        for (int column = 0; column < table.columns; ++column)
            platform::set_grid_cell(grid, row, column, platform::from_system_text(table.cells[cell++]));
    }
    // Where the rule or the contestant left a column too narrow for a text,
    // the column widens: a cut text reads as another one ("10" as "1").
    platform::widen_columns_to_texts(grid);
}

void hide_ranking_page() {
    if (!f_ui) return;
    // Moves off the Ranking page before hiding its tab, so a hidden tab is not left current.
    if (f_ui->pages->currentIndex() == Tf_ui::ranking_page) f_ui->pages->setCurrentIndex(Tf_ui::problems_page);
    f_ui->pages->setTabVisible(Tf_ui::ranking_page, false);
}

void disable_controls(const char* why) {
    // The gate closes even when the window is gone.
    stop_requests(why);
    if (!f_ui) return;
    f_ui->lb_problems->setEnabled(false);
    f_ui->submit->setEnabled(false);
    f_ui->description->setEnabled(false);
    f_ui->chpass->setEnabled(false);
}

void resume_after_maintenance() {
    // Requests are allowed again before the login and problems requests below are sent.
    allow_requests();
    if (!f_ui) return;
    f_ui->lb_problems->setEnabled(true);
    f_ui->submit->setEnabled(true);
    f_ui->description->setEnabled(true);
    f_ui->chpass->setEnabled(true);
    {
        // problems_list stays as it is until the next list arrives.
        QSignalBlocker quiet(f_ui->lb_problems);
        // Blocked signals keep the clearing from reporting a selection change.
        f_ui->lb_problems->clear();
    }
    send_relogin_request(session.connection);
    (void)wire::send_message_code(session.connection, wire::msg_problems_request, &session.write_guard);
}
