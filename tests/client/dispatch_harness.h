#pragma once
// Runs the client's dispatcher as the program does: on a thread of its own,
// reading what the test writes to the far end of a socket pair, while the
// window thread (the test) goes on handling the steps that it hands over.
#include <gtest/gtest.h>
#include <unistd.h>
#include <QCoreApplication>
#include <QElapsedTimer>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "client/client_session.h"
#include "client/dispatch.h"
#include "tests/support/box_recorder.h"
#include "wire_bytes.h"

namespace client_test {

// Spins the window thread's event loop until the condition holds; false
// after the time limit.
inline bool wait_until(const std::function<bool()>& condition, int milliseconds = 10000) {
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > milliseconds) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        // processEvents returns at once when nothing is pending.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

class dispatcher {
public:
    explicit dispatcher(socket_pair& pair) : pair_(pair) { session.connection = pair.client; }
    ~dispatcher() {
        if (reader_.joinable()) reader_.join();
        session.connection = -1;
    }
    dispatcher(const dispatcher&) = delete;
    dispatcher& operator=(const dispatcher&) = delete;

    // Writes one framed packet with this payload.
    void send(const bytes& payload) {
        bytes packet;
        packet.raw("ehc_rekc").u32(static_cast<uint32_t>(payload.data.size())).raw(payload.data);
        ASSERT_EQ(write(pair_.server, packet.data.data(), packet.data.size()),
                  static_cast<ssize_t>(packet.data.size()));
    }

    // Sends each payload and has the dispatcher handle them, one message
    // each; returns once all are handled, the window thread running the
    // steps meanwhile.
    void handle(std::initializer_list<bytes> payloads) {
        for (const bytes& payload : payloads) send(payload);
        int count = static_cast<int>(payloads.size());
        done_ = false;
        reader_ = std::thread([this, count] {
            for (int i = 0; i < count; ++i) handled_ += process_server_message(session) ? 1 : 0;
            done_ = true;
        });
        EXPECT_TRUE(wait_until([this] { return done_.load(); }, 20000)) << "the dispatcher did not finish";
        if (done_) reader_.join();
    }

    int handled() const { return handled_; }

private:
    socket_pair& pair_;
    std::thread reader_;
    std::atomic<int> handled_{0};
    std::atomic<bool> done_{false};
};

}  // namespace client_test
