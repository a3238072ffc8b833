#include "wire/framing.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/sockets.h"
#include "tests/support/waiting.h"
#include "tests/wire/loopback.h"

namespace {

using wire_test::loopback_pair;
using wire_test::send_raw;
using wire_test::trace_recorder;
using wire_test::wait_readable_count;

// A packet laid out here by hand, independently of the code under test.
std::vector<uint8_t> packet(const std::vector<uint8_t>& payload, uint32_t announced) {
    std::vector<uint8_t> bytes = {0x65, 0x68, 0x63, 0x5F, 0x72, 0x65, 0x6B, 0x63};
    for (int shift = 0; shift < 32; shift += 8) bytes.push_back(static_cast<uint8_t>(announced >> shift));
    bytes.insert(bytes.end(), payload.begin(), payload.end());
    return bytes;
}

std::vector<uint8_t> packet(const std::vector<uint8_t>& payload) {
    return packet(payload, static_cast<uint32_t>(payload.size()));
}

std::vector<uint8_t> pattern(size_t size) {
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 3);
    return bytes;
}

std::string S(long value) {
    return std::to_string(value);
}

std::string received_line(long length, int socket) {
    return "...Received a " + S(length) + " bytes packet from socket " + S(socket) + ".\n";
}

std::string chunk_line(int socket, long count) {
    return "...Receiving data from socket " + S(socket) + ": read " + S(count) + " bytes.\n";
}

const std::string complete_line = "...Receiving complete.\n";

struct read_outcome {
    bool result = false;
    bool closed = false;
    std::vector<uint8_t> payload;
};

// Every read here ends within read_limit: a reader that waits for bytes
// that never come fails the test instead of hanging it.
constexpr std::chrono::seconds read_limit{20};

read_outcome read_one(int socket, uint32_t max_length = wire::max_payload_length) {
    read_outcome out;
    test_support::socket_deadline deadline(socket, read_limit);
    out.result = wire::read_socket(socket, out.payload, out.closed, max_length);
    EXPECT_FALSE(deadline.expired()) << "the read did not end within " << read_limit.count() << " s";
    return out;
}

TEST(Framing, EmptyPayloadIsAPacket) {
    loopback_pair pair;
    trace_recorder trace;
    ASSERT_TRUE(wire::write_socket(pair.sender, nullptr, 0));
    read_outcome got = read_one(pair.receiver);
    EXPECT_TRUE(got.result);
    EXPECT_FALSE(got.closed);
    EXPECT_TRUE(got.payload.empty());
    EXPECT_EQ(trace.lines(), (std::vector<std::string>{received_line(0, pair.receiver), complete_line}));
}

TEST(Framing, WrittenPacketHasHeaderThenPayload) {
    loopback_pair pair;
    std::vector<uint8_t> payload = {1, 2, 3, 0, 0xFF};
    ASSERT_TRUE(wire::write_socket(pair.sender, payload));
    std::vector<uint8_t> expected = packet(payload);
    std::vector<uint8_t> raw(expected.size());
    ASSERT_TRUE(wait_readable_count(pair.receiver, static_cast<int32_t>(raw.size())));
    ASSERT_EQ(recv(pair.receiver, raw.data(), raw.size(), 0), static_cast<ssize_t>(raw.size()));
    EXPECT_EQ(raw, expected);
}

TEST(Framing, PayloadIsReadInChunksOf8192) {
    loopback_pair pair;
    trace_recorder trace;
    std::vector<uint8_t> payload = pattern(20000);
    send_raw(pair.sender, packet(payload));
    ASSERT_TRUE(wait_readable_count(pair.receiver, 20012));
    read_outcome got = read_one(pair.receiver);
    EXPECT_TRUE(got.result);
    EXPECT_FALSE(got.closed);
    EXPECT_EQ(got.payload, payload);
    int r = pair.receiver;
    EXPECT_EQ(trace.lines(), (std::vector<std::string>{received_line(20000, r), chunk_line(r, 8192),
                                                       chunk_line(r, 8192), chunk_line(r, 3616), complete_line}));
}

// A payload that trickles in is still received in whole chunks, and the
// reader sleeps in the kernel meanwhile instead of spinning.
TEST(Framing, SlowPayloadIsReadInWholeChunksWithoutSpinning) {
    loopback_pair pair;
    trace_recorder trace;
    std::vector<uint8_t> payload = pattern(20000);
    std::vector<uint8_t> bytes = packet(payload);

    read_outcome got;
    double reader_cpu_ms = 0;
    std::thread reader([&] {
        timespec start{}, end{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &start);
        got = read_one(pair.receiver);
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &end);
        reader_cpu_ms = (end.tv_sec - start.tv_sec) * 1e3 + (end.tv_nsec - start.tv_nsec) / 1e6;
    });
    auto started = std::chrono::steady_clock::now();
    for (size_t sent = 0; sent < bytes.size(); sent += 500) {
        size_t piece = std::min<size_t>(500, bytes.size() - sent);
        ASSERT_TRUE(platform::send_all(pair.sender, bytes.data() + sent, piece));
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    reader.join();
    double wall_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();

    EXPECT_TRUE(got.result);
    EXPECT_EQ(got.payload, payload);
    int r = pair.receiver;
    EXPECT_EQ(trace.lines(), (std::vector<std::string>{received_line(20000, r), chunk_line(r, 8192),
                                                       chunk_line(r, 8192), chunk_line(r, 3616), complete_line}));
    EXPECT_LT(reader_cpu_ms, wall_ms / 4) << "the reader busy-waited for the payload";
}

TEST(Framing, BadMagicDropsReadableGarbageThenReadsNextPacket) {
    loopback_pair pair;
    trace_recorder trace;
    std::vector<uint8_t> garbage(12, 'X');
    std::vector<uint8_t> tail = pattern(100);
    garbage.insert(garbage.end(), tail.begin(), tail.end());
    send_raw(pair.sender, garbage);
    ASSERT_TRUE(wait_readable_count(pair.receiver, 112));

    read_outcome got;
    std::thread reader([&] { got = read_one(pair.receiver); });
    int r = pair.receiver;
    std::string purged = "...100 bytes are still available in socket " + S(r) + ".\n";
    ASSERT_TRUE(trace.wait_for(purged));
    ASSERT_TRUE(wait_readable_count(r, 0));
    // Let the purge see the empty socket before the valid packet arrives.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::vector<uint8_t> payload = {'o', 'k', 0};
    send_raw(pair.sender, packet(payload));
    reader.join();

    EXPECT_TRUE(got.result);
    EXPECT_FALSE(got.closed);
    EXPECT_EQ(got.payload, payload);
    EXPECT_EQ(trace.lines(), (std::vector<std::string>{"...Header's magic bytes are invalid.\n",
                                                       "...Going to purge socket " + S(r) + ".\n", purged,
                                                       received_line(3, r), chunk_line(r, 3), complete_line}));
}

// TCP may deliver a header in pieces; the reader waits for the rest.
TEST(Framing, HeaderSplitFivePlusSevenIsReadWhole) {
    loopback_pair pair;
    std::vector<uint8_t> payload = {'a', 'b', 'c'};
    std::vector<uint8_t> bytes = packet(payload);

    read_outcome got;
    std::thread reader([&] { got = read_one(pair.receiver); });
    ASSERT_TRUE(platform::send_all(pair.sender, bytes.data(), 5));
    ASSERT_TRUE(wait_readable_count(pair.receiver, 0));  // the reader took the five bytes
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_TRUE(platform::send_all(pair.sender, bytes.data() + 5, bytes.size() - 5));
    reader.join();

    EXPECT_TRUE(got.result);
    EXPECT_FALSE(got.closed);
    EXPECT_EQ(got.payload, payload);
}

// The peer goes away before, inside the header, or inside the payload, with
// an orderly close or a reset: the read reports "closed", with no payload.
struct closing_case {
    const char* name;
    size_t bytes_before_close;  // of a packet announcing 1000 payload bytes
    bool reset;
};

class PeerClosing : public testing::TestWithParam<closing_case> {};

TEST_P(PeerClosing, ReadReportsClosed) {
    const closing_case& c = GetParam();
    loopback_pair pair;
    std::vector<uint8_t> bytes = packet(pattern(1000));
    if (c.bytes_before_close > 0) {
        ASSERT_TRUE(platform::send_all(pair.sender, bytes.data(), c.bytes_before_close));
    }
    if (c.reset) {
        ASSERT_TRUE(platform::set_linger_reset(pair.sender));
    }
    close(pair.sender);
    pair.sender = -1;

    read_outcome got = read_one(pair.receiver);
    EXPECT_TRUE(got.result);
    EXPECT_TRUE(got.closed);
    EXPECT_TRUE(got.payload.empty());
}

INSTANTIATE_TEST_SUITE_P(Framing, PeerClosing,
                         testing::Values(closing_case{"BeforeHeader", 0, false}, closing_case{"MidHeader", 5, false},
                                         closing_case{"MidPayload", 512, false},
                                         closing_case{"ResetBeforeHeader", 0, true},
                                         closing_case{"ResetMidHeader", 5, true},
                                         closing_case{"ResetMidPayload", 512, true}),
                         [](const testing::TestParamInfo<closing_case>& info) { return info.param.name; });

TEST(Framing, PeerClosingMidPayloadReadsTheReceivedPartFirst) {
    loopback_pair pair;
    trace_recorder trace;
    std::vector<uint8_t> bytes = packet(pattern(1000));
    ASSERT_TRUE(platform::send_all(pair.sender, bytes.data(), 12 + 500));
    shutdown(pair.sender, SHUT_WR);

    read_outcome got = read_one(pair.receiver);
    EXPECT_TRUE(got.result);
    EXPECT_TRUE(got.closed);
    int r = pair.receiver;
    EXPECT_EQ(trace.lines(), (std::vector<std::string>{received_line(1000, r), chunk_line(r, 500), chunk_line(r, 0),
                                                       "...Receiving complete - stream was closed.\n"}));
}

TEST(Framing, AnnouncementAboveTheCapFailsAndIsLogged) {
    loopback_pair pair;
    trace_recorder trace;
    send_raw(pair.sender, packet({}, wire::max_payload_length + 1));

    read_outcome got = read_one(pair.receiver);
    EXPECT_FALSE(got.result);
    EXPECT_FALSE(got.closed);
    EXPECT_TRUE(got.payload.empty());
    EXPECT_EQ(trace.lines(), (std::vector<std::string>{"...Refused a 67108865 bytes packet from socket " +
                                                       S(pair.receiver) + ": more than 67108864 bytes.\n"}));

    send_raw(pair.sender, packet({}, 0xFFFFFFFFu));
    EXPECT_FALSE(read_one(pair.receiver).result);
}

// A reader may set a lower cap of its own (the server's, for a connection
// that has not logged in); never a higher one.
TEST(Framing, AReadersOwnCapRefusesWhatLiesAboveIt) {
    loopback_pair pair;
    trace_recorder trace;
    send_raw(pair.sender, packet(pattern(1000), 1000));
    read_outcome got = read_one(pair.receiver, 1000);
    EXPECT_TRUE(got.result);
    EXPECT_EQ(got.payload, pattern(1000));

    send_raw(pair.sender, packet({}, 1001));
    got = read_one(pair.receiver, 1000);
    EXPECT_FALSE(got.result);
    EXPECT_TRUE(got.payload.empty());
    EXPECT_EQ(trace.lines().back(),
              "...Refused a 1001 bytes packet from socket " + S(pair.receiver) + ": more than 1000 bytes.\n");

    send_raw(pair.sender, packet({}, wire::max_payload_length + 1));
    EXPECT_FALSE(read_one(pair.receiver, UINT32_MAX).result);
}

// An announcement of exactly the cap is accepted: the reader starts on the
// payload (and here sees the peer close) instead of refusing the header.
TEST(Framing, AnnouncementOfExactlyTheCapIsAccepted) {
    loopback_pair pair;
    trace_recorder trace;
    send_raw(pair.sender, packet(pattern(100), wire::max_payload_length));
    shutdown(pair.sender, SHUT_WR);
    read_outcome got = read_one(pair.receiver);
    EXPECT_TRUE(got.result);
    EXPECT_TRUE(got.closed);
    ASSERT_FALSE(trace.lines().empty());
    EXPECT_EQ(trace.lines().front(), received_line(wire::max_payload_length, pair.receiver));
}

TEST(Framing, SendMessageCodeSendsSixteenBytes) {
    loopback_pair pair;
    ASSERT_TRUE(wire::send_message_code(pair.sender, 271));
    std::vector<uint8_t> expected = {0x65, 0x68, 0x63, 0x5F, 0x72, 0x65, 0x6B, 0x63,
                                     0x04, 0x00, 0x00, 0x00, 0x0F, 0x01, 0x00, 0x00};
    ASSERT_TRUE(wait_readable_count(pair.receiver, 16));
    std::vector<uint8_t> raw(16);
    ASSERT_EQ(recv(pair.receiver, raw.data(), raw.size(), 0), 16);
    EXPECT_EQ(raw, expected);
}

TEST(Framing, ConcurrentWritersNeverInterleavePackets) {
    loopback_pair pair;
    const size_t size = 256 * 1024;
    const int per_writer = 8;
    std::atomic<int> failed_writes{0};
    std::mutex write_guard;  // the connection's, passed by both writers
    auto writer = [&](uint8_t fill) {
        std::vector<uint8_t> payload(size, fill);
        for (int i = 0; i < per_writer; ++i)
            if (!wire::write_socket(pair.sender, payload, &write_guard)) ++failed_writes;
    };
    // Mixed packets can leave the reader waiting for bytes that never come;
    // the watchdog then ends the connection so the test fails instead of hanging.
    std::atomic<bool> reading_done{false};
    std::thread watchdog([&] {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!reading_done && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (!reading_done) shutdown(pair.receiver, SHUT_RDWR);
    });
    // A small send buffer makes every packet wait for room many times, which
    // is where unserialised writers would slip in between each other's bytes.
    int small = 16 * 1024;
    ASSERT_EQ(setsockopt(pair.sender, SOL_SOCKET, SO_SNDBUF, &small, sizeof small), 0);
    std::thread first(writer, 'A');
    std::thread second(writer, 'B');

    int counts[2] = {0, 0};
    bool mixed = false;
    for (int i = 0; i < 2 * per_writer && !mixed; ++i) {
        read_outcome got = read_one(pair.receiver);
        mixed = !got.result || got.closed || got.payload.size() != size ||
                (got.payload[0] != 'A' && got.payload[0] != 'B') ||
                !std::all_of(got.payload.begin(), got.payload.end(), [&](uint8_t b) { return b == got.payload[0]; });
        if (!mixed) ++counts[got.payload[0] - 'A'];
    }
    if (mixed) shutdown(pair.receiver, SHUT_RDWR);  // unblock the writers
    reading_done = true;
    watchdog.join();
    first.join();
    second.join();
    EXPECT_FALSE(mixed) << "a packet arrived mixed with another";
    EXPECT_EQ(failed_writes, 0);
    EXPECT_EQ(counts[0], per_writer);
    EXPECT_EQ(counts[1], per_writer);
}

// A write to a client that reset its connection fails; it must not raise
// SIGPIPE, which would end the whole test program (and the server).
TEST(Framing, WriteToResetPeerFailsWithoutSignal) {
    loopback_pair pair;
    ASSERT_TRUE(platform::set_linger_reset(pair.receiver));
    close(pair.receiver);
    pair.receiver = -1;
    std::vector<uint8_t> payload(4096, 'x');
    bool failed = false;
    for (int i = 0; i < 200 && !failed; ++i) {
        failed = !wire::write_socket(pair.sender, payload);
        if (!failed) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(failed);
}

TEST(Framing, PurgeDropsEverythingReadableInChunks) {
    loopback_pair pair;
    trace_recorder trace;
    send_raw(pair.sender, pattern(20000));
    ASSERT_TRUE(wait_readable_count(pair.receiver, 20000));
    wire::purge_socket(pair.receiver);
    EXPECT_EQ(platform::readable_bytes(pair.receiver), 0);
    std::string r = S(pair.receiver);
    EXPECT_EQ(trace.lines(), (std::vector<std::string>{"...Going to purge socket " + r + ".\n",
                                                       "...20000 bytes are still available in socket " + r + ".\n",
                                                       "...11808 bytes are still available in socket " + r + ".\n",
                                                       "...3616 bytes are still available in socket " + r + ".\n"}));
}

TEST(Framing, WaitForBytes) {
    EXPECT_TRUE(wire::wait_for_bytes(-1, 0)) << "n of 0 needs no socket";
    EXPECT_TRUE(wire::wait_for_bytes(-1, -5));
    EXPECT_FALSE(wire::wait_for_bytes(-1, 1)) << "a failing socket is an error";

    loopback_pair pair;
    send_raw(pair.sender, pattern(10));
    bool done = false;
    int32_t readable_at_return = -1;
    {
        test_support::socket_deadline deadline(pair.receiver, read_limit);
        std::thread waiter([&] {
            done = wire::wait_for_bytes(pair.receiver, 20);
            readable_at_return = platform::readable_bytes(pair.receiver);
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        send_raw(pair.sender, pattern(10));
        waiter.join();
        EXPECT_FALSE(deadline.expired()) << "twenty bytes did not end the wait";
    }
    EXPECT_TRUE(done);
    EXPECT_EQ(readable_at_return, 20) << "returned before enough bytes were readable";

    // The peer closing ends the wait although fewer bytes are there.
    shutdown(pair.sender, SHUT_WR);
    test_support::socket_deadline deadline(pair.receiver, read_limit);
    EXPECT_TRUE(wire::wait_for_bytes(pair.receiver, 100));
    EXPECT_FALSE(deadline.expired()) << "the peer's close did not end the wait";
}

// What a reader takes of a packet is judged by its code, the payload's
// first four bytes, before the rest is read or room made for it.
wire::payload_limit limit_by_code(uint32_t code) {
    if (code == 4) return {100, true};  // answered beyond its bound
    if (code == 3) return {8, false};
    return {};
}

std::vector<uint8_t> with_code(uint32_t code, size_t size) {
    std::vector<uint8_t> payload = pattern(size);
    for (int i = 0; i < 4; ++i) payload[i] = static_cast<uint8_t>(code >> (8 * i));
    return payload;
}

TEST(Framing, ThePacketsCodeBoundsItsPayload) {
    loopback_pair pair;
    trace_recorder trace;
    wire::packet_rules rules;
    rules.limit_for = limit_by_code;
    struct row {
        const char* what;
        std::vector<uint8_t> payload;
        bool result;
        size_t kept;  // bytes of the payload the read gives
        bool cut;
    };
    const row rows[] = {
        {"a code within its bound", with_code(3, 8), true, 8, false},
        {"a code without a bound", with_code(9, 5000), true, 5000, false},
        {"exactly the bound of one answered beyond it", with_code(4, 100), true, 100, false},
        {"beyond the bound of one answered beyond it", with_code(4, 30000), true, 100, true},
        {"a payload shorter than a code", {1, 2}, true, 2, false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        send_raw(pair.sender, packet(r.payload));
        wire::packet got;
        EXPECT_EQ(wire::read_packet(pair.receiver, rules, got), r.result);
        EXPECT_FALSE(got.closed);
        EXPECT_EQ(got.cut, r.cut);
        EXPECT_EQ(got.length, r.payload.size());
        EXPECT_EQ(got.payload, std::vector<uint8_t>(r.payload.begin(), r.payload.begin() + r.kept));
        // The stream stays in step: the dropped bytes were all taken.
        EXPECT_EQ(platform::readable_bytes(pair.receiver), 0);
    }
    std::string r = S(pair.receiver);
    const std::vector<std::string> lines = trace.lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(),
                         "...Dropped 29900 bytes of the packet from socket " + r + ": more than 100 bytes.\n"),
              1);

    // Beyond the bound of a code not answered beyond it: refused with only
    // the code looked at, nothing of the payload taken.
    send_raw(pair.sender, packet(with_code(3, 5000)));
    ASSERT_TRUE(wait_readable_count(pair.receiver, 12 + 5000));
    wire::packet got;
    EXPECT_FALSE(wire::read_packet(pair.receiver, rules, got));
    EXPECT_TRUE(got.payload.empty());
    EXPECT_EQ(platform::readable_bytes(pair.receiver), 5000);
    EXPECT_EQ(trace.lines().back(), "...Refused a 5000 bytes packet from socket " + r + ": more than 8 bytes.\n");
}

// read_packet, bounded: after ten seconds the socket is shut down, so that
// a reader that would wait for ever returns (as closed) and the test fails.
bool read_within_ten_seconds(int socket, const wire::packet_rules& rules, wire::packet& got) {
    std::atomic<bool> done{false};
    bool result = false;
    std::thread reader([&] {
        result = wire::read_packet(socket, rules, got);
        done = true;
    });
    bool finished = test_support::within(std::chrono::milliseconds(10000), [&] { return done.load(); });
    if (!finished) shutdown(socket, SHUT_RDWR);
    reader.join();
    EXPECT_TRUE(finished) << "the read did not return";
    return result;
}

// Once a packet has begun, it must be whole within the packet time: a peer
// that stalls half way is refused, one that is idle between packets is not.
TEST(Framing, APacketThatStallsFailsAfterThePacketTime) {
    wire::packet_rules rules;
    rules.packet_time = std::chrono::milliseconds(1000);
    rules.limit_for = limit_by_code;
    const std::vector<uint8_t> whole = packet(with_code(9, 20000));
    struct row {
        const char* what;
        size_t sent;  // bytes of the packet sent before the stall
    };
    const row rows[] = {
        {"half a header", 6},
        {"a header", 12},
        {"a header and part of its code", 14},
        {"part of the payload", 10000},
        {"part of a payload dropped beyond its bound", 0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        loopback_pair pair;
        trace_recorder trace;
        if (r.sent > 0) {
            send_raw(pair.sender, {whole.begin(), whole.begin() + static_cast<long>(r.sent)});
        } else {
            const std::vector<uint8_t> long_one = packet(with_code(4, 20000));
            send_raw(pair.sender, {long_one.begin(), long_one.begin() + 5000});
        }
        auto started = std::chrono::steady_clock::now();
        wire::packet got;
        EXPECT_FALSE(read_within_ten_seconds(pair.receiver, rules, got));
        EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(900));
        EXPECT_EQ(trace.lines().back(),
                  "...The packet from socket " + S(pair.receiver) + " was not whole within 1 seconds.\n");
    }

    // Idle before a packet, for longer than the packet time: no failure.
    loopback_pair pair;
    wire::packet got;
    std::thread sender([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        send_raw(pair.sender, whole);
    });
    EXPECT_TRUE(read_within_ten_seconds(pair.receiver, rules, got));
    sender.join();
    EXPECT_FALSE(got.closed);
    EXPECT_EQ(got.payload.size(), 20000u);
}

// The client installs no trace writer: the same reads work and log nothing.
TEST(Framing, ReadsWithoutTraceWriter) {
    wire::set_trace(nullptr);
    loopback_pair pair;
    std::vector<uint8_t> payload = pattern(9000);
    std::vector<uint8_t> garbage(20, 'Z');
    send_raw(pair.sender, garbage);
    ASSERT_TRUE(wait_readable_count(pair.receiver, 20));
    read_outcome bad_then_purged;
    std::thread reader([&] { bad_then_purged = read_one(pair.receiver); });
    ASSERT_TRUE(wait_readable_count(pair.receiver, 0));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_TRUE(wire::write_socket(pair.sender, payload));
    reader.join();
    EXPECT_TRUE(bad_then_purged.result);
    EXPECT_EQ(bad_then_purged.payload, payload);
}

}  // namespace
