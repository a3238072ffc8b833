#pragma once
// Reading decimal numbers out of texts the way the C library's atol does, so
// that the checker's reports and the problem configuration files read alike.
#include <cstdint>

// The decimal number at the start of text: leading white space skipped, an
// optional sign, then digits up to the first other character. 0 when no digit
// follows; a number beyond the 32-bit range gives the nearest bound.
int32_t parse_int(const char* text);
