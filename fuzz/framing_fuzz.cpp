// The framing as the server and the client read it: the input's bytes are
// in one end of a stream socket pair, whose writing side is then shut, and
// read_socket takes packets from the other until the stream ends.
//
// The first byte chooses how the reader receives them: 0 to 127 as the
// kernel hands them over; otherwise at most that many bytes less 127 per
// receive, as TCP may deliver a stream, so that headers and payloads come
// in parts. Every byte is in the socket before the reader starts, so it
// never waits for anything, and what it reads is known exactly. Its bit
// 0x40 makes the reader refuse payloads over 64 KiB, as the server does
// before a login. Every payload read before the first header with wrong
// magic must be the one the stream holds, and nothing after it: the reader
// drops every readable byte. Each payload read is then written back with
// write_socket, which must give exactly its header and its bytes.
// This file defines the process's recv (below), which the C library's
// checked inline version of it would hide.
#undef _FORTIFY_SOURCE
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "fuzz/support/checks.h"
#include "platform/core/sockets.h"
#include "wire/framing.h"
#include "wire/payload_codec.h"
#include "wire/trace.h"

namespace {

// More than this many bytes would not fit the socket's buffer at once.
constexpr size_t all_at_once_limit = 64 * 1024;
constexpr uint32_t bound_before_login = 64 * 1024;

// The most bytes one receive hands over; 0: as many as asked for.
size_t receive_piece = 0;

}  // namespace

// Every receive of the process, the framing's included, comes here: the
// kernel's, cut to receive_piece.
extern "C" ssize_t recv(int socket, void* buffer, size_t size, int flags) {
    if (receive_piece > 0 && size > receive_piece) size = receive_piece;
    return syscall(SYS_recvfrom, socket, buffer, size, flags, nullptr, nullptr);
}

namespace {

struct socket_pair {
    int writer = -1;
    int reader = -1;
    socket_pair() {
        int ends[2];
        fuzz::expect(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) == 0, "a socket pair can be made");
        writer = ends[0];
        reader = ends[1];
    }
    ~socket_pair() {
        close(writer);
        close(reader);
    }
};

enum class expected_end { closed, refused, wrong_magic };

// What the stream holds: the payloads up to its end, a refused length or the
// first header with wrong magic.
std::vector<std::vector<uint8_t>> packets_in(const uint8_t* data, size_t size, uint32_t max_length, expected_end& end) {
    std::vector<std::vector<uint8_t>> packets;
    size_t at = 0;
    for (;;) {
        if (size - at < wire::header_size) {
            end = expected_end::closed;
            return packets;
        }
        wire::packet_header header = wire::decode_header(data + at);
        if (!wire::has_packet_magic(header)) {
            end = expected_end::wrong_magic;
            return packets;
        }
        if (header.length > max_length) {
            end = expected_end::refused;
            return packets;
        }
        at += wire::header_size;
        if (size - at < header.length) {
            end = expected_end::closed;
            return packets;
        }
        packets.emplace_back(data + at, data + at + header.length);
        at += header.length;
    }
}

struct read_outcome {
    std::vector<std::vector<uint8_t>> packets;
    bool failed = false;
};

read_outcome read_until_end(int socket, uint32_t max_length) {
    read_outcome outcome;
    for (;;) {
        std::vector<uint8_t> payload;
        bool closed = false;
        bool read = wire::read_socket(socket, payload, closed, max_length);
        if (!read || closed) {
            fuzz::expect(payload.empty(), "a packet that is not read whole leaves no payload");
            outcome.failed = !read;
            return outcome;
        }
        outcome.packets.push_back(std::move(payload));
    }
}

// write_socket sends exactly the header and the payload.
void check_written_back(const std::vector<uint8_t>& payload) {
    socket_pair pair;
    fuzz::expect(wire::write_socket(pair.writer, payload), "a payload read can be written");
    std::vector<uint8_t> expected(wire::header_size);
    wire::encode_header(static_cast<uint32_t>(payload.size()), expected.data());
    expected.insert(expected.end(), payload.begin(), payload.end());
    std::vector<uint8_t> sent(expected.size());
    size_t got = 0;
    while (got < sent.size()) {
        long count = platform::receive_some(pair.reader, sent.data() + got, sent.size() - got);
        fuzz::expect(count > 0, "a written packet arrives whole");
        got += static_cast<size_t>(count);
    }
    fuzz::expect(sent == expected, "write_socket sends the header and the payload as they are");
}

// The trace lines are formatted as the server formats them, and dropped.
__attribute__((format(printf, 1, 2))) int32_t drop_trace(const char* format, ...) {
    char line[256];
    va_list arguments;
    va_start(arguments, format);
    int written = std::vsnprintf(line, sizeof line, format, arguments);
    va_end(arguments);
    return written;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    wire::set_trace(drop_trace);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    uint8_t mode = data[0];
    const uint8_t* stream = data + 1;
    size_t length = std::min(size - 1, all_at_once_limit);
    uint32_t max_length = (mode & 0x40) ? bound_before_login : wire::max_payload_length;
    expected_end end;
    std::vector<std::vector<uint8_t>> expected = packets_in(stream, length, max_length, end);

    read_outcome outcome;
    {
        socket_pair pair;
        if (length > 0) fuzz::expect(platform::send_all(pair.writer, stream, length), "the stream fits the socket");
        shutdown(pair.writer, SHUT_WR);
        receive_piece = mode < 128 ? 0 : static_cast<size_t>(mode - 127);
        outcome = read_until_end(pair.reader, max_length);
        receive_piece = 0;
    }
    fuzz::expect(outcome.packets == expected, "the packets read are those of the stream");
    fuzz::expect(outcome.failed == (end == expected_end::refused), "only a refused length fails the read");
    for (const std::vector<uint8_t>& packet : outcome.packets)
        if (packet.size() <= all_at_once_limit) check_written_back(packet);
    return 0;
}
