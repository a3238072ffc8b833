#include "console/long_operation.h"

#include <QEventLoop>
#include <exception>
#include <thread>

#include "console/progress.h"

namespace {

bool running = false;

}  // namespace

bool long_operation_running() {
    return running;
}

void run_with_note(const char* message, const std::function<void()>& operation) {
    running = true;
    f_progress = new Tf_progress(nullptr, message);
    f_progress->setWindowModality(Qt::ApplicationModal);
    f_progress->show();
    f_progress->repaint();

    QEventLoop loop;
    std::exception_ptr failure;
    std::thread worker([&] {
        try {
            operation();
        } catch (...) {
            failure = std::current_exception();
        }
        QMetaObject::invokeMethod(
            &loop, [&loop] { loop.quit(); }, Qt::QueuedConnection);
    });
    loop.exec();
    worker.join();

    f_progress->close();
    delete f_progress;
    f_progress = nullptr;
    running = false;
    if (failure) std::rethrow_exception(failure);
}
