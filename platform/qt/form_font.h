#pragma once
// The forms' font: "MS Sans Serif" at the given pixel height. Debian has no
// such family, so the system's sans-serif face stands in at the same height,
// narrowed (its condensed face) so that the texts keep within the forms'
// fixed places. The client's and the console's forms alike.
#include <QFont>

namespace platform {

QFont form_font(int pixel_height);

// A fixed-pitch face at the given pixel height, for lines whose padded
// columns must line up: DejaVu Sans Mono, which the installer brings, else
// the system's monospace face.
QFont fixed_pitch_font(int pixel_height);

}  // namespace platform
