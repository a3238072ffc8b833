#include "platform/qt/shell_open.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <memory>

namespace platform {

namespace {

// Without a desktop xdg-open runs the document's program itself and ends as
// it ends: a program that could not start (a terminal editor without a
// terminal, say) fails at once, while one that showed the document ends when
// the contestant closes it, perhaps with a failure of its own. A failure
// within this time is taken for the first kind.
constexpr qint64 quick_failure_ms = 5000;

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
    QElapsedTimer running;
    running.start();
    QObject::connect(opener, &QProcess::finished, opener,
                     [opener, fail_once, running](int code, QProcess::ExitStatus status) {
                         const bool failed_at_once =
                             (status != QProcess::NormalExit || code != 0) && running.elapsed() < quick_failure_ms;
                         if (failed_at_once) fail_once();
                         opener->deleteLater();
                     });
    opener->start();
}

}  // namespace platform
