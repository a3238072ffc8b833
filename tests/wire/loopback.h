#pragma once
// Helpers of the wire tests: a connected pair of loopback TCP sockets, and a
// trace writer that records the framing's lines.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/sockets.h"
#include "wire/trace.h"

namespace wire_test {

// The two ends of one new TCP connection on 127.0.0.1; -1 where it could
// not be made, after a test failure.
struct loopback_ends {
    int connecting = -1;
    int accepted = -1;
};

// `connecting_receive_buffer`, when above 0, is the receive buffer of the
// connecting end, set before it connects.
inline loopback_ends connect_loopback(int connecting_receive_buffer = 0) {
    loopback_ends ends;
    int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&address), size) != 0 || listen(listener, 1) != 0 ||
        getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        ADD_FAILURE() << "cannot listen on the loopback address";
        if (listener >= 0) close(listener);
        return ends;
    }
    ends.connecting = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (connecting_receive_buffer > 0)
        setsockopt(ends.connecting, SOL_SOCKET, SO_RCVBUF, &connecting_receive_buffer,
                   sizeof connecting_receive_buffer);
    if (connect(ends.connecting, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        ADD_FAILURE() << "cannot connect on the loopback address";
    ends.accepted = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    close(listener);
    return ends;
}

// Both ends of one TCP connection on 127.0.0.1; closed on destruction unless
// a test closed (and set to -1) an end itself.
struct loopback_pair {
    int sender = -1;
    int receiver = -1;

    loopback_pair() {
        loopback_ends ends = connect_loopback();
        sender = ends.connecting;
        receiver = ends.accepted;
    }
    ~loopback_pair() {
        if (sender >= 0) close(sender);
        if (receiver >= 0) close(receiver);
    }
    loopback_pair(const loopback_pair&) = delete;
    loopback_pair& operator=(const loopback_pair&) = delete;
};

inline void send_raw(int socket, const std::vector<uint8_t>& bytes) {
    ASSERT_TRUE(platform::send_all(socket, bytes.data(), bytes.size()));
}

// Waits (at most five seconds) until the socket holds exactly this many
// readable bytes; true when it did.
inline bool wait_readable_count(int socket, int32_t count) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (platform::readable_bytes(socket) != count) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Records every trace line while it exists; installs itself as the trace
// writer and removes itself again.
class trace_recorder {
public:
    trace_recorder() { wire::set_trace(&record); }
    ~trace_recorder() {
        wire::set_trace(nullptr);
        std::lock_guard<std::mutex> hold(guard());
        store().clear();
    }

    std::vector<std::string> lines() const {
        std::lock_guard<std::mutex> hold(guard());
        return store();
    }

    // Waits (at most five seconds) until some line equals this one.
    bool wait_for(const std::string& line) const {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        for (;;) {
            for (const std::string& seen : lines())
                if (seen == line) return true;
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

private:
    static std::mutex& guard() {
        static std::mutex instance;
        return instance;
    }
    static std::vector<std::string>& store() {
        static std::vector<std::string> instance;
        return instance;
    }
    static int32_t record(const char* format, ...) __attribute__((format(printf, 1, 2)));
};

inline int32_t trace_recorder::record(const char* format, ...) {
    char text[512];
    va_list arguments;
    va_start(arguments, format);
    int count = vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    std::lock_guard<std::mutex> hold(guard());
    store().emplace_back(text);
    return count;
}

}  // namespace wire_test
