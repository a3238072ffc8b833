#include "console/long_operation.h"

#include <QEventLoop>
#include <exception>
#include <memory>
#include <thread>

#include "console/progress.h"

namespace {

bool running = false;

}  // namespace

bool long_operation_running() {
    return running;
}

void run_with_note(const char* message, const std::function<void()>& operation) {
    // One at a time: a second would wait for the first's lock behind a note of
    // its own, and the first's end would find the console in the second's.
    if (running) return;
    running = true;
    // This call's own note: f_progress only tells others which one is up.
    std::unique_ptr<Tf_progress> note = std::make_unique<Tf_progress>(nullptr, message);
    f_progress = note.get();
    note->setWindowModality(Qt::ApplicationModal);
    note->show();
    note->repaint();

    QEventLoop loop;
    std::exception_ptr failure;
    std::thread worker([&] {
        try {
            operation();
        } catch (...) {
            failure = std::current_exception();
        }
        // By the slot's name: a queued functor would be freed by whichever
        // thread lets go of it last, by synchronisation inside Qt that the
        // thread sanitizer cannot see.
        QMetaObject::invokeMethod(&loop, "quit", Qt::QueuedConnection);
    });
    loop.exec();
    worker.join();

    note->close_after_operation();
    note.reset();
    f_progress = nullptr;
    running = false;
    if (failure) std::rethrow_exception(failure);
}
