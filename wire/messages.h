#pragma once
// What every payload shares: the message code in its first four bytes, and
// the messages that carry nothing after their code. The layouts of the
// requests are in wire/requests.h, those of the server's messages in
// wire/replies.h.
//
// Conventions of all builders and parsers:
// - A builder returns the whole payload, code first, ready for write_socket.
//   Texts are handed over without their zero and must hold no zero byte.
//   A builder returns an empty vector when a size does not fit its 32-bit
//   field; no valid payload is empty.
// - A parser takes the whole payload as read_socket gave it, code included,
//   and returns true only when the code is its message's and every field it
//   reads lies inside the payload: each length and offset is checked in
//   64-bit arithmetic, each text's zero must lie inside the payload, and each
//   length field must equal the length of the text it describes. Bytes after
//   the last field are not looked at. Byte views in a parsed record point
//   into the payload and live as long as it does.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "wire/message_codes.h"

namespace wire {

// The code of a payload shorter than four bytes. It is in no table, so a
// dispatcher handles it like any unknown code.
inline constexpr uint32_t no_message_code = 0xFFFFFFFF;

// The payload's first 32-bit little-endian word, or no_message_code.
uint32_t message_code(const uint8_t* payload, size_t length);
uint32_t message_code(const std::vector<uint8_t>& payload);

// A 4-byte payload holding the code alone.
std::vector<uint8_t> build_code_only(uint32_t code);
// True when the payload starts with this code; nothing else is read.
bool parse_code_only(const uint8_t* payload, size_t length, uint32_t code);

}  // namespace wire
