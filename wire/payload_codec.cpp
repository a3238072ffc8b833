/*
 * Turns 32-bit words into four little-endian bytes and back. On that it builds a writer that
 * appends fields to a growing vector, and a reader that consumes fields front to back. The reader
 * checks each u32, text and raw read against the remaining length before touching a byte. Callers
 * chain these reads with && and stop at the first failure.
 */
#include "wire/payload_codec.h"

#include <cstring>

namespace wire {

void store_u32(uint8_t* out, uint32_t value) {
    // Example: 0x01020304 is stored as 04 03 02 01, lowest byte first, whatever the host's byte
    // order.
    out[0] = static_cast<uint8_t>(value);
    out[1] = static_cast<uint8_t>(value >> 8);
    out[2] = static_cast<uint8_t>(value >> 16);
    out[3] = static_cast<uint8_t>(value >> 24);
}

uint32_t load_u32(const uint8_t* bytes) {
    return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
           static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

void payload_writer::u32(uint32_t value) {
    uint8_t field[4];
    store_u32(field, value);
    bytes.insert(bytes.end(), field, field + 4);
}

void payload_writer::text(std::string_view value) {
    bytes.insert(bytes.end(), value.begin(), value.end());
    bytes.push_back(0);
}

void payload_writer::raw(std::span<const uint8_t> data) {
    bytes.insert(bytes.end(), data.begin(), data.end());
}

bool payload_reader::u32(uint32_t& value) {
    if (remaining() < 4) return false;
    value = load_u32(data + offset);
    offset += 4;
    return true;
}

bool payload_reader::code(uint32_t expected) {
    uint32_t value;
    return u32(value) && value == expected;
}

bool payload_reader::i32(int32_t& value) {
    uint32_t raw_value;
    if (!u32(raw_value)) return false;
    value = static_cast<int32_t>(raw_value);
    return true;
}

bool payload_reader::text(std::string& value) {
    if (remaining() == 0) return false;
    const uint8_t* start = data + offset;
    const void* zero = std::memchr(start, 0, remaining());
    if (zero == nullptr) return false;
    // The count excludes the zero, and the offset skips it as well, so "ab" followed by its zero
    // advances three bytes.
    uint64_t count = static_cast<uint64_t>(static_cast<const uint8_t*>(zero) - start);
    value.assign(reinterpret_cast<const char*>(start), count);
    offset += count + 1;
    return true;
}

bool payload_reader::raw(uint64_t count, std::span<const uint8_t>& view) {
    if (count > remaining()) return false;
    view = std::span<const uint8_t>(data + offset, count);
    offset += count;
    return true;
}

}  // namespace wire
