/*
 * Drives the login dialog with real key clicks and checks where Enter moves the focus, when the
 * dialog logs in or cancels, and what it stores in the shared session. It also checks how the
 * password is masked and how the fields stand in tab order. Each test gets a fresh dialog that is
 * shown and active, since the focus checks need an active window. press_enter_in clears the
 * keyboard-focus flag first, so that any focus frame seen afterwards comes from the dialog's own
 * move.
 */
#include <gtest/gtest.h>
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <string>

#include "client/client_session.h"
#include "client/login.h"
#include "form_checks.h"
#include "qt_application.h"

namespace {

QApplication& app = client_test::application();

class login_test : public ::testing::Test {
protected:
    void SetUp() override {
        dialog.show();
        dialog.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    }

    void fill(const char* login, const char* password, const char* server) {
        dialog.e_login->setText(login);
        dialog.e_password->setText(password);
        dialog.e_server->setText(server);
    }

    // As typed with no keyboard focus move before: no focus frame yet.
    void press_enter_in(QWidget* widget) {
        widget->setFocus();
        // Cleared after setFocus, so that expect_focus_mark finds the flag set only if handling
        // Enter set it again.
        dialog.setAttribute(Qt::WA_KeyboardFocusChange, false);
        QTest::keyClick(widget, Qt::Key_Return);
    }

    Tf_login dialog;
};

// Enter in the server field looks for the first empty field, which shows
// that it has the focus; when all three are filled it logs in.
TEST_F(login_test, enter_in_the_server_field_goes_to_the_first_empty_field) {
    // Only an empty field counts as unfilled: a single space fills it. An empty server alone sends
    // the focus to the login button rather than to the server field.
    struct {
        const char* login;
        const char* password;
        const char* server;
        const char* focus;
    } cases[] = {
        {"", "", "", "e_login"},         {"", "pw", "host", "e_login"},
        {"alice", "", "", "e_password"}, {"alice", "", "host", "e_password"},
        {"alice", "pw", "", "b_login"},  {" ", " ", "", "b_login"},
    };
    for (auto c : cases) {
        fill(c.login, c.password, c.server);
        press_enter_in(dialog.e_server);
        // No row here has all three fields filled, so the dialog must stay open.
        EXPECT_TRUE(dialog.isVisible()) << c.login << "/" << c.password << "/" << c.server;
        ASSERT_NE(QApplication::focusWidget(), nullptr);
        EXPECT_EQ(QApplication::focusWidget()->objectName().toStdString(), c.focus)
            << c.login << "/" << c.password << "/" << c.server;
        // The server field serves as the widget that takes the focus away for the
        // look-without-focus comparison.
        client_test::expect_focus_mark(QApplication::focusWidget(), dialog.e_server);
    }
}

TEST_F(login_test, enter_moves_on_from_login_and_password_whatever_they_hold) {
    fill("", "", "");
    press_enter_in(dialog.e_login);
    client_test::expect_focus_mark(dialog.e_password, dialog.e_login);
    press_enter_in(dialog.e_password);
    client_test::expect_focus_mark(dialog.e_server, dialog.e_password);
    EXPECT_TRUE(dialog.isVisible());
}

TEST_F(login_test, other_keys_are_typed_and_move_nothing) {
    press_enter_in(dialog.e_login);  // focus to the password
    QTest::keyClicks(dialog.e_password, "ab");
    EXPECT_EQ(dialog.e_password->text(), "ab");
    EXPECT_EQ(QApplication::focusWidget(), dialog.e_password);
}

TEST_F(login_test, enter_with_all_fields_filled_logs_in_and_stores_the_texts) {
    // The space inside the password must reach the session unchanged.
    fill("alice", "se cret", "127.0.0.1");
    press_enter_in(dialog.e_server);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), Tf_login::result_ok);
    EXPECT_EQ(session.login, "alice");
    EXPECT_EQ(session.password, "se cret");
    EXPECT_EQ(session.server, "127.0.0.1");
}

TEST_F(login_test, a_second_enter_on_the_login_button_logs_in_with_an_empty_server) {
    fill("alice", "pw", "");
    press_enter_in(dialog.e_server);
    // The first Enter stops at the login button because the server is empty; Enter on the button
    // then logs in all the same.
    ASSERT_EQ(QApplication::focusWidget(), dialog.b_login);
    QTest::keyClick(dialog.b_login, Qt::Key_Return);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), Tf_login::result_ok);
    EXPECT_EQ(session.server, "");
}

TEST_F(login_test, cancel_and_the_close_box_give_cancel_and_still_store_the_texts) {
    fill("bob", "pw", "server");
    // Cancel hides the dialog with result_cancel, yet the three texts still reach the session.
    dialog.cancel->click();
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), Tf_login::result_cancel);
    EXPECT_EQ(session.login, "bob");
    EXPECT_EQ(session.password, "pw");
    EXPECT_EQ(session.server, "server");

    // The same dialog is shown again, so the close box is tried after a cancel has already set a
    // result.
    dialog.show();
    fill("carol", "", "");
    dialog.close();
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), Tf_login::result_cancel);
    EXPECT_EQ(session.login, "carol");
}

TEST_F(login_test, escape_means_nothing) {
    press_enter_in(dialog.e_login);
    // Escape neither closes the dialog nor sets a result; the dialog stays up.
    QTest::keyClick(dialog.e_password, Qt::Key_Escape);
    EXPECT_TRUE(dialog.isVisible());
}

TEST_F(login_test, the_password_is_masked_with_stars_and_the_fields_stand_in_tab_order) {
    client_test::expect_star_mask(dialog.e_password);
    // Tab goes round the five widgets and comes back to the login field.
    const char* order[] = {"e_login", "e_password", "e_server", "b_login", "cancel", "e_login"};
    dialog.e_login->setFocus();
    for (const char* name : order) {
        ASSERT_NE(QApplication::focusWidget(), nullptr);
        EXPECT_EQ(QApplication::focusWidget()->objectName().toStdString(), name);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
}

}  // namespace
