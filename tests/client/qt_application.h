#pragma once
// The window tests need one QApplication for the whole test program; gtest's
// own main makes none, so it is made among the static initialisers.
#include <QApplication>
#include <QCoreApplication>
#include <QTimer>

#include "tests/support/qt_application.h"

namespace client_test {

inline QApplication& application() {
    return test_support::application();
}

// After the program has been asked to end (QCoreApplication::exit), every
// later event loop would return at once; a short run of the application's own
// loop clears that request.
inline void clear_exit_request() {
    QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
    QCoreApplication::exec();
}

}  // namespace client_test
