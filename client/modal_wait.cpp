/*
 * Shows a window application-modal inside a private event loop that end quits; run then hides the
 * window.
 */
#include "client/modal_wait.h"

#include <QEventLoop>
#include <QScreen>
#include <QWidget>

void modal_wait::run(QWidget* window) {
    if (QScreen* screen = window->screen())
        window->move(screen->availableGeometry().center() - window->rect().center());
    window->setWindowModality(Qt::ApplicationModal);
    window->show();
    QEventLoop loop;
    // end does nothing once this loop is gone.
    loop_ = &loop;
    loop.exec(QEventLoop::DialogExec);
    loop_ = nullptr;
    window->hide();
}

void modal_wait::end() {
    if (loop_) loop_->quit();
}
