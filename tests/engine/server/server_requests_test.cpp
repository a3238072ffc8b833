// The login, relogin, problems list, description and password handlers in
// the server process, over socket pairs.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "engine/base/locks.h"
#include "engine/contest/list_files.h"
#include "engine/contest/model.h"
#include "engine/contest/options.h"
#include "engine/server/account_requests.h"
#include "engine/server/connections.h"
#include "engine/server/login_requests.h"
#include "engine/server/maintenance.h"
#include "tests/engine/server/connection_ends.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/temp_dir.h"
#include "tests/support/waiting.h"
#include "wire/framing.h"
#include "wire/replies.h"
#include "wire/requests.h"

namespace {

// Groups 0 Teachers, 1 Pupils; users teacher and bob (group 0) and ann (group 1);
// problem 0 "Sum" of group 1 solved by ann, problem 1 "Base" of group 0
// solved by the teacher, problem 2 of group 1 removed.
class Handlers : public ::testing::Test {
protected:
    // Users take indexes in the order added (teacher 0, ann 1, bob 2) and problems likewise (sum
    // 0, base 1, gone 2); add_attempt's first two arguments are user and problem, giving ann's
    // solve of sum and the teacher's of base.
    static void SetUpTestSuite() {
        dir_ = new test_support::temp_dir;
        test_support::write_file("sum/.config", "title=Sum\nntests=2\n");
        test_support::write_file("base/.config", "title=Base\nntests=1\n");
        test_support::write_file("gone/.config", "title=Gone\nntests=1\n");
        init_locks();
        add_group("Teachers", true);
        add_group("Pupils", true);
        add_user(0, "teacher", "t", true);
        add_user(1, "ann", "a", true);
        add_user(0, "bob", "secret", true);
        add_problem(1, "sum", true);
        add_problem(0, "base", true);
        add_problem(1, "gone", false);
        add_attempt(1, 0, 0.4, true, true, 2, 100);
        add_attempt(0, 1, 0.4, true, true, 1, 100);
        // The login window is the whole day: 0.999306 is 23:59 as a fraction of a day (1439 /
        // 1440), so any minute of a test run falls inside.
        contest_options.start_time = 0.0;
        contest_options.end_time = 0.999306;
    }

    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }

    // Each test gets a fresh connection pair; theirs_ is the client end that reply reads.
    void SetUp() override {
        ends_ = std::make_unique<test_support::connection_ends>();
        ours_ = ends_->ours;
        theirs_ = ends_->theirs;
        ASSERT_GE(ours_, 0);
    }

    // Undoes what a test may leave behind: its connection's online entries and personal mode,
    // which one test turns on.
    void TearDown() override {
        unregister_user(ends_->record);
        ends_.reset();
        contest_options.personal = false;
    }

    // The next packet the client end received; empty when none is waiting.
    std::vector<uint8_t> reply() {
        std::vector<uint8_t> payload;
        bool closed = false;
        char probe;
        // Queued writes are flushed first, then a non-blocking peek tells an empty socket from a
        // waiting packet without stalling the test.
        ends_->flush();
        if (recv(theirs_, &probe, 1, MSG_PEEK | MSG_DONTWAIT) != 1) return payload;
        test_support::socket_deadline deadline(theirs_, std::chrono::seconds(10));
        EXPECT_TRUE(wire::read_socket(theirs_, payload, closed));
        EXPECT_FALSE(deadline.expired()) << "a packet came in part";
        EXPECT_FALSE(closed);
        return payload;
    }

    // The reason of the refusal the client received, or -1 for anything else.
    int32_t refusal() {
        // The payload must parse as a login refusal; anything else, no packet included, yields -1.
        std::vector<uint8_t> payload = reply();
        int32_t reason = -1;
        if (!wire::parse_login_refused(payload.data(), payload.size(), reason)) return -1;
        return reason;
    }

    // The context holds user_index by reference, so on acceptance the caller's variable carries
    // the logged-in user's index; the host name sent is always pc.
    bool login(const char* name, const char* password, int32_t& user_index) {
        request_context context{ends_->record, user_index};
        return process_login_request(context, wire::build_login_request(name, password, "pc"));
    }

    // The list as (title, index, solved) records.
    std::vector<std::tuple<std::string, int32_t, int32_t>> problems_list(int32_t user_index) {
        // Requests the list for the given user index and turns each entry into a tuple so whole
        // lists compare with one EXPECT_EQ.
        request_context context{ends_->record, user_index};
        EXPECT_TRUE(send_problem_descriptions(context, wire::build_problems_request()));
        std::vector<uint8_t> payload = reply();
        std::vector<wire::problem_entry> list;
        EXPECT_TRUE(wire::parse_problems_list(payload.data(), payload.size(), list));
        std::vector<std::tuple<std::string, int32_t, int32_t>> records;
        for (const wire::problem_entry& e : list) records.emplace_back(e.title, e.index, e.solved);
        return records;
    }

    static test_support::temp_dir* dir_;
    std::unique_ptr<test_support::connection_ends> ends_;
    int ours_ = -1;
    int theirs_ = -1;
};

test_support::temp_dir* Handlers::dir_ = nullptr;

// After close_server the login is refused with no online entry; after open_server the same login
// gives ann index 1 and one entry with the request's host name.
TEST_F(Handlers, LoginWhileClosedIsRefusedWithReasonFour) {
    // A login already in service when the operator closes the server.
    close_server();
    int32_t user = -1;
    EXPECT_FALSE(login("ann", "a", user));
    EXPECT_EQ(refusal(), wire::refuse_server_closed);
    EXPECT_EQ(online_users_count, 0);
    open_server();
    EXPECT_TRUE(login("ann", "a", user));
    EXPECT_EQ(user, 1);
    std::vector<uint8_t> accepted = reply();
    EXPECT_TRUE(wire::parse_login_accepted(accepted.data(), accepted.size()));
    EXPECT_EQ(find_online_user(ends_->record), 1);
    EXPECT_STREQ(online_users[0].host_name, "pc");
}

// The log names the user who was refused but must hold no trace of the password tried.
TEST_F(Handlers, RefusedPasswordIsNotLogged) {
    int32_t user = -1;
    EXPECT_FALSE(login("ann", "Guess-Word", user));
    EXPECT_EQ(refusal(), wire::refuse_bad_password);
    std::string log = test_support::read_file_text(".messages");
    EXPECT_NE(log.find("'ann'"), std::string::npos);
    EXPECT_EQ(log.find("Guess-Word"), std::string::npos);
}

TEST_F(Handlers, LoginNeedsTheWholePasswordAndOneConnectionPerUser) {
    struct row {
        const char* what;
        const char* name;
        const char* password;
        bool logged_in_elsewhere;
        int32_t refused;  // -1: accepted
    };
    const row rows[] = {
        {"the right password", "bob", "secret", false, -1},
        {"a prefix of the right one", "bob", "secr", false, wire::refuse_bad_password},
        {"the right one and more", "bob", "secrets", false, wire::refuse_bad_password},
        {"an empty password", "bob", "", false, wire::refuse_bad_password},
        {"a one-letter password left empty", "ann", "", false, wire::refuse_bad_password},
        {"a second login of a logged-in user", "bob", "secret", true, wire::refuse_already_logged_in},
    };
    // Each row gets its own second connection; when the row asks for it, the same user first logs
    // in there, so the test's own login is the second one. Both connections are unregistered at
    // the end of the row, leaving no one online.
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        test_support::connection_ends elsewhere;
        if (r.logged_in_elsewhere) {
            int32_t first_user = -1;
            request_context first{elsewhere.record, first_user};
            ASSERT_TRUE(process_login_request(first, wire::build_login_request(r.name, r.password, "pc1")));
        }
        // The count before the login lets each branch check that only an accepted login adds an
        // entry.
        int32_t before = online_users_count;
        int32_t user = -1;
        EXPECT_EQ(login(r.name, r.password, user), r.refused == -1);
        if (r.refused == -1) {
            std::vector<uint8_t> accepted = reply();
            EXPECT_TRUE(wire::parse_login_accepted(accepted.data(), accepted.size()));
            EXPECT_EQ(find_online_user(ends_->record), find_user(r.name));
            EXPECT_EQ(online_users_count, before + 1);
        } else {
            EXPECT_EQ(refusal(), r.refused);
            EXPECT_EQ(find_online_user(ends_->record), -1);
            EXPECT_EQ(online_users_count, before);
        }
        unregister_user(ends_->record);
        unregister_user(elsewhere.record);
        EXPECT_EQ(online_users_count, 0);
    }
}

TEST_F(Handlers, ReloginOnlyForTheConnectionsOwnLoginName) {
    int32_t user = -1;
    ASSERT_TRUE(login("ann", "a", user));
    reply();
    // Forgetting leaves the connection's entry with no user but with its login name ann, which
    // decides which relogin name is taken.
    forget_online_users();
    request_context context{ends_->record, user};
    std::vector<uint8_t> other = wire::build_relogin_request("teacher");
    // Asking for another user's name is refused as a removed user and leaves the entry unbound.
    EXPECT_FALSE(process_relogin_request(context, other));
    EXPECT_EQ(refusal(), wire::refuse_user_removed);
    EXPECT_EQ(find_online_user(ends_->record), -1);
    std::vector<uint8_t> own = wire::build_relogin_request("ann");
    EXPECT_TRUE(process_relogin_request(context, own));
    EXPECT_EQ(find_online_user(ends_->record), 1);
    EXPECT_TRUE(reply().empty()) << "a relogin is not answered";
    // A relogin without the zero of its name is not read past the payload.
    std::vector<uint8_t> cut = own;
    // Dropping the last byte removes the name's terminating zero, so the request must be rejected
    // without reading beyond it or replying.
    cut.pop_back();
    EXPECT_FALSE(process_relogin_request(context, cut));
    EXPECT_TRUE(reply().empty());
}

// Lists are filtered by the user's group and drop the removed problem: ann of group 1 gets only
// Sum, the teacher of group 0 only Base, each marked solved by the suite's attempts.
TEST_F(Handlers, ProblemsListFollowsGroupAndPersonal) {
    using entries = std::vector<std::tuple<std::string, int32_t, int32_t>>;
    EXPECT_EQ(problems_list(1), (entries{{"Sum", 0, 1}}));
    EXPECT_EQ(problems_list(0), (entries{{"Base", 1, 1}}));
    contest_options.personal = true;
    EXPECT_EQ(problems_list(1), (entries{{"Sum", 0, 0}})) << "participants see nothing solved";
    EXPECT_EQ(problems_list(0), (entries{{"Base", 1, 1}})) << "teachers still do";
    // A connection without a user gets nothing and keeps its connection.
    int32_t no_user = -1;
    request_context context{ends_->record, no_user};
    EXPECT_TRUE(send_problem_descriptions(context, wire::build_problems_request()));
    EXPECT_TRUE(reply().empty());
}

TEST_F(Handlers, PasswordChangeRefusesWhatUsersFileCannotKeep) {
    // Sends one change request for the given user index and returns the reply's code; the handler
    // is expected to return true every time, keeping the connection.
    auto change = [&](int32_t user, const char* current, const char* next) {
        request_context context{ends_->record, user};
        EXPECT_TRUE(process_password_change_request(context, wire::build_password_change_request(current, next)));
        return wire::message_code(reply());
    };
    // User -1 and an index equal to users_count are outside the user table, so both are refused.
    EXPECT_EQ(change(-1, "a", "x"), wire::msg_password_wrong);
    EXPECT_EQ(change(users_count, "a", "x"), wire::msg_password_wrong);
    // Blanks and control characters would break the users file, whose lines are space-separated;
    // each is refused and ann's stored password stays a.
    for (const char* bad : {"two words", "tab\there", "line\nfeed", "cr\rhere", "bell\x07"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(change(1, "a", bad), wire::msg_password_wrong);
        EXPECT_STREQ(users[1].password, "a");
    }
    // Bytes above 127 are accepted and written into ann's line of the users file; the last change
    // puts a back for later tests.
    EXPECT_EQ(change(1, "a", "\xe6\xe8\xe7\xed\xfc"), wire::msg_password_changed);
    EXPECT_STREQ(users[1].password, "\xe6\xe8\xe7\xed\xfc");
    EXPECT_NE(test_support::read_file_text(".users").find("1 1 ann \xe6\xe8\xe7\xed\xfc\n"), std::string::npos);
    EXPECT_EQ(change(1, "\xe6\xe8\xe7\xed\xfc", "a"), wire::msg_password_changed);
}

TEST_F(Handlers, PasswordThatCannotBeStoredIsRefusedAndKept) {
    // Saving first gives a users file to compare with after the failed change, and removing the
    // log leaves only this request's lines in it.
    ASSERT_TRUE(save_users());
    const std::string users_file = test_support::read_file_text(".users");
    std::remove(".messages");
    // ".users" with the new password does not fit on the disk; the log does.
    const std::string long_password(300, 'p');
    std::vector<uint8_t> request = wire::build_password_change_request("a", long_password.c_str());
    int32_t ann = 1;
    request_context context{ends_->record, ann};
    {
        // While files are capped at 200 bytes, a users file holding the 300-character password
        // cannot be written; the handler still returns true and answers with a refusal.
        test_support::file_size_limit full_disk(200);
        EXPECT_TRUE(process_password_change_request(context, request));
    }
    EXPECT_EQ(wire::message_code(reply()), wire::msg_password_wrong) << "told as changed while not stored";
    EXPECT_STREQ(users[1].password, "a");
    // Neither the table in memory nor the file on disk takes the new password.
    EXPECT_EQ(test_support::read_file_text(".users"), users_file);
    EXPECT_EQ(test_support::read_file_text(".messages"),
              "password change request.\n"
              "Failed to open the users list.\n"
              "\tThe new password could not be stored (File too large); the password stays unchanged.\n");
    // With room again the same request goes through.
    EXPECT_TRUE(process_password_change_request(context, request));
    EXPECT_EQ(wire::message_code(reply()), wire::msg_password_changed);
    EXPECT_STREQ(users[1].password, long_password.c_str());
    // Changing back to a restores the suite's password for the other tests.
    request = wire::build_password_change_request(long_password.c_str(), "a");
    EXPECT_TRUE(process_password_change_request(context, request));
    EXPECT_EQ(wire::message_code(reply()), wire::msg_password_changed);
}

// Empty and high-byte passwords fit; a space, a tab, 0x1f and 0x7f do not.
TEST(PasswordFitsUsersFile, BlanksAndControlCharactersOnly) {
    struct row {
        const char* password;
        bool fits;
    };
    for (const row& r : {row{"", true}, row{"abc", true}, row{"\xc0\xff\xa0", true}, row{"a b", false},
                         row{"\t", false}, row{"a\x1f", false}, row{"\x7f", false}}) {
        SCOPED_TRACE(r.password);
        EXPECT_EQ(password_fits_users_file(r.password), r.fits);
    }
}

// The name after the last slash or backslash, whichever comes later, is kept in place; with no
// separator the path is unchanged, and a trailing one leaves it empty.
TEST(StripDirectory, CutsBothKindsOfSeparator) {
    struct row {
        const char* path;
        const char* name;
    };
    for (const row& r :
         {row{"sum/description.rtf", "description.rtf"}, row{"C:\\contest\\sum\\description.rtf", "description.rtf"},
          row{"/srv/a\\b/description.txt", "description.txt"}, row{"/srv/a/b\\description.doc", "description.doc"},
          row{"plain", "plain"}, row{"dir/", ""}}) {
        std::string path = r.path;
        strip_directory(path.data());
        EXPECT_STREQ(path.c_str(), r.name) << r.path;
    }
}

TEST(LoginWindow, ClockMinutesAgainstOptionTimesToTheSecond) {
    struct row {
        int32_t minute;
        double start;
        double end;
        login_window expected;
    };
    // Option times are day counts with the date in the integer part: 0.375 is 09:00, 0.5 is 12:00,
    // and ten_oh_one's fraction 0.417361 sits just under 601 / 1440; the midnight rows run from
    // 22:00 (0.916667) to 02:00 (0.083333).
    const double nine = 45000.375, noon = 45000.5;
    const double ten_oh_one = 45000.417361;  // 10:01 with six decimals, a hair below the minute
    for (const row& r : {
             row{8 * 60 + 59, nine, noon, login_window::not_started},
             row{9 * 60, nine, noon, login_window::inside},
             row{12 * 60, nine, noon, login_window::inside},  // 12:00:59 too: seconds do not count
             row{12 * 60 + 1, nine, noon, login_window::over},
             row{10 * 60 + 1, nine, ten_oh_one, login_window::inside},
             row{10 * 60 + 2, nine, ten_oh_one, login_window::over},
             row{10 * 60, ten_oh_one, noon, login_window::not_started},
             row{10 * 60 + 1, ten_oh_one, noon, login_window::inside},
             // Across midnight every minute is outside.
             row{23 * 60, 45000.916667, 45001.083333, login_window::over},
             row{60, 45000.916667, 45001.083333, login_window::not_started},
             row{23 * 60 + 59, 0.0, 0.999306, login_window::inside},
             // The option times count to the second, six decimals meaning
             // the nearest one: 12:00:40 is 0.500463 and 09:00:30 0.375347,
             // and 10:17 stored as 0.428472 is still 10:17:00.
             row{12 * 60, nine, 45000.500463, login_window::inside},
             row{12 * 60 + 1, nine, 45000.500463, login_window::over},
             row{9 * 60, 45000.375347, noon, login_window::not_started},
             row{9 * 60 + 1, 45000.375347, noon, login_window::inside},
             row{10 * 60 + 17, 45000.428472, noon, login_window::inside},
             row{10 * 60 + 17, nine, 45000.428472, login_window::inside},
             row{10 * 60 + 18, nine, 45000.428472, login_window::over},
         }) {
        EXPECT_EQ(check_login_window(r.minute, r.start, r.end), r.expected)
            << "minute " << r.minute << ", window " << r.start << " to " << r.end;
    }
}

TEST(LoginWindow, CurrentMinuteIsTheLocalClocks) {
    auto local_minute = [] {
        time_t now = time(nullptr);
        tm parts{};
        localtime_r(&now, &parts);
        return parts.tm_hour * 60 + parts.tm_min;
    };
    // The local minute is read before and after the call, so a minute boundary crossed during it
    // still passes.
    int32_t before = local_minute();
    int32_t minute = current_minute_of_day();
    int32_t after = local_minute();
    EXPECT_TRUE(minute == before || minute == after) << minute << " not " << before << " or " << after;
}

}  // namespace
