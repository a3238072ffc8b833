/*
 * Builds the fixed-size login dialog with three edits and two Enter-clickable buttons. Key presses
 * in the edits are filtered to handlers that move the focus by keyboard: Enter goes from login to
 * password to server, and in the server field it jumps to the first empty field or clicks Login.
 * Every way of closing goes through done, which stores the three texts in the session as system
 * text and reduces the result to ok or cancel. Esc on its own is swallowed.
 */
#include "client/login.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "client/client_session.h"
#include "client/enter_clicks.h"
#include "client/keyboard_focus.h"
#include "client/password_echo.h"
#include "platform/qt/form_builder.h"
#include "platform/qt/form_font.h"
#include "platform/qt/text_codec.h"

// A single border and, of the title-bar icons, only the close box.
Tf_login::Tf_login(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                         Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint) {
    setObjectName("f_login");
    setWindowTitle("Login");
    setFont(platform::form_font(11));
    setFixedSize(244, 135);

    Label1 = platform::make_label(this, "Label1", "Login", QPoint(8, 8));
    e_login = platform::make_edit(this, "e_login", {64, 8, 169, 21});
    Label2 = platform::make_label(this, "Label2", "Password", QPoint(8, 40));
    e_password = platform::make_edit(this, "e_password", {64, 40, 169, 21});
    // Password characters show as stars rather than the style's own echo character.
    mask_with_stars(e_password);
    Label3 = platform::make_label(this, "Label3", "Server", QPoint(8, 72));
    e_server = platform::make_edit(this, "e_server", {64, 72, 169, 21});
    // Both buttons click on Enter when they have the focus.
    b_login = make_enter_button(this, "b_login", "&Login", {80, 104, 75, 25});
    cancel = make_enter_button(this, "cancel", "&Cancel", {160, 104, 75, 25});

    setTabOrder(e_login, e_password);
    setTabOrder(e_password, e_server);
    setTabOrder(e_server, b_login);
    setTabOrder(b_login, cancel);
    e_login->setFocus();

    // The dialog watches the three edits so that their key presses reach the On…KeyPress handlers.
    for (QLineEdit* edit : {e_login, e_password, e_server}) edit->installEventFilter(this);
    // Because done is overridden, both buttons store the texts before closing.
    connect(b_login, &QPushButton::clicked, this, [this] { done(result_ok); });
    connect(cancel, &QPushButton::clicked, this, [this] { done(result_cancel); });
}

bool Tf_login::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        const auto& press = *static_cast<QKeyEvent*>(event);
        if (watched == e_login)
            OnLoginKeyPress(press);
        else if (watched == e_password)
            OnPasswordKeyPress(press);
        else if (watched == e_server)
            OnServerKeyPress(press);
    }
    // The key goes on to the edit: the handlers never swallow it.
    return QDialog::eventFilter(watched, event);
}

void Tf_login::OnLoginKeyPress(const QKeyEvent& press) {
    if (is_enter(press)) move_focus_by_key(e_password);
}

void Tf_login::OnPasswordKeyPress(const QKeyEvent& press) {
    if (is_enter(press)) move_focus_by_key(e_server);
}

// Example: with login and password filled and the server empty, the focus goes to the Login
// button, not back to the server field.
void Tf_login::OnServerKeyPress(const QKeyEvent& press) {
    if (!is_enter(press)) return;
    if (e_login->text().isEmpty())
        move_focus_by_key(e_login);
    else if (e_password->text().isEmpty())
        move_focus_by_key(e_password);
    else if (e_server->text().isEmpty())
        move_focus_by_key(b_login);
    else
        b_login->click();
}

void Tf_login::OnClose() {
    // Runs on every close, cancel included, so the session keeps whatever was typed.
    session.login = platform::to_system_text(e_login->text());
    session.password = platform::to_system_text(e_password->text());
    session.server = platform::to_system_text(e_server->text());
}

void Tf_login::done(int result) {
    OnClose();
    // Any result other than 1, such as QDialog::Rejected (0) from reject, becomes 2.
    QDialog::done(result == result_ok ? result_ok : result_cancel);
}

void Tf_login::keyPressEvent(QKeyEvent* event) {
    // Neither button is the dialog's cancel button: Esc means nothing here.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        // Accepting the key ends it here; QDialog's own handler would otherwise reject the dialog.
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}
