// The server program: the engine's start-up with the console's windows. The
// engine shows no windows; its boxes are opened here, by the window layer.
#include <unistd.h>

#include <QApplication>
#include <chrono>
#include <clocale>
#include <cstdio>

#include "console/Main.h"
#include "console/application_title.h"
#include "engine/base/boxes.h"
#include "engine/base/logs.h"
#include "engine/server/server_start.h"
#include "platform/qt/message_box.h"

namespace {

void open_engine_boxes() {
    set_box_sink([](const char* caption, const char* text, platform::box_icon icon, platform::box_buttons buttons) {
        return platform::message_box(caption, text, icon, buttons);
    });
    // A server thread may ask for a box (exhausted memory) while holding
    // data_lock, and the window thread may be waiting for that lock: such a
    // box goes to the log after a while so that the asking thread goes on.
    platform::set_box_handover_limit(
        std::chrono::seconds(5), [](const char* caption, const char* text) { log_message("%s: %s\n", caption, text); });
}

}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    // After QApplication, which takes the numeric conventions from the
    // environment: the contest files hold numbers with a decimal point.
    std::setlocale(LC_NUMERIC, "C");
    open_engine_boxes();
    server_start outcome = run_server();
    if (outcome == server_start::running) {
        set_application_title();
        create_console_windows();
        QApplication::exec();
    }
    // Server threads may be blocked on data_lock for good (Exit keeps it):
    // the process ends without running destructors under them.
    std::fflush(nullptr);
    _exit(outcome == server_start::running ? 0 : exit_status_of(outcome));
}
