#pragma once
// The change-password dialog, opened from the main window. It sends the
// request; the server's answer arrives later as a message of its own.
#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

class Tf_chpass : public QDialog {
public:
    explicit Tf_chpass(QWidget* owner = nullptr);

    QLabel* Label1;
    QLabel* Label2;
    QLabel* Label3;
    QLineEdit* e_old_password;
    QLineEdit* e_new_password;
    QLineEdit* e_new_password2;
    QPushButton* b_change;
    QPushButton* b_cancel;

    void b_changeClick();
    void b_cancelClick();

protected:
    void keyPressEvent(QKeyEvent* event) override;
};
