#pragma once
// The client's message boxes: no owner window, one OK button. Texts and
// captions are the system's 8-bit texts.

// The captions, spelt as the contestant has always seen them. Most boxes
// have the first; the boxes of a connection that failed to start have the
// others.
inline constexpr char box_caption[] = "Progamming Contest";
inline constexpr char connect_box_caption[] = "Progaming Contest";
inline constexpr char address_box_caption[] = "Programming Contest";
inline constexpr char socket_options_box_caption[] = "Programing Contest";

void warning_box(const char* text, const char* caption);
void information_box(const char* text, const char* caption);
// A box without an icon.
void plain_box(const char* text, const char* caption);
