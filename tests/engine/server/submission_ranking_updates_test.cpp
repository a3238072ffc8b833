// The ranking update pass that follows every recorded submission (and every
// login), over socket pairs registered as logged-in connections: who gets
// which group's table, who is asked to hide the ranking, and a failed write
// that does not stop the pass. Also the relogin's wake-up of the ranking
// thread.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/base/locks.h"
#include "engine/base/memory.h"
#include "engine/contest/events.h"
#include "engine/contest/model.h"
#include "engine/contest/options.h"
#include "engine/ranking/ranking_tables.h"
#include "engine/server/connections.h"
#include "engine/server/login_requests.h"
#include "engine/server/ranking_update.h"
#include "engine/server/update_threads.h"
#include "tests/engine/server/connection_ends.h"
#include "tests/support/temp_dir.h"
#include "wire/framing.h"
#include "wire/message_codes.h"
#include "wire/messages.h"
#include "wire/replies.h"
#include "wire/requests.h"

using test_support::read_file_text;
using test_support::write_file;

namespace {

using bytes = std::vector<uint8_t>;

// Groups 0 Teachers, 1 Pupils, 2 Guests, 3 Closed (removed); users teacher
// (0), ann and bob (1), gus (2), olga (3); problem sum of group 1, solved by
// ann.
class ranking_pass : public test_support::in_temp_dir {
protected:
    enum { teacher, ann, bob, gus, olga, user_count };

    static void SetUpTestSuite() {
        test_support::temp_dir setup;
        write_file("sum/.config", "title=Sum\nntests=2\n");
        init_locks();
        add_group("Teachers", true);
        add_group("Pupils", true);
        add_group("Guests", true);
        add_group("Closed", false);
        add_user(0, "teacher", "t", true);
        add_user(1, "ann", "a", true);
        add_user(1, "bob", "b", true);
        add_user(2, "gus", "g", true);
        add_user(3, "olga", "o", true);
        add_problem(1, "sum", true);
        add_attempt(ann, 0, 0.4, true, true, 2, 5);
    }

    ranking_pass() { contest_options.send_rankings = true; }

    ~ranking_pass() override {
        {
            data_lock_guard hold("test");
            for (int32_t i = 0; i < user_count; ++i) unregister_user(ends_[i].record);
        }
        contest_options.send_rankings = false;
    }

    void SetUp() override {
        for (int32_t i = 0; i < user_count; ++i) ASSERT_GE(ends_[i].ours, 0);
    }

    void log_in(int32_t user) {
        data_lock_guard hold("test");
        register_user(user, ends_[user].record, "pc", users[user].name);
    }

    // Every message the user's client end was sent.
    std::vector<bytes> received(int32_t user) { return ends_[user].received(); }

    static bytes brief_table(int32_t group_id) {
        char* table = nullptr;
        int32_t length = 0;
        make_rankings(group_id, true, table, length);
        bytes copy(table, table + length);
        release(table);
        return copy;
    }

    test_support::connection_ends ends_[user_count];
};

const bytes hide_ranking{0x0A, 0x01, 0, 0};  // code 266 alone

TEST_F(ranking_pass, with_send_rankings_on_everyone_gets_the_table_of_its_own_group) {
    for (int32_t user : {teacher, ann, gus, olga}) log_in(user);
    ranking_update_pass();
    // The tables differ, so that a table of another group would show.
    ASSERT_NE(brief_table(0), brief_table(1));
    ASSERT_NE(brief_table(1), brief_table(2));
    ASSERT_NE(brief_table(2), brief_table(3));
    EXPECT_EQ(received(teacher), std::vector<bytes>{brief_table(0)});
    EXPECT_EQ(received(ann), std::vector<bytes>{brief_table(1)});
    EXPECT_EQ(received(gus), std::vector<bytes>{brief_table(2)});
    EXPECT_EQ(received(olga), std::vector<bytes>{brief_table(3)}) << "a removed group's table all the same";
    EXPECT_TRUE(received(bob).empty()) << "bob is not logged in";
    EXPECT_NE(read_file_text(".messages").find("...Going to send the ranking updates to the clients.\n"),
              std::string::npos);
}

TEST_F(ranking_pass, with_send_rankings_off_only_group_zero_gets_its_table) {
    contest_options.send_rankings = false;
    for (int32_t user : {teacher, ann, gus, olga}) log_in(user);
    ranking_update_pass();
    EXPECT_EQ(received(teacher), std::vector<bytes>{brief_table(0)});
    for (int32_t user : {ann, gus, olga}) {
        SCOPED_TRACE(users[user].name);
        EXPECT_EQ(received(user), std::vector<bytes>{hide_ranking});
    }
    EXPECT_NE(read_file_text(".messages").find("...Requesting all clients to close the ranking windows.\n"),
              std::string::npos);
}

TEST_F(ranking_pass, connections_without_a_user_get_nothing) {
    log_in(ann);
    log_in(gus);
    {
        data_lock_guard hold("test");
        forget_online_users();
    }
    for (bool on : {true, false}) {
        contest_options.send_rankings = on;
        ranking_update_pass();
        EXPECT_TRUE(received(ann).empty());
        EXPECT_TRUE(received(gus).empty());
    }
}

TEST_F(ranking_pass, a_failed_write_is_logged_and_the_pass_goes_on) {
    log_in(ann);
    log_in(bob);
    log_in(gus);
    // ann's client is gone: the first write of group 1 fails.
    ends_[ann].lose_client();
    ranking_update_pass();
    EXPECT_EQ(received(bob), std::vector<bytes>{brief_table(1)});
    EXPECT_EQ(received(gus), std::vector<bytes>{brief_table(2)});
    std::string expected =
        "Ranking update: failed to write to socket " + std::to_string(ends_[ann].ours) + " (user 'ann')\n";
    EXPECT_NE(read_file_text(".messages").find(expected), std::string::npos);
}

// The problems pass: every logged-in user gets its own problems list; a
// failed write is logged as a line of its own, and the pass goes on.
TEST_F(ranking_pass, problems_pass_sends_each_user_its_list_and_goes_on_after_a_failed_write) {
    log_in(ann);
    log_in(bob);
    log_in(gus);
    ends_[ann].lose_client();
    problems_update_pass();
    auto list_of = [this](int32_t user) {
        std::vector<bytes> got = received(user);
        std::vector<wire::problem_entry> entries;
        EXPECT_EQ(got.size(), 1u);
        if (got.size() == 1) {
            EXPECT_TRUE(wire::parse_problems_list(got[0].data(), got[0].size(), entries));
        }
        return entries;
    };
    std::vector<wire::problem_entry> bobs = list_of(bob);
    ASSERT_EQ(bobs.size(), 1u);
    EXPECT_EQ(bobs[0].title, "Sum");
    EXPECT_EQ(bobs[0].solved, 0) << "ann's solution is not bob's";
    EXPECT_TRUE(list_of(gus).empty()) << "the guests' group has no problem";
    std::string log = read_file_text(".messages");
    EXPECT_NE(log.find("...Going to send the problems updates to the clients.\n"), std::string::npos);
    std::string failure =
        "Problems update: failed to send problems to socket " + std::to_string(ends_[ann].ours) + " (user 'ann')";
    size_t at = log.find(failure);
    ASSERT_NE(at, std::string::npos) << log;
    EXPECT_EQ(log.substr(at + failure.size(), 1), "\n") << "a line of its own, not the start of another's";
}

TEST_F(ranking_pass, the_pass_leaves_data_lock_behind_it) {
    log_in(ann);
    ranking_update_pass();
    auto other_thread = std::async(std::launch::async, [] { data_lock_guard hold("other"); });
    EXPECT_EQ(other_thread.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_EQ(received(ann).size(), 1u);
}

TEST_F(ranking_pass, send_close_ranking_request_sends_the_code_alone) {
    EXPECT_TRUE(send_close_ranking_request(ends_[gus].record));
    EXPECT_EQ(received(gus), std::vector<bytes>{hide_ranking});
    test_support::connection_ends dead;
    dead.lose_client();
    EXPECT_FALSE(send_close_ranking_request(dead.record));
}

// After a maintenance closing, the pass that follows the reopening finds
// every connection without a user; the relogin wakes the ranking thread so
// that the client gets its ranking afresh.
TEST_F(ranking_pass, a_relogin_wakes_the_ranking_update) {
    ASSERT_TRUE(create_ranking_update_event());
    log_in(ann);
    {
        data_lock_guard hold("test");
        forget_online_users();
    }

    auto woken = std::make_shared<std::promise<void>>();
    std::future<void> wake = woken->get_future();
    std::thread([woken] {
        wait_for_ranking_update();
        woken->set_value();
    }).detach();
    EXPECT_EQ(wake.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout) << "woken before";

    bytes relogin = wire::build_relogin_request("ann");
    int32_t user = -1;
    request_context context{ends_[ann].record, user};
    {
        data_lock_guard hold("test");
        EXPECT_TRUE(process_relogin_request(context, relogin));
    }
    EXPECT_EQ(wake.wait_for(std::chrono::seconds(5)), std::future_status::ready);
}

// A client is not sent again the table that it still shows: between two
// passes, what happens decides whether ann's client gets the table of the
// second pass. A new attempt changes the table; a request to hide it, or
// either maintenance message, leaves the client without it.
TEST_F(ranking_pass, a_table_the_client_still_shows_is_not_sent_again) {
    struct between_passes {
        const char* name;
        std::function<void()> happen;
        bool sent_again;
    };
    const between_passes cases[] = {
        {"nothing", [] {}, false},
        {"an attempt of a group mate",
         [] {
             data_lock_guard hold("test");
             add_attempt(bob, 0, 0.5, false, false, 1, 0);
         },
         true},
        {"an attempt of another group's user",
         [] {
             data_lock_guard hold("test");
             add_attempt(gus, 0, 0.5, false, false, 1, 0);
         },
         false},
        {"a pass that hides the ranking",
         [] {
             contest_options.send_rankings = false;
             ranking_update_pass();
             contest_options.send_rankings = true;
         },
         true},
        {"the maintenance closing",
         [] {
             data_lock_guard hold("test");
             broadcast_message(wire::msg_server_closed);
         },
         true},
        {"the reopening",
         [] {
             data_lock_guard hold("test");
             broadcast_message(wire::msg_server_opened);
         },
         true},
    };
    log_in(ann);
    for (const between_passes& c : cases) {
        SCOPED_TRACE(c.name);
        // The client shows the current table: sent now, or kept from before.
        ranking_update_pass();
        (void)received(ann);
        c.happen();
        (void)received(ann);
        ranking_update_pass();
        std::vector<bytes> second = received(ann);
        if (c.sent_again)
            EXPECT_EQ(second, std::vector<bytes>{brief_table(1)});
        else
            EXPECT_TRUE(second.empty()) << "the same table again";
    }
}

}  // namespace
