#include "console/test_control.h"

#include <fcntl.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <functional>
#include <mutex>
#include <string>

#include "console/openers.h"
#include "platform/core/threads.h"

namespace {

// Runs act once no modal window is up: while a note of a busy operation is
// up and modal, the operator would wait for it to go too.
void when_not_modal(const std::function<void()>& act) {
    if (QApplication::activeModalWidget()) {
        QTimer::singleShot(100, qApp, [act] { when_not_modal(act); });
        return;
    }
    act();
}

QAction* menu_item(const char* name) {
    for (QWidget* window : QApplication::topLevelWidgets())
        if (QAction* item = window->findChild<QAction*>(name)) return item;
    return nullptr;
}

void click_open_item(bool want_open) {
    when_not_modal([want_open] {
        QAction* item = menu_item("Open1");
        if (item && item->isChecked() != want_open) item->trigger();
    });
}

void click_check_solutions() {
    when_not_modal([] {
        if (QAction* item = menu_item("CheckSolutions1")) item->trigger();
    });
}

// Lines read from the control pipe wait here for the window thread, which
// takes them under the mutex. The call queued to the window thread carries
// nothing of its own: memory handed over through Qt's queue, and freed by
// whichever thread lets go of it last, crosses the threads by
// synchronisation that the thread sanitizer cannot see.
std::mutex pending_guard;
std::deque<std::string> pending_lines;

void act_on(const std::string& line) {
    if (line == "attempts") {
        // The frame's menu offers no way to the attempts window.
        open_attempts_window();
    } else if (line == "check") {
        click_check_solutions();
    } else if (line == "close" || line == "open") {
        click_open_item(line == "open");
    }
}

void act_on_pending_lines() {
    for (;;) {
        std::string line;
        {
            std::lock_guard<std::mutex> hold(pending_guard);
            if (pending_lines.empty()) return;
            line = std::move(pending_lines.front());
            pending_lines.pop_front();
        }
        act_on(line);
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
        {
            std::lock_guard<std::mutex> hold(pending_guard);
            pending_lines.push_back(std::move(line));
        }
        QMetaObject::invokeMethod(
            qApp, [] { act_on_pending_lines(); }, Qt::QueuedConnection);
        line.clear();
    }
    close(fd);
}

}  // namespace

void start_test_control() {
    const char* fifo = std::getenv("CONTEST_TEST_CONTROL");
    if (!fifo || !*fifo) return;
    int32_t id = 0;
    std::string path(fifo);
    (void)platform::start_detached_thread([path] { read_test_control(path); }, id);
}
