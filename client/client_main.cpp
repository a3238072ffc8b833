#include <unistd.h>
#include <QApplication>
#include <clocale>
#include <cstdio>

#include "client/run_client.h"

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    setlocale(LC_NUMERIC, "C");
    int code = run_client();
    // The client thread may still be blocked in connect or a receive; the
    // program ends without waiting for it or tearing anything down under it.
    std::fflush(nullptr);
    _exit(code);
}
