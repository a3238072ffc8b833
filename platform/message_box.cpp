#include "platform/message_box.h"

#include <QApplication>
#include <QMessageBox>
#include <QThread>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <memory>
#include <mutex>

#include "platform/text_codec.h"

namespace platform {
namespace {

std::mutex recorder_mutex;
std::function<box_answer(const box&)> recorder;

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

// Runs on the window thread only.
box_answer show_real_box(const char* caption, const char* text, box_icon icon, box_buttons buttons,
                         box_answer default_answer) {
    QMessageBox::StandardButtons set =
        buttons == box_buttons::yes_no ? (QMessageBox::Yes | QMessageBox::No) : QMessageBox::Ok;
    QMessageBox box(qt_icon(icon), from_system_text(caption), from_system_text(text), set);
    box.setDefaultButton(qt_button(default_answer));
    switch (box.exec()) {
    case QMessageBox::Yes: return box_answer::yes;
    case QMessageBox::No: return box_answer::no;
    case QMessageBox::Ok: return box_answer::ok;
    default: break;
    }
    // Closed without a button (Esc or the title bar): Windows answers OK for
    // an OK box and No for Yes/No.
    return buttons == box_buttons::yes_no ? box_answer::no : box_answer::ok;
}

// Runs on the window thread for a box that another thread asked for. The box
// is not modal: it blocks only the asking thread, which waits for the answer,
// while the window thread goes on serving its windows (so, for instance, a
// Cancel that ends the program still works while the box is open).
void open_box_for_other_thread(const QString& caption, const QString& text, box_icon icon, box_buttons buttons,
                               box_answer default_answer, std::shared_ptr<std::promise<box_answer>> answered) {
    QMessageBox::StandardButtons set =
        buttons == box_buttons::yes_no ? (QMessageBox::Yes | QMessageBox::No) : QMessageBox::Ok;
    auto* box = new QMessageBox(qt_icon(icon), caption, text, set);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::NonModal);
    box->setDefaultButton(qt_button(default_answer));
    QObject::connect(box, &QMessageBox::finished, box, [box, buttons, answered](int) {
        box_answer answer = buttons == box_buttons::yes_no ? box_answer::no : box_answer::ok;
        switch (box->standardButton(box->clickedButton())) {
        case QMessageBox::Yes: answer = box_answer::yes; break;
        case QMessageBox::No: answer = box_answer::no; break;
        case QMessageBox::Ok: answer = box_answer::ok; break;
        default: break;
        }
        answered->set_value(answer);
    });
    box->show();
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
    if (QThread::currentThread() == app->thread())
        return show_real_box(caption, text, icon, buttons, default_answer);
    auto answered = std::make_shared<std::promise<box_answer>>();
    std::future<box_answer> answer = answered->get_future();
    QMetaObject::invokeMethod(
        app,
        [caption = from_system_text(caption), text = from_system_text(text), icon, buttons, default_answer,
         answered] { open_box_for_other_thread(caption, text, icon, buttons, default_answer, answered); },
        Qt::QueuedConnection);
    return answer.get();
}

void set_message_box_recorder(std::function<box_answer(const box&)> new_recorder) {
    std::lock_guard<std::mutex> hold(recorder_mutex);
    recorder = std::move(new_recorder);
}

}  // namespace platform
