#pragma once
// What a person sees of the forms' fields, checked on the drawn pixels: the
// '*' of a password field and the mark of the widget that has the focus.
#include <gtest/gtest.h>
#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QStyleOption>

namespace client_test {

// A password field shows one '*' a character: it is drawn exactly as a
// plain field of the same place and style holding that many stars.
inline void expect_star_mask(QLineEdit* field) {
    SCOPED_TRACE(field->objectName().toStdString());
    EXPECT_EQ(field->echoMode(), QLineEdit::Password);
    EXPECT_EQ(field->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, nullptr, field), '*');
    const QString saved = field->text();
    field->clearFocus();
    field->setText("pw1");
    QLineEdit stars(field->parentWidget());
    stars.setStyle(field->style());
    stars.setGeometry(field->geometry());
    stars.setText("***");
    stars.show();
    EXPECT_EQ(field->grab().toImage(), stars.grab().toImage());
    field->setText(saved);
}

// The widget that has the focus shows it: the style is told that the
// focus came by keyboard (buttons draw their focus frame only then) and the
// widget looks different once the focus is elsewhere.
inline void expect_focus_mark(QWidget* focused, QWidget* elsewhere) {
    SCOPED_TRACE(focused->objectName().toStdString());
    ASSERT_EQ(QApplication::focusWidget(), focused);
    QStyleOption option;
    option.initFrom(focused);
    EXPECT_TRUE(option.state & QStyle::State_HasFocus);
    EXPECT_TRUE(option.state & QStyle::State_KeyboardFocusChange);
    const QImage marked = focused->grab().toImage();
    elsewhere->setFocus();
    focused->window()->setAttribute(Qt::WA_KeyboardFocusChange, false);
    EXPECT_NE(focused->grab().toImage(), marked);
}

}  // namespace client_test
