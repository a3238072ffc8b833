/*
 * The change-password dialog, built in code with fixed positions. Change checks that requests may
 * still be sent and that the new password was typed the same twice, then sends old and new
 * passwords on the session's connection and closes; the server's reply is not awaited here.
 * Cancel, and a plain Esc, close it without sending.
 */
#include "client/chpass.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "client/client_boxes.h"
#include "client/client_session.h"
#include "client/enter_clicks.h"
#include "client/keyboard_focus.h"
#include "client/password_echo.h"
#include "client/request_gate.h"
#include "client/requests.h"
#include "platform/qt/form_builder.h"
#include "platform/qt/form_font.h"
#include "platform/qt/outer_size.h"
#include "platform/qt/text_codec.h"

namespace {

QLineEdit* make_password_edit(QWidget* parent, const char* name, int y) {
    // The edits share x 128 and width 177 and differ only in their top.
    QLineEdit* edit = platform::make_edit(parent, name, {128, y, 177, 21});
    mask_with_stars(edit);
    return edit;
}

}  // namespace

// A sizeable border with the standard title-bar icons.
Tf_chpass::Tf_chpass(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                         Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint) {
    setObjectName("f_chpass");
    setWindowTitle("Change Password");
    setFont(platform::form_font(11));
    // The size given is that of the outer frame, title bar and border included.
    give_outer_size(this, QSize(321, 162));

    Label1 = platform::make_label(this, "Label1", "Current Password:", QPoint(8, 8));
    Label2 = platform::make_label(this, "Label2", "New Password", QPoint(8, 40));
    Label3 = platform::make_label(this, "Label3", "Confirm New Password:", QPoint(8, 72));
    e_old_password = make_password_edit(this, "e_old_password", 8);
    e_new_password = make_password_edit(this, "e_new_password", 40);
    e_new_password2 = make_password_edit(this, "e_new_password2", 72);
    b_change = make_enter_button(this, "b_change", "C&hange", {144, 104, 75, 25});
    b_cancel = make_enter_button(this, "b_cancel", "&Cancel", {232, 104, 75, 25});

    setTabOrder(e_old_password, e_new_password);
    setTabOrder(e_new_password, e_new_password2);
    setTabOrder(e_new_password2, b_change);
    setTabOrder(b_change, b_cancel);
    // Typing starts in the current-password field.
    e_old_password->setFocus();

    connect(b_change, &QPushButton::clicked, this, &Tf_chpass::b_changeClick);
    connect(b_cancel, &QPushButton::clicked, this, &Tf_chpass::b_cancelClick);
}

void Tf_chpass::b_changeClick() {
    // The server may have closed, or the contest ended, while the dialog was open.
    if (!requests_allowed("The password was not changed.")) {
        reject();
        return;
    }
    // On a mismatch both new fields are cleared, focus goes back to the first, and the dialog
    // stays open.
    if (e_new_password2->text() != e_new_password->text()) {
        warning_box("Retype your new password correctly!", box_caption);
        e_new_password->clear();
        e_new_password2->clear();
        move_focus_by_key(e_new_password);
        return;
    }
    // Both passwords are turned into system text; the c_str pointers stay valid while current and
    // replacement live.
    std::string current = platform::to_system_text(e_old_password->text());
    std::string replacement = platform::to_system_text(e_new_password->text());
    if (!send_chpass_request(session.connection, current.c_str(), replacement.c_str()))
        warning_box("Failed to send the request to server.", box_caption);
    accept();
}

void Tf_chpass::b_cancelClick() {
    reject();
}

void Tf_chpass::keyPressEvent(QKeyEvent* event) {
    // Cancel is the dialog's cancel button: Esc clicks it.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        b_cancel->click();
        return;
    }
    QDialog::keyPressEvent(event);
}
