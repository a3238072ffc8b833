/*
 * Drives the change-password dialog against the client end of a socket pair, with every message
 * box recorded rather than shown. Each test fills the three fields, presses a button or key, then
 * checks the recorded boxes, the dialog's visibility, the fields left, and what reached the server
 * end. The fixture points the shared session at the pair before showing the dialog and detaches it
 * afterwards.
 */
#include <gtest/gtest.h>
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "client/chpass.h"
#include "client/client_session.h"
#include "form_checks.h"
#include "qt_application.h"
#include "tests/support/box_recorder.h"
#include "wire_bytes.h"

namespace {

QApplication& app = client_test::application();
using client_test::bytes;

class chpass_test : public ::testing::Test {
protected:
    void SetUp() override {
        session.connection = pair.client;
        dialog.show();
        dialog.activateWindow();
        // Activation must finish first, since the keyboard input and focus checks in the tests
        // depend on the dialog holding focus.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    }
    // Runs before the members are destroyed, so the session stops naming the pair's descriptor
    // before the pair itself goes away.
    void TearDown() override { session.connection = -1; }

    void fill(const char* current, const char* replacement, const char* again) {
        dialog.e_old_password->setText(current);
        dialog.e_new_password->setText(replacement);
        dialog.e_new_password2->setText(again);
    }

    client_test::socket_pair pair;
    test_support::box_recorder boxes;
    // Declared last so it is destroyed first, while the recorder is still installed to catch any
    // box it shows.
    Tf_chpass dialog;
};

TEST_F(chpass_test, different_new_passwords_clear_both_send_nothing_and_mark_the_first_new_field) {
    fill("old", "new1", "New1");
    dialog.b_change->setFocus();
    dialog.setAttribute(Qt::WA_KeyboardFocusChange, false);
    dialog.b_change->click();

    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, "Retype your new password correctly!");
    EXPECT_EQ(boxes.boxes[0].caption, "Progamming Contest");
    EXPECT_EQ(boxes.boxes[0].icon, platform::box_icon::warning);
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(dialog.e_old_password->text(), "old");
    EXPECT_EQ(dialog.e_new_password->text(), "");
    EXPECT_EQ(dialog.e_new_password2->text(), "");
    client_test::expect_focus_mark(dialog.e_new_password, dialog.b_change);
    EXPECT_TRUE(pair.nothing_sent());
}

TEST_F(chpass_test, the_three_passwords_are_masked_with_stars) {
    for (QLineEdit* field : {dialog.e_old_password, dialog.e_new_password, dialog.e_new_password2})
        client_test::expect_star_mask(field);
}

// Empty new passwords still count as equal; the packet holds code 5, then the old password and the
// new one, each as text.
TEST_F(chpass_test, equal_new_passwords_are_sent_and_close_the_dialog) {
    fill("old", "", "");
    dialog.b_change->click();
    EXPECT_TRUE(boxes.boxes.empty());
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(pair.read_packet(), bytes().u32(5).text("old").text("").data);
}

TEST_F(chpass_test, a_broken_connection_is_told_once_and_the_dialog_closes) {
    // Closing the server end first makes the dialog's send fail.
    pair.close_server();
    fill("old", "new", "new");
    dialog.b_change->click();
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, "Failed to send the request to server.");
    EXPECT_EQ(boxes.boxes[0].caption, "Progamming Contest");
    EXPECT_FALSE(dialog.isVisible());
}

TEST_F(chpass_test, cancel_and_escape_close_without_sending) {
    fill("old", "new", "new");
    dialog.b_cancel->click();
    EXPECT_FALSE(dialog.isVisible());

    dialog.show();
    dialog.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    QTest::keyClick(dialog.e_new_password, Qt::Key_Escape);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_TRUE(boxes.boxes.empty());
    EXPECT_TRUE(pair.nothing_sent());
}

}  // namespace

namespace {

// Return is pressed in the repeat field with matching passwords, so a default Change button would
// send; the dialog must stay open with nothing written.
TEST_F(chpass_test, enter_in_a_field_neither_changes_nor_cancels) {
    fill("old", "new", "new");
    QTest::keyClick(dialog.e_new_password2, Qt::Key_Return);
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_TRUE(pair.nothing_sent());
}

}  // namespace
