// The server's application title, as a real X display shows it: the program
// is named "Contest Server", and the captions of its windows stay exactly as
// they are set. Only a real display shows the difference (the offscreen
// platform draws no captions), so the test starts its own Xvfb and skips
// where there is none.
#include <gtest/gtest.h>

#if __has_include(<xcb/xcb.h>)
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <QApplication>
#include <QWidget>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "console/application_title.h"

namespace {

const char xvfb_program[] = "/usr/bin/Xvfb";
const char shown_caption[] = "Select Directory";

// What the test reads back; an exit code of the child that says it could not
// reach the display, so the test is skipped rather than failed.
constexpr int no_display = 77;

// The few xcb calls the child needs, looked up at run time so that the test
// needs no link to libxcb.
struct xcb_calls {
    decltype(&xcb_connect) connect;
    decltype(&xcb_connection_has_error) has_error;
    decltype(&xcb_intern_atom) intern_atom;
    decltype(&xcb_intern_atom_reply) intern_atom_reply;
    decltype(&xcb_get_property) get_property;
    decltype(&xcb_get_property_reply) get_property_reply;
    decltype(&xcb_get_property_value) value;
    decltype(&xcb_get_property_value_length) value_length;

    bool load() {
        void* library = dlopen("libxcb.so.1", RTLD_NOW);
        if (!library) return false;
        connect = reinterpret_cast<decltype(connect)>(dlsym(library, "xcb_connect"));
        has_error = reinterpret_cast<decltype(has_error)>(dlsym(library, "xcb_connection_has_error"));
        intern_atom = reinterpret_cast<decltype(intern_atom)>(dlsym(library, "xcb_intern_atom"));
        intern_atom_reply = reinterpret_cast<decltype(intern_atom_reply)>(dlsym(library, "xcb_intern_atom_reply"));
        get_property = reinterpret_cast<decltype(get_property)>(dlsym(library, "xcb_get_property"));
        get_property_reply = reinterpret_cast<decltype(get_property_reply)>(dlsym(library, "xcb_get_property_reply"));
        value = reinterpret_cast<decltype(value)>(dlsym(library, "xcb_get_property_value"));
        value_length = reinterpret_cast<decltype(value_length)>(dlsym(library, "xcb_get_property_value_length"));
        return connect && has_error && intern_atom && intern_atom_reply && get_property && get_property_reply &&
               value && value_length;
    }

    xcb_atom_t atom(xcb_connection_t* c, const char* name) {
        xcb_intern_atom_reply_t* reply =
            intern_atom_reply(c, intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
        xcb_atom_t found = reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
        std::free(reply);
        return found;
    }

    // The property's bytes; empty when the window has none.
    std::string property(xcb_connection_t* c, xcb_window_t window, xcb_atom_t name) {
        xcb_get_property_reply_t* reply =
            get_property_reply(c, get_property(c, 0, window, name, XCB_GET_PROPERTY_TYPE_ANY, 0, 1024), nullptr);
        std::string bytes;
        if (reply) bytes.assign(static_cast<const char*>(value(reply)), static_cast<size_t>(value_length(reply)));
        std::free(reply);
        return bytes;
    }
};

// A private X server on a display number of its own choosing.
struct xvfb {
    pid_t pid = -1;
    std::string display;

    bool start() {
        int ends[2];
        if (pipe(ends) != 0) return false;
        pid = fork();
        if (pid == 0) {
            close(ends[0]);
            int quiet = open("/dev/null", O_WRONLY);
            dup2(quiet, STDOUT_FILENO);
            dup2(quiet, STDERR_FILENO);
            std::string fd = std::to_string(ends[1]);
            execl(xvfb_program, xvfb_program, "-displayfd", fd.c_str(), "-nolisten", "tcp", "-screen", "0",
                  "640x480x24", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(ends[1]);
        if (pid < 0) {
            close(ends[0]);
            return false;
        }
        // Xvfb writes its display number once it accepts clients.
        std::string number;
        pollfd entry{ends[0], POLLIN, 0};
        char c;
        while (poll(&entry, 1, 10000) == 1 && read(ends[0], &c, 1) == 1 && c != '\n') number += c;
        close(ends[0]);
        if (number.empty()) return false;
        display = ":" + number;
        return true;
    }

    ~xvfb() {
        if (pid <= 0) return;
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
    }
};

// Runs in a child of its own, so that the X connection and Qt's state never
// reach the other tests: shows a top-level window the way the server does
// once its title is set, then writes the window's caption and the program's
// name as the display holds them, each on a line.
[[noreturn]] void show_and_report(const std::string& display, int out) {
    setenv("DISPLAY", display.c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    xcb_calls xcb{};
    if (!xcb.load()) _exit(no_display);
    xcb_connection_t* reader = xcb.connect(display.c_str(), nullptr);
    if (xcb.has_error(reader)) _exit(no_display);

    int argc = 1;
    char name[] = "server";
    char* argv[] = {name, nullptr};
    QApplication application(argc, argv);
    set_application_title();
    QWidget window;
    window.setWindowTitle(shown_caption);
    window.show();
    auto shown = static_cast<xcb_window_t>(window.winId());

    xcb_atom_t net_wm_name = xcb.atom(reader, "_NET_WM_NAME");
    xcb_atom_t client_leader = xcb.atom(reader, "WM_CLIENT_LEADER");
    // Qt's own connection delivers the caption once its events run.
    std::string caption;
    for (int i = 0; i < 250 && caption.empty(); ++i) {
        QApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        caption = xcb.property(reader, shown, net_wm_name);
    }
    std::string leader_id = xcb.property(reader, shown, client_leader);
    std::string program;
    if (leader_id.size() == sizeof(xcb_window_t)) {
        xcb_window_t leader;
        std::memcpy(&leader, leader_id.data(), sizeof leader);
        program = xcb.property(reader, leader, net_wm_name);
    }
    std::string report = caption + "\n" + program + "\n";
    (void)!write(out, report.data(), report.size());
    // No clean-up: the child ends here, as the server ends with _exit.
    _exit(0);
}

TEST(ServerTitle, NamesTheProgramAndLeavesWindowCaptionsAlone) {
    if (access(xvfb_program, X_OK) != 0) GTEST_SKIP() << "no Xvfb";
    xvfb server;
    if (!server.start()) GTEST_SKIP() << "Xvfb did not start";

    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(ends[0]);
        show_and_report(server.display, ends[1]);
    }
    close(ends[1]);
    std::string report;
    char buffer[256];
    pollfd entry{ends[0], POLLIN, 0};
    for (;;) {
        if (poll(&entry, 1, 30000) != 1) break;
        ssize_t got = read(ends[0], buffer, sizeof buffer);
        if (got <= 0) break;
        report.append(buffer, static_cast<size_t>(got));
    }
    close(ends[0]);
    kill(child, SIGKILL);  // only if it hangs; it has normally ended
    int status = 0;
    waitpid(child, &status, 0);
    if (WIFEXITED(status) && WEXITSTATUS(status) == no_display) GTEST_SKIP() << "no X connection";

    EXPECT_EQ(report, std::string(shown_caption) + "\nContest Server\n");
}

}  // namespace

#else
TEST(ServerTitle, NamesTheProgramAndLeavesWindowCaptionsAlone) {
    GTEST_SKIP() << "no xcb headers";
}
#endif
