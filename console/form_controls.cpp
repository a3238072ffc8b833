#include "console/form_controls.h"

#include <QKeyEvent>
#include <QLayout>
#include <QMdiSubWindow>
#include <QMouseEvent>
#include <QPushButton>

#include "platform/qt/message_box.h"

void set_fixed_client_area(QMdiSubWindow* window, QWidget* client) {
    window->setWidget(client);
    if (QLayout* frame = window->layout()) frame->setSizeConstraint(QLayout::SetFixedSize);
}

QPushButton* make_button(QWidget* parent, const char* name, const char* caption, const QRect& place) {
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(name);
    button->setGeometry(place);
    button->setAutoDefault(false);
    return button;
}

void warn_operator(const char* text) {
    platform::message_box("Contest Server", text, platform::box_icon::warning);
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
