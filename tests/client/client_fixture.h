#pragma once
// Pieces the client's window and request tests share: reading the warning
// boxes recorded, and answering a file dialog in place of a person.
#include <gtest/gtest.h>
#include <QFileDialog>
#include <QString>

#include <string>
#include <vector>

#include "platform/qt/message_box.h"
#include "tests/support/box_recorder.h"

namespace client_test {

// The texts of the recorded boxes, in order; every one of them must be a
// warning under the client's caption.
inline std::vector<std::string> warning_box_texts(const test_support::box_recorder& recorder) {
    std::vector<std::string> texts;
    for (const platform::box& box : recorder.boxes) {
        EXPECT_EQ(box.caption, "Progamming Contest");
        EXPECT_EQ(box.icon, platform::box_icon::warning);
        texts.push_back(box.text);
    }
    return texts;
}

// Answers a file dialog with the file chosen; an empty choice cancels it.
inline bool choose_file(QFileDialog& dialog, const std::string& chosen) {
    if (chosen.empty()) return false;
    dialog.selectFile(QString::fromStdString(chosen));
    return true;
}

}  // namespace client_test
