#include "console/child_windows.h"

#include <QApplication>
#include <QMdiArea>
#include <QMdiSubWindow>

namespace {

QMdiArea* child_area = nullptr;

}  // namespace

void set_child_window_area(QMdiArea* area) {
    child_area = area;
}

void show_child_window(QMdiSubWindow* window) {
    if (child_area) child_area->addSubWindow(window);
    window->show();
}

QList<QWidget*> child_windows() {
    if (!child_area) return QApplication::allWidgets();
    QList<QWidget*> windows;
    for (QMdiSubWindow* window : child_area->subWindowList()) windows.append(window);
    return windows;
}

// A window that closes is hidden before it goes, and a minimised one keeps
// its title bar shown.
bool counts_as_open(const QWidget* window) {
    return !window->isHidden();
}
