#pragma once
// Windows whose layouts were drawn for a given outer size, the window
// manager's frame included. Qt sizes the client area only, and the frame
// is known only once the window manager has framed the shown window, so the
// client size is first a guess from the frame the layouts were drawn in and
// is set again when the window system reports the real frame.
#include <QSize>

class QWidget;

// The frame of the layouts' windows: this much wider and taller than the
// client area.
inline constexpr QSize design_frame(8, 27);

// Gives window a client area of outer less design_frame now; once it is
// shown, the window manager has taken it on (shown it on the screen or made
// it active, or half a second has passed) and a plausible frame is reported, sizes the client
// area so that the window with its frame is exactly outer, and centres it on
// its screen, again if the manager places it elsewhere within a moment.
// Later resizes, by the user or by code, are left alone. Without a frame (no
// window manager) the first size stays.
void give_outer_size(QWidget* window, QSize outer);
