#include "console/application_title.h"

#include "console/server_caption.h"

#include <QApplication>

void set_application_title() {
    // The application's name, not its display name: Qt adds a display name
    // to the caption of every top-level window ("Select Directory - Contest
    // Server"), while the application name only names the program itself
    // (the X client leader window, the task list).
    QApplication::setApplicationName(server_caption);
}
