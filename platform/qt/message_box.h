#pragma once
// The platform layer's window part (this folder): message boxes, the Windows-1251
// text codec, opening documents, and the small helpers the windows share.
//
// Message boxes with no owner window. The real box always runs on the window
// thread; a call from another thread is handed over and waits for the answer,
// so a box blocks only the thread that asked for it. Headless runs
// (CONTEST_BOXES=stderr in the environment, or no QApplication at all) write
// "caption: text" to standard error and take the box's default button.
// Texts are the system's 8-bit texts (Windows-1251).
#include <chrono>
#include <functional>
#include <string>

#include "platform/core/box_kinds.h"

namespace platform {

// The default button is the first one: OK, or Yes of Yes/No.
box_answer message_box(const char* caption, const char* text, box_icon icon = box_icon::none,
                       box_buttons buttons = box_buttons::ok);
box_answer message_box(const char* caption, const char* text, box_icon icon, box_buttons buttons,
                       box_answer default_answer);

// A thread other than the window thread hands its box over and waits for the
// answer. With a limit set, a box that the window thread has not taken within
// it (the window thread may be waiting for a lock that the asking thread
// holds) is written to standard error, given to report, and answered with its
// default button, so that the asking thread always goes on. No limit (the
// default) waits for ever.
void set_box_handover_limit(std::chrono::milliseconds limit,
                            std::function<void(const char* caption, const char* text)> report);

// Tests replace every box by a call of the recorder; an empty function
// restores the real behaviour.
void set_message_box_recorder(std::function<box_answer(const box&)> recorder);

}  // namespace platform
