#include "platform/qt/message_box.h"

#include <QApplication>
#include <QFontMetrics>
#include <QGridLayout>
#include <QMessageBox>
#include <QPointer>
#include <QSpacerItem>
#include <QThread>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <memory>
#include <mutex>

#include "platform/qt/text_codec.h"

namespace platform {
namespace {

std::mutex recorder_mutex;
std::function<box_answer(const box&)> recorder;
std::atomic<long long> handover_limit_ms{0};
std::function<void(const char*, const char*)> unanswered_report;

std::chrono::milliseconds handover_limit() {
    return std::chrono::milliseconds(handover_limit_ms.load());
}

std::function<void(const char*, const char*)> unanswered_box_report() {
    std::lock_guard<std::mutex> hold(recorder_mutex);
    return unanswered_report;
}

bool boxes_go_to_stderr() {
    const char* mode = std::getenv("CONTEST_BOXES");
    return mode && std::strcmp(mode, "stderr") == 0;
}

QMessageBox::Icon qt_icon(box_icon icon) {
    switch (icon) {
    case box_icon::warning: return QMessageBox::Warning;
    case box_icon::information: return QMessageBox::Information;
    case box_icon::question: return QMessageBox::Question;
    case box_icon::error: return QMessageBox::Critical;
    case box_icon::none: break;
    }
    return QMessageBox::NoIcon;
}

QMessageBox::StandardButton qt_button(box_answer answer) {
    switch (answer) {
    case box_answer::yes: return QMessageBox::Yes;
    case box_answer::no: return QMessageBox::No;
    case box_answer::ok: break;
    }
    return QMessageBox::Ok;
}

// The window a box belongs to: the one that is modal at this moment, else the
// active window, else any visible window. A box without an owner shown while
// another window is application-modal is blocked by the toolkit and stacked
// under that window by the window manager, so nobody could answer it. A
// window that has left the screen (a box just answered, say, waiting for its
// deletion) may still count as active until the window system says
// otherwise; a box it owned would go with it unseen.
QWidget* box_owner() {
    if (QWidget* modal = QApplication::activeModalWidget(); modal && modal->isVisible()) return modal;
    if (QWidget* active = QApplication::activeWindow(); active && active->isVisible()) return active;
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window->isVisible() && !qobject_cast<QMessageBox*>(window)) return window;
    return nullptr;
}

// The box grows to fit its caption, which the window manager would cut
// otherwise: a box is only as wide as its text. The title font is the window
// manager's, so the caption is measured in bold with room for the title
// bar's buttons.
void fit_caption(QMessageBox& box) {
    QFont title = box.font();
    title.setBold(true);
    const int width = QFontMetrics(title).horizontalAdvance(box.windowTitle()) + 120;
    auto* layout = qobject_cast<QGridLayout*>(box.layout());
    if (!layout) return;
    layout->addItem(new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Expanding), layout->rowCount(), 0, 1,
                    layout->columnCount());
}

QMessageBox* make_box(const QString& caption, const QString& text, box_icon icon, box_buttons buttons,
                      box_answer default_answer) {
    QMessageBox::StandardButtons set =
        buttons == box_buttons::yes_no ? (QMessageBox::Yes | QMessageBox::No) : QMessageBox::Ok;
    auto* box = new QMessageBox(qt_icon(icon), caption, text, set, box_owner());
    box->setDefaultButton(qt_button(default_answer));
    fit_caption(*box);
    return box;
}

// A box closed without a button (Esc or the title bar) answers what leaves
// things as they are: OK for an OK box, No for Yes/No.
box_answer answer_of(QMessageBox& box, box_buttons buttons) {
    switch (box.standardButton(box.clickedButton())) {
    case QMessageBox::Yes: return box_answer::yes;
    case QMessageBox::No: return box_answer::no;
    case QMessageBox::Ok: return box_answer::ok;
    default: break;
    }
    return buttons == box_buttons::yes_no ? box_answer::no : box_answer::ok;
}

// Runs on the window thread only.
box_answer show_real_box(const char* caption, const char* text, box_icon icon, box_buttons buttons,
                         box_answer default_answer) {
    std::unique_ptr<QMessageBox> box(
        make_box(from_system_text(caption), from_system_text(text), icon, buttons, default_answer));
    QPointer<QMessageBox> alive(box.get());
    box->exec();
    // The owner may have gone while the box was open, taking the box with it.
    if (!alive) {
        (void)box.release();
        return default_answer;
    }
    return answer_of(*box, buttons);
}

// Runs on the window thread for a box that another thread asked for. The box
// is not modal: it blocks only the asking thread, which waits for the answer,
// while the window thread goes on serving its windows (so, for instance, a
// Cancel that ends the program still works while the box is open). It is a
// child of the window in front, so that it is stacked above it and takes
// input even while that window is modal.
void open_box_for_other_thread(const QString& caption, const QString& text, box_icon icon, box_buttons buttons,
                               box_answer default_answer, std::shared_ptr<std::promise<box_answer>> answered) {
    QMessageBox* box = make_box(caption, text, icon, buttons, default_answer);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::NonModal);
    auto settled = std::make_shared<bool>(false);
    QObject::connect(box, &QMessageBox::finished, box, [box, buttons, answered, settled](int) {
        if (*settled) return;
        *settled = true;
        answered->set_value(answer_of(*box, buttons));
    });
    // An owner closed for good takes the box with it: the asking thread then
    // gets the default answer instead of waiting for ever.
    QObject::connect(box, &QObject::destroyed, [answered, settled, default_answer] {
        if (*settled) return;
        *settled = true;
        answered->set_value(default_answer);
    });
    box->show();
    box->raise();
    box->activateWindow();
}

}  // namespace

box_answer message_box(const char* caption, const char* text, box_icon icon, box_buttons buttons) {
    return message_box(caption, text, icon, buttons, buttons == box_buttons::yes_no ? box_answer::yes : box_answer::ok);
}

box_answer message_box(const char* caption, const char* text, box_icon icon, box_buttons buttons,
                       box_answer default_answer) {
    std::function<box_answer(const box&)> record;
    {
        std::lock_guard<std::mutex> hold(recorder_mutex);
        if (recorder) record = recorder;
    }
    if (record) return record(box{caption, text, icon, buttons, default_answer});
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (!app || boxes_go_to_stderr()) {
        // No heap use here: this path also reports exhausted memory.
        std::fprintf(stderr, "%s: %s\n", caption, text);
        std::fflush(stderr);
        return default_answer;
    }
    if (QThread::currentThread() == app->thread()) return show_real_box(caption, text, icon, buttons, default_answer);
    auto answered = std::make_shared<std::promise<box_answer>>();
    std::future<box_answer> answer = answered->get_future();
    // 0 waiting, 1 taken by the window thread, 2 given up by this thread.
    auto state = std::make_shared<std::atomic<int>>(0);
    QMetaObject::invokeMethod(
        app,
        [caption = from_system_text(caption), text = from_system_text(text), icon, buttons, default_answer, answered,
         state] {
            int waiting = 0;
            if (state->compare_exchange_strong(waiting, 1))
                open_box_for_other_thread(caption, text, icon, buttons, default_answer, answered);
        },
        Qt::QueuedConnection);
    const std::chrono::milliseconds limit = handover_limit();
    if (limit.count() > 0 && answer.wait_for(limit) != std::future_status::ready) {
        int waiting = 0;
        if (state->compare_exchange_strong(waiting, 2)) {
            // The window thread is held up, perhaps waiting for a lock that
            // this thread holds: the box is told where somebody will read it.
            std::fprintf(stderr, "%s: %s\n", caption, text);
            std::fflush(stderr);
            if (auto report = unanswered_box_report()) report(caption, text);
            return default_answer;
        }
    }
    return answer.get();
}

void set_box_handover_limit(std::chrono::milliseconds limit,
                            std::function<void(const char* caption, const char* text)> report) {
    std::lock_guard<std::mutex> hold(recorder_mutex);
    handover_limit_ms = limit.count();
    unanswered_report = std::move(report);
}

void set_message_box_recorder(std::function<box_answer(const box&)> new_recorder) {
    std::lock_guard<std::mutex> hold(recorder_mutex);
    recorder = std::move(new_recorder);
}

}  // namespace platform
