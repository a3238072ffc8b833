#include "platform/qt/outer_size.h"

#include <QEvent>
#include <QRect>
#include <QScreen>
#include <QWidget>

namespace {

// Watches the window until its frame is known, fits it once, then goes.
class outer_size_fitter : public QObject {
public:
    outer_size_fitter(QWidget* window, QSize outer) : QObject(window), window_(window), outer_(outer) {
        window->installEventFilter(this);
    }

    bool eventFilter(QObject*, QEvent* event) override {
        switch (event->type()) {
        // Under X the window manager frames the window after it is mapped;
        // the move that reparenting causes is the usual report, the others
        // cover managers that report the frame later.
        case QEvent::Show:
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::WindowActivate:
        case QEvent::Paint:
            if (window_->isVisible() && frame_known()) fit();
            break;
        default: break;
        }
        return false;
    }

private:
    bool frame_known() const { return window_->frameGeometry().size() != window_->size(); }

    void fit() {
        // Once only: the resize and move below bring events of their own.
        window_->removeEventFilter(this);
        deleteLater();
        const QSize frame = window_->frameGeometry().size() - window_->size();
        window_->resize(outer_ - frame);
        if (QScreen* screen = window_->screen()) {
            QRect place(QPoint(), outer_);
            place.moveCenter(screen->availableGeometry().center());
            // A window's position is that of its frame.
            window_->move(place.topLeft());
        }
    }

    QWidget* window_;
    QSize outer_;
};

}  // namespace

void give_outer_size(QWidget* window, QSize outer) {
    window->resize(outer - design_frame);
    new outer_size_fitter(window, outer);
}
