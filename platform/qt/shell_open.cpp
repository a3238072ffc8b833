#include "platform/qt/shell_open.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <memory>

namespace platform {

namespace {

// xdg-open's exit code when it finds no program for the path.
constexpr int xdg_open_found_no_program = 3;

}  // namespace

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
        // Without a desktop xdg-open waits for the document's program and
        // ends as it ends, so most failures are the program's own, perhaps
        // long after it showed the document. Only xdg-open's "a required
        // tool could not be found" says that nothing could open the path.
        if (status == QProcess::NormalExit && code == xdg_open_found_no_program) fail_once();
        opener->deleteLater();
    });
    opener->start();
}

}  // namespace platform
