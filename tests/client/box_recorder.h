/*
 * While an instance lives, the platform's message-box hook adds each box to boxes and returns that
 * box's default answer instead of asking; destruction installs an empty hook again.
 */
#pragma once
// Records every message box instead of showing it.
#include <string>
#include <vector>

#include "platform/qt/message_box.h"

namespace client_test {

struct box_recorder {
    std::vector<platform::box> boxes;

    box_recorder() {
        platform::set_message_box_recorder([this](const platform::box& box) {
            boxes.push_back(box);
            return box.default_answer;
        });
    }
    ~box_recorder() { platform::set_message_box_recorder({}); }
    box_recorder(const box_recorder&) = delete;
    box_recorder& operator=(const box_recorder&) = delete;
};

}  // namespace client_test
