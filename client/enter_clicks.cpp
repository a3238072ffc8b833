/*
 * Makes Enter click a focused button. let_enter_click clears the button's default and auto-default
 * flags and installs a filter that turns Return and keypad Enter presses into a click.
 * make_enter_button builds a named button and applies this to it. is_enter lets the forms' own key
 * handlers recognise the same presses, Ctrl+M included.
 */
#include "client/enter_clicks.h"

#include <QEvent>
#include <QKeyEvent>
#include <QPushButton>

#include "platform/qt/form_builder.h"

namespace {

class enter_click_filter : public QObject {
public:
    using QObject::QObject;

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress) return false;
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) return false;
        // The filter is only ever installed on buttons, so the cast holds; returning true consumes
        // the press.
        static_cast<QPushButton*>(watched)->click();
        return true;
    }
};

}  // namespace

bool is_enter(const QKeyEvent& press) {
    return press.key() == Qt::Key_Return || press.key() == Qt::Key_Enter || press.text() == QLatin1String("\r");
}

void let_enter_click(QPushButton* button) {
    // With neither flag set, Enter does not act as the dialog's default button, and only the
    // filter handles it.
    button->setAutoDefault(false);
    button->setDefault(false);
    // The filter's parent is the button, so it is freed together with the button.
    button->installEventFilter(new enter_click_filter(button));
}

QPushButton* make_enter_button(QWidget* parent, const char* name, const char* caption, const QRect& place) {
    QPushButton* button = platform::make_button(parent, name, caption, place);
    let_enter_click(button);
    return button;
}
