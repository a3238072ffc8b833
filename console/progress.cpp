#include "console/progress.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QScreen>
#include <QTextBlockFormat>
#include <QTextCursor>

#include "platform/qt/text_codec.h"

Tf_progress* f_progress = nullptr;

namespace {

QFont memo_font() {
    QFont font("MS Sans Serif");
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(13);
    return font;
}

void centre_on_screen(QWidget* window) {
    if (QScreen* screen = window->screen())
        window->move(screen->availableGeometry().center() - window->rect().center());
}

}  // namespace

// A single-border title bar with no icons at all: no system menu, no close
// box, so the operator cannot close the note while the operation runs.
Tf_progress::Tf_progress(QWidget* owner, const char* message)
    : QWidget(owner, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::MSWindowsFixedSizeDialogHint) {
    setObjectName("f_progress");
    setWindowTitle("Please wait...");
    setFixedSize(290, 69);
    QPalette face = palette();
    face.setColor(QPalette::Window, face.color(QPalette::Button));
    setPalette(face);
    setAutoFillBackground(true);

    description = new QPlainTextEdit(this);
    description->setObjectName("description");
    description->setGeometry(8, 8, 273, 49);
    description->setFrameShape(QFrame::NoFrame);
    description->setReadOnly(true);
    description->setFocusPolicy(Qt::NoFocus);
    description->setFont(memo_font());
    description->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    description->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QPalette memo = description->palette();
    memo.setColor(QPalette::Base, face.color(QPalette::Button));
    description->setPalette(memo);
    description->setPlainText(platform::from_system_text(message));
    QTextCursor all(description->document());
    all.select(QTextCursor::Document);
    QTextBlockFormat centred;
    centred.setAlignment(Qt::AlignHCenter);
    all.mergeBlockFormat(centred);
    centre_on_screen(this);
}
