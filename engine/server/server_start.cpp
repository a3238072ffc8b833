#include "engine/server/server_start.h"

#include <libxml/parser.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "engine/base/boxes.h"
#include "engine/base/locks.h"
#include "engine/base/logs.h"
#include "engine/base/memory.h"
#include "engine/contest/contest_loading.h"
#include "engine/contest/events.h"
#include "engine/contest/interrupted_rewrites.h"
#include "engine/contest/model.h"
#include "engine/judging/judging_folder.h"
#include "engine/server/folder_lock.h"
#include "engine/server/listener.h"
#include "engine/server/results_retry.h"
#include "engine/server/submission.h"
#include "engine/server/update_threads.h"
#include "platform/core/descriptor_limit.h"
#include "platform/core/threads.h"
#include "wire/trace.h"

namespace {

const char caption[] = "Contest Server";

// Threads kept ready beyond one per participant: the server's own (update
// threads, listener, hand-over, retries) and a few connections that are not
// a participant's session.
constexpr size_t spare_connection_threads = 32;

void warn(const char* text) {
    show_box(caption, text, platform::box_icon::warning, platform::box_buttons::ok);
}

// The failure of one start-up step before any thread runs: its clean-up,
// then its box.
bool fail(const char* text, int listening_socket = -1) {
    if (listening_socket >= 0) close(listening_socket);
    close_events();
    warn(text);
    return false;
}

// Every connection holds descriptors, and a desktop session's soft limit of
// 1024 is soon spent by a burst of them: the server takes all the hard
// limit allows.
void raise_descriptor_limit() {
    platform::descriptor_limit_change change = platform::raise_descriptor_limit();
    if (change.failed)
        log_message("Failed to raise the limit of open descriptors (%llu).\n",
                    static_cast<unsigned long long>(change.before));
    else if (change.after != change.before)
        log_message("Raised the limit of open descriptors from %llu to %llu.\n",
                    static_cast<unsigned long long>(change.before), static_cast<unsigned long long>(change.after));
    else
        log_message("The limit of open descriptors is %llu.\n", static_cast<unsigned long long>(change.after));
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
    if (listen(listening, system_listen_backlog()) != 0) {
        failure = "Failed to listen for the incoming connetctions.";
        close(listening);
        return -1;
    }
    return listening;
}

}  // namespace

bool start_server() {
    if (!create_ranking_update_event()) return fail("Failed to create event to notify about ranking updates.");
    if (!create_problems_update_event()) return fail("Failed to create event to notify about problems updates.");
    if (!create_state_change_event()) return fail("Failed to create event to notify about changes in server state.");
    // Linux sockets need no library start-up.
    const char* failure = nullptr;
    int listening = open_listening_socket(failure);
    if (listening < 0) return fail(failure);
    // A thread for every participant's connection is made now, in one go,
    // so that a room logging in at once makes none; beside them the
    // server's own few threads, and connections refused or not logged in.
    platform::keep_threads_ready(static_cast<size_t>(std::max(users_count, 0)) + spare_connection_threads);
    int32_t id = 0;
    if (!platform::start_detached_thread(ranking_update_thread, id))
        return fail("Failed to create the ranking update thread.", listening);
    log_message("Created ranking update thread (%d).\n", id);
    if (!platform::start_detached_thread(problems_update_thread, id))
        return fail_with_threads_running("Failed to create the problems update thread.", listening);
    log_message("Created problems update thread (%d).\n", id);
    // Without it a failed save is still retried by the next rewrite of the
    // results file: the server goes on.
    int32_t retry_id = 0;
    if (!platform::start_detached_thread(results_retry_thread, retry_id))
        log_message("Failed to create the results retry thread.\n");
    if (!platform::start_detached_thread([listening] { do_server(listening); }, id))
        return fail_with_threads_running("Failed to create the connection listener thread.", listening);
    log_message("Created connection listener thread (%d).\n", id);
    return true;
}

server_start run_server() {
    // Before anything in the folder is touched.
    switch (lock_contest_folder()) {
    case folder_lock::taken: break;
    case folder_lock::held_by_another_server:
        warn("Another server is running in this folder.");
        return server_start::folder_in_use;
    case folder_lock::failed:
        warn("Failed to lock this folder against a second server.");
        return server_start::folder_in_use;
    }
    std::remove(".locks");
    std::remove(".messages");
    init_locks();
    raise_descriptor_limit();
    install_new_handler();
    // The parser's global state is set up once, before any thread uses it.
    xmlInitParser();
    wire::set_trace(log_message);
    remove_interrupted_rewrites();
    // What judgements killed with an earlier run left: their scratch folders
    // and sources under test, before the scan of "files/".
    prepare_judging_folder();
    remove_interrupted_submissions();
    if (!load_contest_info()) {
        show_box(caption, "Failed to load the information about contest.", platform::box_icon::information,
                 platform::box_buttons::ok);
        return server_start::failed;
    }
    remove_interrupted_rewrites_of_results();
    if (!start_server()) {
        show_box(caption, "Failed to start the server.", platform::box_icon::error, platform::box_buttons::ok);
        return server_start::failed;
    }
    return server_start::running;
}

int exit_status_of(server_start outcome) {
    return outcome == server_start::folder_in_use ? 1 : 0;
}
