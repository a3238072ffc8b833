/*
 * Implements the shared invariant check, which prints the failed invariant to standard error and
 * aborts, and the exact-size copies that the round-trip checks reparse.
 */
#include "fuzz/support/checks.h"

#include <cstdio>
#include <cstdlib>

namespace fuzz {

void expect(bool held, const char* what) {
    if (held) return;
    std::fprintf(stderr, "invariant failed: %s\n", what);
    std::abort();
}

std::vector<uint8_t> exact_copy(const uint8_t* data, size_t size) {
    return std::vector<uint8_t>(data, data + size);
}

}  // namespace fuzz
