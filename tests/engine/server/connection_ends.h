#pragma once
// Both ends of a connection as the server tests need them: a socket pair
// whose server end has a writer of its own, as an accepted connection has,
// so that what the server sends reaches the client end through the
// connection's queue.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <vector>

#include "engine/server/connection.h"
#include "engine/server/connections.h"
#include "engine/server/outgoing_queue.h"
#include "tests/support/waiting.h"
#include "wire/framing.h"
#include "wire/message_codes.h"

namespace test_support {

struct connection_ends {
    int ours = -1;      // the server's end
    int theirs = -1;    // the client's end
    connection record;  // the server's record of its end

    connection_ends() {
        int ends[2];
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return;
        ours = ends[0];
        theirs = ends[1];
        record.socket = ours;
        record.queue = open_outgoing(ours);
        if (!record.queue) ADD_FAILURE() << "no writer for the server's end";
    }
    ~connection_ends() {
        if (record.queue)
            close_outgoing(record.queue, false);
        else if (ours >= 0)
            close(ours);
        if (theirs >= 0) close(theirs);
    }
    connection_ends(const connection_ends&) = delete;
    connection_ends& operator=(const connection_ends&) = delete;

    // Waits until everything queued so far has reached the client's end.
    void flush() const { EXPECT_TRUE(wait_until_sent(record.queue, std::chrono::seconds(5))); }

    // Every packet waiting at the client's end, once the queue is empty.
    std::vector<std::vector<uint8_t>> received() const {
        flush();
        std::vector<std::vector<uint8_t>> out;
        char probe;
        while (recv(theirs, &probe, 1, MSG_PEEK | MSG_DONTWAIT) == 1) {
            std::vector<uint8_t> payload;
            bool closed = false;
            // The queue is empty: a packet not whole now never will be.
            socket_deadline deadline(theirs, std::chrono::seconds(10));
            EXPECT_TRUE(wire::read_socket(theirs, payload, closed));
            EXPECT_FALSE(deadline.expired()) << "a packet came in part";
            EXPECT_FALSE(closed);
            out.push_back(payload);
        }
        return out;
    }

    // The client goes away; the next write to it fails and cuts the
    // connection off, so that every later send to it is refused.
    void lose_client() {
        close(theirs);
        theirs = -1;
        (void)send_code_to_connection(record, wire::msg_hide_ranking);
        flush();
    }
};

}  // namespace test_support
