/*
 * Converts between Qt strings and 8-bit text with a fresh Windows-1251 encoder or decoder on each
 * call.
 */
#include "client/system_text.h"

#include <QStringDecoder>
#include <QStringEncoder>

std::string to_system_text(const QString& text) {
    QStringEncoder encoder("windows-1251");
    QByteArray bytes = encoder.encode(text);
    return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
}

QString from_system_text(const char* text) {
    QStringDecoder decoder("windows-1251");
    return decoder.decode(QByteArrayView(text));
}
