#pragma once
// The controls the client's and the console's forms are made of: each named
// (the form's own name, which tests and the desktop find it by) and put at
// its pixel place in its parent, with its caption. What a window adds to a
// control (Enter handling, a fitted caption, a length limit) it adds after.
#include <QPoint>
#include <QRect>
#include <QString>

class QCheckBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTabWidget;
class QWidget;

namespace platform {

// A control of type Control, named, at place.
template <class Control>
Control* make_control(QWidget* parent, const char* name, const QRect& place) {
    auto* control = new Control(parent);
    control->setObjectName(name);
    control->setGeometry(place);
    return control;
}

// A label with its top-left corner at corner, as large as its caption.
QLabel* make_label(QWidget* parent, const char* name, const QString& caption, QPoint corner);
// A label at a fixed place.
QLabel* make_label(QWidget* parent, const char* name, const QString& caption, const QRect& place);
QLineEdit* make_edit(QWidget* parent, const char* name, const QRect& place);
QPushButton* make_button(QWidget* parent, const char* name, const QString& caption, const QRect& place);
QRadioButton* make_radio(QWidget* parent, const char* name, const QString& caption, const QRect& place);
QCheckBox* make_check_box(QWidget* parent, const char* name, const QString& caption, const QRect& place);
// A frame with its caption in its top border.
QGroupBox* make_frame(QWidget* parent, const char* name, const QString& caption, const QRect& place);
// A sunken box drawn around other controls, as a frame without a caption.
QFrame* make_bevel(QWidget* parent, const char* name, const QRect& place);
// A page added last to pages, under its tab's caption.
QWidget* make_page(QTabWidget* pages, const char* name, const QString& caption);

}  // namespace platform
