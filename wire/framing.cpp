#include "wire/framing.h"

#include <algorithm>
#include <climits>

#include "platform/core/sockets.h"
#include "wire/message_codes.h"
#include "wire/payload_codec.h"
#include "wire/trace.h"

namespace wire {

void encode_header(uint32_t length, uint8_t* out) {
    store_u32(out, packet_magic_low);
    store_u32(out + 4, packet_magic_high);
    store_u32(out + 8, length);
}

packet_header decode_header(const uint8_t* bytes) {
    packet_header header;
    header.magic_low = load_u32(bytes);
    header.magic_high = load_u32(bytes + 4);
    header.length = load_u32(bytes + 8);
    return header;
}

bool has_packet_magic(const packet_header& header) {
    return header.magic_low == packet_magic_low && header.magic_high == packet_magic_high;
}

namespace {

// Receives a whole header. TCP may deliver it in pieces, so the missing bytes
// are waited for. False: the peer closed (or the receive failed) first.
bool receive_header(int socket, uint8_t* header) {
    size_t received = 0;
    while (received < header_size) {
        long count = platform::receive_some(socket, header + received, header_size - received);
        if (count <= 0) return false;
        received += static_cast<size_t>(count);
    }
    return true;
}

enum class payload_result { complete, closed, failed };

// Room for the next chunk, grown by doubling but never beyond the announced
// length: memory follows the bytes that have arrived.
void make_room(std::vector<uint8_t>& payload, size_t needed, uint32_t length) {
    if (needed <= payload.capacity()) return;
    payload.reserve(std::min<size_t>(length, std::max(needed, payload.capacity() * 2)));
}

payload_result receive_payload(int socket, std::vector<uint8_t>& payload, uint32_t length) {
    uint32_t received = 0;
    while (received != length) {
        uint32_t chunk = std::min(receive_chunk, length - received);
        if (!wait_for_bytes(socket, chunk)) return payload_result::failed;
        make_room(payload, received + chunk, length);
        payload.resize(received + chunk);
        long count = platform::receive_some(socket, payload.data() + received, chunk);
        if (trace_function trace = current_trace())
            trace("...Receiving data from socket %d: read %d bytes.\n", socket, static_cast<int>(count));
        if (count <= 0) {
            if (trace_function trace = current_trace()) trace("...Receiving complete - stream was closed.\n");
            return payload_result::closed;
        }
        received += static_cast<uint32_t>(count);
        payload.resize(received);
    }
    if (trace_function trace = current_trace()) trace("...Receiving complete.\n");
    return payload_result::complete;
}

}  // namespace

bool read_socket(int socket, std::vector<uint8_t>& payload, bool& closed, uint32_t max_length) {
    max_length = std::min(max_length, max_payload_length);
    payload.clear();
    closed = false;
    packet_header header;
    for (;;) {
        uint8_t bytes[header_size];
        if (!receive_header(socket, bytes)) {
            closed = true;
            return true;
        }
        header = decode_header(bytes);
        if (has_packet_magic(header)) break;
        if (trace_function trace = current_trace()) trace("...Header's magic bytes are invalid.\n");
        purge_socket(socket);
    }
    if (header.length > max_length) {
        if (trace_function trace = current_trace())
            trace("...Refused a %u bytes packet from socket %d: more than %u bytes.\n", header.length, socket,
                  max_length);
        return false;
    }
    if (trace_function trace = current_trace())
        trace("...Received a %d bytes packet from socket %d.\n", static_cast<int>(header.length), socket);
    payload.shrink_to_fit();
    switch (receive_payload(socket, payload, header.length)) {
    case payload_result::complete: return true;
    case payload_result::closed:
        payload = std::vector<uint8_t>();
        closed = true;
        return true;
    case payload_result::failed: break;
    }
    payload = std::vector<uint8_t>();
    return false;
}

void purge_socket(int socket) {
    if (trace_function trace = current_trace()) trace("...Going to purge socket %d.\n", socket);
    uint8_t scratch[receive_chunk];
    for (;;) {
        int32_t available = platform::readable_bytes(socket);
        if (available <= 0) return;
        if (trace_function trace = current_trace())
            trace("...%d bytes are still available in socket %d.\n", available, socket);
        size_t take = std::min<size_t>(receive_chunk, static_cast<size_t>(available));
        if (platform::receive_some(socket, scratch, take) <= 0) return;
    }
}

bool wait_for_bytes(int socket, int64_t n) {
    if (n <= 0) return true;
    int32_t available = platform::readable_bytes(socket);
    if (available < 0) return false;
    if (available >= n) return true;
    // The low-water mark makes the kernel wake us once n bytes are there. It
    // also wakes us earlier when its receive buffer cannot take more until
    // the reader takes what it holds (many small segments fill it long before
    // n bytes); waiting on for n bytes would then wait for ever, so any
    // readable wake ends the wait and the caller receives what is there.
    int32_t low_water = static_cast<int32_t>(std::min<int64_t>(n, INT32_MAX));
    switch (platform::wait_readable(socket, low_water)) {
    case platform::readiness::readable:
    case platform::readiness::peer_closed: return true;
    case platform::readiness::failed: break;
    }
    return false;
}

bool write_socket(int socket, const void* payload, size_t length) {
    if (length > UINT32_MAX) return false;
    // Header and payload in one block, so one send usually carries the packet.
    std::vector<uint8_t> block(header_size + length);
    encode_header(static_cast<uint32_t>(length), block.data());
    if (length > 0) std::copy_n(static_cast<const uint8_t*>(payload), length, block.data() + header_size);
    std::shared_ptr<std::mutex> lock = write_lock_for(socket);
    std::lock_guard<std::mutex> hold(*lock);
    return platform::send_all(socket, block.data(), block.size());
}

bool write_socket(int socket, const std::vector<uint8_t>& payload) {
    return write_socket(socket, payload.data(), payload.size());
}

bool send_message_code(int socket, uint32_t code) {
    uint8_t payload[4];
    store_u32(payload, code);
    return write_socket(socket, payload, sizeof payload);
}

}  // namespace wire
