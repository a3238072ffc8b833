/*
 * Shows a message box with the given text and caption and a warning, information or no icon,
 * through platform::message_box.
 */
#include "client/client_boxes.h"

#include "platform/qt/message_box.h"

void warning_box(const char* text, const char* caption) {
    platform::message_box(caption, text, platform::box_icon::warning);
}

void information_box(const char* text, const char* caption) {
    platform::message_box(caption, text, platform::box_icon::information);
}

void plain_box(const char* text, const char* caption) {
    platform::message_box(caption, text, platform::box_icon::none);
}
