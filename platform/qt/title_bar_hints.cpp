/*
 * Writes the _MOTIF_WM_HINTS property of a top-level window over the X connection the toolkit
 * already holds. The atom is interned, a five-word hint array replaces the property, and the atom
 * reply is freed before the connection is flushed. Off X, or when the atom cannot be had, nothing
 * is written.
 */
#include "platform/qt/title_bar_hints.h"

#include <QGuiApplication>
#include <QWidget>

#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace platform {

namespace {

// The words of _MOTIF_WM_HINTS: flags, functions, decorations, input mode,
// status; and the bits used here.
constexpr uint32_t hints_functions = 1;
constexpr uint32_t hints_decorations = 2;
constexpr uint32_t function_move = 4;
constexpr uint32_t decoration_border = 2;
constexpr uint32_t decoration_title = 8;

}  // namespace

void ask_for_bare_title_bar(QWidget* window) {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->connection()) return;
    xcb_connection_t* connection = x11->connection();
    const char name[] = "_MOTIF_WM_HINTS";
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
    if (!atom) return;
    // The flags word marks both the functions and the decorations words as meaningful; input mode
    // and status stay 0.
    const uint32_t hints[5] = {hints_functions | hints_decorations, function_move, decoration_border | decoration_title,
                               0, 0};
    // The property's type is the same atom as its name, written as five 32-bit items.
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, static_cast<xcb_window_t>(window->winId()), atom->atom,
                        atom->atom, 32, 5, hints);
    std::free(atom);
    xcb_flush(connection);
}

}  // namespace platform
