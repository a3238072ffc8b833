/*
 * Sends each box to the sink when one is set, and otherwise prints it to standard error.
 */
#include "engine/base/boxes.h"

#include <cstdio>
#include <utility>

namespace {

box_sink sink;

}  // namespace

void set_box_sink(box_sink new_sink) {
    sink = std::move(new_sink);
}

platform::box_answer show_box(const char* caption, const char* text, platform::box_icon icon,
                              platform::box_buttons buttons) {
    if (sink) return sink(caption, text, icon, buttons);
    std::fprintf(stderr, "%s: %s\n", caption, text);
    std::fflush(stderr);
    // Without a sink, Yes/No answers Yes and any other button set answers OK.
    return buttons == platform::box_buttons::yes_no ? platform::box_answer::yes : platform::box_answer::ok;
}
