#include "console/close_key.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMdiSubWindow>
#include <QPushButton>

namespace {

bool is_alt_c(const QKeyEvent* key) {
    return key->key() == Qt::Key_C && (key->modifiers() & ~Qt::KeypadModifier) == Qt::AltModifier;
}

// Watches the keys for the widget that has the keyboard. The toolkit first
// offers a key to that widget (ShortcutOverride) before it looks for a
// shortcut; taking the offer keeps the key from the menu bar, and the key
// then comes as a key press, which clicks the button.
class close_key_filter : public QObject {
public:
    using QObject::QObject;

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::ShortcutOverride && event->type() != QEvent::KeyPress) return false;
        if (!is_alt_c(static_cast<QKeyEvent*>(event))) return false;
        auto* widget = qobject_cast<QWidget*>(watched);
        if (!widget || widget != QApplication::focusWidget()) return false;
        QPushButton* close = close_button_of(widget);
        if (!close) return false;
        event->accept();
        if (event->type() == QEvent::KeyPress) close->click();
        return true;
    }
};

}  // namespace

QPushButton* close_button_of(QWidget* widget) {
    QMdiSubWindow* window = nullptr;
    for (QWidget* w = widget; w && !window; w = w->parentWidget()) window = qobject_cast<QMdiSubWindow*>(w);
    if (!window) return nullptr;
    for (QPushButton* button : window->findChildren<QPushButton*>())
        if (button->text() == "&Close" && button->isVisible() && button->isEnabled()) return button;
    return nullptr;
}

void give_alt_c_to_close_buttons(QObject* owner) {
    QApplication::instance()->installEventFilter(new close_key_filter(owner));
}
