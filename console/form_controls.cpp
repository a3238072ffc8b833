#include "console/form_controls.h"

#include <QKeyEvent>
#include <QLayout>
#include <QMdiSubWindow>
#include <QMouseEvent>
#include <QPushButton>
#include <QRegularExpression>
#include <QStyle>
#include <QStyleOptionButton>

#include "platform/qt/form_builder.h"
#include "platform/qt/form_font.h"
#include "platform/qt/message_box.h"

void set_fixed_client_area(QMdiSubWindow* window, QWidget* client) {
    window->setWidget(client);
    if (QLayout* frame = window->layout()) frame->setSizeConstraint(QLayout::SetFixedSize);
}

QPushButton* make_button(QWidget* parent, const char* name, const char* caption, const QRect& place) {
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
    platform::message_box("Contest Server", text, platform::box_icon::warning);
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

void clickable_label::mouseReleaseEvent(QMouseEvent* event) {
    QLabel::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton && clicked) clicked();
}
