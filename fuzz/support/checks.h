#pragma once
// What the fuzz targets (this folder) share: an invariant that fails stops
// the run with a message, and libFuzzer keeps the input that made it fail.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace fuzz {

// Aborts with "invariant failed: what" when held is false.
void expect(bool held, const char* what);

// The bytes in a heap block of exactly their size, so that the address
// sanitizer sees a read one byte past them.
std::vector<uint8_t> exact_copy(const uint8_t* data, size_t size);

// For a payload parser whose result builds back into the bytes it read:
// rebuild(data, size) parses and returns the payload built again from the
// parsed record, or nothing when the parse fails. Every successful parse must
// give back the input's first bytes; those bytes alone parse to the same
// record, and one byte fewer does not parse (every byte read is needed).
template <class Rebuild>
void check_round_trip(const uint8_t* data, size_t size, Rebuild rebuild) {
    std::optional<std::vector<uint8_t>> built = rebuild(data, size);
    if (!built) return;
    expect(!built->empty() && built->size() <= size, "a parsed payload builds into at most the bytes read");
    std::vector<uint8_t> prefix = exact_copy(data, built->size());
    expect(prefix == *built, "a parsed payload builds back into the bytes it was parsed from");
    std::optional<std::vector<uint8_t>> again = rebuild(prefix.data(), prefix.size());
    expect(again && *again == *built, "the bytes a parser read parse alone to the same record");
    std::vector<uint8_t> shorter = exact_copy(data, built->size() - 1);
    expect(!rebuild(shorter.data(), shorter.size()), "a payload cut by one byte does not parse");
}

}  // namespace fuzz
