#include "console/test_control.h"

#include <fcntl.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "console/openers.h"
#include "platform/core/threads.h"

namespace {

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
        if (line == "attempts") {
            // The frame's menu offers no way to the attempts window.
            QMetaObject::invokeMethod(
                qApp, [] { open_attempts_window(); }, Qt::QueuedConnection);
        } else if (line == "close" || line == "open") {
            bool want_open = line == "open";
            QMetaObject::invokeMethod(
                qApp, [want_open] { click_open_item(want_open); }, Qt::QueuedConnection);
        }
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
