/*
 * Checks the bytes that each client request writes to a socket pair, and the boxes shown when a
 * request is refused or its send fails. SetUp adds three problems with ids 3, 4 and 5 at positions
 * 0, 1 and 2, so a position passed to a request turns into that id in the expected packet. Each
 * test reads what the client end sent from the server end with read_packet and compares it to a
 * packet built with bytes. Refusals are checked through the recorded boxes and through
 * nothing_sent on the server end.
 */
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fcntl.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "client/client_session.h"
#include "client/problems_list.h"
#include "client/requests.h"
#include "client_fixture.h"
#include "tests/support/box_recorder.h"
#include "tests/support/temp_dir.h"
#include "wire_bytes.h"

namespace {

using client_test::bytes;
using client_test::socket_pair;
using test_support::box_recorder;

constexpr uint32_t version_word = 0x63686B06;
// The recorded boxes must match these texts exactly, trailing newlines included.
const std::string file_box = "Failed to open the solution's source file.\n";
const std::string read_box = "Failed to read the solution's source file.\n";
const std::string changed_box =
    "The list of problems has changed unexpectedly.\nPlease reselect the problem that You are trying to submit.";

std::string host_name() {
    char name[256] = {};
    // The array starts zeroed and at most size - 1 bytes are written, so the last byte stays zero
    // and the name is terminated even when it is cut short.
    gethostname(name, sizeof name - 1);
    return name;
}

class requests_test : public test_support::in_temp_dir {
protected:
    void SetUp() override {
        add_problem("Sum", 3, 0);
        add_problem("Max", 4, 1);
        add_problem("Base", 5, 0);
    }
    void TearDown() override { free_problems_list(); }

    // Each test compares only the warning boxes that boxes recorded during that test.
    std::vector<std::string> box_texts() const { return client_test::warning_box_texts(boxes); }

    socket_pair pair;
    box_recorder boxes;
};

// Builds the expected login packet: type word 0, version_word, the three lengths, then the three
// texts. Each text takes one byte more than its characters, so the fixed part is 5 words of 4
// bytes plus 3 bytes, 23 in all; the 27-byte case below is 23 + 1 + 0 + 3.
bytes login_payload(const std::string& login, const std::string& password, const std::string& host) {
    return bytes()
        .u32(0)
        .u32(version_word)
        .u32(static_cast<uint32_t>(login.size()))
        .u32(static_cast<uint32_t>(password.size()))
        .u32(static_cast<uint32_t>(host.size()))
        .text(login)
        .text(password)
        .text(host);
}

TEST_F(requests_test, login_carries_the_three_lengths_and_texts) {
    session.login = "alice";
    session.password = "s3cret";
    ASSERT_TRUE(send_login_request(pair.client));
    std::string host = host_name();
    std::string payload = pair.read_packet();
    EXPECT_EQ(payload, login_payload("alice", "s3cret", host).data);
    EXPECT_EQ(payload.size(), 23 + 5 + 6 + host.size());
    EXPECT_TRUE(box_texts().empty());
}

// A login of one letter, an empty password and a host name of three letters:
// 27 bytes. The host name is set in a namespace of this thread's own, which
// needs root.
TEST_F(requests_test, login_with_a_three_letter_host_name_is_27_bytes) {
    // Without the right to make a new namespace or to set its host name, the test is skipped
    // rather than failed.
    if (unshare(CLONE_NEWUTS) != 0 || sethostname("abc", 3) != 0)
        GTEST_SKIP() << "cannot set a host name here: " << strerror(errno);
    session.login = "a";
    session.password = "";
    ASSERT_TRUE(send_login_request(pair.client));
    std::string payload = pair.read_packet();
    EXPECT_EQ(payload, login_payload("a", "", "abc").data);
    EXPECT_EQ(payload.size(), 27u);
}

TEST_F(requests_test, relogin_carries_the_login_name_alone) {
    session.login = "alice";
    session.password = "s3cret";
    ASSERT_TRUE(send_relogin_request(pair.client));
    // Type 2 carries only the login; the password set above must not appear in the packet.
    EXPECT_EQ(pair.read_packet(), bytes().u32(2).text("alice").data);
}

TEST_F(requests_test, description_request_carries_the_problem_id_of_the_position) {
    ASSERT_TRUE(request_problem_descriptions(pair.client, 1));
    // Position 1 is Max, added with id 4, so the packet is type 6 followed by 4.
    EXPECT_EQ(pair.read_packet(), bytes().u32(6).u32(4).data);
}

TEST_F(requests_test, password_change_sends_both_texts_even_an_empty_new_one) {
    struct {
        const char* current;
        const char* replacement;
    } cases[] = {{"old", "new1"}, {"old", ""}, {"", ""}};
    // The empty strings are still sent as texts, so an empty new password is not dropped.
    for (auto c : cases) {
        ASSERT_TRUE(send_chpass_request(pair.client, c.current, c.replacement));
        EXPECT_EQ(pair.read_packet(), bytes().u32(5).text(c.current).text(c.replacement).data)
            << c.current << " -> " << c.replacement;
    }
}

TEST_F(requests_test, submit_sends_id_extension_size_and_the_source_bytes) {
    std::string source;
    // The values i * 7 pass 127 and wrap in char, so the source holds a zero byte and high bytes
    // that must go out unchanged.
    for (int i = 0; i < 100; ++i) source.push_back(static_cast<char>(i * 7));
    // Each expected packet is type 4, the problem id, the extension's length, the source size, the
    // extension, then the raw source; for sol.cpp at position 2 that is 5, 3, 100 and "cpp". The
    // extension is what follows the last dot of the file name, sent with its case kept ("Dpr"),
    // and a dot in a folder name ("my.work") plays no part.
    struct {
        std::string path;
        std::string contents;
        int position;
        std::string expected;
    } cases[] = {
        {"sol.cpp", source, 2, bytes().u32(4).u32(5).u32(3).u32(100).text("cpp").raw(source).data},
        {"empty.c", "", 0, bytes().u32(4).u32(3).u32(1).u32(0).text("c").data},
        {"my.work/final.pas", "begin end.", 1, bytes().u32(4).u32(4).u32(3).u32(10).text("pas").raw("begin end.").data},
        {"a.b.Dpr", "x", 0, bytes().u32(4).u32(3).u32(3).u32(1).text("Dpr").raw("x").data},
    };
    for (const auto& c : cases) {
        test_support::write_file(c.path, c.contents);
        ASSERT_TRUE(submit_solution(pair.client, c.path.c_str(), c.position)) << c.path;
        EXPECT_EQ(pair.read_packet(), c.expected) << c.path;
    }
    // After the four packets have been read, no further bytes may be waiting on the server end.
    EXPECT_TRUE(pair.nothing_sent());
    EXPECT_TRUE(box_texts().empty());
}

TEST_F(requests_test, the_whole_sol_cpp_message_is_120_bytes) {
    test_support::write_file("sol.cpp", std::string(100, 'x'));
    ASSERT_TRUE(submit_solution(pair.client, "sol.cpp", 2));
    // 16 bytes of words, 4 for the "cpp" text and 100 of source give 120.
    EXPECT_EQ(pair.read_packet().size(), 120u);
}

// Refusals: the box comes before anything is sent, and a refused extension
// (told with the extensions that would do) or a changed list never gets as
// far as opening the file.
TEST_F(requests_test, refused_submissions_send_nothing) {
    test_support::write_file("good.cpp", "int main() {}");
    // src.d puts a dot only in the folder name, and that does not count as an extension.
    mkdir("src.d", 0755);
    struct {
        std::string path;
        int position;
        std::vector<std::string> boxes;
    } cases[] = {
        {"good.cpp", 3, {changed_box}},      {"good.cpp", -1, {changed_box}},        {"missing.cpp", 0, {file_box}},
        {"missing", 0, {extension_box}},     {"src.d/missing", 0, {extension_box}},  {"missing.", 0, {extension_box}},
        {"missing.c++", 0, {extension_box}}, {"missing.tar gz", 0, {extension_box}},
    };
    for (const auto& c : cases) {
        // Cleared on every pass so that each case compares only its own box.
        boxes.boxes.clear();
        EXPECT_FALSE(submit_solution(pair.client, c.path.c_str(), c.position)) << c.path;
        EXPECT_EQ(box_texts(), c.boxes) << c.path;
        EXPECT_TRUE(pair.nothing_sent()) << c.path;
    }
}

// A file whose reported size is more than it gives (the kernel's files report
// a page): the short read is a read failure, not a message with stale bytes.
TEST_F(requests_test, a_source_read_short_is_not_sent) {
    const char* short_file = "/sys/devices/system/cpu/online";
    if (access(short_file, R_OK) != 0) GTEST_SKIP() << short_file << " is not here";
    // The link's .c name lets the submission get past the extension check and reach the read.
    ASSERT_EQ(symlink(short_file, "short.c"), 0);
    EXPECT_FALSE(submit_solution(pair.client, "short.c", 0));
    EXPECT_EQ(box_texts(), std::vector<std::string>{read_box});
    EXPECT_TRUE(pair.nothing_sent());
}

TEST_F(requests_test, a_source_too_large_for_the_size_field_is_not_sent) {
    FILE* file = std::fopen("huge.c", "wb");
    ASSERT_NE(file, nullptr);
    // 0x80000000 is 2^31 bytes, one more than the largest signed 32-bit value.
    ASSERT_EQ(ftruncate(fileno(file), 0x80000000LL), 0);  // sparse: takes no disk space
    std::fclose(file);
    EXPECT_FALSE(submit_solution(pair.client, "huge.c", 0));
    EXPECT_EQ(box_texts(), std::vector<std::string>{read_box});
    EXPECT_TRUE(pair.nothing_sent());
}

// What is not a regular file is refused as unreadable before anything is
// read: a named pipe that nobody writes to would hold the client for ever (a
// writer comes after 10 s to end such a wait with a failure, not a hang),
// and a device would be sent as an empty source or never end.
TEST_F(requests_test, a_source_that_is_no_regular_file_is_refused_without_waiting) {
    ASSERT_EQ(mkfifo("pipe.c", 0600), 0);
    ASSERT_EQ(mkdir("folder.cpp", 0755), 0);
    ASSERT_EQ(symlink("/dev/null", "null.c"), 0);
    ASSERT_EQ(symlink("/dev/zero", "zero.pas"), 0);
    std::atomic<bool> done{false};
    std::atomic<bool> writer_needed{false};
    std::thread watchdog([&] {
        // Polls every 100 ms for up to 10 s, so the thread ends soon after the submissions are
        // done.
        for (int i = 0; i < 100 && !done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (done) return;
        // A non-blocking open for writing succeeds only while some process has the pipe open for
        // reading. Success therefore means the client was still waiting on it, and closing the
        // writer gives that waiting read an end of file.
        int writer = open("pipe.c", O_WRONLY | O_NONBLOCK);
        if (writer >= 0) {
            writer_needed = true;
            close(writer);
        }
    });
    for (const char* path : {"pipe.c", "folder.cpp", "null.c", "zero.pas"}) {
        boxes.boxes.clear();
        EXPECT_FALSE(submit_solution(pair.client, path, 0)) << path;
        EXPECT_EQ(box_texts(), std::vector<std::string>{read_box}) << path;
        EXPECT_TRUE(pair.nothing_sent()) << path;
    }
    done = true;
    watchdog.join();
    EXPECT_FALSE(writer_needed) << "the client waited for a writer to the named pipe";
}

// The peer has gone: the send fails and is reported; no SIGPIPE ends the test.
TEST_F(requests_test, sending_to_a_vanished_peer_fails_without_a_signal) {
    session.login = "alice";
    session.password = "pw";
    test_support::write_file("sol.c", "int main(){}");
    // Closing the server end makes every later send on the client end fail.
    pair.close_server();

    EXPECT_FALSE(send_login_request(pair.client));
    EXPECT_FALSE(send_relogin_request(pair.client));
    EXPECT_FALSE(submit_solution(pair.client, "sol.c", 0));
    EXPECT_FALSE(request_problem_descriptions(pair.client, 0));
    EXPECT_FALSE(send_chpass_request(pair.client, "a", "b"));
    // Only the login and relogin sends put up a box, and both use the same text; the other three
    // failures are reported through their return values alone.
    EXPECT_EQ(box_texts(),
              (std::vector<std::string>{"Failed to send the login request.", "Failed to send the login request."}));
}

TEST(get_file_size, gives_the_size_and_leaves_the_file_at_its_start) {
    test_support::temp_dir dir;
    test_support::write_file("f.bin", "hello");
    FILE* file = std::fopen("f.bin", "rb");
    ASSERT_NE(file, nullptr);
    // Reading one byte first shows that get_file_size moves the position back to 0 rather than to
    // where it was: the next read gives 'h', not 'e'.
    std::fgetc(file);
    EXPECT_EQ(get_file_size(file), 5);
    EXPECT_EQ(std::fgetc(file), 'h');
    std::fclose(file);
}

}  // namespace
