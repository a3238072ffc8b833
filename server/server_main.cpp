// The server program: the engine's start-up with the console's windows.
#include <unistd.h>

#include <QApplication>
#include <clocale>
#include <cstdio>

#include "console/Main.h"
#include "engine/server/server_start.h"

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    // After QApplication, which takes the numeric conventions from the
    // environment: the contest files hold numbers with a decimal point.
    std::setlocale(LC_NUMERIC, "C");
    int code = run_server(create_console_windows);
    // Server threads may be blocked on data_lock for good (Exit keeps it):
    // the process ends without running destructors under them.
    std::fflush(nullptr);
    _exit(code);
}
