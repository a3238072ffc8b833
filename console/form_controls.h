#pragma once
// What the console's child windows are made of: their frame flags, the fixed
// client area, named buttons, the operator's warning box, and controls that
// tell the window of a click or key once they have acted on it.
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QRect>

#include <cstdint>
#include <functional>

class QFocusEvent;
class QKeyEvent;
class QMdiSubWindow;
class QMouseEvent;
class QPushButton;
class QWidget;

// The pixel height of the child windows' font (platform::form_font).
constexpr int form_font_height = 11;

// The system menu and the close box; no maximise.
constexpr Qt::WindowFlags child_flags = Qt::SubWindow | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                                        Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
// The same with the minimise box.
constexpr Qt::WindowFlags minimizable_child_flags = child_flags | Qt::WindowMinimizeButtonHint;

// Makes client the window's inside, which the window keeps the size of; a
// minimised window shrinks to its title bar all the same.
void set_fixed_client_area(QMdiSubWindow* window, QWidget* client);

// A named button at its place (platform::make_button) whose caption is
// fitted into it (set_caption) and that does not take Enter for itself.
QPushButton* make_fitted_button(QWidget* parent, const char* name, const char* caption, const QRect& place);

// Gives the button its caption, in a font narrow enough for the whole
// caption to show within the button (fitting_font).
void set_caption(QPushButton* button, const QString& caption);

// A box with the console's caption and the warning icon.
void warn_operator(const char* text);

// The position of the list's selected item, or -1. The current item alone
// (the focus frame a list shows on its first item once it has the keyboard)
// chooses nothing: every action on a record acts on a selected one only.
int32_t selected_position(const QListWidget* list);

// A list that tells of a click or a key press once it has moved its selection,
// so that a commit can go to the item shown before and then follow.
class reporting_list : public QListWidget {
public:
    using QListWidget::QListWidget;
    std::function<void()> clicked;
    std::function<void()> key_pressed;

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
};

// An edit field that tells of each key release once the key has changed the
// text, and of the operator leaving it: the keyboard gone to another control
// of the console, not to a box or a menu that came over it for a while.
class reporting_edit : public QLineEdit {
public:
    using QLineEdit::QLineEdit;
    std::function<void()> key_released;
    std::function<void()> left;

protected:
    void keyReleaseEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
};

// A label that tells of a click: a check box's caption standing beside it,
// so that it can wrap.
class clickable_label : public QLabel {
public:
    using QLabel::QLabel;
    std::function<void()> clicked;

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
};
