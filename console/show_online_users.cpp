/*
 * Shows the logged-in connections as one padded text line each, read from online_users under
 * data_lock when the window opens and again at each Update click. A connection whose user index is
 * out of range shows not_logged_in_name instead of a user. Address and line are built as heap
 * texts and released once copied. Close simply closes, and the window then destroys itself.
 */
#include "console/show_online_users.h"

#include <QCloseEvent>
#include <QLabel>
#include <QLayout>
#include <QListWidget>
#include <QPushButton>

#include "console/form_controls.h"
#include "engine/base/locks.h"
#include "engine/base/memory.h"
#include "engine/base/text_format.h"
#include "engine/contest/model.h"
#include "engine/server/connections.h"
#include "platform/qt/form_builder.h"
#include "platform/qt/form_font.h"
#include "platform/qt/text_codec.h"

const char not_logged_in_name[] = "(not logged in)";

namespace {

// The user index of an entry is looked up only when it names a user.
const char* entry_user_name(const online_user& entry) {
    // The index is checked against users_count before users is read, so -1 or a stale index gives
    // the placeholder.
    if (entry.user_index < 0 || entry.user_index >= users_count) return not_logged_in_name;
    return users[entry.user_index].name;
}

}  // namespace

bool format_peer_address(const sockaddr_in& address, char** text) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(&address.sin_addr.s_addr);
    saprintf(text, "%d.%d.%d.%d:%d", bytes[0], bytes[1], bytes[2], bytes[3], ntohs(address.sin_port));
    return true;
}

std::string online_user_line(const char* user_name, const char* host_name, const char* address) {
    char* line = nullptr;
    saprintf(&line, "%8s - %8s (%s)", user_name, host_name, address);
    std::string out(line);
    release(line);
    return out;
}

void populate_users_list(QListWidget* list) {
    // Held across the whole rebuild, so the count and the entries it covers stay consistent.
    data_lock_guard hold("populate_users_list");
    list->clear();
    for (int32_t i = 0; i < online_users_count; ++i) {
        const online_user& entry = online_users[i];
        char* address = nullptr;
        (void)format_peer_address(entry.link->peer_address, &address);
        const std::string line =
            online_user_line(entry_user_name(entry), entry.host_name ? entry.host_name : "", address);
        release(address);
        list->addItem(platform::from_system_text(line));
    }
}

// A single border that cannot be resized, with only the system menu.
Tf_show_online_users::Tf_show_online_users(QWidget* owner) : QMdiSubWindow(owner, child_flags) {
    setObjectName("f_show_online_users");
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle("Logged in Users");
    setFont(platform::form_font(11));
    place_components();
    connect(b_update, &QPushButton::clicked, this, &Tf_show_online_users::b_updateClick);
    connect(b_close, &QPushButton::clicked, this, &Tf_show_online_users::b_closeClick);
    populate_users_list(lb_online_users);
}

void Tf_show_online_users::place_components() {
    auto* client = new QWidget;
    client->setObjectName("client_area");
    client->setFixedSize(467, 305);

    Label1 = platform::make_label(client, "Label1", "Users Currently Logged In:", QRect(8, 6, 250, 16));

    lb_online_users = new QListWidget(client);
    lb_online_users->setObjectName("lb_online_users");
    // The fixed pitch keeps the eight-character padded fields aligned across lines.
    lb_online_users->setFont(platform::fixed_pitch_font(13));
    lb_online_users->setGeometry(8, 24, 369, 273);

    b_update = make_fitted_button(client, "b_update", "&Update", {384, 24, 75, 25});
    b_close = make_fitted_button(client, "b_close", "Close", {384, 272, 75, 25});

    set_fixed_client_area(this, client);
}

void Tf_show_online_users::b_updateClick() {
    populate_users_list(lb_online_users);
}

void Tf_show_online_users::b_closeClick() {
    close();
}

void Tf_show_online_users::closeEvent(QCloseEvent* event) {
    // Accepting lets the close go on; WA_DeleteOnClose then deletes the window.
    event->accept();
}
