#include <gtest/gtest.h>
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include "client/client_session.h"
#include "client/client_thread.h"
#include "client/login.h"
#include "client/progress.h"
#include "client/run_client.h"
#include "client/ui.h"
#include "qt_application.h"

namespace {

QApplication& app = client_test::application();

Tf_login* shown_login_dialog() {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* dialog = dynamic_cast<Tf_login*>(widget); dialog && dialog->isVisible()) return dialog;
    return nullptr;
}

// The program asks the application to end when the login is cancelled, and
// every later event loop of this test program would return at once: this is
// the only test here.
TEST(run_client, cancelling_the_login_ends_the_program_without_a_connection) {
    bool cancelled = false;
    QTimer::singleShot(0, [&] {
        Tf_login* dialog = shown_login_dialog();
        ASSERT_NE(dialog, nullptr);
        dialog->e_login->setText("alice");
        dialog->e_server->setText("127.0.0.1");
        dialog->cancel->click();
        cancelled = true;
    });
    EXPECT_EQ(run_client(), 0);
    EXPECT_TRUE(cancelled);
    EXPECT_EQ(session.login, "alice");
    EXPECT_EQ(session.server, "127.0.0.1");
    EXPECT_FALSE(client_thread->isRunning());
    EXPECT_FALSE(client_thread->isFinished());
    EXPECT_EQ(session.connection, -1);
    EXPECT_EQ(f_progress, nullptr);
    EXPECT_EQ(f_ui, nullptr);
    for (QWidget* widget : QApplication::topLevelWidgets()) EXPECT_EQ(dynamic_cast<Tf_progress*>(widget), nullptr);
}

}  // namespace
