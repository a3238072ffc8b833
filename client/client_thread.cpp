#include "client/client_thread.h"

#include <sys/socket.h>
#include <unistd.h>
#include <QCoreApplication>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QTableWidget>
#include <chrono>
#include <exception>
#include <future>
#include <thread>
#include <vector>

#include "client/client_boxes.h"
#include "client/dispatch.h"
#include "client/login.h"
#include "client/problems_list.h"
#include "client/progress.h"
#include "client/requests.h"
#include "client/server_address.h"
#include "client/ui.h"
#include "platform/core/sockets.h"
#include "platform/qt/string_grid.h"
#include "platform/qt/text_codec.h"
#include "wire/framing.h"
#include "wire/replies.h"

CClientThread* client_thread = nullptr;

namespace {

// Made among the static initialisers, before the program's entry runs, so
// that the thread object exists before any window.
const bool create_client_thread = [] {
    client_thread = new CClientThread();
    return true;
}();

}  // namespace

CClientThread::CClientThread() {
    problems_refresh_pending = true;
}

void CClientThread::Resume() {
    start();
}

void CClientThread::run() {
    Execute();
}

namespace {

// How many held_steps exist, and the step that waits for the last to go;
// window thread only.
int steps_held_count = 0;
std::function<void()> held_step;

}  // namespace

void CClientThread::Synchronize(void (CClientThread::*step)()) {
    Synchronize([this, step] { (this->*step)(); });
}

void CClientThread::Synchronize(const std::function<void()>& step) {
    std::exception_ptr failure;
    auto run_step = [&step, &failure] {
        try {
            step();
        } catch (...) {
            failure = std::current_exception();
        }
    };
    // A blocking hand-over from the window thread to itself would wait for ever.
    if (QThread::currentThread() == QCoreApplication::instance()->thread()) {
        run_step();
    } else {
        std::promise<void> ran;
        std::future<void> finished = ran.get_future();
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [&run_step, &ran] {
                std::function<void()> run = [&run_step, &ran] {
                    run_step();
                    ran.set_value();
                };
                if (steps_held_count > 0)
                    held_step = std::move(run);
                else
                    run();
            },
            Qt::QueuedConnection);
        finished.wait();
    }
    if (failure) std::rethrow_exception(failure);
}

held_steps::held_steps() {
    ++steps_held_count;
}

held_steps::~held_steps() {
    if (--steps_held_count > 0 || !held_step) return;
    // The client thread waits for this one step, so no other is held. It
    // runs at the window thread's next turn, after what its holder does
    // next.
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(held_step), Qt::QueuedConnection);
    held_step = nullptr;
}

void CClientThread::park() {
    for (;;) std::this_thread::sleep_for(std::chrono::hours(24));
}

void CClientThread::fail(const char* text, const char* caption) {
    warning_box(text, caption);
    Synchronize(&CClientThread::terminate_application);
}

void CClientThread::Execute() {
    try {
        sockaddr_in address;
        if (!resolve_server_address(entered_server, address)) {
            fail("Failed to resolve server address.", "Programming Contest");
            return;
        }
        connection = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (connection < 0) {
            fail("Failed to create the socket.", "Progaming Contest");
            return;
        }
        if (!platform::connect_to(connection, address)) {
            fail("Failed to connect to server.", "Progaming Contest");
            return;
        }
        if (!platform::set_socket_debug(connection)) {
            fail("Failed to configure socket options.", "Programing Contest");
            return;
        }
        Synchronize(&CClientThread::show_connected);
        send_login_request(connection);
        for (;;) {
            platform::wait_readable(connection, 1);
            if (!process_server_message(this)) {
                fail("Failed to process server message.", "Progamming Contest");
                return;
            }
        }
    } catch (...) {
        try {
            fail("Unhandled exception in client thread. The client has been shut down.", "Progamming Contest");
        } catch (...) {
            // The termination request failed as well; nothing is left to tell.
        }
    }
}

void CClientThread::show_connected() {
    if (f_progress) f_progress->description->setText("Connected. Waiting for login acknowledgement...");
}

void CClientThread::show_logged_in() {
    if (f_progress) f_progress->description->setText("Logged in. Waiting for problem descriptions...");
}

void CClientThread::close_progress() {
    if (f_progress) f_progress->close();
}

void CClientThread::hide_progress() {
    if (f_progress) f_progress->hide();
}

void CClientThread::terminate_application() {
    QCoreApplication::exit(0);
}

void CClientThread::rebuild_problems_list() {
    std::vector<wire::problem_entry> problems;
    wire::parse_problems_list(problems_message, problems_message_length, problems);
    free_problems_list();
    for (const wire::problem_entry& problem : problems)
        add_problem(problem.title.c_str(), problem.index, problem.solved);
    if (f_ui) f_ui->fill_problems_list();
}

void CClientThread::show_report() {
    if (f_ui) f_ui->report->setPlainText(platform::from_system_text(report_text));
}

void CClientThread::show_ranking_page() {
    if (!f_ui) return;
    wire::ranking_table table;
    // The dispatcher hands over only tables that fit their payload and have
    // at least one column.
    if (!wire::parse_ranking(ranking_message, ranking_message_length, table) || table.columns <= 0) return;
    QTableWidget* grid = f_ui->sg_ranking;
    f_ui->pages->setTabVisible(Tf_ui::ranking_page, true);
    const int w = grid->width() / (table.columns + 1) - 2;
    if (grid->columnCount() != table.columns || grid->rowCount() != table.rows + 1) {
        grid->setColumnCount(table.columns);
        grid->setRowCount(table.rows + 1);
        for (int column = 0; column < table.columns; ++column) grid->setColumnWidth(column, column == 0 ? 2 * w : w);
    }
    // The grid's last row is never written.
    size_t cell = 0;
    for (int row = 0; row < table.rows; ++row) {
        for (int column = 0; column < grid->columnCount(); ++column) delete grid->takeItem(row, column);
        for (int column = 0; column < table.columns; ++column)
            platform::set_grid_cell(grid, row, column, platform::from_system_text(table.cells[cell++]));
    }
}

void CClientThread::hide_ranking_page() {
    if (!f_ui) return;
    if (f_ui->pages->currentIndex() == Tf_ui::ranking_page) f_ui->pages->setCurrentIndex(Tf_ui::problems_page);
    f_ui->pages->setTabVisible(Tf_ui::ranking_page, false);
}

void CClientThread::disable_controls() {
    if (!f_ui) return;
    f_ui->lb_problems->setEnabled(false);
    f_ui->submit->setEnabled(false);
    f_ui->description->setEnabled(false);
    f_ui->chpass->setEnabled(false);
}

void CClientThread::resume_after_maintenance() {
    if (!f_ui) return;
    f_ui->lb_problems->setEnabled(true);
    f_ui->submit->setEnabled(true);
    f_ui->description->setEnabled(true);
    f_ui->chpass->setEnabled(true);
    {
        // problems_list stays as it is until the next list arrives.
        QSignalBlocker quiet(f_ui->lb_problems);
        f_ui->lb_problems->clear();
    }
    send_relogin_request(connection);
    (void)wire::send_message_code(connection, wire::msg_problems_request);
}
