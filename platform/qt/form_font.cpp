#include "platform/qt/form_font.h"

namespace platform {

QFont form_font(int pixel_height) {
    QFont font("MS Sans Serif");
    font.setStyleHint(QFont::SansSerif);
    font.setStretch(QFont::SemiCondensed);
    font.setPixelSize(pixel_height);
    return font;
}

}  // namespace platform
