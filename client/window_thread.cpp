#include "client/window_thread.h"

#include <QCoreApplication>
#include <QThread>
#include <chrono>
#include <exception>
#include <future>
#include <memory>
#include <thread>

namespace {

// How many held_steps exist, and the step that waits for the last to go;
// window thread only.
int steps_held_count = 0;
std::function<void()> held_step;

}  // namespace

void run_on_window_thread(std::function<void()> step) {
    // A blocking hand-over from the window thread to itself would wait for ever.
    if (QThread::currentThread() == QCoreApplication::instance()->thread()) {
        step();
        return;
    }
    auto ran = std::make_shared<std::promise<void>>();
    std::future<void> finished = ran->get_future();
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [step = std::move(step), ran]() mutable {
            std::function<void()> run = [step = std::move(step), ran] {
                try {
                    step();
                    ran->set_value();
                } catch (...) {
                    ran->set_exception(std::current_exception());
                }
            };
            if (steps_held_count > 0)
                held_step = std::move(run);
            else
                run();
        },
        Qt::QueuedConnection);
    finished.get();
}

void park_calling_thread() {
    for (;;) std::this_thread::sleep_for(std::chrono::hours(24));
}

held_steps::held_steps() {
    ++steps_held_count;
}

held_steps::~held_steps() {
    if (--steps_held_count > 0 || !held_step) return;
    // The client thread waits for this one step, so no other is held. It
    // runs at the window thread's next turn, after what its holder does
    // next.
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(held_step), Qt::QueuedConnection);
    held_step = nullptr;
}
