#pragma once
// Enter on a focused button clicks it, as the space bar does: the contestant
// works the windows from the keyboard. Qt buttons that are not auto-default
// only take the space bar.
class QPushButton;

void let_enter_click(QPushButton* button);
