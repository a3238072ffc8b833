// Requests served through the table as the connection thread serves them:
// which handler answers, whether data_lock is held around it, and what a
// connection without a user is told.
#include "engine/server/request_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/base/locks.h"
#include "engine/contest/events.h"
#include "engine/contest/model.h"
#include "engine/server/connections.h"
#include "tests/engine/server/connection_ends.h"
#include "tests/support/lock_trace.h"
#include "tests/support/temp_dir.h"
#include "wire/message_codes.h"
#include "wire/messages.h"
#include "wire/replies.h"
#include "wire/requests.h"

namespace {

class request_table : public test_support::in_temp_dir {
protected:
    static void SetUpTestSuite() {
        init_locks();
        add_group("Teachers", true);
        add_user(0, "teacher", "t", true);
        add_problem(0, "base", true);
    }

    void TearDown() override { unregister_user(ends_.record); }

    // Serves the payload through its row on a connection whose user is
    // user_index; the result, with the user index as the handler left it.
    bool serve(const std::vector<uint8_t>& payload, int32_t& user_index) {
        const request_row* row = find_request(wire::message_code(payload));
        EXPECT_NE(row, nullptr);
        if (!row) return false;
        request_context context{ends_.record, user_index};
        return serve_request(*row, context, payload);
    }

    std::vector<uint32_t> received_codes() const {
        std::vector<uint32_t> codes;
        for (const std::vector<uint8_t>& packet : ends_.received()) codes.push_back(wire::message_code(packet));
        return codes;
    }

    test_support::connection_ends ends_;
};

const std::string no_user_line = "\tNo user is logged in on this connection.\n";

TEST_F(request_table, each_request_is_answered_under_its_own_locking) {
    struct row {
        const char* what;
        std::vector<uint8_t> payload;
        int32_t user_index;  // the connection's user before the request
        bool result;
        std::vector<uint32_t> replies;
        std::string log;
        bool under_data_lock;  // held, as "server_thread", around the handler
        int32_t user_after;
    };
    const std::vector<uint8_t> source{'x'};
    const row rows[] = {
        {"relogin of a connection that never logged in",
         wire::build_relogin_request("teacher"),
         -1,
         false,
         {wire::msg_login_refused},
         "relogin request.\n\tInvalid login name.\n",
         true,
         0},
        {"login",
         wire::build_login_request("teacher", "t", "pc"),
         -1,
         true,
         {wire::msg_login_accepted},
         "login request.\n\tUser 'teacher' authorized.\n",
         true,
         0},
        {"problems list of a user",
         wire::build_problems_request(),
         0,
         true,
         {wire::msg_problems_list},
         "problems listing request.\n",
         true,
         0},
        {"problems list without a user",
         wire::build_problems_request(),
         -1,
         true,
         {},
         "problems listing request.\n" + no_user_line,
         true,
         -1},
        {"description without a user",
         wire::build_description_request(0),
         -1,
         true,
         {wire::msg_description_error},
         "problem description request.\n" + no_user_line,
         true,
         -1},
        {"password change without a user",
         wire::build_password_change_request("t", "u"),
         -1,
         true,
         {wire::msg_password_wrong},
         "password change request.\n" + no_user_line,
         true,
         -1},
        {"submission without a user",
         wire::build_submit_request(0, "cpp", source),
         -1,
         true,
         {wire::msg_text, wire::msg_text},
         "problem submittion request.\n" + no_user_line,
         false,
         -1},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        std::remove(".messages");
        std::remove(".locks");
        int32_t user_index = r.user_index;
        EXPECT_EQ(serve(r.payload, user_index), r.result);
        EXPECT_EQ(received_codes(), r.replies);
        EXPECT_EQ(test_support::read_file_text(".messages"), r.log);
        EXPECT_EQ(test_support::trace_count("server_thread", ": obtained the lock"), r.under_data_lock ? 1 : 0);
        EXPECT_EQ(test_support::trace_count("server_thread", ": unlocked"), r.under_data_lock ? 1 : 0);
        EXPECT_EQ(user_index, r.user_after);
    }
}

TEST_F(request_table, a_description_refused_for_want_of_a_user_says_so) {
    int32_t user_index = -1;
    EXPECT_TRUE(serve(wire::build_description_request(0), user_index));
    std::vector<std::vector<uint8_t>> packets = ends_.received();
    ASSERT_EQ(packets.size(), 1u);
    std::string text;
    ASSERT_TRUE(wire::parse_description_error(packets[0].data(), packets[0].size(), text));
    EXPECT_EQ(text, "You are not logged in.");
}

// The console's ranking window hears of every submission, whatever its
// result, and of no other request.
TEST_F(request_table, every_submission_and_no_other_request_tells_the_console) {
    struct row {
        const char* what;
        std::vector<uint8_t> payload;
        int32_t user_index;
        bool result;
        bool told;
    };
    const std::vector<uint8_t> source{'x'};
    const row rows[] = {
        {"submission without a user", wire::build_submit_request(0, "cpp", source), -1, true, true},
        {"malformed submission (no extension)", wire::build_submit_request(0, "", source), 0, false, true},
        {"problems list", wire::build_problems_request(), 0, true, false},
        {"description", wire::build_description_request(0), 0, true, false},
    };
    ASSERT_TRUE(create_state_change_event());
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        int32_t user_index = r.user_index;
        EXPECT_EQ(serve(r.payload, user_index), r.result);
        EXPECT_EQ(state_changed(), r.told);
    }
    close_events();
}

// What each request sets going besides its answer: only a login counts the
// connection as logged in (a relogin is sent on a connection that logged in
// before); a login and a submission change what every client is shown.
// Whether data_lock is held around a handler is seen through its answers
// above; here each row says it too.
TEST(request_table_rows, each_row_says_what_its_request_sets_going) {
    struct row {
        const char* what;
        uint32_t code;
        lock_policy locking;
        bool logs_in;
        bool pushes_updates;
        bool answers_beyond;  // a longer one is cut and answered
    };
    using enum lock_policy;
    const row rows[] = {
        {"login", wire::msg_login, whole_request, true, true, false},
        {"relogin", wire::msg_relogin, whole_request, false, false, false},
        {"problems list", wire::msg_problems_request, whole_request, false, false, false},
        {"submission", wire::msg_submit, own_steps, false, true, true},
        {"password change", wire::msg_change_password, whole_request, false, false, false},
        {"description", wire::msg_description_request, whole_request, false, false, false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        const request_row* found = find_request(r.code);
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(found->code, r.code);
        EXPECT_NE(found->handler, nullptr);
        EXPECT_EQ(found->locking, r.locking);
        EXPECT_EQ(found->answers_beyond, r.answers_beyond);
        EXPECT_EQ(found->logs_in, r.logs_in);
        EXPECT_EQ(found->pushes_updates, r.pushes_updates);
    }
}

TEST(request_table_rows, codes_without_a_row_and_the_bound_before_a_login) {
    // Code 1 and the codes of the server's own messages are no requests.
    for (uint32_t code : {1u, 7u, wire::msg_login_accepted, wire::msg_connection_closing, wire::no_message_code})
        EXPECT_EQ(find_request(code), nullptr) << code;
    EXPECT_EQ(read_bound_before_login(), 64u * 1024);
}

// Each request is read up to what it may carry, judged by its code: the
// largest real request of each kind fits, a longer one ends the connection,
// except a submission from a known user, which is answered as too large.
TEST(request_limits, each_code_bounds_its_request) {
    const std::vector<uint8_t> largest_source(256 * 1024, 'x');
    const std::string longest_extension(255, 'c');
    struct row {
        const char* what;
        std::vector<uint8_t> payload;  // the largest of its kind
    };
    const row rows[] = {
        {"login", wire::build_login_request(std::string(1000, 'n'), std::string(1000, 'p'), std::string(4000, 'h'))},
        {"relogin", wire::build_relogin_request(std::string(1000, 'n'))},
        {"problems", wire::build_problems_request()},
        {"submission", wire::build_submit_request(0, longest_extension, largest_source)},
        {"password change", wire::build_password_change_request(std::string(1000, 'p'), std::string(1000, 'q'))},
        {"description", wire::build_description_request(0)},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        const uint32_t code = wire::message_code(r.payload);
        const wire::payload_limit after = request_limit_after_login(code);
        const wire::payload_limit before = request_limit_before_login(code);
        EXPECT_GE(after.most, r.payload.size());
        EXPECT_LE(after.most, r.payload.size() + 64 * 1024) << "far more than the request needs";
        EXPECT_EQ(after.drop_excess, code == wire::msg_submit);
        EXPECT_EQ(before.most, std::min(after.most, read_bound_before_login()));
        EXPECT_FALSE(before.drop_excess);
    }
    const wire::payload_limit unknown = request_limit_after_login(99);
    EXPECT_LE(unknown.most, 1024u);
    EXPECT_FALSE(unknown.drop_excess);
}

}  // namespace
