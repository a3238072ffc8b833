/*
 * Creates the forms' controls as children of their parent. Each one gets its object name and a
 * fixed geometry through make_control. Captioned kinds go through make_captioned, which sets the
 * text after placing the control. Labels may instead be sized to their caption, and pages are
 * handed to a tab widget.
 */
#include "platform/qt/form_builder.h"

#include <QCheckBox>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>

namespace platform {

namespace {

// Shared by every control whose caption is set with setText. QGroupBox takes its caption through
// setTitle, so make_frame calls make_control directly.
template <class Control>
Control* make_captioned(QWidget* parent, const char* name, const QString& caption, const QRect& place) {
    auto* control = make_control<Control>(parent, name, place);
    control->setText(caption);
    return control;
}

}  // namespace

QLabel* make_label(QWidget* parent, const char* name, const QString& caption, QPoint corner) {
    auto* label = new QLabel(caption, parent);
    label->setObjectName(name);
    label->move(corner);
    // This label gets no geometry. adjustSize runs after the caption is set, so the size follows
    // the text, while move fixes only the top-left corner.
    label->adjustSize();
    return label;
}

QLabel* make_label(QWidget* parent, const char* name, const QString& caption, const QRect& place) {
    return make_captioned<QLabel>(parent, name, caption, place);
}

QLineEdit* make_edit(QWidget* parent, const char* name, const QRect& place) {
    return make_control<QLineEdit>(parent, name, place);
}

QPushButton* make_button(QWidget* parent, const char* name, const QString& caption, const QRect& place) {
    return make_captioned<QPushButton>(parent, name, caption, place);
}

QRadioButton* make_radio(QWidget* parent, const char* name, const QString& caption, const QRect& place) {
    return make_captioned<QRadioButton>(parent, name, caption, place);
}

QCheckBox* make_check_box(QWidget* parent, const char* name, const QString& caption, const QRect& place) {
    return make_captioned<QCheckBox>(parent, name, caption, place);
}

QGroupBox* make_frame(QWidget* parent, const char* name, const QString& caption, const QRect& place) {
    auto* frame = make_control<QGroupBox>(parent, name, place);
    frame->setTitle(caption);
    return frame;
}

QFrame* make_bevel(QWidget* parent, const char* name, const QRect& place) {
    auto* bevel = make_control<QFrame>(parent, name, place);
    bevel->setFrameShape(QFrame::Box);
    bevel->setFrameShadow(QFrame::Sunken);
    return bevel;
}

QWidget* make_page(QTabWidget* pages, const char* name, const QString& caption) {
    // Created without a parent because addTab reparents the page into the tab widget, which then
    // owns it.
    auto* page = new QWidget;
    page->setObjectName(name);
    pages->addTab(page, caption);
    return page;
}

}  // namespace platform
