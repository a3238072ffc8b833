#pragma once
// The logged-in users window: a snapshot of the logged-in connections, one
// padded line each in a fixed-pitch face, taken anew only by Update. At most
// one is open (console/openers.h).
#include <netinet/in.h>

#include <QMdiSubWindow>

#include <string>

class QLabel;
class QListWidget;
class QPushButton;

class Tf_show_online_users : public QMdiSubWindow {
public:
    explicit Tf_show_online_users(QWidget* owner = nullptr);

    QLabel* Label1;
    QListWidget* lb_online_users;
    QPushButton* b_update;
    QPushButton* b_close;

    void b_updateClick();
    void b_closeClick();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void place_components();
};

// Empties the list and adds one line per logged-in connection, under data_lock.
void populate_users_list(QListWidget* list);

// "A.B.C.D:PORT" of an IPv4 peer, the port in host order, as a heap text that
// the caller releases. Always true.
bool format_peer_address(const sockaddr_in& address, char** text);

// "%8s - %8s (%s)": user name and host name padded on the left to eight
// characters (longer ones whole), then the peer address.
std::string online_user_line(const char* user_name, const char* host_name, const char* address);

// What the list shows in place of a name for a connection that has no user
// at the moment: between a maintenance closing and its next login.
extern const char not_logged_in_name[];
