#include "client/password_echo.h"

#include <QApplication>
#include <QLineEdit>
#include <QPointer>
#include <QProxyStyle>

namespace {

// The application's style in every other respect.
class star_mask_style : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;

    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returned) const override {
        if (hint == SH_LineEdit_PasswordCharacter) return '*';
        return QProxyStyle::styleHint(hint, option, widget, returned);
    }
};

// One style for all the password fields. A widget does not own its style,
// so the application does; a new application gets a new one.
QStyle* shared_style() {
    static QPointer<QStyle> style;
    if (!style) {
        // A proxy owns the style it wraps: it gets a fresh instance of the
        // application's style rather than the application's own.
        style = new star_mask_style(QApplication::style()->name());
        style->setParent(qApp);
    }
    return style;
}

}  // namespace

void mask_with_stars(QLineEdit* edit) {
    edit->setEchoMode(QLineEdit::Password);
    edit->setStyle(shared_style());
}
