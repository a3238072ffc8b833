#include "console/show_source.h"
#include "console/form_controls.h"

#include <QLayout>
#include <QPlainTextEdit>
#include <QShowEvent>
#include <QTimer>

#include <string_view>

#include "console/server_caption.h"
#include "engine/base/memory.h"
#include "engine/base/whole_files.h"
#include "platform/qt/form_font.h"
#include "platform/qt/message_box.h"
#include "platform/qt/text_codec.h"

// A single border that cannot be resized, with only the system menu.
Tf_show_source::Tf_show_source(QWidget* owner, char* path) : QMdiSubWindow(owner, child_flags), source_path(path) {
    setObjectName("f_show_source");
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle("View the Source File");
    setFont(platform::form_font(11));

    m_source_file = new QPlainTextEdit;
    m_source_file->setObjectName("m_source_file");
    m_source_file->setReadOnly(true);
    m_source_file->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_source_file->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_source_file->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_source_file->setFixedSize(529, 314);
    set_fixed_client_area(this, m_source_file);
}

Tf_show_source::~Tf_show_source() {
    release(source_path);
}

// The file is read once the window is on screen, so that a failure's box
// does not open in the middle of showing it.
void Tf_show_source::showEvent(QShowEvent* event) {
    QMdiSubWindow::showEvent(event);
    if (shown_) return;
    shown_ = true;
    QTimer::singleShot(0, this, &Tf_show_source::OnShow);
}

void Tf_show_source::OnShow() {
    char* bytes = nullptr;
    int32_t size = 0;
    if (!read_file(source_path, &bytes, &size)) {
        platform::message_box(server_caption, "Failed to read the source file.", platform::box_icon::warning);
        close();
        return;
    }
    // Kept sources are the contestants' 8-bit texts; bytes of any other kind
    // still show as some character each.
    QString text = platform::from_system_text(std::string_view(bytes, static_cast<size_t>(size)));
    release(bytes);
    text.replace("\r\n", "\n");
    text.replace(QChar(u'\0'), QChar(QChar::ReplacementCharacter));
    m_source_file->setPlainText(text);
}
