#pragma once
// The console's child windows live in the frame's area; with no frame (a
// test of a window alone) they are windows of their own. The frame finds an
// open window of a kind among them, as Qt's MDI example does, rather than
// keeping a record of each: a window counts as open from its showing until
// it closes. Window thread only.
#include <QList>

class QMdiArea;
class QMdiSubWindow;
class QWidget;

// The frame's area, where child windows open; without one (tests of a window
// alone) they open as windows of their own.
void set_child_window_area(QMdiArea* area);
// Shows a child window in the frame's area.
void show_child_window(QMdiSubWindow* window);

// The windows that may be the console's children: the area's, or every
// widget of the program when there is no area.
QList<QWidget*> child_windows();
// Shown, and not closed since.
bool counts_as_open(const QWidget* window);

// The open window of the kind, or null.
template <class Window>
Window* open_window() {
    for (QWidget* window : child_windows())
        if (auto* found = dynamic_cast<Window*>(window); found && counts_as_open(window)) return found;
    return nullptr;
}
