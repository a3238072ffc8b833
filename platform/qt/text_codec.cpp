#include "platform/qt/text_codec.h"

#include <QStringDecoder>
#include <QStringEncoder>
#include <cstring>

namespace platform {

namespace {

constexpr const char* system_encoding = "windows-1251";

}  // namespace

QString from_system_text(std::string_view text) {
    QStringDecoder decoder(system_encoding);
    // Qt built without its codec tables knows no 8-bit code pages; the bytes
    // then keep at least their ASCII meaning.
    if (!decoder.isValid()) return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
    return decoder.decode(QByteArrayView(text.data(), static_cast<qsizetype>(text.size())));
}

QString from_system_text(const char* text) {
    return from_system_text(std::string_view(text, std::strlen(text)));
}

std::string to_system_text(const QString& text) {
    QStringEncoder encoder(system_encoding);
    QByteArray bytes = encoder.isValid() ? encoder.encode(text) : text.toLatin1();
    return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
}

bool to_exact_system_text(const QString& text, std::string& out) {
    out = to_system_text(text);
    return from_system_text(out) == text;
}

}  // namespace platform
