#pragma once
// The sections of a rendered checker report, each appended to the same text.
// Those that return a bool return false when a required element or attribute
// is missing, which makes the whole rendering fail.
//
// Level of detail: 0 minimal, 2 detailed, any other value brief.
#include <libxml/tree.h>

#include <cstdint>

#include "engine/base/growing_buffer.h"
#include "engine/reports/report_tree.h"

// The verdict for whole runs, the preliminary line otherwise.
void describe_outcome(growing_buffer& text, report_profile profile, const char* result, bool preliminary_passed);
// The verdict lines of the result code, its hint lines, then a line feed.
void describe_verdict(growing_buffer& text, const char* result);
void describe_preliminary_result(growing_buffer& text, bool passed);
// The header line before the first "error" child of element, then each error's text.
void describe_errors(growing_buffer& text, const char* header, xmlNodePtr element);
// The compiler's messages when the source did not compile (not at detail 0).
bool describe_compilation(growing_buffer& text, xmlNodePtr root, int32_t detail);
// Every test group with its errors and tests (nothing at detail 0).
bool describe_test_groups(growing_buffer& text, xmlNodePtr root, int32_t detail);
bool describe_tests(growing_buffer& text, xmlNodePtr group, int32_t detail);
bool describe_test(growing_buffer& text, xmlNodePtr test, int32_t detail);
// A test's stream errors and its input, output and expected output files.
bool describe_io_streams(growing_buffer& text, xmlNodePtr io);
bool describe_files(growing_buffer& text, xmlNodePtr element, const char* child_name, const char* label);
