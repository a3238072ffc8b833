#pragma once
// The text content of a report element, as the system shows it: the checker
// writes UTF-8, the contestant and the operator read Windows-1251.
#include <libxml/tree.h>

#include "engine/base/growing_buffer.h"

// Appends the element's direct text pieces, each converted from UTF-8 to
// CP1251, then one line feed. Other children (elements, comments, CDATA
// sections) are passed over. A piece without content (a child element that
// happens to be named "text") or one that cannot be converted ends the text
// there, and then no line feed closes it.
void append_node_content(growing_buffer& text, xmlNodePtr element);
