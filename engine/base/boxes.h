#pragma once
// The engine's message boxes. The engine shows no windows: each box goes to
// the sink the program sets (the server sets one that opens a real box), so
// no engine library needs a window toolkit. With no sink, or an empty one,
// the box is written to standard error as "caption: text" and takes its
// default button (OK, or Yes of Yes/No). Neither path uses the heap: the box
// of exhausted memory goes through here.
#include <functional>

#include "platform/core/box_kinds.h"

using box_sink = std::function<platform::box_answer(const char* caption, const char* text, platform::box_icon icon,
                                                    platform::box_buttons buttons)>;

// Set before any thread asks for a box (the program's start, a test's set-up)
// and not changed while one may.
void set_box_sink(box_sink sink);

platform::box_answer show_box(const char* caption, const char* text, platform::box_icon icon = platform::box_icon::none,
                              platform::box_buttons buttons = platform::box_buttons::ok);
