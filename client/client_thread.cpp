#include "client/client_thread.h"

#include <sys/socket.h>

#include "client/client_boxes.h"
#include "client/client_session.h"
#include "client/dispatch.h"
#include "client/login.h"
#include "client/requests.h"
#include "client/server_address.h"
#include "client/window_steps.h"
#include "client/window_thread.h"
#include "platform/core/sockets.h"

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
    session = client_session{};
}

void CClientThread::Resume() {
    start();
}

void CClientThread::run() {
    Execute();
}

void CClientThread::fail(const char* text, const char* caption) {
    warning_box(text, caption);
    run_on_window_thread(terminate_application);
}

void CClientThread::Execute() {
    try {
        sockaddr_in address;
        if (!resolve_server_address(entered_server, address)) {
            fail("Failed to resolve server address.", "Programming Contest");
            return;
        }
        session.connection = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (session.connection < 0) {
            fail("Failed to create the socket.", "Progaming Contest");
            return;
        }
        if (!platform::connect_to(session.connection, address)) {
            fail("Failed to connect to server.", "Progaming Contest");
            return;
        }
        if (!platform::set_socket_debug(session.connection)) {
            fail("Failed to configure socket options.", "Programing Contest");
            return;
        }
        run_on_window_thread(show_connected);
        send_login_request(session.connection);
        for (;;) {
            platform::wait_readable(session.connection, 1);
            if (!process_server_message(session)) {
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
