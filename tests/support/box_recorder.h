#pragma once
// Records every message box instead of showing it.
#include <optional>
#include <string>
#include <vector>

#include "platform/qt/message_box.h"

namespace test_support {

struct box_recorder {
    std::vector<platform::box> boxes;
    // The answer that Yes/No boxes get; unset, every box takes its default
    // button, as a user pressing Enter would.
    std::optional<platform::box_answer> yes_no_answer;

    box_recorder() {
        platform::set_message_box_recorder([this](const platform::box& box) {
            boxes.push_back(box);
            if (box.buttons == platform::box_buttons::yes_no && yes_no_answer) return *yes_no_answer;
            return box.default_answer;
        });
    }
    ~box_recorder() { platform::set_message_box_recorder({}); }
    box_recorder(const box_recorder&) = delete;
    box_recorder& operator=(const box_recorder&) = delete;
};

}  // namespace test_support
