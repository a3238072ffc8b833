#include "client/preset_login.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <cstdlib>
#include <string>

#include "client/login.h"
#include "platform/qt/text_codec.h"

void apply_preset_login(Tf_login& dialog) {
    const char* preset = std::getenv("CONTEST_CLIENT_LOGIN");
    if (!preset) return;
    // The name ends at the first colon and the server starts after the last,
    // so the password may hold colons.
    std::string text = preset;
    size_t first = text.find(':');
    size_t last = text.rfind(':');
    if (first == std::string::npos || first == last) return;
    dialog.e_login->setText(platform::from_system_text(text.substr(0, first).c_str()));
    dialog.e_password->setText(platform::from_system_text(text.substr(first + 1, last - first - 1).c_str()));
    dialog.e_server->setText(platform::from_system_text(text.substr(last + 1).c_str()));
    QTimer::singleShot(0, dialog.b_login, &QPushButton::click);
}
