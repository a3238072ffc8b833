#pragma once
// Enter on a focused button clicks it, as the space bar does: the contestant
// works the windows from the keyboard. Qt buttons that are not auto-default
// only take the space bar.
#include <QRect>

class QKeyEvent;
class QPushButton;
class QWidget;

// True for a press that types Enter: the Return key, the keypad's Enter, or
// any key whose text is a carriage return (Ctrl+M).
bool is_enter(const QKeyEvent& press);

void let_enter_click(QPushButton* button);

// A named button at its place (platform::make_button) that Enter clicks.
QPushButton* make_enter_button(QWidget* parent, const char* name, const char* caption, const QRect& place);
