#pragma once
// The window tests need one QApplication for the whole test program; gtest's
// own main makes none, so it is made among the static initialisers, and the
// numeric locale is set back to "C" after it, as the programs do, so that the
// files write numbers with a decimal point whatever the locale.
#include <QApplication>
#include <clocale>

namespace test_support {

inline QApplication& application() {
    static int argc = 1;
    static char name[] = "window_test";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        auto* made = new QApplication(argc, argv);
        std::setlocale(LC_NUMERIC, "C");
        return made;
    }();
    return *app;
}

}  // namespace test_support
