#include "platform/qt/shell_open.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <memory>

namespace platform {

void shell_open(const char* path, std::function<void()> failed) {
    // The opener may run the document's program in its own process and wait
    // for it, so it is watched without blocking. At the program's end it is
    // left running: the client ends without tearing anything down.
    auto* opener = new QProcess(QCoreApplication::instance());
    opener->setProgram("xdg-open");
    opener->setArguments(QStringList{QFile::decodeName(path)});
    opener->setStandardInputFile(QProcess::nullDevice());
    auto report = std::make_shared<std::function<void()>>(std::move(failed));
    auto fail_once = [report] {
        if (*report) {
            std::function<void()> call = std::move(*report);
            *report = nullptr;
            call();
        }
    };
    QObject::connect(opener, &QProcess::errorOccurred, opener, [opener, fail_once](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart) return;
        fail_once();
        opener->deleteLater();
    });
    QObject::connect(opener, &QProcess::finished, opener, [opener, fail_once](int code, QProcess::ExitStatus status) {
        if (status != QProcess::NormalExit || code != 0) fail_once();
        opener->deleteLater();
    });
    opener->start();
}

}  // namespace platform
