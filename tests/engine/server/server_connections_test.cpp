// The registry of logged-in connections and the writes that go to every
// connection.
#include "engine/server/connections.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <map>
#include <utility>
#include <vector>

#include "engine/contest/model.h"
#include "engine/server/connection.h"
#include "tests/engine/server/connection_ends.h"
#include "tests/support/waiting.h"
#include "wire/framing.h"
#include "wire/messages.h"

namespace {

// Each test makes its own connection records, keyed by socket number, and registers them under
// users added once for the suite; TearDown empties the online list so no entry carries over.
class Registry : public ::testing::Test {
protected:
    // Added in this order, ann, bob and cid take user indexes 0, 1 and 2; the tests below rely on
    // index 1 being bob.
    static void SetUpTestSuite() {
        add_group("Teachers", true);
        add_user(0, "ann", "a", true);
        add_user(0, "bob", "b", true);
        add_user(0, "cid", "c", true);
    }

    // Unregistering the first entry's connection drops every entry on that socket, so each pass
    // shortens the list until it is empty.
    void TearDown() override {
        while (online_users_count > 0) unregister_user(*online_users[0].link);
    }

    // The record of the connection on this socket, made at the first call.
    connection& record(int32_t socket) {
        // The map default-constructs the record on first use and never moves it afterwards, so the
        // reference stays usable while registry entries link to it.
        connection& found = records_[socket];
        found.socket = socket;
        return found;
    }

    void add(int32_t user, int32_t socket, const char* login_name) {
        register_user(user, record(socket), "host", login_name);
    }

    static std::vector<int32_t> sockets() {
        std::vector<int32_t> list;
        for (int32_t i = 0; i < online_users_count; ++i) list.push_back(online_users[i].link->socket);
        return list;
    }

    static int32_t user_socket(int32_t user_index) {
        const connection* found = find_user_connection(user_index);
        return found ? found->socket : -1;
    }

private:
    std::map<int32_t, connection> records_;
};

// The list is 10, 11, 11, 12, 11: removing socket 11 must drop the adjacent second and third
// entries and the last one, leaving 10 and 12, and an unknown socket changes nothing.
TEST_F(Registry, UnregisterRemovesEveryEntryOfTheSocketAlsoWhenAdjacent) {
    add(0, 10, "ann");
    add(1, 11, "bob");
    add(2, 11, "cid");
    add(1, 12, "bob");
    add(0, 11, "ann");
    unregister_user(record(11));
    EXPECT_EQ(sockets(), (std::vector<int32_t>{10, 12}));
    unregister_user(record(99));
    EXPECT_EQ(sockets(), (std::vector<int32_t>{10, 12}));
    unregister_user(record(10));
    unregister_user(record(12));
    EXPECT_EQ(online_users_count, 0);
}

// Changing the caller's buffer after registering leaves the stored login name as it was.
TEST_F(Registry, EntriesAreCopiesOfTheNames) {
    char name[] = "ann";
    register_user(0, record(10), "pc-7", name);
    name[0] = 'x';
    EXPECT_STREQ(online_users[0].login_name, "ann");
    EXPECT_STREQ(online_users[0].host_name, "pc-7");
}

// After forgetting, every entry loses its user but keeps its login name; a rebind on the third
// socket binds only that entry while the two before it stay unbound.
TEST_F(Registry, ForgetAndRebindAfterAMaintenanceClosing) {
    add(0, 10, "ann");
    add(1, 11, "bob");
    add(2, 12, "cid");
    forget_online_users();
    for (int32_t i = 0; i < online_users_count; ++i) EXPECT_EQ(online_users[i].user_index, -1);
    EXPECT_FALSE(is_logged_in("bob"));
    EXPECT_EQ(find_online_user(record(11)), -1);
    EXPECT_TRUE(has_login_name(record(11), "bob")) << "the login name outlives the closing";
    EXPECT_FALSE(has_login_name(record(11), "ann"));

    // The third connection's relogin rebinds its own entry, with others before it.
    rebind_online_user(2, record(12));
    EXPECT_EQ(find_online_user(record(12)), 2);
    EXPECT_EQ(find_online_user(record(10)), -1);
    EXPECT_TRUE(is_logged_in("cid"));
    EXPECT_FALSE(is_logged_in("ann"));
    // An ending connection removes only its own entry.
    unregister_user(record(10));
    EXPECT_EQ(sockets(), (std::vector<int32_t>{11, 12}));
    EXPECT_EQ(user_socket(2), 12);
}

// User 1 is on sockets 21 and 22, and socket 21 carries users 1 and 2; each lookup reports the
// earliest matching entry, so user 1 maps to 21 and socket 21 to user 1.
TEST_F(Registry, LookupsTakeTheFirstEntryInArrayOrder) {
    add(0, 20, "ann");
    add(1, 21, "bob");
    add(1, 22, "bob");
    add(2, 21, "cid");
    EXPECT_EQ(user_socket(1), 21);
    EXPECT_EQ(user_socket(2), 21);
    EXPECT_EQ(user_socket(5), -1);
    EXPECT_EQ(find_online_user(record(21)), 1);
    EXPECT_EQ(find_online_user(record(23)), -1);
    EXPECT_TRUE(is_logged_in("bob"));
    EXPECT_FALSE(is_logged_in("Bob")) << "names are compared case-sensitively";
    EXPECT_FALSE(is_logged_in("nobody"));
}

// An index past users_count is registered as given, yet the name lookup never matches it, and the
// name of any out-of-range index, -1 included, is unknown.
TEST_F(Registry, StaleUserIndexesAreNeverRead) {
    add(users_count + 5, 30, "ghost");
    EXPECT_FALSE(is_logged_in("ghost"));
    EXPECT_STREQ(user_name_or_unknown(users_count + 5), "unknown");
    EXPECT_STREQ(user_name_or_unknown(-1), "unknown");
    EXPECT_STREQ(user_name_or_unknown(1), "bob");
}

// Reads one framed packet under a 20-second deadline and gives its code, or no_message_code when
// the read fails or the peer has closed.
uint32_t next_code(int socket) {
    std::vector<uint8_t> payload;
    bool closed = false;
    test_support::socket_deadline deadline(socket, std::chrono::seconds(20));
    if (!wire::read_socket(socket, payload, closed) || closed) return wire::no_message_code;
    return wire::message_code(payload);
}

// The first entry's client is gone, so its write fails; the later entries, one with no user and
// one logged in, must still get the message.
TEST_F(Registry, BroadcastReachesEveryEntryPastAFailedOne) {
    test_support::connection_ends gone, forgotten, logged;
    ASSERT_GE(gone.ours, 0);
    gone.lose_client();
    register_user(-1, gone.record, "host", "ann");
    register_user(-1, forgotten.record, "host", "bob");
    register_user(2, logged.record, "host", "cid");
    broadcast_message(wire::msg_server_opened);
    EXPECT_EQ(next_code(forgotten.theirs), wire::msg_server_opened);
    EXPECT_EQ(next_code(logged.theirs), wire::msg_server_opened);
}

TEST_F(Registry, AConnectionWhoseWriteFailedIsShutDownAndTakesNoMore) {
    test_support::connection_ends pair;
    ASSERT_GE(pair.ours, 0);
    // The client end stops reading, so writing to it fails; the first send's result is ignored and
    // the flush makes that write happen before the second send is checked.
    shutdown(pair.theirs, SHUT_RD);
    (void)send_code_to_connection(pair.record, wire::msg_server_closed);
    pair.flush();
    EXPECT_FALSE(send_code_to_connection(pair.record, wire::msg_server_opened));
    // Our end is shut down both ways: its own reader sees the end at once.
    char byte;
    EXPECT_EQ(recv(pair.ours, &byte, 1, MSG_DONTWAIT), 0);
}

// Linux gives a closed socket's number to the next connection at once. The
// new connection starts with no user and its own queue, and what is still
// sent to the old record goes nowhere.
TEST_F(Registry, ASocketNumberGivenOutAgainReachesNothingOfTheConnectionThatHadIt) {
    test_support::connection_ends old;
    ASSERT_GE(old.ours, 0);
    const int32_t number = old.ours;
    register_user(0, old.record, "pc", "ann");
    // Closing with true sends the closing message before the socket goes, as the next two reads
    // show.
    free_connection(old.record, true);
    EXPECT_EQ(next_code(old.theirs), wire::msg_connection_closing);
    EXPECT_EQ(next_code(old.theirs), wire::no_message_code) << "the old connection is closed";
    old.ours = -1;

    int ends[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
    // The new connection gets the old number, as the kernel gives it when it
    // is the lowest free one (earlier tests' sockets may still be closing).
    if (ends[1] == number) std::swap(ends[0], ends[1]);
    // Whichever end got the old number, ends[0] must end up on it: it was swapped into place
    // above, or it is duplicated there with dup3 and the spare descriptor closed.
    if (ends[0] != number) {
        ASSERT_EQ(dup3(ends[0], number, O_CLOEXEC), number);
        close(ends[0]);
    }
    connection fresh{number, sockaddr_in{}, open_outgoing(number)};
    ASSERT_TRUE(fresh.queue);

    EXPECT_EQ(online_users_count, 0);
    EXPECT_EQ(find_online_user(fresh), -1);
    EXPECT_FALSE(has_login_name(fresh, "ann"));
    EXPECT_FALSE(is_logged_in("ann"));
    EXPECT_FALSE(send_code_to_connection(old.record, wire::msg_server_closed)) << "the old queue was closed";
    EXPECT_TRUE(send_code_to_connection(fresh, wire::msg_server_opened));
    EXPECT_EQ(next_code(ends[1]), wire::msg_server_opened) << "only what was sent to the new record arrives";
    close_outgoing(fresh.queue, false);
    EXPECT_EQ(next_code(ends[1]), wire::no_message_code);
    close(ends[1]);
}

}  // namespace
