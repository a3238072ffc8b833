/*
 * Tests platform::message_box without a window system. With CONTEST_BOXES set to "stderr", or with
 * no application running, a box is written to stderr as "caption: text" and its default answer is
 * returned. A recorder installed through set_message_box_recorder receives each box instead of
 * stderr and supplies the answer. The fixture removes the recorder after every test, because the
 * recorder's lambda refers to a local that is gone once the test ends.
 */
#include "platform/qt/message_box.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

using platform::box_answer;
using platform::box_buttons;
using platform::box_icon;

class MessageBoxHeadless : public ::testing::Test {
protected:
    void TearDown() override { platform::set_message_box_recorder(nullptr); }
};

TEST_F(MessageBoxHeadless, StderrModeWritesCaptionAndTextAndTakesTheDefault) {
    setenv("CONTEST_BOXES", "stderr", 1);
    struct {
        box_buttons buttons;
        box_answer answer;
    } cases[] = {{box_buttons::ok, box_answer::ok}, {box_buttons::yes_no, box_answer::yes}};
    for (const auto& c : cases) {
        testing::internal::CaptureStderr();
        box_answer answer =
            platform::message_box("Contest Server", "Line one\nline two", box_icon::question, c.buttons);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "Contest Server: Line one\nline two\n");
        EXPECT_EQ(answer, c.answer);
    }
    testing::internal::CaptureStderr();
    // The fifth argument sets the default answer, so this Yes/No box gives no.
    EXPECT_EQ(platform::message_box("Q", "sure?", box_icon::question, box_buttons::yes_no, box_answer::no),
              box_answer::no);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Q: sure?\n");
}

TEST_F(MessageBoxHeadless, WithoutAnApplicationBoxesGoToStderrToo) {
    // An environment variable set by an earlier test stays set for the rest of the process, so it
    // is cleared here.
    unsetenv("CONTEST_BOXES");
    testing::internal::CaptureStderr();
    EXPECT_EQ(platform::message_box("C", "t"), box_answer::ok);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "C: t\n");
}

TEST_F(MessageBoxHeadless, RecorderSeesEveryBoxInsteadOfStderr) {
    setenv("CONTEST_BOXES", "stderr", 1);
    std::vector<platform::box> seen;
    platform::set_message_box_recorder([&](const platform::box& b) {
        seen.push_back(b);
        return box_answer::no;
    });
    testing::internal::CaptureStderr();
    EXPECT_EQ(platform::message_box("Cap", "Text", box_icon::warning, box_buttons::yes_no), box_answer::no);
    // Nothing reaches stderr while a recorder is installed, even in stderr mode.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].caption, "Cap");
    EXPECT_EQ(seen[0].text, "Text");
    EXPECT_EQ(seen[0].icon, box_icon::warning);
    EXPECT_EQ(seen[0].buttons, box_buttons::yes_no);
    // The record holds the box's default answer, which is yes, not the no that the recorder
    // returned.
    EXPECT_EQ(seen[0].default_answer, box_answer::yes);

    // Once the recorder is removed, boxes fall back to stderr.
    platform::set_message_box_recorder(nullptr);
    testing::internal::CaptureStderr();
    platform::message_box("After", "removed");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "After: removed\n");
}

}  // namespace
