/*
 * Feeds framed server messages through a socket pair to process_server_message, which runs on a
 * reader thread while the test thread pumps Qt events. Each test checks what its messages do to
 * the shared session, the global progress and main windows, the problem list and the recorded
 * message boxes. SetUp points the session at the client end and creates both windows. Each test
 * writes all its messages on the server end before starting the reader, then waits in
 * finish_dispatch. TearDown deletes only f_ui, so every test deletes the progress window itself.
 */
#include <gtest/gtest.h>
#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QTimer>

#include <atomic>
#include <thread>

#include "client/client_session.h"
#include "client/dispatch.h"
#include "client/problems_list.h"
#include "client/progress.h"
#include "client/ui.h"
#include "qt_application.h"
#include "tests/support/box_recorder.h"
#include "wire_bytes.h"

namespace {

// Taken here so that the one QApplication exists before any widget of the fixture is built.
QApplication& app = client_test::application();
using client_test::bytes;

// The messages of logging in, handled by the dispatcher on a thread of its
// own while the window thread waits in the progress window, as in the program.
class dispatch_test : public ::testing::Test {
protected:
    void SetUp() override {
        session.connection = pair.client;
        // Set beforehand so that the first test can see the problems message clear it.
        session.problems_refresh_pending = true;
        f_progress = new Tf_progress(nullptr);
        f_ui = new Tf_ui(nullptr);
    }
    void TearDown() override {
        // Joined first, so that the reader no longer touches the session or the windows being torn
        // down.
        if (reader.joinable()) reader.join();
        session.connection = -1;
        free_problems_list();
        delete f_ui;
        f_ui = nullptr;
    }

    void send(const bytes& payload) {
        bytes packet;
        // Each packet is the fixed leading bytes, then the payload length as a u32, then the
        // payload. The write must go through whole, or the test stops.
        packet.raw("ehc_rekc").u32(static_cast<uint32_t>(payload.data.size())).raw(payload.data);
        ASSERT_EQ(write(pair.server, packet.data.data(), packet.data.size()), static_cast<ssize_t>(packet.data.size()));
    }

    // Handles `count` messages on a thread of its own.
    void dispatch(int count) {
        reader = std::thread([this, count] {
            // Each message that process_server_message reports as handled adds one to handled.
            // done is set only after the last message, and finish_dispatch polls it.
            for (int i = 0; i < count; ++i) handled += process_server_message(session) ? 1 : 0;
            done = true;
        });
    }

    // The window thread goes on handling the steps until the reader is done,
    // as the main window's loop does in the program.
    void finish_dispatch() {
        while (!done) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        // The loop ran until done was set, so this join only waits for the thread to return.
        reader.join();
    }

    client_test::socket_pair pair;
    test_support::box_recorder boxes;
    std::thread reader;
    std::atomic<int> handled{0};
    std::atomic<bool> done{false};
};

TEST_F(dispatch_test, the_first_problems_list_closes_the_progress_window_and_fills_the_list) {
    Tf_progress* progress = f_progress;
    // The code-256 message comes first; the logged-in description checked below is the progress
    // window's text after it.
    send(bytes().u32(256).u32(0));
    send(bytes().u32(264).u32(2).u32(4).u32(0).u32(0).text("Sum").u32(4).u32(2).u32(1).text("Max"));
    dispatch(2);
    // Returns only once the progress window is closed, which the problems message brings about.
    // The window is kept in a local because f_progress is cleared on the way.
    progress->show_modal();
    finish_dispatch();

    EXPECT_EQ(handled, 2);
    EXPECT_EQ(progress->description->text(), "Logged in. Waiting for problem descriptions...");
    EXPECT_EQ(f_progress, nullptr);
    EXPECT_FALSE(progress->isVisible());
    EXPECT_FALSE(session.problems_refresh_pending);
    EXPECT_EQ(get_problem_id(0), 0);
    EXPECT_EQ(get_problem_id(1), 2);
    ASSERT_EQ(f_ui->lb_problems->count(), 2);
    EXPECT_EQ(f_ui->lb_problems->item(0)->text(), "A. Sum");
    EXPECT_EQ(f_ui->lb_problems->item(1)->text(), "B. Max");
    EXPECT_TRUE(boxes.boxes.empty());
    delete progress;
}

TEST_F(dispatch_test, a_refusal_hides_the_progress_window_shows_its_box_and_ends_the_program) {
    Tf_progress* progress = f_progress;
    send(bytes().u32(257).u32(3));
    dispatch(1);
    progress->show_modal();
    finish_dispatch();
    // The refusal asks the program to end; clearing that request lets later event loops run.
    client_test::clear_exit_request();

    EXPECT_EQ(handled, 1);
    EXPECT_FALSE(progress->isVisible());
    EXPECT_TRUE(progress->timer->isActive()) << "hidden, not closed";
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].caption, "Progamming Contest");
    EXPECT_EQ(boxes.boxes[0].text, "Login failed:\nInvalid password.");
    EXPECT_EQ(boxes.boxes[0].icon, platform::box_icon::warning);
    // The refusal leaves f_progress set, so the test clears it and deletes the window itself.
    f_progress = nullptr;
    delete progress;
}

TEST_F(dispatch_test, unknown_codes_and_short_payloads_are_ignored) {
    send(bytes().u32(258));
    send(bytes().u32(999).u32(1));
    // A one-byte payload, shorter than a code.
    send(bytes().raw("\x01"));
    dispatch(3);
    finish_dispatch();
    EXPECT_EQ(handled, 3);
    EXPECT_TRUE(boxes.boxes.empty());
    EXPECT_NE(f_progress, nullptr);
    delete f_progress;
    f_progress = nullptr;
}

}  // namespace
