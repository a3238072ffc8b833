#include "console/progress.h"

#include <QApplication>
#include <QCloseEvent>
#include <QPlainTextEdit>
#include <QScreen>
#include <QTextDocument>
#include <QTextOption>
#include <QTimer>

#include "platform/qt/form_font.h"
#include "platform/qt/text_codec.h"
#include "platform/qt/title_bar_hints.h"

Tf_progress* f_progress = nullptr;

namespace {

// The memo's lines stand centred and whole: each line of the message in a
// font narrow enough for the memo's width, so that none wraps into a third
// line that the memo's height would cut off.
void show_centred(QPlainTextEdit* memo, const QString& text) {
    const int inside = memo->width() - 2 * static_cast<int>(memo->document()->documentMargin()) - 2;
    memo->setFont(platform::fitting_font(platform::form_font(13), text.split('\n'), inside));
    QTextOption centred = memo->document()->defaultTextOption();
    centred.setAlignment(Qt::AlignHCenter);
    memo->document()->setDefaultTextOption(centred);
    memo->setPlainText(text);
}

void centre_on_screen(QWidget* window) {
    if (QScreen* screen = window->screen())
        window->move(screen->availableGeometry().center() - window->rect().center());
}

}  // namespace

// A single-border title bar with no icons at all: no system menu, no close
// box, nor minimise or maximise boxes, which a window manager would otherwise
// add. A window manager may still draw a close box, or close on Alt+F4: the
// note refuses that until its operation is over (closeEvent).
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
    description->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    description->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QPalette memo = description->palette();
    memo.setColor(QPalette::Base, face.color(QPalette::Button));
    description->setPalette(memo);
    show_centred(description, platform::from_system_text(message));
    centre_on_screen(this);
    platform::ask_for_bare_title_bar(this);
}

void Tf_progress::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The toolkit writes its own hints as it shows the window, after this.
    QTimer::singleShot(0, this, [this] { platform::ask_for_bare_title_bar(this); });
}

void Tf_progress::close_after_operation() {
    operation_over_ = true;
    close();
}

void Tf_progress::closeEvent(QCloseEvent* event) {
    if (operation_over_)
        QWidget::closeEvent(event);
    else
        event->ignore();
}
