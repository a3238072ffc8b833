#pragma once
// Asking the window manager for a title bar without any box in it, through
// the Motif window manager hints that X window managers read. The toolkit
// words these hints itself from the window's flags, but for a title bar
// without boxes it names no decorations at all, which tells a window manager
// to draw them all.
class QWidget;

namespace platform {

// The top-level window asks for a border and a title bar with no system
// menu, no minimise, maximise or close box, and may only be moved. Nothing
// off X. Call it again once the window is shown: showing lets the toolkit
// write its own hints anew.
void ask_for_bare_title_bar(QWidget* window);

}  // namespace platform
