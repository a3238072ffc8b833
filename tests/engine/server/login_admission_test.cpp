// Connections that have not logged in, per address: the login time spares
// a whole login, also one waiting unread; an address's connections without
// a whole login take their few places and the rest are held, not reset,
// and handed over as places free; a held connection whose login comes goes
// ahead of idle ones; a refused login keeps its place for its closing
// delay; the held share of an address is bounded, idle ones giving way.
#include "engine/server/login_admission.h"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/temp_dir.h"
#include "tests/support/waiting.h"
#include "wire/framing.h"
#include "wire/requests.h"

namespace {

using std::chrono::milliseconds;

int count_of(const std::string& text, const std::string& part) {
    int count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

// The peer's end reads the end of the stream, or a reset: the server's end
// was shut down or closed.
bool ended(int peer) {
    char byte;
    ssize_t got = recv(peer, &byte, 1, MSG_DONTWAIT);
    return got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
}

std::vector<uint8_t> framed(const std::vector<uint8_t>& payload) {
    std::vector<uint8_t> packet(wire::header_size + payload.size());
    wire::encode_header(static_cast<uint32_t>(payload.size()), packet.data());
    std::copy(payload.begin(), payload.end(), packet.begin() + wire::header_size);
    return packet;
}

const std::vector<uint8_t> login = framed(wire::build_login_request("ann", "apple", "pc"));

sockaddr_in peer_at(const char* address) {
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    inet_pton(AF_INET, address, &peer.sin_addr);
    return peer;
}

// Sockets the admission hands over later, in order.
std::mutex handed_guard;
std::vector<int32_t> handed;

void record_hand_over(int32_t socket, const sockaddr_in&) {
    std::lock_guard<std::mutex> hold(handed_guard);
    handed.push_back(socket);
}

std::vector<int32_t> handed_over() {
    std::lock_guard<std::mutex> hold(handed_guard);
    return handed;
}

// One connection: the server's end and the peer's.
struct connection {
    int ours = -1;
    int theirs = -1;
};

class login_admission : public test_support::in_temp_dir {
protected:
    void SetUp() override {
        set_hand_over(record_hand_over);
        std::lock_guard<std::mutex> hold(handed_guard);
        handed.clear();
    }

    void TearDown() override {
        for (const connection& c : connections_) {
            leave_admission(c.ours);
            close(c.ours);
            close(c.theirs);
        }
    }

    // A connection whose peer has sent `sent` before it is accepted.
    connection accepted(const std::vector<uint8_t>& sent = {}) {
        int ends[2];
        EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
        connection c{ends[0], ends[1]};
        if (!sent.empty()) send_from(c, sent);
        connections_.push_back(c);
        return c;
    }

    static void send_from(const connection& c, const std::vector<uint8_t>& bytes) {
        EXPECT_EQ(write(c.theirs, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }

    std::vector<connection> connections_;
};

TEST_F(login_admission, the_login_time_spares_only_a_whole_login_waiting_unread) {
    set_admission_limits({32, 32, 1024, milliseconds(300)});
    std::vector<uint8_t> wrong_magic = login;
    wrong_magic[0] ^= 0xFF;
    std::vector<uint8_t> problems = framed(wire::build_problems_request());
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
        {"another request, whole", problems, false},
    };
    const sockaddr_in peer = peer_at("10.0.0.1");
    std::vector<connection> sent;
    for (const row& r : rows) {
        connection c = accepted();
        ASSERT_EQ(admit_connection(c.ours, peer), admission::hand_over) << r.what;
        if (!r.sent.empty()) send_from(c, r.sent);
        sent.push_back(c);
    }
    for (size_t i = 0; i < rows.size(); ++i) {
        if (!rows[i].kept) {
            EXPECT_TRUE(test_support::within(milliseconds(10000), [&] { return ended(sent[i].theirs); }))
                << rows[i].what;
        }
    }
    // Every deadline has come by now; give the watcher time to act on all.
    std::this_thread::sleep_for(milliseconds(500));
    for (size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(ended(sent[i].theirs), !rows[i].kept) << rows[i].what;
    EXPECT_EQ(
        count_of(test_support::read_file_text(".messages"), ": no login within 0 seconds; the connection is closed.\n"),
        5);
}

TEST_F(login_admission, an_address_beyond_its_places_is_held_and_handed_over_in_turn) {
    set_admission_limits({2, 2, 3, milliseconds(60000)});
    const sockaddr_in peer = peer_at("10.0.0.2");
    // Two idle connections take the places of those without a whole login.
    connection idle1 = accepted(), idle2 = accepted();
    EXPECT_EQ(admit_connection(idle1.ours, peer), admission::hand_over);
    EXPECT_EQ(admit_connection(idle2.ours, peer), admission::hand_over);
    // Another address is not touched by them.
    connection elsewhere = accepted();
    EXPECT_EQ(admit_connection(elsewhere.ours, peer_at("10.0.0.3")), admission::hand_over);
    // A third idle one is held, and so is one whose login comes later.
    connection idle3 = accepted(), late = accepted();
    EXPECT_EQ(admit_connection(idle3.ours, peer), admission::held);
    EXPECT_EQ(admit_connection(late.ours, peer), admission::held);
    EXPECT_TRUE(handed_over().empty());
    // A whole login goes at once, held or not: past the idle ones.
    connection whole = accepted(login);
    EXPECT_EQ(admit_connection(whole.ours, peer), admission::hand_over);
    send_from(late, login);
    EXPECT_TRUE(test_support::within(milliseconds(10000), [] { return !handed_over().empty(); }));
    EXPECT_EQ(handed_over(), std::vector<int32_t>{late.ours});

    // Both places of the logins are taken now: a waiting connection that
    // reads its login waits for one, and frees its own for the held idle one.
    send_from(idle1, login);
    std::thread reader([&] { login_request_read(idle1.ours); });
    std::this_thread::sleep_for(milliseconds(200));
    EXPECT_EQ(handed_over().size(), 1u) << "no place was free";
    login_accepted(whole.ours);
    reader.join();
    EXPECT_TRUE(test_support::within(milliseconds(10000), [] { return handed_over().size() == 2; }));
    EXPECT_EQ(handed_over().back(), idle3.ours);

    // The held share: three at most; an idle one gives way to a newcomer,
    // and when all have their logins, the newcomer is refused.
    std::vector<connection> held;
    for (int i = 0; i < 4; ++i) {
        held.push_back(accepted());
        EXPECT_EQ(admit_connection(held.back().ours, peer), admission::held) << i;
    }
    EXPECT_TRUE(ended(held[0].theirs)) << "the oldest idle one gave way";
    connections_.erase(std::find_if(connections_.begin(), connections_.end(),
                                    [&](const connection& c) { return c.ours == held[0].ours; }));
    close(held[0].theirs);
    for (int i = 1; i < 4; ++i) send_from(held[i], login);
    connection refused = accepted(login);
    EXPECT_EQ(admit_connection(refused.ours, peer), admission::refused);
    // One line when holding begins (twice: the held ones were all handed
    // over in between), one when refusing does.
    const std::string log = test_support::read_file_text(".messages");
    EXPECT_EQ(count_of(log, "Holding a connection from 10.0.0.2:"), 2) << log;
    EXPECT_EQ(count_of(log, "Refused a connection from 10.0.0.2:"), 1) << log;
}

TEST_F(login_admission, a_refused_login_keeps_its_place_for_its_closing_delay) {
    set_admission_limits({32, 1, 8, milliseconds(60000)});
    const sockaddr_in peer = peer_at("10.0.0.4");
    connection guess = accepted(login);
    ASSERT_EQ(admit_connection(guess.ours, peer), admission::hand_over);
    login_request_read(guess.ours);
    const auto refused_at = std::chrono::steady_clock::now();
    request_refused(guess.ours, peer, milliseconds(1500), true);
    // The guesser goes at once; its refusal still counts.
    leave_admission(guess.ours);
    connection next = accepted(login);
    EXPECT_EQ(admit_connection(next.ours, peer), admission::held);
    EXPECT_TRUE(test_support::within(milliseconds(10000), [] { return !handed_over().empty(); }));
    EXPECT_GE(std::chrono::steady_clock::now() - refused_at, milliseconds(1500));
    EXPECT_EQ(handed_over(), std::vector<int32_t>{next.ours});

    // Refused with the right password: no guess, its place is free once it ends.
    login_request_read(next.ours);
    request_refused(next.ours, peer, milliseconds(60000), false);
    leave_admission(next.ours);
    connection after = accepted(login);
    EXPECT_EQ(admit_connection(after.ours, peer), admission::hand_over);

    // A connection that logged in and then has a login refused counts too.
    login_accepted(after.ours);
    request_refused(after.ours, peer, milliseconds(60000), true);
    connection last = accepted(login);
    EXPECT_EQ(admit_connection(last.ours, peer), admission::held);
}

}  // namespace
