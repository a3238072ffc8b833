#include "wire/framing.h"

#include <sys/socket.h>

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

using clock_type = std::chrono::steady_clock;

// The time a packet has to arrive whole, counted from its first byte.
struct packet_clock {
    std::chrono::milliseconds limit{0};  // zero: no limit
    bool started = false;
    clock_type::time_point deadline;

    void start() {
        if (started || limit.count() <= 0) return;
        started = true;
        deadline = clock_type::now() + limit;
    }
    // For poll: -1 without a limit, else the milliseconds left (at least 0).
    int left() const {
        if (!started) return -1;
        auto ms = std::chrono::ceil<std::chrono::milliseconds>(deadline - clock_type::now()).count();
        return static_cast<int>(std::clamp<long long>(ms, 0, INT32_MAX));
    }
};

enum class wait_result { ready, failed, timed_out };

// wait_for_bytes within the packet's time.
wait_result wait_within(int socket, int64_t n, const packet_clock& clock) {
    if (n <= 0) return wait_result::ready;
    int32_t available = platform::readable_bytes(socket);
    if (available < 0) return wait_result::failed;
    if (available >= n) return wait_result::ready;
    // The low-water mark makes the kernel wake us once n bytes are there. It
    // also wakes us earlier when its receive buffer cannot take more until
    // the reader takes what it holds (many small segments fill it long before
    // n bytes); waiting on for n bytes would then wait for ever, so any
    // readable wake ends the wait and the caller receives what is there.
    int32_t low_water = static_cast<int32_t>(std::min<int64_t>(n, INT32_MAX));
    switch (platform::wait_readable(socket, low_water, clock.left())) {
    case platform::readiness::readable:
    case platform::readiness::peer_closed: return wait_result::ready;
    case platform::readiness::timed_out: return wait_result::timed_out;
    case platform::readiness::failed: break;
    }
    return wait_result::failed;
}

enum class payload_result { complete, closed, failed, timed_out };

// Receives a whole header. TCP may deliver it in pieces, so the missing bytes
// are waited for, within the packet's time once its first byte is in.
// closed: the peer closed (or the receive failed) first.
payload_result receive_header(int socket, uint8_t* header, packet_clock& clock) {
    size_t received = 0;
    while (received < header_size) {
        if (received > 0) {
            wait_result waited = wait_within(socket, 1, clock);
            if (waited == wait_result::timed_out) return payload_result::timed_out;
        }
        long count = platform::receive_some(socket, header + received, header_size - received);
        if (count <= 0) return payload_result::closed;
        received += static_cast<size_t>(count);
        clock.start();
    }
    return payload_result::complete;
}

// Room for the next chunk, grown by doubling but never beyond the announced
// length: memory follows the bytes that have arrived.
void make_room(std::vector<uint8_t>& payload, size_t needed, uint32_t length) {
    if (needed <= payload.capacity()) return;
    payload.reserve(std::min<size_t>(length, std::max(needed, payload.capacity() * 2)));
}

payload_result receive_payload(int socket, std::vector<uint8_t>& payload, uint32_t length, const packet_clock& clock) {
    uint32_t received = 0;
    while (received != length) {
        uint32_t chunk = std::min(receive_chunk, length - received);
        switch (wait_within(socket, chunk, clock)) {
        case wait_result::ready: break;
        case wait_result::failed: return payload_result::failed;
        case wait_result::timed_out: return payload_result::timed_out;
        }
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
    return payload_result::complete;
}

// Reads and drops the next `length` bytes of the packet, in one buffer of
// its own whatever their number.
payload_result drop_payload(int socket, uint32_t length, const packet_clock& clock) {
    constexpr uint32_t piece = 64 * 1024;
    std::vector<uint8_t> scratch(std::min(piece, length));
    while (length > 0) {
        switch (wait_within(socket, std::min(piece, length), clock)) {
        case wait_result::ready: break;
        case wait_result::failed: return payload_result::failed;
        case wait_result::timed_out: return payload_result::timed_out;
        }
        long count = platform::receive_some(socket, scratch.data(), std::min<size_t>(scratch.size(), length));
        if (count <= 0) return payload_result::closed;
        length -= static_cast<uint32_t>(count);
    }
    return payload_result::complete;
}

// The message code at the start of the payload, looked at without taking it
// from the socket. known stays false when the peer went before four bytes
// came: the payload's reading then finds that out.
wait_result peek_code(int socket, const packet_clock& clock, bool& known, uint32_t& code) {
    known = false;
    wait_result waited = wait_within(socket, 4, clock);
    if (waited != wait_result::ready) return waited;
    uint8_t bytes[4];
    if (recv(socket, bytes, sizeof bytes, MSG_PEEK | MSG_DONTWAIT) == static_cast<ssize_t>(sizeof bytes)) {
        known = true;
        code = load_u32(bytes);
    }
    return wait_result::ready;
}

void trace_refused(int socket, uint32_t length, uint32_t most) {
    if (trace_function trace = current_trace())
        trace("...Refused a %u bytes packet from socket %d: more than %u bytes.\n", length, socket, most);
}

void trace_late(int socket, const packet_clock& clock) {
    if (trace_function trace = current_trace())
        trace("...The packet from socket %d was not whole within %d seconds.\n", socket,
              static_cast<int>(std::chrono::duration_cast<std::chrono::seconds>(clock.limit).count()));
}

// The packet's header, read past any with wrong magic.
payload_result next_header(int socket, packet_header& header, packet_clock& clock) {
    for (;;) {
        uint8_t bytes[header_size];
        payload_result got = receive_header(socket, bytes, clock);
        if (got != payload_result::complete) return got;
        header = decode_header(bytes);
        if (has_packet_magic(header)) return payload_result::complete;
        if (trace_function trace = current_trace()) trace("...Header's magic bytes are invalid.\n");
        purge_socket(socket);
    }
}

// How much of the announced payload the rules let in: false when the packet
// is refused (or its code did not come in time, late set).
bool allowed_length(int socket, const packet_rules& rules, uint32_t length, const packet_clock& clock,
                    payload_limit& limit, bool& late) {
    late = false;
    limit = {std::min(rules.max_length, max_payload_length), false};
    if (length > limit.most) {
        trace_refused(socket, length, limit.most);
        return false;
    }
    if (!rules.limit_for || length < 4) return true;
    bool known = false;
    uint32_t code = 0;
    switch (peek_code(socket, clock, known, code)) {
    case wait_result::ready: break;
    case wait_result::failed: return false;
    case wait_result::timed_out: late = true; return false;
    }
    if (!known) return true;
    payload_limit own = rules.limit_for(code);
    limit = {std::min(limit.most, own.most), own.drop_excess};
    if (length > limit.most && !limit.drop_excess) {
        trace_refused(socket, length, limit.most);
        return false;
    }
    return true;
}

}  // namespace

bool read_socket(int socket, std::vector<uint8_t>& payload, bool& closed, uint32_t max_length) {
    packet_rules rules;
    rules.max_length = max_length;
    packet got;
    bool result = read_packet(socket, rules, got);
    payload = std::move(got.payload);
    closed = got.closed;
    return result;
}

bool read_packet(int socket, const packet_rules& rules, packet& out) {
    out = packet();
    packet_clock clock;
    clock.limit = rules.packet_time;
    packet_header header;
    switch (next_header(socket, header, clock)) {
    case payload_result::complete: break;
    case payload_result::timed_out: trace_late(socket, clock); return false;
    case payload_result::closed:
    case payload_result::failed: out.closed = true; return true;
    }
    out.length = header.length;
    payload_limit limit;
    bool late = false;
    if (!allowed_length(socket, rules, header.length, clock, limit, late)) {
        if (late) trace_late(socket, clock);
        return false;
    }
    if (trace_function trace = current_trace())
        trace("...Received a %d bytes packet from socket %d.\n", static_cast<int>(header.length), socket);
    const uint32_t kept = std::min(header.length, limit.most);
    payload_result got = receive_payload(socket, out.payload, kept, clock);
    if (got == payload_result::complete && kept < header.length) {
        got = drop_payload(socket, header.length - kept, clock);
        out.cut = got == payload_result::complete;
        if (trace_function trace = current_trace(); trace && out.cut)
            trace("...Dropped %u bytes of the packet from socket %d: more than %u bytes.\n", header.length - kept,
                  socket, limit.most);
    }
    switch (got) {
    case payload_result::complete:
        if (trace_function trace = current_trace()) trace("...Receiving complete.\n");
        return true;
    case payload_result::closed:
        out.payload = std::vector<uint8_t>();
        out.cut = false;
        out.closed = true;
        return true;
    case payload_result::timed_out: trace_late(socket, clock); break;
    case payload_result::failed: break;
    }
    out.payload = std::vector<uint8_t>();
    out.cut = false;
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
    return wait_within(socket, n, packet_clock()) == wait_result::ready;
}

bool write_socket(int socket, const void* payload, size_t length, std::mutex* write_guard) {
    if (length > UINT32_MAX) return false;
    // Header and payload in one block, so one send usually carries the packet.
    std::vector<uint8_t> block(header_size + length);
    encode_header(static_cast<uint32_t>(length), block.data());
    if (length > 0) std::copy_n(static_cast<const uint8_t*>(payload), length, block.data() + header_size);
    std::unique_lock<std::mutex> hold;
    if (write_guard) hold = std::unique_lock<std::mutex>(*write_guard);
    return platform::send_all(socket, block.data(), block.size());
}

bool write_socket(int socket, const std::vector<uint8_t>& payload, std::mutex* write_guard) {
    return write_socket(socket, payload.data(), payload.size(), write_guard);
}

bool send_message_code(int socket, uint32_t code, std::mutex* write_guard) {
    uint8_t payload[4];
    store_u32(payload, code);
    return write_socket(socket, payload, sizeof payload, write_guard);
}

}  // namespace wire
