#pragma once
// The login dialog: the first window, asking for the login name, the password
// and the server. Whatever way it closes, it leaves the three texts in
// entered_login, entered_password and entered_server.
#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

// Heap copies of the typed texts (the system's 8-bit texts), null until the
// login dialog has closed.
extern char* entered_login;
extern char* entered_password;
extern char* entered_server;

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

    void OnLoginKeyPress(QObject* sender, char& key);
    void OnPasswordKeyPress(QObject* sender, char& key);
    void OnServerKeyPress(QObject* sender, char& key);
    void OnClose(QObject* sender);

    void done(int result) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
};

// Never set: the dialog lives in a local of its creator.
extern Tf_login* f_login;
