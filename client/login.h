#pragma once
// The login dialog: the first window, asking for the login name, the password
// and the server. Whatever way it closes, it leaves the three texts in the
// session (client/client_session.h).
#include <QDialog>

class QKeyEvent;
class QLabel;
class QLineEdit;
class QPushButton;

class Tf_login : public QDialog {
public:
    // Modal results: Login gives ok; every other way of closing gives cancel.
    static constexpr int result_ok = 1;
    static constexpr int result_cancel = 2;

    explicit Tf_login(QWidget* owner = nullptr);

    QLabel* Label1;
    QLineEdit* e_login;
    QLabel* Label2;
    QLineEdit* e_password;
    QLabel* Label3;
    QLineEdit* e_server;
    QPushButton* b_login;
    QPushButton* cancel;

    void OnLoginKeyPress(const QKeyEvent& press);
    void OnPasswordKeyPress(const QKeyEvent& press);
    void OnServerKeyPress(const QKeyEvent& press);
    void OnClose();

    void done(int result) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
};
