#pragma once
// Reads the packets that the client wrote to the far end of a socket pair,
// and spells expected payloads out byte by byte, independently of the wire
// library.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <initializer_list>
#include <string>

namespace client_test {

// Expected payload bytes: 32-bit little-endian numbers and texts.
struct bytes {
    std::string data;

    bytes& u32(uint32_t value) {
        for (int shift = 0; shift < 32; shift += 8) data.push_back(static_cast<char>((value >> shift) & 0xFF));
        return *this;
    }
    bytes& text(const std::string& value) {
        data += value;
        data.push_back('\0');
        return *this;
    }
    bytes& raw(const std::string& value) {
        data += value;
        return *this;
    }
};

struct socket_pair {
    int client = -1;  // the end the client writes to
    int server = -1;  // the end the test reads from

    socket_pair() {
        int ends[2];
        if (socketpair(AF_UNIX, SOCK_STREAM, 0, ends) == 0) {
            client = ends[0];
            server = ends[1];
        }
    }
    ~socket_pair() {
        if (client >= 0) close(client);
        if (server >= 0) close(server);
    }
    socket_pair(const socket_pair&) = delete;
    socket_pair& operator=(const socket_pair&) = delete;

    void close_server() {
        close(server);
        server = -1;
    }

    bool nothing_sent() const {
        pollfd waiting{server, POLLIN, 0};
        return poll(&waiting, 1, 0) == 0;
    }

    // One whole packet: the header's magic and length are checked, the
    // payload returned.
    std::string read_packet() const {
        std::string header = read_exactly(12);
        if (header.size() != 12) return "<no packet>";
        EXPECT_EQ(header.substr(0, 8), "ehc_rekc");
        uint32_t length = 0;
        for (int i = 3; i >= 0; --i) length = (length << 8) | static_cast<uint8_t>(header[8 + i]);
        return read_exactly(length);
    }

private:
    std::string read_exactly(size_t count) const {
        std::string out;
        while (out.size() < count) {
            char chunk[65536];
            size_t want = std::min(sizeof chunk, count - out.size());
            ssize_t got = recv(server, chunk, want, 0);
            if (got <= 0) break;
            out.append(chunk, static_cast<size_t>(got));
        }
        return out;
    }
};

}  // namespace client_test
