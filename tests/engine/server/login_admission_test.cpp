// The login time: a connection that has not sent its whole login request
// when the time is up is shut down; one whose request waits whole in its
// socket, unread because its hand-over waits for data_lock, is not.
#include "engine/server/login_admission.h"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/temp_dir.h"
#include "tests/support/waiting.h"
#include "wire/framing.h"
#include "wire/requests.h"

namespace {

int count_of(const std::string& text, const std::string& part) {
    int count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

// The peer's end reads the end of the stream: the server's end was shut down.
bool shut_down(int peer) {
    char byte;
    return recv(peer, &byte, 1, MSG_DONTWAIT) == 0;
}

std::vector<uint8_t> framed(const std::vector<uint8_t>& payload) {
    std::vector<uint8_t> packet(wire::header_size + payload.size());
    wire::encode_header(static_cast<uint32_t>(payload.size()), packet.data());
    std::copy(payload.begin(), payload.end(), packet.begin() + wire::header_size);
    return packet;
}

TEST(login_admission, the_login_time_spares_only_a_whole_request_waiting_unread) {
    test_support::temp_dir dir;
    set_admission_limits({32, std::chrono::milliseconds(300)});
    const std::vector<uint8_t> login = framed(wire::build_login_request("ann", "apple", "pc"));
    std::vector<uint8_t> wrong_magic = login;
    wrong_magic[0] ^= 0xFF;
    struct row {
        const char* what;
        std::vector<uint8_t> sent;
        bool kept;
    };
    const std::vector<row> rows = {
        {"the whole login request", login, true},
        {"all but its last byte", {login.begin(), login.end() - 1}, false},
        {"its header only", {login.begin(), login.begin() + wire::header_size}, false},
        {"nothing", {}, false},
        {"a whole packet with wrong magic", wrong_magic, false},
    };
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::vector<int> servers, peers;
    for (const row& r : rows) {
        int ends[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
        servers.push_back(ends[0]);
        peers.push_back(ends[1]);
        ASSERT_TRUE(admit_connection(ends[0], peer));
        if (!r.sent.empty()) {
            ASSERT_EQ(write(ends[1], r.sent.data(), r.sent.size()), static_cast<ssize_t>(r.sent.size()));
        }
    }
    for (size_t i = 0; i < rows.size(); ++i) {
        if (!rows[i].kept) {
            EXPECT_TRUE(test_support::within(std::chrono::seconds(10), [&] { return shut_down(peers[i]); }))
                << rows[i].what;
        }
    }
    // Every deadline has come by now; give the watcher time to act on all.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    for (size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(shut_down(peers[i]), !rows[i].kept) << rows[i].what;
    EXPECT_EQ(
        count_of(test_support::read_file_text(".messages"), ": no login within 0 seconds; the connection is closed.\n"),
        4);
    for (size_t i = 0; i < rows.size(); ++i) {
        leave_admission(servers[i]);
        close(servers[i]);
        close(peers[i]);
    }
}

}  // namespace
