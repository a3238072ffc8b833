#pragma once
// Moves the focus as a key does. The styles draw a button's focus frame only
// after the focus has moved by keyboard; the forms move the focus themselves
// when Enter is pressed, and the field or button it lands on must show it.
class QWidget;

void move_focus_by_key(QWidget* to);
