#pragma once
// What a message box is made of: its icon, its buttons and the answers, and
// the box as a record. Shown by platform/qt/message_box.h; the engine, which
// shows no windows, hands its boxes to a sink of the same kinds
// (engine/base/boxes.h).
#include <string>

namespace platform {

enum class box_icon { none, warning, information, question, error };
enum class box_buttons { ok, yes_no };
enum class box_answer { ok, yes, no };

struct box {
    std::string caption;
    std::string text;
    box_icon icon;
    box_buttons buttons;
    box_answer default_answer;
};

}  // namespace platform
