/*
 * Drives the run: after a confirmed login it makes both windows, wakes the client thread, then
 * blocks in each window's modal loop in turn.
 */
#include "client/run_client.h"

#include <QCoreApplication>
#include <QLabel>
#include <exception>

#include "client/client_boxes.h"
#include "client/client_thread.h"
#include "client/login.h"
#include "client/preset_login.h"
#include "client/progress.h"
#include "client/safe_alloc.h"
#include "client/ui.h"

namespace {

// The login dialog, shown once; true when the contestant chose Login.
bool ask_for_login() {
    Tf_login dialog(nullptr);
    apply_preset_login(dialog);
    return dialog.exec() == Tf_login::result_ok;
}

}  // namespace

int run_client() {
    install_client_new_handler();
    try {
        f_ui = nullptr;
        // Cancel ends the application's event loop with code 0 before any window is made.
        if (!ask_for_login()) {
            QCoreApplication::exit(0);
            return 0;
        }
        f_progress = new Tf_progress(nullptr);
        f_ui = new Tf_ui(nullptr);
        f_progress->description->setText("Connecting to server...");
        client_thread->Resume();
        f_progress->show_modal();
        f_ui->show_modal();
    } catch (const std::exception& error) {
        warning_box(error.what(), "client");
    }
    return 0;
}
