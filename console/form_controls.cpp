#include "console/form_controls.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QLayout>
#include <QMdiSubWindow>
#include <QMouseEvent>
#include <QPushButton>
#include <QRegularExpression>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTimer>

#include "console/server_caption.h"
#include "platform/qt/form_builder.h"
#include "platform/qt/form_font.h"
#include "platform/qt/message_box.h"

namespace {

// The window's layout holds it at the size of its inside. Minimised, the
// window hides its inside, and that hold would shrink it to its border, with
// no room left for its title bar: nobody could see it or bring it back. So the
// hold is let go while the window is minimised and taken up again once it
// shows its inside anew.
class fixed_size_keeper : public QObject {
public:
    using QObject::QObject;

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::WindowStateChange) return false;
        auto* window = static_cast<QMdiSubWindow*>(watched);
        QLayout* frame = window->layout();
        if (!frame) return false;
        if (window->isMinimized()) {
            frame->setSizeConstraint(QLayout::SetNoConstraint);
            window->setMinimumSize(0, 0);
            window->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        } else if (frame->sizeConstraint() != QLayout::SetFixedSize) {
            // Once the window has put its inside back, which it does after
            // this event.
            QTimer::singleShot(0, window, [window] {
                if (!window->isMinimized() && window->layout())
                    window->layout()->setSizeConstraint(QLayout::SetFixedSize);
            });
        }
        return false;
    }
};

}  // namespace

void set_fixed_client_area(QMdiSubWindow* window, QWidget* client) {
    window->setWidget(client);
    if (QLayout* frame = window->layout()) frame->setSizeConstraint(QLayout::SetFixedSize);
    window->installEventFilter(new fixed_size_keeper(window));
}

QPushButton* make_fitted_button(QWidget* parent, const char* name, const char* caption, const QRect& place) {
    auto* button = platform::make_control<QPushButton>(parent, name, place);
    button->setAutoDefault(false);
    set_caption(button, caption);
    return button;
}

void set_caption(QPushButton* button, const QString& caption) {
    button->setText(caption);
    // The place the style leaves for the caption inside the button's frame.
    QStyleOptionButton option;
    option.initFrom(button);
    option.rect = QRect(QPoint(0, 0), button->size());
    const int width = button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button).width();
    QString shown = caption;
    shown.remove(QRegularExpression("&(?!&)"));
    // The forms' font, which the button takes from its window, unless the
    // caption needs a narrower one.
    const QFont form = platform::form_font(form_font_height);
    const QFont fitted = platform::fitting_font(form, {shown}, width);
    button->setFont(fitted == form ? QFont() : fitted);
}

void warn_operator(const char* text) {
    platform::message_box(server_caption, text, platform::box_icon::warning);
}

int32_t selected_position(const QListWidget* list) {
    return list->currentItem() && list->currentItem()->isSelected() ? list->currentRow() : -1;
}

void reporting_list::mouseReleaseEvent(QMouseEvent* event) {
    QListWidget::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton && clicked) clicked();
}

void reporting_list::keyPressEvent(QKeyEvent* event) {
    QListWidget::keyPressEvent(event);
    if (key_pressed) key_pressed();
}

void reporting_edit::keyReleaseEvent(QKeyEvent* event) {
    QLineEdit::keyReleaseEvent(event);
    if (key_released) key_released();
}

void reporting_edit::focusOutEvent(QFocusEvent* event) {
    QLineEdit::focusOutEvent(event);
    const Qt::FocusReason reason = event->reason();
    const bool over_it_for_a_while =
        reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason || reason == Qt::MenuBarFocusReason;
    if (!over_it_for_a_while && left) left();
}

void clickable_label::mouseReleaseEvent(QMouseEvent* event) {
    QLabel::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton && clicked) clicked();
}
