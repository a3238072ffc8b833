// The registry of logged-in connections and the writes that go to every
// connection.
#include "engine/server/connections.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

#include "engine/contest/model.h"
#include "tests/engine/server/connection_ends.h"
#include "tests/support/waiting.h"
#include "wire/framing.h"
#include "wire/messages.h"

namespace {

class Registry : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        add_group("Teachers", true);
        add_user(0, "ann", "a", true);
        add_user(0, "bob", "b", true);
        add_user(0, "cid", "c", true);
    }

    void TearDown() override {
        while (online_users_count > 0) unregister_user(online_users[0].socket_handle);
    }

    static void add(int32_t user, int32_t socket, const char* login_name) {
        register_user(user, socket, sockaddr_in{}, "host", login_name);
    }

    static std::vector<int32_t> sockets() {
        std::vector<int32_t> list;
        for (int32_t i = 0; i < online_users_count; ++i) list.push_back(online_users[i].socket_handle);
        return list;
    }
};

TEST_F(Registry, UnregisterRemovesEveryEntryOfTheSocketAlsoWhenAdjacent) {
    add(0, 10, "ann");
    add(1, 11, "bob");
    add(2, 11, "cid");
    add(1, 12, "bob");
    add(0, 11, "ann");
    unregister_user(11);
    EXPECT_EQ(sockets(), (std::vector<int32_t>{10, 12}));
    unregister_user(99);
    EXPECT_EQ(sockets(), (std::vector<int32_t>{10, 12}));
    unregister_user(10);
    unregister_user(12);
    EXPECT_EQ(online_users_count, 0);
}

TEST_F(Registry, EntriesAreCopiesOfTheNames) {
    char name[] = "ann";
    register_user(0, 10, sockaddr_in{}, "pc-7", name);
    name[0] = 'x';
    EXPECT_STREQ(online_users[0].login_name, "ann");
    EXPECT_STREQ(online_users[0].host_name, "pc-7");
}

TEST_F(Registry, ForgetAndRebindAfterAMaintenanceClosing) {
    add(0, 10, "ann");
    add(1, 11, "bob");
    add(2, 12, "cid");
    forget_online_users();
    for (int32_t i = 0; i < online_users_count; ++i) EXPECT_EQ(online_users[i].user_index, -1);
    EXPECT_FALSE(is_logged_in("bob"));
    EXPECT_EQ(find_online_user(11), -1);
    EXPECT_TRUE(has_login_name(11, "bob")) << "the login name outlives the closing";
    EXPECT_FALSE(has_login_name(11, "ann"));

    // The third connection's relogin rebinds its own entry, with others before it.
    rebind_online_user(2, 12);
    EXPECT_EQ(find_online_user(12), 2);
    EXPECT_EQ(find_online_user(10), -1);
    EXPECT_TRUE(is_logged_in("cid"));
    EXPECT_FALSE(is_logged_in("ann"));
    // An ending connection removes only its own entry.
    unregister_user(10);
    EXPECT_EQ(sockets(), (std::vector<int32_t>{11, 12}));
    EXPECT_EQ(find_user_socket(2), 12);
}

TEST_F(Registry, LookupsTakeTheFirstEntryInArrayOrder) {
    add(0, 20, "ann");
    add(1, 21, "bob");
    add(1, 22, "bob");
    add(2, 21, "cid");
    EXPECT_EQ(find_user_socket(1), 21);
    EXPECT_EQ(find_user_socket(2), 21);
    EXPECT_EQ(find_user_socket(5), -1);
    EXPECT_EQ(find_online_user(21), 1);
    EXPECT_EQ(find_online_user(23), -1);
    EXPECT_TRUE(is_logged_in("bob"));
    EXPECT_FALSE(is_logged_in("Bob")) << "names are compared case-sensitively";
    EXPECT_FALSE(is_logged_in("nobody"));
}

TEST_F(Registry, StaleUserIndexesAreNeverRead) {
    add(users_count + 5, 30, "ghost");
    EXPECT_FALSE(is_logged_in("ghost"));
    EXPECT_STREQ(user_name_or_unknown(users_count + 5), "unknown");
    EXPECT_STREQ(user_name_or_unknown(-1), "unknown");
    EXPECT_STREQ(user_name_or_unknown(1), "bob");
}

uint32_t next_code(int socket) {
    std::vector<uint8_t> payload;
    bool closed = false;
    test_support::socket_deadline deadline(socket, std::chrono::seconds(20));
    if (!wire::read_socket(socket, payload, closed) || closed) return wire::no_message_code;
    return wire::message_code(payload);
}

TEST_F(Registry, BroadcastReachesEveryEntryPastAFailedOne) {
    test_support::connection_ends gone, forgotten, logged;
    ASSERT_GE(gone.ours, 0);
    gone.lose_client();
    add(-1, gone.ours, "ann");
    add(-1, forgotten.ours, "bob");
    add(2, logged.ours, "cid");
    broadcast_message(wire::msg_server_opened);
    EXPECT_EQ(next_code(forgotten.theirs), wire::msg_server_opened);
    EXPECT_EQ(next_code(logged.theirs), wire::msg_server_opened);
}

TEST_F(Registry, AConnectionWhoseWriteFailedIsShutDownAndTakesNoMore) {
    test_support::connection_ends pair;
    ASSERT_GE(pair.ours, 0);
    shutdown(pair.theirs, SHUT_RD);
    (void)send_code_to_connection(pair.ours, wire::msg_server_closed);
    pair.flush();
    EXPECT_FALSE(send_code_to_connection(pair.ours, wire::msg_server_opened));
    // Our end is shut down both ways: its own reader sees the end at once.
    char byte;
    EXPECT_EQ(recv(pair.ours, &byte, 1, MSG_DONTWAIT), 0);
}

}  // namespace
