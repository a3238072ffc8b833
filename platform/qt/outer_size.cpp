#include "platform/qt/outer_size.h"

#include <QElapsedTimer>
#include <QEvent>
#include <QMargins>
#include <QRect>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <QWindow>

namespace {

// How long after the window is shown a frame is still waited for, and how
// often it is read again meanwhile: a report that came too early may be put
// right by the window system without any event reaching the window.
constexpr int frame_wait_ms = 3000;
constexpr int frame_poll_ms = 20;
// How long a window that the manager neither shows nor makes active is given
// to be taken on by it.
constexpr int manage_wait_ms = 500;
// How long after the fit the window manager's placement is checked, and how
// many times the fit is made again meanwhile.
constexpr int settle_ms = 1500;
constexpr int max_corrections = 3;

// A frame as the window manager makes it: no side negative, not all sides
// nil, and leaving the window most of its outer size. While the manager is
// still framing the window the window system may report something else (a
// frame window of 1 x 1 around the whole window gives large negative
// sides); such a report is passed over.
bool plausible_frame(const QMargins& frame, QSize outer) {
    if (frame.left() < 0 || frame.top() < 0 || frame.right() < 0 || frame.bottom() < 0) return false;
    const QSize extra(frame.left() + frame.right(), frame.top() + frame.bottom());
    return !extra.isNull() && extra.width() < outer.width() / 2 && extra.height() < outer.height() / 2;
}

// Watches the window until its frame is known and fits it; then watches the
// window system's reports for a moment and fits it again if the window
// manager placed it elsewhere (a request that meets the manager while it is
// still framing the window may be taken as the inside's place, not the
// frame's). A move or resize by code ends the watch, and so does the moment.
class outer_size_fitter : public QObject {
public:
    outer_size_fitter(QWidget* window, QSize outer) : QObject(window), window_(window), outer_(outer) {
        window->installEventFilter(this);
        poll_.setInterval(frame_poll_ms);
        connect(&poll_, &QTimer::timeout, this, [this] { try_fit(); });
    }

    bool eventFilter(QObject*, QEvent* event) override {
        // The fit's own setGeometry reports at once, as code does.
        if (fitting_) return false;
        if (fitted_.isValid()) {
            check_fit(event);
            return false;
        }
        switch (event->type()) {
        case QEvent::Show:
            if (!poll_.isActive()) {
                shown_.start();
                poll_.start();
            }
            // A frame known as the window shows is the platform's own, not
            // one that a window manager is still making.
            try_fit(true);
            break;
        // Under X the window manager frames the window after it is mapped;
        // the move that reparenting causes is the usual report, the others
        // cover managers that report the frame later.
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::WindowActivate:
        case QEvent::Paint: try_fit(); break;
        case QEvent::Hide: poll_.stop(); break;
        default: break;
        }
        return false;
    }

private:
    void try_fit(bool showing = false) {
        QWindow* handle = window_->windowHandle();
        if (!window_->isVisible() || !handle) return;
        // The platform window's own reading, not the widget's copy of it,
        // which is taken only at moves and resizes.
        const QMargins frame = handle->frameMargins();
        // A request made while the manager is still taking the window on may
        // be lost: the fit waits until the manager has shown the window on
        // the screen or made it active, or for a moment when it does neither.
        const bool taken_on = showing || handle->isExposed() || window_->isActiveWindow() ||
                              (shown_.isValid() && shown_.hasExpired(manage_wait_ms));
        if (plausible_frame(frame, outer_) && taken_on) {
            poll_.stop();
            fit(frame);
            fitted_.start();
        } else if (shown_.isValid() && shown_.hasExpired(frame_wait_ms)) {
            poll_.stop();  // no window manager: the first size stays
        }
    }

    void check_fit(QEvent* event) {
        const bool report = event->type() == QEvent::Move || event->type() == QEvent::Resize;
        if (!report) return;
        if (!event->spontaneous() || fitted_.hasExpired(settle_ms) || corrections_ == max_corrections) {
            finish();
            return;
        }
        QWindow* handle = window_->windowHandle();
        if (!handle || !window_->isVisible() || window_->geometry() == target_) return;
        const QMargins frame = handle->frameMargins();
        if (!plausible_frame(frame, outer_)) return;
        ++corrections_;
        fit(frame);
    }

    void fit(const QMargins& frame) {
        const QSize inside = outer_ - QSize(frame.left() + frame.right(), frame.top() + frame.bottom());
        QScreen* screen = window_->screen();
        if (!screen) {
            window_->removeEventFilter(this);
            window_->resize(inside);
            finish();
            return;
        }
        QRect place(QPoint(), outer_);
        place.moveCenter(screen->availableGeometry().center());
        // The inside is placed, not the frame: a move() places the frame by
        // the widget's copy of the frame, which may still be the one read
        // before the window manager framed the window.
        target_ = QRect(place.topLeft() + QPoint(frame.left(), frame.top()), inside);
        fitting_ = true;
        window_->setGeometry(target_);
        fitting_ = false;
    }

    void finish() {
        window_->removeEventFilter(this);
        poll_.stop();
        deleteLater();
    }

    QWidget* window_;
    QSize outer_;
    QTimer poll_;
    QElapsedTimer shown_;
    QElapsedTimer fitted_;
    QRect target_;
    bool fitting_ = false;
    int corrections_ = 0;
};

}  // namespace

void give_outer_size(QWidget* window, QSize outer) {
    window->resize(outer - design_frame);
    new outer_size_fitter(window, outer);
}
