/*
 * Runs long work on a thread of its own while the window thread spins a local event loop under the
 * wait cursor. The worker runs the work, catches any exception, and posts a completion to the
 * application's queue; that completion runs on the window thread, stores the outcome in the shared
 * busy_state and quits the loop. Only when the loop ends without that completion does the caller
 * get false, and the worker is then detached.
 */
#include "client/busy_work.h"

#include <QCoreApplication>
#include <QCursor>
#include <QEventLoop>
#include <QGuiApplication>
#include <exception>
#include <memory>
#include <thread>

namespace {

// What the window thread and the worker share. loop is touched only on the
// window thread; the worker reaches it through the application's queue.
struct busy_state {
    QEventLoop* loop = nullptr;
    bool done = false;
    std::exception_ptr failure;
};

struct wait_cursor {
    wait_cursor() {
        if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
            QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    }
    ~wait_cursor() {
        if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) QGuiApplication::restoreOverrideCursor();
    }
    wait_cursor(const wait_cursor&) = delete;
    wait_cursor& operator=(const wait_cursor&) = delete;
};

}  // namespace

bool run_while_busy(std::function<void()> work) {
    QCoreApplication* application = QCoreApplication::instance();
    if (!application) {
        work();
        return true;
    }
    // The state is shared with the worker so it outlives this function when the worker is
    // detached.
    auto state = std::make_shared<busy_state>();
    QEventLoop loop;
    state->loop = &loop;
    wait_cursor cursor;
    std::thread worker([state, application, work = std::move(work)] {
        std::exception_ptr failure;
        try {
            work();
        } catch (...) {
            failure = std::current_exception();
        }
        // The completion is queued onto the application's thread, so state is written only on the
        // window thread, never on the worker.
        QMetaObject::invokeMethod(
            application,
            [state, failure] {
                state->failure = failure;
                state->done = true;
                // loop is null once run_while_busy has returned, when the worker outlived it.
                if (state->loop) state->loop->quit();
            },
            Qt::QueuedConnection);
    });
    // Returns early only when the program is asked to end.
    if (!state->done) loop.exec(QEventLoop::ExcludeUserInputEvents);
    // The local loop is about to go, so a late completion must not reach it.
    state->loop = nullptr;
    if (!state->done) {
        worker.detach();
        return false;
    }
    // The work has finished, so join returns without waiting.
    worker.join();
    // The work's exception is thrown on the caller's thread.
    if (state->failure) std::rethrow_exception(state->failure);
    return true;
}
