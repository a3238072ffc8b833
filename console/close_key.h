#pragma once
// Alt+C names two things in the console: the frame's "&Contest" menu and the
// "&Close" button of a child window. One rule settles it everywhere: while
// the keyboard is in a child window that has a "&Close" button, Alt+C clicks
// that button, at the first press; anywhere else it opens the Contest menu.
class QObject;
class QPushButton;
class QWidget;

// Puts the rule in force for the whole program, for as long as `owner` lives.
void give_alt_c_to_close_buttons(QObject* owner);

// The enabled, visible "&Close" button of the child window that holds
// `widget`, or null.
QPushButton* close_button_of(QWidget* widget);
