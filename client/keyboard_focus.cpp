#include "client/keyboard_focus.h"

#include <QWidget>

void move_focus_by_key(QWidget* to) {
    // A Tab key event sets this itself; a focus moved from code must.
    to->window()->setAttribute(Qt::WA_KeyboardFocusChange);
    to->setFocus(Qt::TabFocusReason);
}
