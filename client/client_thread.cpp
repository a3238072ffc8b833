/*
 * Runs the client's connection on a QThread created during static initialisation and started by
 * Resume. Execute resolves the server, opens and connects a TCP socket, sets its debug option,
 * shows the connected state through the window thread, sends the login and then hands each
 * readable moment to process_server_message forever. Each failure shows its own box and caption,
 * then asks the window thread to terminate the application. The constructor resets only the
 * connection fields of the shared session.
 */
#include "client/client_thread.h"

#include <sys/socket.h>

#include "client/client_boxes.h"
#include "client/client_session.h"
#include "client/dispatch.h"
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
    // Never deleted; the pointer is set before main runs.
    client_thread = new CClientThread();
    return true;
}();

}  // namespace

CClientThread::CClientThread() {
    // A connection of its own; what the contestant typed stays.
    const client_session fresh;
    session.connection = fresh.connection;
    session.problems_refresh_pending = fresh.problems_refresh_pending;
}

void CClientThread::Resume() {
    start();
}

// The QThread entry, run on the new thread once Resume has called start.
void CClientThread::run() {
    Execute();
}

void CClientThread::fail(const char* text, const char* caption) {
    // The box comes before the termination request; every caller returns straight after, ending
    // the thread body.
    warning_box(text, caption);
    run_on_window_thread(terminate_application);
}

void CClientThread::Execute() {
    try {
        sockaddr_in address;
        // A failed resolution happens before any socket exists, so session.connection is still -1
        // on this path.
        if (!resolve_server_address(session.server.c_str(), address)) {
            fail("Failed to resolve server address.", address_box_caption);
            return;
        }
        // SOCK_CLOEXEC keeps the descriptor from being inherited by any program this process
        // executes.
        session.connection = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (session.connection < 0) {
            fail("Failed to create the socket.", connect_box_caption);
            return;
        }
        if (!platform::connect_to(session.connection, address)) {
            fail("Failed to connect to server.", connect_box_caption);
            return;
        }
        if (!platform::set_socket_debug(session.connection)) {
            fail("Failed to configure socket options.", socket_options_box_caption);
            return;
        }
        // The window shows the connection before the login is sent, so this change precedes any
        // reply.
        run_on_window_thread(show_connected);
        send_login_request(session.connection);
        for (;;) {
            // The wait's result is not checked: process_server_message reads after every wait
            // either way.
            platform::wait_readable(session.connection, 1);
            if (!process_server_message(session)) {
                fail("Failed to process server message.", box_caption);
                return;
            }
        }
    } catch (...) {
        // fail may itself throw; this second catch keeps any exception from leaving the thread
        // body.
        try {
            fail("Unhandled exception in client thread. The client has been shut down.", box_caption);
        } catch (...) {
            // The termination request failed as well; nothing is left to tell.
        }
    }
}
