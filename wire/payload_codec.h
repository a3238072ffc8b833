#pragma once
// Explicit little-endian fields, written and read byte by byte so that no
// layout of a struct in memory ever meets the wire. The reader checks every
// field against the payload's end in 64-bit arithmetic before it touches it.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace wire {

// True when a size can stand in a signed 32-bit length field.
inline bool fits_i32(uint64_t size) {
    return size <= 0x7FFFFFFF;
}

void store_u32(uint8_t* out, uint32_t value);
uint32_t load_u32(const uint8_t* bytes);

// Appends fields to a payload under construction.
struct payload_writer {
    std::vector<uint8_t> bytes;

    void u32(uint32_t value);
    void i32(int32_t value) { u32(static_cast<uint32_t>(value)); }
    // The characters and one zero byte.
    void text(std::string_view value);
    void raw(std::span<const uint8_t> data);
};

// Reads fields from a received payload front to back. Every read either lies
// wholly inside the payload and advances, or fails and leaves the position.
struct payload_reader {
    const uint8_t* data;
    uint64_t length;
    uint64_t offset = 0;

    payload_reader(const uint8_t* payload, size_t size) : data(payload), length(size) {}

    bool u32(uint32_t& value);
    // The next word is this message code.
    bool code(uint32_t expected);
    bool i32(int32_t& value);
    // A text whose terminating zero lies inside the payload; the position
    // moves past the zero.
    bool text(std::string& value);
    // count bytes as a view into the payload.
    bool raw(uint64_t count, std::span<const uint8_t>& view);
    uint64_t remaining() const { return length - offset; }
};

}  // namespace wire
