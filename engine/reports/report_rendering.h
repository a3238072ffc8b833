#pragma once
// Turning a checker report into the text a person reads: the contestant after
// each judged submission, the operator in the contest log viewer. Lines end
// in a single line feed.
#include <cstdint>

// Renders report (length bytes) at a level of detail (0 minimal, 2 detailed,
// anything else brief), with the points line when show_points. True: text is
// a new zero-terminated heap text, given back with release(). False: the
// report cannot be rendered and text is left untouched.
bool report_to_text(const char* report, int32_t length, int32_t detail, bool show_points, char** text);

// The same for the report file at path; false also when it cannot be opened.
bool load_report_text(const char* path, int32_t detail, bool show_points, char** text);
