/*
 * Reads the leading message code of a payload, and builds or checks payloads made of that code
 * alone.
 */
#include "wire/messages.h"

#include "wire/payload_codec.h"

namespace wire {

uint32_t message_code(const uint8_t* payload, size_t length) {
    // Shorter payloads get the sentinel, so no byte past the end is read.
    if (length < 4) return no_message_code;
    return load_u32(payload);
}

uint32_t message_code(const std::vector<uint8_t>& payload) {
    return message_code(payload.data(), payload.size());
}

std::vector<uint8_t> build_code_only(uint32_t code) {
    payload_writer out;
    out.u32(code);
    return std::move(out.bytes);
}

bool parse_code_only(const uint8_t* payload, size_t length, uint32_t code) {
    return length >= 4 && message_code(payload, length) == code;
}

}  // namespace wire
