// Looks at an X display from outside the program under test, for the desktop
// tests:
//   desktop_probe shot FILE.png [X Y WIDTH HEIGHT]
//       saves the screen (or that rectangle of it) as a PNG file;
//   desktop_probe clipboard
//       prints the clipboard's text. The owner of the clipboard has to hand
//       the text over itself, so an answer also shows that its window thread
//       still serves the display.
// Runs on the xcb platform whatever QT_QPA_PLATFORM says: offscreen has no
// screen to look at.
#include <QClipboard>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

int usage() {
    std::fprintf(stderr, "usage: desktop_probe shot FILE.png [X Y WIDTH HEIGHT] | desktop_probe clipboard\n");
    return 2;
}

int shot(int argc, char** argv) {
    if (argc != 3 && argc != 7)
        return usage();
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) {
        std::fprintf(stderr, "desktop_probe: no screen\n");
        return 1;
    }
    // Window 0 is the root window: what is on screen, frames and all.
    QPixmap picture = argc == 7 ? screen->grabWindow(0, std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]),
                                                     std::atoi(argv[6]))
                                : screen->grabWindow(0);
    if (picture.isNull() || !picture.save(QString::fromLocal8Bit(argv[2]), "PNG")) {
        std::fprintf(stderr, "desktop_probe: cannot grab the screen into %s\n", argv[2]);
        return 1;
    }
    return 0;
}

int clipboard() {
    QByteArray text = QGuiApplication::clipboard()->text().toUtf8();
    std::fwrite(text.constData(), 1, static_cast<size_t>(text.size()), stdout);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "xcb");
    QGuiApplication application(argc, argv);
    if (argc >= 2 && std::strcmp(argv[1], "shot") == 0)
        return shot(argc, argv);
    if (argc == 2 && std::strcmp(argv[1], "clipboard") == 0)
        return clipboard();
    return usage();
}
