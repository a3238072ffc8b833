#include "platform/qt/shell_open.h"

#include <QFile>
#include <QProcess>
#include <QStringList>

namespace platform {

bool shell_open(const char* path) {
    // startDetached runs the program without a shell and leaves no child to
    // reap: the opener may outlive the program that started it.
    return QProcess::startDetached("xdg-open", QStringList{QFile::decodeName(path)});
}

}  // namespace platform
