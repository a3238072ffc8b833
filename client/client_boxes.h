#pragma once
// The client's message boxes: no owner window, one OK button. Texts and
// captions are the system's 8-bit texts.

void warning_box(const char* text, const char* caption);
void information_box(const char* text, const char* caption);
// A box without an icon.
void plain_box(const char* text, const char* caption);
