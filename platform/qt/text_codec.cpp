#include "platform/qt/text_codec.h"

#include <cstdio>
#include <cstring>

#include "platform/core/cp1251_codec.h"

namespace platform {

namespace {

// A C library without the code page's converter shows its texts with
// stand-ins for every letter above 127; that is said once, on standard error.
void tell_converter_missing() {
    static const bool told = [] {
        std::fputs("The C library has no Windows-1251 converter: letters outside ASCII are not shown\n", stderr);
        return true;
    }();
    (void)told;
}

}  // namespace

QString from_system_text(std::string_view text) {
    std::string utf8;
    if (!cp1251_to_utf8(text, utf8)) tell_converter_missing();
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

QString from_system_text(const char* text) {
    return from_system_text(std::string_view(text, std::strlen(text)));
}

std::string to_system_text(const QString& text) {
    QByteArray utf8 = text.toUtf8();
    std::string bytes;
    if (!utf8_to_cp1251_substituting(std::string_view(utf8.constData(), static_cast<size_t>(utf8.size())), bytes))
        tell_converter_missing();
    return bytes;
}

bool to_exact_system_text(const QString& text, std::string& out) {
    QByteArray utf8 = text.toUtf8();
    if (!utf8_to_cp1251_substituting(std::string_view(utf8.constData(), static_cast<size_t>(utf8.size())), out)) {
        tell_converter_missing();
        return false;
    }
    return from_system_text(out) == text;
}

}  // namespace platform
