#include "platform/qt/form_font.h"

namespace platform {

QFont form_font(int pixel_height) {
    QFont font("MS Sans Serif");
    font.setStyleHint(QFont::SansSerif);
    font.setStretch(QFont::SemiCondensed);
    font.setPixelSize(pixel_height);
    return font;
}

QFont fixed_pitch_font(int pixel_height) {
    QFont font("DejaVu Sans Mono");
    font.setStyleHint(QFont::TypeWriter);
    font.setFixedPitch(true);
    font.setPixelSize(pixel_height);
    return font;
}

}  // namespace platform
