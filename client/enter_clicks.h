#pragma once
// Enter on a focused button clicks it, as everywhere on the original system;
// Qt buttons that are not auto-default only take the space bar.
class QPushButton;

void let_enter_click(QPushButton* button);
