#include "engine/server_start.h"

#include <fcntl.h>
#include <libxml/parser.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/contest_loading.h"
#include "engine/events.h"
#include "engine/listener.h"
#include "engine/locks.h"
#include "engine/logs.h"
#include "engine/memory.h"
#include "engine/update_threads.h"
#include "platform/message_box.h"
#include "platform/threads.h"
#include "wire/trace.h"

namespace {

const char caption[] = "Contest Server";

void warn(const char* text) {
    platform::message_box(caption, text, platform::box_icon::warning, platform::box_buttons::ok);
}

// The failure of one start-up step before any thread runs: its clean-up,
// then its box.
bool fail(const char* text, int listening_socket = -1) {
    if (listening_socket >= 0) close(listening_socket);
    close_events();
    warn(text);
    return false;
}

// A failure once an update thread runs: that thread may be waiting on its
// event, so the events stay (the program ends right after the boxes).
bool fail_with_threads_running(const char* text, int listening_socket) {
    close(listening_socket);
    warn(text);
    return false;
}

// SO_REUSEADDR lets a restart bind while connections of the previous run
// still linger in TIME_WAIT; a second live server still fails to bind.
int open_listening_socket(const char*& failure) {
    int listening = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    if (listening < 0) {
        failure = "Failed to create the server socket.";
        return -1;
    }
    int on = 1;
    (void)setsockopt(listening, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    address.sin_port = htons(server_port);
    if (bind(listening, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        failure = "Failed to bind the server socket.";
        close(listening);
        return -1;
    }
    if (listen(listening, listen_backlog) != 0) {
        failure = "Failed to listen for the incoming connetctions.";
        close(listening);
        return -1;
    }
    return listening;
}


// Test-only control of the maintenance switch. When CONTEST_TEST_CONTROL
// names a FIFO, each line "close" or "open" read from it clicks the console's
// "Open" menu item on the window thread, just as the operator would, when
// the item's check mark differs from the wanted state. Without the variable
// nothing of this runs.
void click_open_item(bool want_open) {
    // While the switch is busy its note is up and modal: ask again shortly,
    // as the operator would once the note has gone.
    if (QApplication::activeModalWidget()) {
        QTimer::singleShot(100, qApp, [want_open] { click_open_item(want_open); });
        return;
    }
    for (QWidget* window : QApplication::topLevelWidgets()) {
        QAction* item = window->findChild<QAction*>("Open1");
        if (!item) continue;
        if (item->isChecked() != want_open) item->trigger();
        return;
    }
}

void read_test_control(std::string fifo) {
    // Opened for writing too, so that the read never sees an end of file
    // when a writer goes away.
    int fd = open(fifo.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return;
    std::string line;
    char c;
    while (read(fd, &c, 1) == 1) {
        if (c != '\n') {
            line += c;
            continue;
        }
        if (line == "close" || line == "open") {
            bool want_open = line == "open";
            QMetaObject::invokeMethod(qApp, [want_open] { click_open_item(want_open); }, Qt::QueuedConnection);
        }
        line.clear();
    }
    close(fd);
}

void start_test_control() {
    const char* fifo = std::getenv("CONTEST_TEST_CONTROL");
    if (!fifo || !*fifo) return;
    int32_t id = 0;
    std::string path(fifo);
    (void)platform::start_detached_thread([path] { read_test_control(path); }, id);
}

}  // namespace

void set_application_title() {
    // The application's name, not its display name: Qt adds a display name
    // to the caption of every top-level window ("Select Directory - Contest
    // Server"), while the application name only names the program itself
    // (the X client leader window, the task list).
    QApplication::setApplicationName(caption);
}

bool start_server() {
    if (!create_ranking_update_event()) return fail("Failed to create event to notify about ranking updates.");
    if (!create_problems_update_event()) return fail("Failed to create event to notify about problems updates.");
    if (!create_state_change_event()) return fail("Failed to create event to notify about changes in server state.");
    // Linux sockets need no library start-up.
    const char* failure = nullptr;
    int listening = open_listening_socket(failure);
    if (listening < 0) return fail(failure);
    int32_t id = 0;
    if (!platform::start_detached_thread(ranking_update_thread, id))
        return fail("Failed to create the ranking update thread.", listening);
    log_message("Created ranking update thread (%d).\n", id);
    if (!platform::start_detached_thread(problems_update_thread, id))
        return fail_with_threads_running("Failed to create the problems update thread.", listening);
    log_message("Created problems update thread (%d).\n", id);
    if (!platform::start_detached_thread([listening] { do_server(listening); }, id))
        return fail_with_threads_running("Failed to create the connection listener thread.", listening);
    log_message("Created connection listener thread (%d).\n", id);
    return true;
}

int run_server(console_windows_factory create_console_windows) {
    std::remove(".locks");
    std::remove(".messages");
    init_locks();
    install_new_handler();
    // A server thread may ask for a box (exhausted memory) while holding
    // data_lock, and the window thread may be waiting for that lock: such a
    // box goes to the log after a while so that the asking thread goes on.
    platform::set_box_handover_limit(std::chrono::seconds(5), [](const char* box_caption, const char* text) {
        log_message("%s: %s\n", box_caption, text);
    });
    // The parser's global state is set up once, before any thread uses it.
    xmlInitParser();
    wire::set_trace(log_message);
    if (!load_contest_info()) {
        platform::message_box(caption, "Failed to load the information about contest.",
                              platform::box_icon::information, platform::box_buttons::ok);
        return 0;
    }
    if (!start_server()) {
        platform::message_box(caption, "Failed to start the server.", platform::box_icon::error,
                              platform::box_buttons::ok);
        return 0;
    }
    set_application_title();
    create_console_windows();
    start_test_control();
    QApplication::exec();
    return 0;
}
