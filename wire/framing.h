#pragma once
// The wire protocol (this folder): framing, message codes and the payloads, shared
// by the server and the client.
//
// The framing of every message between server and client: a 12-byte
// packet_header (eight magic bytes, then the payload length as an unsigned
// 32-bit little-endian number) followed by the payload. Both programs use
// these operations; only the server installs a trace writer (wire/trace.h).
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

namespace wire {

// The magic bytes 65 68 63 5F 72 65 6B 63 ('ehc_rekc'), as the two 32-bit
// little-endian words they are read and written as.
inline constexpr uint32_t packet_magic_low = 0x5F636865;
inline constexpr uint32_t packet_magic_high = 0x636B6572;
inline constexpr size_t header_size = 12;

// The largest payload a reader accepts. The header could announce up to 4 GiB,
// and nothing is allocated for a longer announcement: the read fails instead.
inline constexpr uint32_t max_payload_length = 64u * 1024 * 1024;

// Payloads are received in chunks of at most this many bytes.
inline constexpr uint32_t receive_chunk = 8192;

struct packet_header {
    uint32_t magic_low = packet_magic_low;
    uint32_t magic_high = packet_magic_high;
    uint32_t length = 0;
};

// Header of a packet with this payload length, as its 12 wire bytes.
void encode_header(uint32_t length, uint8_t* out);
packet_header decode_header(const uint8_t* bytes);
bool has_packet_magic(const packet_header& header);

// Reads one packet. true and closed false: payload holds it. true and closed
// true: the peer closed the connection (or reset it, or the receive failed)
// before or during the packet; payload is empty. false: the socket failed
// while a payload was awaited, or the header announced more than max_length
// (at most max_payload_length); payload is empty. A header that arrives in
// pieces is read whole. A header with wrong magic makes the reader drop every
// readable byte and read the next header. The payload's memory grows with
// the bytes that arrive, never ahead of them from the announced length
// alone, so a peer that announces much and sends little costs little.
bool read_socket(int socket, std::vector<uint8_t>& payload, bool& closed, uint32_t max_length = max_payload_length);

// How much of a packet a reader takes, decided by the packet's message code
// (the payload's first four bytes) before the rest of the payload is read or
// any room made for it.
struct payload_limit {
    uint32_t most = max_payload_length;
    // A longer payload: false, the read fails as for an announcement above
    // max_length; true, its first `most` bytes are kept and the rest is read
    // and dropped, so that the request can still be answered.
    bool drop_excess = false;
};

struct packet_rules {
    uint32_t max_length = max_payload_length;             // for every code, at most max_payload_length
    payload_limit (*limit_for)(uint32_t code) = nullptr;  // null: max_length alone
    // Once the first byte of a packet is in, the whole packet must be in
    // within this time, or the read fails; zero: no time limit.
    std::chrono::milliseconds packet_time{0};
};

struct packet {
    std::vector<uint8_t> payload;
    bool closed = false;
    bool cut = false;     // the payload holds only the first bytes; the rest was dropped
    uint32_t length = 0;  // the announced length
};

// read_socket under the rules. A payload shorter than a code is read whole.
bool read_packet(int socket, const packet_rules& rules, packet& out);

// Reads and drops every byte readable on the socket at this moment.
void purge_socket(int socket);

// True once at least n bytes can be read at once, or once the peer has
// closed its side; false when the socket reports an error. n <= 0: true at
// once. Blocks in the kernel without a time limit and without spinning. It
// also returns true, with fewer than n bytes readable, when the kernel wakes
// the reader early because its receive buffer is full of small segments and
// will take nothing more until they are read (n bytes would never come), and
// on socket kinds that do not honour a receive low-water mark.
bool wait_for_bytes(int socket, int64_t n);

// Sends one packet carrying length payload bytes; true when all 12 + length
// bytes were handed to the socket. A length that does not fit the header's
// 32 bits is refused (false, nothing sent). A connection that several threads
// write (the client's window thread and its connection thread) owns one
// write_guard, passed by every writer: it is held while the packet is handed
// to the socket, so that packets go out whole, never interleaved; nothing
// else is taken while it is held. A socket with one writer passes none.
bool write_socket(int socket, const void* payload, size_t length, std::mutex* write_guard = nullptr);
bool write_socket(int socket, const std::vector<uint8_t>& payload, std::mutex* write_guard = nullptr);

// A packet whose 4-byte payload is the message code alone.
bool send_message_code(int socket, uint32_t code, std::mutex* write_guard = nullptr);

}  // namespace wire
