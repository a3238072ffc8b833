// The operator's changes to the model, each over a small contest built for it.
#include "engine/contest/model_editing.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <vector>

#include "engine/contest/events.h"
#include "engine/contest/model.h"
#include "tests/support/model_reset.h"
#include "tests/support/temp_dir.h"
#include "tests/support/waiting.h"

namespace {

using namespace std::chrono_literals;

// Every test here edits the model's global tables (groups, users, problems, attempts), so the
// model is reset before and after each test; the table-driven tests also reset it at the top of
// each case, since SetUp runs only once per TEST_F.
class ModelEditing : public test_support::in_temp_dir {
protected:
    void SetUp() override { test_support::reset_model(); }
    void TearDown() override { test_support::reset_model(); }
};

// One row of a case table: the group_id and existing flag given to add_user or add_problem for one
// record, in the order the records are added.
struct member {
    int32_t group_id;
    bool existing;
};

// Reads the global groups array up to groups_count, so a whole table can be compared with one
// EXPECT_EQ; user_groups and problem_groups below do the same for group ids.
std::vector<std::string> group_names() {
    std::vector<std::string> names;
    for (int32_t i = 0; i < groups_count; ++i) names.emplace_back(groups[i].name);
    return names;
}

std::vector<int32_t> user_groups() {
    std::vector<int32_t> ids;
    for (int32_t i = 0; i < users_count; ++i) ids.push_back(users[i].group_id);
    return ids;
}

std::vector<int32_t> problem_groups() {
    std::vector<int32_t> ids;
    for (int32_t i = 0; i < problems_count; ++i) ids.push_back(problems[i].group_id);
    return ids;
}

// remove_group_permanently refuses while any user or problem names the group, even one whose
// existing flag is false; otherwise it deletes the group and lowers every higher group_id by one.
// In the first case group 2 goes: user groups 0,3,1,3 become 0,2,1,2 and problem groups 3,0,3
// become 2,0,2, while ids 0 and 1 stay. When both a user and a problem hold the group, the answer
// is group_has_users.
TEST_F(ModelEditing, PermanentGroupRemovalRenumbersOrIsRefused) {
    struct {
        const char* name;
        std::vector<member> users;
        std::vector<member> problems;
        int32_t removed;
        int32_t result;
        std::vector<std::string> groups_after;
        std::vector<int32_t> user_groups_after;
        std::vector<int32_t> problem_groups_after;
    } cases[] = {
        {"an empty group between others closes the gap",
         {{0, true}, {3, true}, {1, false}, {3, false}},
         {{3, true}, {0, true}, {3, false}},
         2,
         group_removed,
         {"g0", "g1", "g3"},
         {0, 2, 1, 2},
         {2, 0, 2}},
        {"the first group lowers every id",
         {{1, true}, {3, true}},
         {{2, true}},
         0,
         group_removed,
         {"g1", "g2", "g3"},
         {0, 2},
         {1}},
        {"the last group lowers none",
         {{0, true}, {2, true}},
         {{1, true}},
         3,
         group_removed,
         {"g0", "g1", "g2"},
         {0, 2},
         {1}},
        {"a removed user holds the group",
         {{0, true}, {2, false}, {3, true}},
         {{3, true}},
         2,
         group_has_users,
         {"g0", "g1", "g2", "g3"},
         {0, 2, 3},
         {3}},
        {"a removed problem holds the group",
         {{0, true}, {3, true}},
         {{2, false}},
         2,
         group_has_problems,
         {"g0", "g1", "g2", "g3"},
         {0, 3},
         {2}},
        {"users are looked at before problems",
         {{2, true}},
         {{2, true}},
         2,
         group_has_users,
         {"g0", "g1", "g2", "g3"},
         {2},
         {2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test_support::reset_model();
        // Four groups, so ids 0 to 3 match the names g0 to g3 and a removal shows up as a missing
        // name.
        for (const char* name : {"g0", "g1", "g2", "g3"}) add_group(name, true);
        for (size_t i = 0; i < c.users.size(); ++i)
            add_user(c.users[i].group_id, ("u" + std::to_string(i)).c_str(), "pw", c.users[i].existing);
        for (const member& p : c.problems) add_problem(p.group_id, "p", p.existing);
        // On a refusal the expected tables are the ones just built, so the checks below prove
        // nothing was renumbered.
        EXPECT_EQ(remove_group_permanently(c.removed), c.result);
        EXPECT_EQ(group_names(), c.groups_after);
        EXPECT_EQ(groups_count, static_cast<int32_t>(c.groups_after.size()));
        EXPECT_EQ(user_groups(), c.user_groups_after);
        EXPECT_EQ(problem_groups(), c.problem_groups_after);
        // The flags stay with their records.
        for (size_t i = 0; i < c.users.size(); ++i) EXPECT_EQ(users[i].existing, c.users[i].existing);
    }
}

// The list as (user, problem, time) triples; time tells the attempts apart.
struct seen_attempt {
    int32_t user_index;
    int32_t problem_index;
    double time;
    // The defaulted comparison lets whole vectors of triples be compared in one EXPECT_EQ.
    bool operator==(const seen_attempt&) const = default;
};

// Walks the singly linked attempts list from its global head through next, in list order.
std::vector<seen_attempt> attempt_list() {
    std::vector<seen_attempt> seen;
    for (const attempt* a = attempts; a; a = a->next) seen.push_back({a->user_index, a->problem_index, a->time});
    return seen;
}

// remove_user_permanently deletes every attempt of the removed user, lowers user_index by one on
// attempts of later users, and shifts later user records down one place. In the first case the
// attempts (user,problem,time) (0,0,0),(1,1,1),(2,0,2),(1,1,3),(0,0,4) lose user 1's two, and
// (2,0,2) becomes (1,0,2). The second case deletes the first three attempts, so the list head
// itself must move.
TEST_F(ModelEditing, PermanentUserRemovalDeletesItsAttemptsAndLowersLaterUsers) {
    struct {
        const char* name;
        std::vector<int32_t> attempt_users;  // attempt i has problem i % 2 and time i
        int32_t removed;
        std::vector<seen_attempt> after;
        std::vector<std::string> users_after;
    } cases[] = {
        {"users 0 1 2 1 0, the middle one goes",
         {0, 1, 2, 1, 0},
         1,
         {{0, 0, 0}, {1, 0, 2}, {0, 0, 4}},
         {"u0", "u2", "u3"}},
        {"the first three attempts go, the list starts at the fourth",
         {2, 2, 2, 0, 3},
         2,
         {{0, 1, 3}, {2, 0, 4}},
         {"u0", "u1", "u3"}},
        {"every attempt goes", {1, 1}, 1, {}, {"u0", "u2", "u3"}},
        {"the last user lowers nobody", {3, 0, 2}, 3, {{0, 1, 1}, {2, 0, 2}}, {"u0", "u1", "u2"}},
        {"the first user lowers everybody", {3, 1, 0}, 0, {{2, 0, 0}, {0, 1, 1}}, {"u1", "u2", "u3"}},
        {"no attempts at all", {}, 1, {}, {"u0", "u2", "u3"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test_support::reset_model();
        add_group("g", true);
        // Four users in group 0; only u2 has existing false, and each password is pw plus the
        // name, so a record moved in the wrong pieces fails the checks below.
        for (int32_t i = 0; i < 4; ++i) {
            std::string name = "u" + std::to_string(i);
            add_user(0, name.c_str(), ("pw" + name).c_str(), i != 2);
        }
        for (size_t i = 0; i < c.attempt_users.size(); ++i)
            add_attempt(c.attempt_users[i], static_cast<int32_t>(i % 2), static_cast<double>(i), true, true, 3, 7);
        remove_user_permanently(c.removed);
        EXPECT_EQ(attempt_list(), c.after);
        // ASSERT rather than EXPECT because the loop below indexes users up to users_count.
        ASSERT_EQ(users_count, 3);
        std::vector<std::string> names;
        for (int32_t i = 0; i < users_count; ++i) {
            names.emplace_back(users[i].name);
            // Each record moved whole: its password and flag came along.
            EXPECT_EQ(std::string(users[i].password), "pw" + names.back());
            EXPECT_EQ(users[i].existing, names.back() != "u2");
        }
        EXPECT_EQ(names, c.users_after);
    }
}

// The model remembers where the attempts list ends; a removal that drops the
// last attempts (or all of them) must leave later additions at the end of
// what remains.
TEST_F(ModelEditing, AttemptsAddedAfterAPermanentRemovalFollowTheRemainingOnes) {
    struct {
        const char* name;
        std::vector<int32_t> attempt_users;  // attempt i has problem 0 and time i
        int32_t removed;
        std::vector<seen_attempt> after;  // then the two added attempts, of user 0 at times 10 and 11
    } cases[] = {
        {"the last attempts go", {0, 1, 1}, 1, {{0, 0, 0}, {0, 0, 10}, {0, 0, 11}}},
        {"every attempt goes", {1, 1}, 1, {{0, 0, 10}, {0, 0, 11}}},
        {"the first attempt goes", {1, 0}, 1, {{0, 0, 1}, {0, 0, 10}, {0, 0, 11}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test_support::reset_model();
        add_group("g", true);
        add_user(0, "u0", "x", true);
        add_user(0, "u1", "x", true);
        for (size_t i = 0; i < c.attempt_users.size(); ++i)
            add_attempt(c.attempt_users[i], 0, static_cast<double>(i), true, true, 3, 7);
        remove_user_permanently(c.removed);
        // In the every-attempt-goes case the list is empty here, so the first of these two must
        // become the head and the second its successor.
        add_attempt(0, 0, 10, true, true, 3, 7);
        add_attempt(0, 0, 11, true, true, 3, 7);
        EXPECT_EQ(attempt_list(), c.after);
    }
}

// remove_problem_permanently works like the user removal but on problem_index. In the middle case
// the attempts (user,problem,time) (0,1,0),(1,2,1),(0,0,2),(1,1,3),(0,2,4) lose the two of problem
// 1, and problem 2 becomes 1, giving (1,1,1),(0,0,2),(0,1,4).
TEST_F(ModelEditing, PermanentProblemRemovalDeletesItsAttemptsAndLowersLaterProblems) {
    struct {
        const char* name;
        std::vector<int32_t> attempt_problems;  // attempt i has user i % 2 and time i
        int32_t removed;
        std::vector<seen_attempt> after;
        std::vector<std::string> directories_after;
    } cases[] = {
        {"the last problem changes no index", {2, 0, 2, 1}, 2, {{1, 0, 1}, {1, 1, 3}}, {"p0", "p1"}},
        {"the middle problem", {1, 2, 0, 1, 2}, 1, {{1, 1, 1}, {0, 0, 2}, {0, 1, 4}}, {"p0", "p2"}},
        {"the first problem, at the head", {0, 0, 2, 1}, 0, {{0, 1, 2}, {1, 0, 3}}, {"p1", "p2"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test_support::reset_model();
        add_group("g", true);
        // No .config is written, so each problem gets the placeholder title Failed to load problem
        // in directory '<directory>'; the title check below relies on that quoted directory to
        // tell the records apart.
        for (const char* directory : {"p0", "p1", "p2"}) add_problem(0, directory, true);
        for (size_t i = 0; i < c.attempt_problems.size(); ++i)
            add_attempt(static_cast<int32_t>(i % 2), c.attempt_problems[i], static_cast<double>(i), false, false, 0, 0);
        remove_problem_permanently(c.removed);
        EXPECT_EQ(attempt_list(), c.after);
        ASSERT_EQ(problems_count, 2);
        std::vector<std::string> directories;
        for (int32_t i = 0; i < problems_count; ++i) {
            directories.emplace_back(problems[i].directory);
            // The title moved with its record.
            EXPECT_NE(std::string(problems[i].title).find("'" + directories.back() + "'"), std::string::npos);
        }
        EXPECT_EQ(directories, c.directories_after);
    }
}

struct flags {
    bool preliminary;
    bool normal;
    bool operator==(const flags&) const = default;
};

// Each operation takes a position in the attempts list, counted from 0, and changes the flags of
// that attempt alone: set and clear touch one flag, clear_attempt clears both. Positions -1 and 7,
// outside the seven attempts, change nothing.
TEST_F(ModelEditing, AttemptFlagsChangeOnlyTheAttemptAtThatPosition) {
    using operation = void (*)(int32_t);
    struct {
        const char* name;
        operation apply;
        int32_t n;
        flags before;
        flags after;
    } cases[] = {
        {"set_preliminary", set_preliminary, 3, {false, false}, {true, false}},
        {"set_preliminary keeps normal", set_preliminary, 3, {false, true}, {true, true}},
        {"clear_preliminary", clear_preliminary, 0, {true, true}, {false, true}},
        {"set_normal", set_normal, 6, {false, false}, {false, true}},
        {"clear_normal", clear_normal, 3, {true, true}, {true, false}},
        {"clear_attempt", clear_attempt, 3, {true, true}, {false, false}},
        {"clear_attempt of a failed one", clear_attempt, 3, {false, false}, {false, false}},
        {"clear_attempt past the end", clear_attempt, 7, {true, true}, {true, true}},
        {"set_normal past the end", set_normal, 7, {false, false}, {false, false}},
        {"set_preliminary before the start", set_preliminary, -1, {false, false}, {false, false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test_support::reset_model();
        // Seven attempts, all alike but their tests and points.
        for (int32_t i = 0; i < 7; ++i) add_attempt(0, 0, 0.5, c.before.preliminary, c.before.normal, i, 10 * i);
        c.apply(c.n);
        int32_t position = 0;
        for (const attempt* a = attempts; a; a = a->next, ++position) {
            SCOPED_TRACE(position);
            // With n = 3 only the fourth attempt should show c.after; positions 0 to 2 and 4 to 6
            // keep c.before.
            flags expected = position == c.n ? c.after : c.before;
            EXPECT_EQ((flags{a->preliminary, a->normal}), expected);
            EXPECT_EQ(a->tests_passed, position);
            EXPECT_EQ(a->points, 10 * position);
        }
        // Seven visits confirm the operation neither added nor dropped an attempt.
        EXPECT_EQ(position, 7);
    }
}

// modify_user replaces name, password and group but keeps existing; modify_group also keeps
// existing, and a duplicate group name is accepted, find_group still giving the first, index 0.
TEST_F(ModelEditing, RenamingKeepsFlagsAndAllowsDuplicates) {
    add_group("first", true);
    add_group("second", false);
    add_user(0, "ann", "old", false);
    modify_user(0, "anna", "new", 1);
    EXPECT_STREQ(users[0].name, "anna");
    EXPECT_STREQ(users[0].password, "new");
    EXPECT_EQ(users[0].group_id, 1);
    EXPECT_FALSE(users[0].existing);

    modify_group(1, "first");
    EXPECT_FALSE(groups[1].existing);
    EXPECT_STREQ(groups[1].name, "first");
    EXPECT_EQ(find_group("first"), 0);
    // A record's own text given back to it stays readable while it is copied.
    modify_group(0, groups[0].name);
    EXPECT_STREQ(groups[0].name, "first");
    // Passing the password as the name and the name as the password swaps them: anna/new becomes
    // new/anna.
    modify_user(0, users[0].password, users[0].name, 1);
    EXPECT_STREQ(users[0].name, "new");
    EXPECT_STREQ(users[0].password, "anna");
}

// The non-permanent removals only clear existing: counts and indexes stay, remove_group and
// restore_group answer true even when nothing changes, find_user skips a removed user, and
// nth_group_user with existing false still finds it at index 0.
TEST_F(ModelEditing, RemovalFlagsKeepRecordsAndPositions) {
    add_group("g", true);
    add_user(0, "ann", "", true);
    add_user(0, "bob", "", true);
    EXPECT_TRUE(remove_group(0));
    EXPECT_FALSE(groups[0].existing);
    EXPECT_TRUE(remove_group(0));  // already removed: still true
    EXPECT_TRUE(restore_group(0));
    EXPECT_TRUE(groups[0].existing);
    EXPECT_TRUE(restore_group(0));
    remove_user(0);
    EXPECT_FALSE(users[0].existing);
    EXPECT_TRUE(users[1].existing);
    EXPECT_EQ(find_user("ann"), -1);
    EXPECT_EQ(nth_group_user(0, 0, false), 0);
    restore_user(0);
    EXPECT_EQ(find_user("ann"), 0);
    EXPECT_EQ(users_count, 2);
}

// Waits a short while for the problems event; on a time-out the waiter is
// set free by a notification of our own, and the answer is false.
bool problems_event_was_set() {
    std::atomic<bool> woke{false};
    // The waiter blocks in wait_for_problems_update on its own thread and raises woke once that
    // call returns.
    test_support::bounded_thread waiter([&woke] {
        wait_for_problems_update();
        woke = true;
    });
    const bool set = test_support::within(2s, [&woke] { return woke.load(); });
    // Without this notification the waiter would stay blocked and the join below could not finish.
    if (!set) notify_problems_update();
    waiter.join_within(10s, "the waiter of the problems event");
    return set;
}

// The event is created before any flag change so that remove_problem and restore_problem have one
// to set; each change is checked with a fresh waiter.
TEST_F(ModelEditing, ProblemFlagChangesWakeTheProblemsUpdate) {
    add_group("g", true);
    add_problem(0, "p0", true);
    add_problem(0, "p1", true);
    ASSERT_TRUE(create_problems_update_event());
    remove_problem(1);
    EXPECT_FALSE(problems[1].existing);
    EXPECT_TRUE(problems[0].existing);
    EXPECT_TRUE(problems_event_was_set());
    restore_problem(1);
    EXPECT_TRUE(problems[1].existing);
    EXPECT_TRUE(problems_event_was_set());
    // A permanent removal leaves the wake-up to the console, after it saved.
    remove_problem_permanently(0);
    EXPECT_FALSE(problems_event_was_set());
    // Closes the events made by create_problems_update_event above, so none outlives the test.
    close_events();
}

}  // namespace
