#include "platform/message_box.h"

#include <QApplication>
#include <QMessageBox>
#include <QThread>

#include <cstdio>
#include <cstdlib>
#include <cstring>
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
    box_answer answer = default_answer;
    QMetaObject::invokeMethod(
        app, [&] { answer = show_real_box(caption, text, icon, buttons, default_answer); },
        Qt::BlockingQueuedConnection);
    return answer;
}

void set_message_box_recorder(std::function<box_answer(const box&)> new_recorder) {
    std::lock_guard<std::mutex> hold(recorder_mutex);
    recorder = std::move(new_recorder);
}

}  // namespace platform
