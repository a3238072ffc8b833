#pragma once
// The forms' font: "MS Sans Serif" at the given pixel height. Debian has no
// such family, so the system's sans-serif face stands in at the same height,
// narrowed (its condensed face) so that the texts keep within the forms'
// fixed places. The client's and the console's forms alike.
#include <QFont>
#include <QStringList>

namespace platform {

QFont form_font(int pixel_height);

// The font, narrowed (a narrower face first, a smaller height only when
// that is not enough) until every line of `lines` is at most `width`
// pixels wide: a text that a form's fixed place was drawn for is not cut,
// though the stand-in face is wider than the one the place was measured
// with. The font itself when the lines fit.
QFont fitting_font(QFont font, const QStringList& lines, int width);

// A fixed-pitch face at the given pixel height, for lines whose padded
// columns must line up: DejaVu Sans Mono, which the installer brings, else
// the system's monospace face.
QFont fixed_pitch_font(int pixel_height);

}  // namespace platform
