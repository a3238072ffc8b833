// Each connection's outgoing queue over loopback TCP: packets leave whole and
// in order whoever queues them, queueing never waits for the client, and a
// client that does not read is cut off by the queue's bound or by the stall
// limit, with one line in ".messages".
#include "engine/server/outgoing_queue.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/temp_dir.h"
#include "tests/support/waiting.h"
#include "tests/wire/loopback.h"
#include "wire/framing.h"

using test_support::read_file_text;

namespace {

using clock_type = std::chrono::steady_clock;
using bytes = std::vector<uint8_t>;

// Both ends of one TCP connection on 127.0.0.1, the server's end with a
// writer; the client's end receives into a small buffer.
struct tcp_connection {
    int ours = -1;
    int theirs = -1;
    outgoing_handle queue;  // the server's end's

    explicit tcp_connection(const outgoing_limits& limits = outgoing_limits{}) {
        // The client connects with a small receive buffer.
        wire_test::loopback_ends ends = wire_test::connect_loopback(4096);
        theirs = ends.connecting;
        ours = ends.accepted;
        if (theirs < 0) return;
        queue = open_outgoing(ours, limits);
        if (!queue) ADD_FAILURE() << "no writer";
    }
    ~tcp_connection() {
        if (ours >= 0 && queue)
            close_outgoing(queue, false);
        else if (ours >= 0)
            close(ours);
        if (theirs >= 0) close(theirs);
    }
    tcp_connection(const tcp_connection&) = delete;
    tcp_connection& operator=(const tcp_connection&) = delete;

    // The next packet; closed set when the connection ended first. A packet
    // that has not come whole within read_limit fails the test and ends the
    // connection.
    bytes next(bool& closed) const {
        bytes payload;
        closed = false;
        test_support::socket_deadline deadline(theirs, read_limit);
        EXPECT_TRUE(wire::read_socket(theirs, payload, closed));
        EXPECT_FALSE(deadline.expired()) << "no whole packet within " << read_limit.count() << " ms";
        return payload;
    }
    bytes next() const {
        bool closed = false;
        bytes payload = next(closed);
        EXPECT_FALSE(closed);
        return payload;
    }

    // Reads until the server's end is gone; the bytes read.
    size_t read_to_end() const {
        size_t total = 0;
        char chunk[65536];
        test_support::socket_deadline deadline(theirs, read_limit);
        for (;;) {
            ssize_t got = recv(theirs, chunk, sizeof chunk, 0);
            if (got <= 0) break;
            total += static_cast<size_t>(got);
        }
        EXPECT_FALSE(deadline.expired()) << "the server's end still open after " << read_limit.count() << " ms";
        return total;
    }

    // Reads count bytes as they come, whatever packets they belong to.
    bytes read_bytes(size_t count) const {
        bytes got(count);
        test_support::socket_deadline deadline(theirs, read_limit);
        ssize_t taken = recv(theirs, got.data(), count, MSG_WAITALL);
        EXPECT_FALSE(deadline.expired()) << "fewer than " << count << " bytes within " << read_limit.count() << " ms";
        got.resize(taken > 0 ? static_cast<size_t>(taken) : 0);
        return got;
    }

    // Reading a local socket takes milliseconds; a loaded machine may make
    // it seconds.
    static constexpr std::chrono::milliseconds read_limit{20000};
};

shared_payload payload_of(size_t size, uint8_t fill) {
    return std::make_shared<const bytes>(size, fill);
}

// A payload that says which thread queued it and its number there.
shared_payload numbered(uint8_t thread, uint32_t number, size_t size) {
    auto payload = std::make_shared<bytes>(size, thread);
    for (int i = 0; i < 4; ++i) (*payload)[static_cast<size_t>(i)] = static_cast<uint8_t>(number >> (8 * i));
    return payload;
}

size_t count_of(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

class outgoing_queue : public test_support::in_temp_dir {};

TEST_F(outgoing_queue, packets_of_several_threads_arrive_whole_and_each_threads_in_order) {
    tcp_connection connection(outgoing_limits{64 * 1024 * 1024, std::chrono::seconds(30)});
    constexpr int threads = 4;
    constexpr uint32_t per_thread = 200;
    std::vector<std::thread> senders;
    for (uint8_t t = 0; t < threads; ++t)
        senders.emplace_back([&, t] {
            for (uint32_t n = 0; n < per_thread; ++n)
                EXPECT_TRUE(queue_packet(connection.queue, numbered(t, n, 5 + (n * 997 + t * 131) % 20000)));
        });
    // Queueing never waits, so the senders end whatever the reading finds.
    for (std::thread& sender : senders) sender.join();
    uint32_t next_number[threads] = {};
    for (uint32_t i = 0; i < threads * per_thread; ++i) {
        bytes payload = connection.next();
        ASSERT_GE(payload.size(), 5u);
        uint8_t t = payload.back();
        ASSERT_LT(t, threads);
        uint32_t number = payload[0] | payload[1] << 8 | payload[2] << 16 | static_cast<uint32_t>(payload[3]) << 24;
        EXPECT_EQ(number, next_number[t]) << "thread " << int(t);
        next_number[t] = number + 1;
        EXPECT_EQ(payload.size(), 5 + (number * 997 + t * 131) % 20000) << "a packet cut or merged";
    }
}

TEST_F(outgoing_queue, a_client_that_reads_nothing_never_holds_up_the_sender_and_is_cut_off_past_the_bound) {
    tcp_connection connection(outgoing_limits{256 * 1024, std::chrono::seconds(30)});
    auto started = clock_type::now();
    int accepted = 0;
    // Far more than the socket buffers hold: the queue takes what they do
    // not, up to its bound.
    while (queue_packet(connection.queue, payload_of(16 * 1024, 7))) ASSERT_LT(++accepted, 10000);
    EXPECT_LT(clock_type::now() - started, std::chrono::seconds(2)) << "queueing waited for the client";
    EXPECT_FALSE(queue_packet(connection.queue, payload_of(4, 1))) << "nothing is queued after the cut";

    std::string line = "Socket " + std::to_string(connection.ours) +
                       ": more than 262144 bytes waited for the client to read them; the connection is closed.\n";
    EXPECT_EQ(count_of(read_file_text(".messages"), line), 1u) << read_file_text(".messages");
    // The server's end is shut down: its reader sees the end at once, and the
    // client, reading at last, gets less than was queued and then the end.
    char byte;
    EXPECT_EQ(recv(connection.ours, &byte, 1, MSG_DONTWAIT), 0);
    EXPECT_LT(connection.read_to_end(), static_cast<size_t>(accepted) * (16 * 1024 + wire::header_size));
}

TEST_F(outgoing_queue, a_packet_larger_than_the_bound_is_queued_behind_a_short_queue) {
    tcp_connection connection(outgoing_limits{64 * 1024, std::chrono::seconds(30)});
    EXPECT_TRUE(queue_packet(connection.queue, payload_of(1000, 1)));
    EXPECT_TRUE(queue_packet(connection.queue, payload_of(1024 * 1024, 2)));
    EXPECT_EQ(connection.next(), bytes(1000, 1));
    EXPECT_EQ(connection.next(), bytes(1024 * 1024, 2));
    // The client read it: the queue is short again.
    EXPECT_TRUE(queue_packet(connection.queue, payload_of(1000, 3)));
    EXPECT_EQ(connection.next(), bytes(1000, 3));
}

TEST_F(outgoing_queue, a_client_that_takes_nothing_for_the_stall_limit_is_cut_off) {
    tcp_connection connection(outgoing_limits{64 * 1024 * 1024, std::chrono::milliseconds(2000)});
    auto started = clock_type::now();
    ASSERT_TRUE(queue_packet(connection.queue, payload_of(8 * 1024 * 1024, 5)));
    std::string line = "Socket " + std::to_string(connection.ours) +
                       ": the client has taken nothing for 2 seconds; the connection is closed.\n";
    while (read_file_text(".messages").find(line) == std::string::npos)
        ASSERT_LT(clock_type::now() - started, std::chrono::seconds(10)) << "never cut off";
    EXPECT_GE(clock_type::now() - started, std::chrono::milliseconds(2000));
    EXPECT_FALSE(queue_packet(connection.queue, payload_of(4, 1)));
    EXPECT_LT(connection.read_to_end(), 8u * 1024 * 1024);
    EXPECT_EQ(count_of(read_file_text(".messages"), line), 1u);
}

TEST_F(outgoing_queue, a_client_that_reads_slowly_but_steadily_is_never_cut_off) {
    // Every byte the socket takes starts the stall limit afresh: a client
    // that takes 64 KiB every 300 ms keeps a packet whose writing lasts many
    // stall limits going.
    tcp_connection connection(outgoing_limits{64 * 1024 * 1024, std::chrono::milliseconds(1000)});
    // Small kernel buffers on the server's side, so that the writer, not the
    // kernel, holds nearly all of the packet while the client reads.
    int small = 16 * 1024;
    ASSERT_EQ(setsockopt(connection.ours, SOL_SOCKET, SO_SNDBUF, &small, sizeof small), 0);
    constexpr size_t packet = 2 * 1024 * 1024;
    constexpr size_t step = 64 * 1024;
    auto started = clock_type::now();
    ASSERT_TRUE(queue_packet(connection.queue, payload_of(packet, 5)));
    size_t total = 0;
    while (total < wire::header_size + packet) {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        size_t want = std::min(step, wire::header_size + packet - total);
        ASSERT_EQ(connection.read_bytes(want).size(), want) << "cut off after " << total << " bytes";
        total += want;
    }
    EXPECT_GT(clock_type::now() - started, std::chrono::seconds(5)) << "the writing lasted no few stall limits";
    EXPECT_TRUE(queue_packet(connection.queue, payload_of(4, 1)));
    EXPECT_EQ(connection.next(), bytes(4, 1));
    EXPECT_EQ(read_file_text(".messages").find("connection is closed"), std::string::npos)
        << read_file_text(".messages");
}

// A short packet is handed to an idle socket by its sender, and the socket
// may take only part of it: the writer sends the rest before anything else.
TEST_F(outgoing_queue, a_short_packet_the_socket_takes_only_in_part_goes_on_where_it_stopped) {
    tcp_connection connection;
    // The least send buffer the kernel allows, some 4 KiB, while the client
    // reads nothing: the socket can take only part of a 16 KiB packet.
    int least = 1;
    ASSERT_EQ(setsockopt(connection.ours, SOL_SOCKET, SO_SNDBUF, &least, sizeof least), 0);
    const size_t short_size = 16 * 1024 - wire::header_size;
    ASSERT_TRUE(queue_packet(connection.queue, payload_of(short_size, 1)));
    ASSERT_TRUE(queue_packet(connection.queue, payload_of(100, 2)));
    EXPECT_EQ(connection.next(), bytes(short_size, 1));
    EXPECT_EQ(connection.next(), bytes(100, 2));
}

// A sender that finds the socket with room while the writer is inside a
// long packet (a description to a slow client) leaves its short packet to
// the writer, behind the long one, never in the middle of it.
TEST_F(outgoing_queue, a_short_packet_queued_while_the_writer_is_inside_a_long_one_waits_behind_it) {
    tcp_connection connection;
    int buffer = 64 * 1024;
    ASSERT_EQ(setsockopt(connection.ours, SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer), 0);
    const size_t long_size = 1024 * 1024;
    ASSERT_TRUE(queue_packet(connection.queue, payload_of(long_size, 1)));
    // The writer fills the socket and waits for room.
    ASSERT_TRUE(test_support::within(std::chrono::seconds(10), [&] {
        pollfd writable{connection.ours, POLLOUT, 0};
        return poll(&writable, 1, 0) == 0;
    }));
    // The client takes a little: the socket would take a short packet again,
    // long before it tells the waiting writer that it has room.
    bytes start = connection.read_bytes(16 * 1024);
    ASSERT_EQ(start.size(), 16u * 1024);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_TRUE(queue_packet(connection.queue, payload_of(100, 2)));

    bytes rest = connection.read_bytes(wire::header_size + long_size - start.size());
    start.insert(start.end(), rest.begin(), rest.end());
    ASSERT_EQ(start.size(), wire::header_size + long_size);
    EXPECT_EQ(wire::decode_header(start.data()).length, long_size);
    EXPECT_EQ(std::count(start.begin() + wire::header_size, start.end(), 1), static_cast<ptrdiff_t>(long_size))
        << "the long packet holds bytes of another";
    EXPECT_EQ(connection.next(), bytes(100, 2));
}

TEST_F(outgoing_queue, a_draining_close_sends_what_waits_then_closes) {
    tcp_connection connection;
    for (uint8_t n = 1; n <= 3; ++n) ASSERT_TRUE(queue_packet(connection.queue, payload_of(100000, n)));
    close_outgoing(connection.queue, true);
    EXPECT_FALSE(queue_packet(connection.queue, payload_of(4, 9))) << "the closed queue takes nothing more";
    connection.ours = -1;
    for (uint8_t n = 1; n <= 3; ++n) EXPECT_EQ(connection.next(), bytes(100000, n));
    bool closed = false;
    connection.next(closed);
    EXPECT_TRUE(closed);
}

TEST_F(outgoing_queue, a_close_at_once_ends_a_writer_that_waits_for_the_client) {
    tcp_connection connection(outgoing_limits{64 * 1024 * 1024, std::chrono::seconds(30)});
    ASSERT_TRUE(queue_packet(connection.queue, payload_of(8 * 1024 * 1024, 5)));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    auto started = clock_type::now();
    close_outgoing(connection.queue, false);
    connection.ours = -1;
    EXPECT_LT(connection.read_to_end(), 8u * 1024 * 1024);
    EXPECT_LT(clock_type::now() - started, std::chrono::seconds(5)) << "the socket stayed open";
    EXPECT_EQ(read_file_text(".messages").find("connection is closed"), std::string::npos)
        << "closing is no news: " << read_file_text(".messages");
}

// A room's pass queues under data_lock and wakes the writers after it: what
// was queued in the scope, a reply and tables alike, leaves once the scope
// ends, whole and in order; a small reply queued outside any scope to an
// idle connection goes straight out.
TEST_F(outgoing_queue, packets_queued_with_deferred_wakes_leave_once_the_scope_ends) {
    tcp_connection first, second;
    // Each writer has a packet to write and waits for the next one: a writer
    // that has not yet come to wait would find the scope's packets by itself.
    for (const tcp_connection* c : {&first, &second}) {
        {
            deferred_wakes wakes;  // so that the writer, not the caller, sends it
            ASSERT_TRUE(queue_packet(c->queue, payload_of(1000, 9)));
        }
        EXPECT_EQ(c->next(), bytes(1000, 9));
        ASSERT_TRUE(wait_until_sent(c->queue, std::chrono::seconds(30)));
    }
    {
        deferred_wakes wakes;
        for (uint8_t n = 1; n <= 3; ++n) {
            ASSERT_TRUE(queue_packet(first.queue, payload_of(1000, n)));
            ASSERT_TRUE(queue_table(second.queue, payload_of(50000, n)));
        }
        pollfd ends[2] = {{first.theirs, POLLIN, 0}, {second.theirs, POLLIN, 0}};
        EXPECT_EQ(poll(ends, 2, 200), 0) << "a writer woke inside the scope";
    }
    for (uint8_t n = 1; n <= 3; ++n) {
        EXPECT_EQ(first.next(), bytes(1000, n));
        EXPECT_EQ(second.next(), bytes(50000, n));
    }
    ASSERT_TRUE(queue_packet(first.queue, payload_of(10, 7)));
    EXPECT_EQ(first.next(), bytes(10, 7));
}

}  // namespace

// A few writers serve every connection: one whose client reads nothing
// keeps none of the others waiting, those of its own writer included
// (waiting for it, a writer would hold them until its stall limit, far
// beyond the read limit of next()).
TEST_F(outgoing_queue, a_client_that_reads_nothing_holds_up_no_other_connection) {
    const outgoing_limits limits{64 * 1024 * 1024, std::chrono::seconds(60)};
    std::vector<std::unique_ptr<tcp_connection>> connections;
    for (int i = 0; i < 16; ++i) connections.push_back(std::make_unique<tcp_connection>(limits));
    const tcp_connection& silent = *connections[0];
    ASSERT_TRUE(queue_packet(silent.queue, payload_of(8 * 1024 * 1024, 1)));
    ASSERT_TRUE(test_support::within(std::chrono::seconds(10), [&] {
        pollfd writable{silent.ours, POLLOUT, 0};
        return poll(&writable, 1, 0) == 0;
    })) << "the silent client's socket never filled";
    for (uint8_t round = 0; round < 3; ++round) {
        for (size_t i = 1; i < connections.size(); ++i)
            ASSERT_TRUE(queue_table(connections[i]->queue, payload_of(100000, static_cast<uint8_t>(i + round))));
        for (size_t i = 1; i < connections.size(); ++i)
            EXPECT_EQ(connections[i]->next(), bytes(100000, static_cast<uint8_t>(i + round))) << "connection " << i;
    }
    EXPECT_EQ(read_file_text(".messages").find("connection is closed"), std::string::npos)
        << read_file_text(".messages");
}
