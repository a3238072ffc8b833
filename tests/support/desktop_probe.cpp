// Looks at an X display from outside the program under test, for the desktop
// tests:
//   desktop_probe shot FILE.png [X Y WIDTH HEIGHT]
//       saves the screen (or that rectangle of it) as a PNG file;
//   desktop_probe changed A.png B.png
//       prints "X Y WIDTH HEIGHT", the smallest rectangle holding every pixel
//       that differs between two pictures of the same size, or nothing when
//       none does;
//   desktop_probe watch BEFORE.png X Y WIDTH HEIGHT SECONDS AFTER.png
//       grabs that rectangle of the screen again and again until it differs
//       from BEFORE.png, saves that grab as AFTER.png and prints the time
//       just after it on the monotonic clock (CLOCK_MONOTONIC, in seconds);
//       fails when SECONDS pass first;
//   desktop_probe runs FILE.png LENGTH
//       prints "X TOP LENGTH RRGGBB" for every vertical run of at least
//       LENGTH pixels of one colour in the picture, left to right: the lines
//       of a grid, the borders of frames;
//   desktop_probe clipboard
//       prints the clipboard's text. The owner of the clipboard has to hand
//       the text over itself, so an answer also shows that its window thread
//       still serves the display.
// Runs on the xcb platform whatever QT_QPA_PLATFORM says: offscreen has no
// screen to look at. Comparing two files needs no display.
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <thread>

namespace {

int usage() {
    std::fprintf(
        stderr,
        "usage: desktop_probe shot FILE.png [X Y WIDTH HEIGHT] | desktop_probe changed A.png B.png | "
        "desktop_probe watch BEFORE.png X Y WIDTH HEIGHT SECONDS AFTER.png | desktop_probe runs FILE.png LENGTH | "
        "desktop_probe clipboard\n");
    return 2;
}

int shot(int argc, char** argv) {
    if (argc != 3 && argc != 7) return usage();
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

QImage picture(const char* path) {
    return QImage(QString::fromLocal8Bit(path)).convertToFormat(QImage::Format_RGB32);
}

double monotonic_seconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

int watch(char** argv) {
    QScreen* screen = QGuiApplication::primaryScreen();
    const QImage before = picture(argv[2]);
    if (!screen || before.isNull()) {
        std::fprintf(stderr, "desktop_probe: no screen, or no picture in %s\n", argv[2]);
        return 1;
    }
    const double deadline = monotonic_seconds() + std::atof(argv[7]);
    while (monotonic_seconds() < deadline) {
        const QImage now =
            screen->grabWindow(0, std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]), std::atoi(argv[6]))
                .toImage()
                .convertToFormat(QImage::Format_RGB32);
        const double seen = monotonic_seconds();
        if (now != before) {
            if (!now.save(QString::fromLocal8Bit(argv[8]), "PNG")) {
                std::fprintf(stderr, "desktop_probe: cannot save %s\n", argv[8]);
                return 1;
            }
            std::printf("%.6f\n", seen);
            return 0;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::fprintf(stderr, "desktop_probe: the rectangle did not change within %s seconds\n", argv[7]);
    return 1;
}

int changed(const char* first_path, const char* second_path) {
    const QImage first = picture(first_path);
    const QImage second = picture(second_path);
    if (first.isNull() || second.isNull() || first.size() != second.size()) {
        std::fprintf(stderr, "desktop_probe: %s and %s are not two pictures of one size\n", first_path, second_path);
        return 1;
    }
    QRect found;
    for (int y = 0; y < first.height(); ++y) {
        const auto* a = reinterpret_cast<const QRgb*>(first.constScanLine(y));
        const auto* b = reinterpret_cast<const QRgb*>(second.constScanLine(y));
        for (int x = 0; x < first.width(); ++x)
            if (a[x] != b[x]) found |= QRect(x, y, 1, 1);
    }
    if (!found.isNull()) std::printf("%d %d %d %d\n", found.x(), found.y(), found.width(), found.height());
    return 0;
}

int runs(const char* path, int shortest) {
    const QImage image = picture(path);
    if (image.isNull() || shortest < 1) {
        std::fprintf(stderr, "desktop_probe: no picture in %s, or no length\n", path);
        return 1;
    }
    for (int x = 0; x < image.width(); ++x) {
        int top = 0;
        for (int y = 1; y <= image.height(); ++y) {
            const QRgb colour = image.pixel(x, top);
            if (y < image.height() && image.pixel(x, y) == colour) continue;
            if (y - top >= shortest) std::printf("%d %d %d %06x\n", x, top, y - top, colour & 0xFFFFFFu);
            top = y;
        }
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
    if (argc == 4 && std::strcmp(argv[1], "changed") == 0) return changed(argv[2], argv[3]);
    if (argc == 4 && std::strcmp(argv[1], "runs") == 0) return runs(argv[2], std::atoi(argv[3]));
    qputenv("QT_QPA_PLATFORM", "xcb");
    QGuiApplication application(argc, argv);
    if (argc >= 2 && std::strcmp(argv[1], "shot") == 0) return shot(argc, argv);
    if (argc == 9 && std::strcmp(argv[1], "watch") == 0) return watch(argv);
    if (argc == 2 && std::strcmp(argv[1], "clipboard") == 0) return clipboard();
    return usage();
}
