/*
 * Builds the forms' fonts at a pixel height and narrows one until the given lines fit.
 * fitting_font first tries narrower stretches, then lowers the pixel size one step at a time, down
 * to a floor.
 */
#include "platform/qt/form_font.h"

#include <QFontMetrics>

#include <algorithm>

namespace platform {

QFont form_font(int pixel_height) {
    QFont font("MS Sans Serif");
    font.setStyleHint(QFont::SansSerif);
    font.setStretch(QFont::SemiCondensed);
    font.setPixelSize(pixel_height);
    return font;
}

namespace {

bool lines_fit(const QFont& font, const QStringList& lines, int width) {
    const QFontMetrics metrics(font);
    for (const QString& line : lines)
        if (metrics.horizontalAdvance(line) > width) return false;
    return true;
}

}  // namespace

QFont fitting_font(QFont font, const QStringList& lines, int width) {
    for (int stretch : {QFont::Condensed, QFont::ExtraCondensed}) {
        // AnyStretch is treated as Unstretched (100), so a font with no set stretch still compares
        // above Condensed (75) and gets narrowed.
        const int current = font.stretch() == QFont::AnyStretch ? int(QFont::Unstretched) : font.stretch();
        // Stops once the lines fit or the font is already at least this narrow, so a font is never
        // widened.
        if (lines_fit(font, lines, width) || current <= stretch) break;
        font.setStretch(stretch);
    }
    // No smaller than two thirds of the height asked for: still readable.
    const int smallest = std::max(1, font.pixelSize() * 2 / 3);
    while (!lines_fit(font, lines, width) && font.pixelSize() > smallest) font.setPixelSize(font.pixelSize() - 1);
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
