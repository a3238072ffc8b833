// The figures behind a ranking: participants and problems of a group, the
// cells of the two fill rules, minutes from the start, totals and the order.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "engine/base/memory.h"
#include "engine/contest/model.h"
#include "engine/contest/options.h"
#include "engine/ranking/ranking_computation.h"
#include "tests/support/model_reset.h"
#include "tests/support/temp_dir.h"

namespace {

using test_support::write_file;

// Converts a clock time into a fraction of a day, the unit the contest start is set in below. For
// example, at(10, 0) is 10/24 ≈ 0.416667, and at(10, 30) adds 30/1440 to that.
double at(int hour, double minute) {
    return hour / 24.0 + minute / 1440.0;
}

// Half a minute into the given minute after the 10:00 start: such times
// stay clear of the whole-minute truncation that the minutes test covers.
double after_start(int minute) {
    // after_start(12) is at(10, 12.5), which is 12 minutes 30 seconds after the start, and
    // minutes_from_start counts it as minute 12.
    return at(10, minute + 0.5);
}

// Every test in this fixture runs with the contest start at 10:00. The fixture derives from
// test_support::in_temp_dir, and add_test_problem writes its .config files under relative paths.
class ranking_computation : public test_support::in_temp_dir {
protected:
    void SetUp() override {
        // The start is a global option that all tests share. Its value is saved here and put back
        // in TearDown, so that a later test does not inherit 10:00.
        saved_start_ = contest_options.start_time;
        contest_options.start_time = at(10, 0);
    }
    void TearDown() override {
        // The model is reset at the end of every test. The tests rely on this when they address
        // their first user and problem by list index 0.
        test_support::reset_model();
        contest_options.start_time = saved_start_;
    }

    // A problem directory with its configuration; ntests < 0 leaves the
    // number of tests out.
    static void add_test_problem(int32_t group_id, const std::string& directory, int32_t ntests, bool existing) {
        // The title line is always written. With ntests = 5 the file reads "title=p1\nntests=5\n".
        // With ntests = -1 only the title is written, and the ntests cells then show -1.
        std::string config = "title=" + directory + "\n";
        if (ntests >= 0) config += "ntests=" + std::to_string(ntests) + "\n";
        write_file(directory + "/.config", config);
        // The directory name serves both as the problem's path and as its title.
        add_problem(group_id, directory.c_str(), existing);
    }

private:
    // Holds the start time that SetUp replaced, so TearDown can restore it.
    double saved_start_ = 0;
};

// The seven matrices of one ranking, freed when the test ends.
struct matrices {
    // The fields are listed in the same order as the matrix arguments of both fill functions and
    // find_totals' callers, and fill below passes them in that order.
    ranking_matrix solved, preliminary, tests, points, failed, time, ntests;
    // All seven matrices get the same shape, columns first and then rows, matching
    // make_matrix(columns, rows). One participant on one problem is matrices(1, 1).
    matrices(int32_t columns, int32_t rows)
        : solved(make_matrix(columns, rows)),
          preliminary(make_matrix(columns, rows)),
          tests(make_matrix(columns, rows)),
          points(make_matrix(columns, rows)),
          failed(make_matrix(columns, rows)),
          time(make_matrix(columns, rows)),
          ntests(make_matrix(columns, rows)) {}
    // free_matrix sets the pointer it is given to nullptr, so the loop passes the members'
    // addresses to reach the members themselves.
    ~matrices() {
        for (ranking_matrix* m : {&solved, &preliminary, &tests, &points, &failed, &time, &ntests}) free_matrix(*m);
    }
    // Copying is deleted because a copy's destructor would free the same seven blocks a second
    // time.
    matrices(const matrices&) = delete;
    matrices& operator=(const matrices&) = delete;
};

// Holds the two index maps of one group. users_map[user list index] gives that participant's row,
// and problems_map[problem list index] gives the problem's column, as the first test checks.
struct maps {
    int32_t* users_map;
    int32_t* problems_map;
    // Both maps are built at construction, so they reflect the users and problems present at that
    // moment. The tests therefore create a maps object only after adding their records.
    explicit maps(int32_t group_id)
        : users_map(make_map_of_user_ids(group_id)), problems_map(make_map_of_problems_ids(group_id)) {}
    // Both maps are released when the object leaves scope, including after a failed ASSERT returns
    // from the test.
    ~maps() {
        release(users_map);
        release(problems_map);
    }
    maps(const maps&) = delete;
    maps& operator=(const maps&) = delete;
};

// Chooses the fill rule with one flag: false keeps each problem's best result and true keeps its
// last result. Both rules take the same seven matrices and two maps, so a case can switch rules
// without any other change.
void fill(bool last_result, int32_t group_id, matrices& m, const maps& mp) {
    if (last_result)
        fill_in_last_results(group_id, m.solved, m.preliminary, m.tests, m.points, m.failed, m.time, m.ntests,
                             mp.users_map, mp.problems_map);
    else
        fill_in_best_results(group_id, m.solved, m.preliminary, m.tests, m.points, m.failed, m.time, m.ntests,
                             mp.users_map, mp.problems_map);
}

// ---- participants, problems and their maps ---------------------------------

TEST_F(ranking_computation, counts_and_maps_take_existing_records_of_the_group_in_list_order) {
    add_user(0, "ann", "x", true);    // row 0 of group 0
    add_user(1, "bob", "x", true);    // group 1
    add_user(0, "carl", "x", false);  // removed
    add_user(0, "dan", "x", true);    // row 1 of group 0
    add_user(1, "eve", "x", true);    // row 1 of group 1
    // p1 belongs to group 1. In group 0 the problem columns therefore begin with p2, which sits at
    // list index 1.
    add_test_problem(1, "p1", 3, true);
    add_test_problem(0, "p2", 3, true);
    add_test_problem(0, "p3", 3, false);
    add_test_problem(0, "p4", 3, true);

    // One expected outcome per group: the two counts, then the map entries of the included users
    // and problems. Each set is given as parallel lists of the expected value and the list index
    // it is read at.
    struct expectation {
        int32_t group_id;
        int32_t users;
        int32_t problems;
        std::vector<int32_t> user_rows;     // map entries of the group's users
        std::vector<int32_t> user_indexes;  // which users those are
        std::vector<int32_t> problem_columns;
        std::vector<int32_t> problem_indexes;
    };
    // Group 0 holds users 0 and 3 (carl, at index 2, is removed) and problems 1 and 3 (p3, at
    // index 2, is removed). These are numbered 0 and 1 in list order. Groups 2 and -1 hold
    // nothing, so their counts are 0.
    const expectation cases[] = {
        {0, 2, 2, {0, 1}, {0, 3}, {0, 1}, {1, 3}},
        {1, 2, 1, {0, 1}, {1, 4}, {0}, {0}},
        {2, 0, 0, {}, {}, {}, {}},
        {-1, 0, 0, {}, {}, {}, {}},
    };
    for (const expectation& c : cases) {
        SCOPED_TRACE(c.group_id);
        EXPECT_EQ(count_group_users(c.group_id), c.users);
        EXPECT_EQ(count_group_problems(c.group_id), c.problems);
        maps mp(c.group_id);
        // Only the entries of the group's own records are read. Entries for removed users or users
        // of other groups are not checked.
        for (size_t i = 0; i < c.user_indexes.size(); ++i) EXPECT_EQ(mp.users_map[c.user_indexes[i]], c.user_rows[i]);
        for (size_t i = 0; i < c.problem_indexes.size(); ++i)
            EXPECT_EQ(mp.problems_map[c.problem_indexes[i]], c.problem_columns[i]);
    }
}

// ---- matrices ----------------------------------------------------------------

TEST(ranking_matrix, rows_lie_in_one_zero_filled_block) {
    // make_matrix takes columns first and rows second, so this is 4 rows of 3 cells each.
    ranking_matrix m = make_matrix(3, 4);
    for (int32_t r = 0; r < 4; ++r) {
        // Row r begins r * 3 cells after row 0, so all 12 cells lie in one block, and every one
        // starts at 0.
        EXPECT_EQ(m[r], m[0] + r * 3);
        for (int32_t c = 0; c < 3; ++c) EXPECT_EQ(m[r][c], 0);
    }
    m[3][2] = 7;  // the last cell is inside the block (ASan would object otherwise)
    free_matrix(m);
    // free_matrix clears the caller's pointer as well as freeing the block.
    EXPECT_EQ(m, nullptr);
}

// A count of zero rows or zero columns is treated as 1, so the block always holds at least one
// cell. For example, make_matrix(0, 5) gives 5 rows of one cell each, and the loop writes m[4][0].
TEST(ranking_matrix, no_rows_or_no_columns_still_give_one_cell) {
    for (auto [columns, rows] : {std::pair{0, 0}, std::pair{0, 5}, std::pair{5, 0}}) {
        ranking_matrix m = make_matrix(columns, rows);
        ASSERT_NE(m, nullptr);
        int32_t real_rows = rows == 0 ? 1 : rows;
        int32_t real_columns = columns == 0 ? 1 : columns;
        EXPECT_EQ(m[real_rows - 1][real_columns - 1], 0);
        m[real_rows - 1][real_columns - 1] = 1;
        free_matrix(m);
    }
}

// ---- minutes from the start --------------------------------------------------

TEST(ranking_minutes, whole_minutes_of_the_whole_seconds_after_the_start) {
    struct minutes_case {
        const char* what;
        double time;
        double start;
        int32_t minutes;
    };
    // The expected minutes are the seconds between the two times of day, rounded to the nearest
    // second and then cut down to whole minutes; a time before the start counts as 0. For example,
    // 10:30 against a start at 10:00:40 is 29 min 20 s, giving 29. Integer day parts are ignored,
    // so 45000.5 is noon on any day.
    const minutes_case cases[] = {
        {"at the start", at(10, 0), at(10, 0), 0},
        {"before the start", at(9, 50), at(10, 0), 0},
        {"59.4 seconds after", at(10, 59.4 / 60), at(10, 0), 0},
        {"59.6 seconds after: the nearest second is a minute", at(10, 59.6 / 60), at(10, 0), 1},
        {"30.5 minutes after", at(10, 30.5), at(10, 0), 30},
        {"a whole minute", at(10, 12), at(10, 0), 12},
        // Formed as hour / 24 + minute / 1440, these lie a hair below their
        // minute; they are that minute all the same.
        {"10:23", at(10, 23), at(10, 0), 23},
        {"10:46", at(10, 46), at(10, 0), 46},
        // 10:00 read back from ".options" with six decimals lies 28.8 ms later.
        {"start read back with six decimals", at(10, 30), 0.416667, 30},
        {"a start 40 seconds into its minute", at(10, 30), at(10, 40.0 / 60), 29},
        {"only the time of day of the start counts", at(10, 20), 45000 + at(10, 0), 20},
        {"only the time of day of the attempt counts", 45001.5 + 15.5 / 1440.0, 45000.5, 15},
        {"an earlier time of day on a later day", 45002 + at(9, 0), at(10, 0), 0},
    };
    // minutes_from_start takes the attempt time first and the start second.
    for (const minutes_case& c : cases) EXPECT_EQ(minutes_from_start(c.time, c.start), c.minutes) << c.what;
}

// Every minute of a day as a submission records it (hour / 24 + minute /
// 1440) and as the results file gives it back after a restart (six
// decimals), against starts recorded and read back the same ways: the
// ranking counts the minutes that the clock showed, live and after a
// restart alike.
TEST(ranking_minutes, every_minute_of_a_day_live_and_read_back) {
    // Forms a minute of the day the way an attempt time is formed, split into hour and minute.
    // Minute 617 becomes 10/24 + 17/1440.
    auto recorded = [](int minute) { return (minute / 60) / 24.0 + (minute % 60) / 1440.0; };
    // Prints the value with "%lf", which gives six decimals, and parses it back. This mirrors what
    // a restart reads. For example, 10:00 comes back as 0.416667, about 28.8 ms later than
    // recorded.
    auto read_back = [](double time) {
        char text[64];
        std::snprintf(text, sizeof text, "%lf", time);
        return std::strtod(text, nullptr);
    };
    // The starts are midnight, one minute past midnight, 10:00, 10:17 and the last minute of the
    // day.
    for (int start_minute : {0, 1, 600, 617, 1439}) {
        for (bool start_read_back : {false, true}) {
            // Each start is tried both as recorded and as read back, and every attempt minute of
            // the day is checked against both forms.
            const double start = start_read_back ? read_back(recorded(start_minute)) : recorded(start_minute);
            for (int minute = 0; minute < 1440; ++minute) {
                // Minutes before the start count as 0. With a start at minute 617 and an attempt
                // at minute 600, max(0, -17) is 0.
                const int32_t expected = std::max(0, minute - start_minute);
                const double live = recorded(minute);
                ASSERT_EQ(minutes_from_start(live, start), expected)
                    << "minute " << minute << ", start " << start_minute << (start_read_back ? " read back" : "");
                // The same check is repeated after the attempt's own time has been through six
                // decimals.
                ASSERT_EQ(minutes_from_start(read_back(live), start), expected)
                    << "minute " << minute << " read back, start " << start_minute
                    << (start_read_back ? " read back" : "");
                // A re-check's 20 penalty minutes, read back too.
                if (minute + 40 < 1440) {
                    // Two penalties of 20 minutes add 2 * 20 / 1440 of a day. The guard above
                    // keeps minute + 40 below 1440, so the shifted time stays on the same day.
                    ASSERT_EQ(minutes_from_start(read_back(live + 2 * 20.0 / 1440), start),
                              std::max(0, minute + 40 - start_minute))
                        << "minute " << minute << " with two penalties, start " << start_minute;
                }
            }
        }
    }
}

// ---- the two fill rules on one participant and one problem -------------------

struct try_at {
    // The minute is counted from 10:00; after_start adds the half minute. The remaining fields go
    // to add_attempt in this order.
    int minute;  // minutes after 10:00
    bool preliminary;
    bool normal;
    int32_t tests;
    int32_t points;
};

// The six matrix values of one participant on one problem. The defaulted == lets EXPECT_EQ compare
// all six at once.
struct cell {
    int32_t solved, preliminary, tests, points, failed, time;
    bool operator==(const cell&) const = default;
};

// Prints every field, so a failed comparison of cells shows which values differ.
std::ostream& operator<<(std::ostream& out, const cell& c) {
    return out << "{solved " << c.solved << ", preliminary " << c.preliminary << ", tests " << c.tests << ", points "
               << c.points << ", failed " << c.failed << ", time " << c.time << "}";
}

struct rule_case {
    const char* what;
    bool last_result;
    std::vector<try_at> tries;
    cell expected;
};

TEST_F(ranking_computation, fill_rules_give_the_cells_of_one_problem) {
    // An attempt at minute 0 that passes neither stage and scores nothing.
    const try_at fail{0, false, false, 0, 0};
    // Under the best rule, every attempt that does not pass normally counts as failed. A solved
    // problem's time is its first passing minute plus 20 per failed attempt, so "fail, pass at 12,
    // fail" gives failed 2 and 12 + 2 * 20 = 52; tests and points are maxima. Under the last rule,
    // the last attempt decides solved, tests and points. Fail then pass at 20 gives 40, while pass
    // at 10 then fail leaves time 10 and solved 0.
    const rule_case cases[] = {
        {"best: fail, pass at 12, fail",
         false,
         {{5, false, false, 0, 0}, {12, true, true, 7, 0}, {30, false, false, 0, 0}},
         {1, 1, 7, 0, 2, 52}},
        {"best: pass at 0 then pass at 25",
         false,
         {{0, true, true, 7, 0}, {25, true, true, 7, 0}},
         {1, 1, 7, 0, 0, 25}},
        {"best: single pass at 0", false, {{0, true, true, 7, 0}}, {1, 1, 7, 0, 0, 0}},
        {"best: pass at 0 after a fail", false, {fail, {0, true, true, 7, 0}}, {1, 1, 7, 0, 1, 20}},
        {"best: a later pass keeps the first minutes",
         false,
         {{8, true, true, 7, 0}, {25, true, true, 7, 0}},
         {1, 1, 7, 0, 0, 8}},
        {"best: maxima of tests and points, preliminary kept",
         false,
         {{1, true, false, 3, 10}, {2, false, false, 5, 0}, {3, false, false, 4, 0}},
         {0, 1, 5, 10, 3, 0}},
        {"best: fails of an unsolved problem cost no time", false, {fail, fail}, {0, 0, 0, 0, 2, 0}},
        {"last: pass at 10 then a fail",
         true,
         {{10, true, true, 7, 100}, {15, false, false, 2, 5}},
         {0, 0, 2, 5, 1, 10}},
        {"last: fail then pass at 20",
         true,
         {{5, true, false, 3, 10}, {20, true, true, 7, 100}},
         {1, 1, 7, 100, 1, 40}},
        {"last: the last pass gives the minutes",
         true,
         {{8, true, true, 7, 100}, {25, true, true, 6, 90}},
         {1, 1, 6, 90, 0, 25}},
        {"last: a fail after a pass at 10 and before a pass at 30",
         true,
         {{10, true, true, 7, 100}, {20, true, false, 1, 1}, {30, true, true, 7, 100}},
         {1, 1, 7, 100, 1, 50}},
    };
    // One user and one problem with 7 tests serve every case; only the attempts change between
    // cases.
    add_user(0, "ann", "x", true);
    add_test_problem(0, "p1", 7, true);
    for (const rule_case& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears the previous case's attempts, so each case sees only its own tries.
        free_attempts();
        for (const try_at& t : c.tries)
            add_attempt(0, 0, after_start(t.minute), t.preliminary, t.normal, t.tests, t.points);
        // Fresh, zero-filled matrices are made for each case, so no cell carries over from the
        // previous case.
        matrices m(1, 1);
        maps mp(0);
        fill(c.last_result, 0, m, mp);
        cell got{m.solved[0][0], m.preliminary[0][0], m.tests[0][0], m.points[0][0], m.failed[0][0], m.time[0][0]};
        EXPECT_EQ(got, c.expected);
        // The ntests cell comes from the problem's .config and is filled whatever the attempts
        // are.
        EXPECT_EQ(m.ntests[0][0], 7);
    }
}

// Attempts on problems outside the ranking, of users outside it, and with
// indexes that name no record at all leave every cell at 0, under both rules.
TEST_F(ranking_computation, attempts_outside_the_ranking_change_no_cell) {
    // ann and p1 are the only records in group 0's ranking. Every other user and problem is either
    // removed or belongs to group 1.
    add_user(0, "ann", "x", true);
    add_user(0, "bob", "x", false);
    add_user(1, "carl", "x", true);
    add_test_problem(0, "p1", 4, true);
    add_test_problem(0, "removed", 4, false);
    add_test_problem(1, "other", 4, true);
    add_attempt(0, 1, after_start(5), true, true, 4, 10);   // removed problem
    add_attempt(0, 2, after_start(5), true, true, 4, 10);   // problem of another group
    add_attempt(0, 3, after_start(5), true, true, 4, 10);   // beyond the problems list
    add_attempt(0, -1, after_start(5), true, true, 4, 10);  // negative problem index
    // A problem index far beyond the end of the problems list.
    add_attempt(0, 1000000, after_start(5), true, true, 4, 10);
    add_attempt(1, 0, after_start(5), true, true, 4, 10);  // removed user
    add_attempt(2, 0, after_start(5), true, true, 4, 10);  // user of another group
    add_attempt(3, 0, after_start(5), true, true, 4, 10);  // beyond the users list
    // A negative user index.
    add_attempt(-1, 0, after_start(5), true, true, 4, 10);
    for (bool last_result : {false, true}) {
        SCOPED_TRACE(last_result ? "last result" : "best result");
        // With one participant and one problem the matrices are 1x1, so [0][0] is the only cell an
        // attempt could reach.
        matrices m(count_group_problems(0), count_group_users(0));
        maps mp(0);
        fill(last_result, 0, m, mp);
        for (ranking_matrix cells : {m.solved, m.preliminary, m.tests, m.points, m.failed, m.time})
            EXPECT_EQ(cells[0][0], 0);
        // The ntests cell still shows p1's 4 tests, even though no attempt counted.
        EXPECT_EQ(m.ntests[0][0], 4);
    }
}

TEST_F(ranking_computation, ntests_cells_hold_each_columns_number_of_tests) {
    add_user(0, "ann", "x", true);
    add_user(0, "bob", "x", true);
    add_test_problem(0, "p1", 5, true);
    // Without an ntests line, the cells of this column hold -1.
    add_test_problem(0, "p2", -1, true);
    // The removed problem takes no column, so p3 becomes column 2.
    add_test_problem(0, "gone", 9, false);
    add_test_problem(0, "p3", 0, true);
    matrices m(3, 2);
    maps mp(0);
    fill(false, 0, m, mp);
    // Every participant row carries the same number of tests per column.
    for (int32_t r = 0; r < 2; ++r) {
        EXPECT_EQ(m.ntests[r][0], 5);
        EXPECT_EQ(m.ntests[r][1], -1);
        EXPECT_EQ(m.ntests[r][2], 0);
    }
}

// ---- totals --------------------------------------------------------------------

TEST_F(ranking_computation, totals_add_the_cells_of_each_participant_in_participant_order) {
    // List indexes: ann 0, gone 1, other 2, bob 3. Group 0's columns are p1 (index 0) and p2
    // (index 2).
    add_user(0, "ann", "x", true);
    add_user(0, "gone", "x", false);
    add_user(1, "other", "x", true);
    add_user(0, "bob", "x", true);
    add_test_problem(0, "p1", 5, true);
    add_test_problem(1, "q1", 5, true);
    add_test_problem(0, "p2", 5, true);
    // ann: p1 failed then solved at 30 (50 with the penalty); p2 solved at 10.
    add_attempt(0, 0, after_start(20), true, false, 2, 5);
    add_attempt(0, 0, after_start(30), true, true, 5, 40);
    add_attempt(0, 2, after_start(10), true, true, 5, 60);
    // bob: p1 passed at 15 then failed (last result: unsolved, time cell 15
    // still counts); p2 failed once.
    add_attempt(3, 0, after_start(15), true, true, 5, 70);
    add_attempt(3, 0, after_start(25), true, false, 3, 20);
    add_attempt(3, 2, after_start(35), false, false, 0, 0);

    struct totals_case {
        bool last_result;
        ranking_row ann, bob;
    };
    // Fields are user, solved, time, failed, points, where user is the list index. Best rule: ann
    // has time 50 + 10 = 60 and points 40 + 60 = 100; bob has time 15 + 20 = 35, because his fail
    // after the pass costs a penalty, and failed 2. Last rule: bob's p1 ends unsolved, so he has
    // solved 0 and points 20, but the time cell of 15 still goes into his total.
    const totals_case cases[] = {
        {false, {0, 2, 60, 1, 100}, {3, 1, 35, 2, 70}},
        {true, {0, 2, 60, 1, 100}, {3, 0, 15, 2, 20}},
    };
    for (const totals_case& c : cases) {
        SCOPED_TRACE(c.last_result ? "last result" : "best result");
        matrices m(2, 2);
        maps mp(0);
        fill(c.last_result, 0, m, mp);
        // Every field starts at 9, so any field that find_totals leaves unwritten shows up in the
        // comparison.
        ranking_row rows[2] = {{9, 9, 9, 9, 9}, {9, 9, 9, 9, 9}};
        // find_totals writes one row per participant, in the row order of users_map.
        find_totals(0, rows, m.solved, m.points, m.time, m.failed, mp.users_map, mp.problems_map);
        for (auto [got, want] : {std::pair{rows[0], c.ann}, std::pair{rows[1], c.bob}}) {
            EXPECT_EQ(got.user, want.user);
            EXPECT_EQ(got.solved, want.solved);
            EXPECT_EQ(got.time, want.time);
            EXPECT_EQ(got.failed, want.failed);
            EXPECT_EQ(got.points, want.points);
        }
    }
}

// ---- comparisons and the sort ----------------------------------------------------

TEST(ranking_order, comparisons_say_when_the_first_row_moves_behind_the_second) {
    struct compare_case {
        const char* what;
        row_comparison compare;
        ranking_row a, b;
        bool moves;
    };
    // Fields: user, solved, time, failed, points.
    const compare_case cases[] = {
        {"time: fewer solved", compare_by_solved_and_time, {0, 1, 10, 0, 0}, {1, 2, 99, 0, 0}, true},
        {"time: more solved", compare_by_solved_and_time, {0, 2, 99, 0, 0}, {1, 1, 10, 0, 0}, false},
        {"time: equal solved, more time", compare_by_solved_and_time, {0, 2, 50, 0, 0}, {1, 2, 40, 0, 0}, true},
        {"time: equal solved, less time", compare_by_solved_and_time, {0, 2, 40, 0, 0}, {1, 2, 50, 0, 0}, false},
        {"time: equal", compare_by_solved_and_time, {0, 2, 40, 1, 1}, {1, 2, 40, 0, 9}, false},
        {"attempts: fewer solved", compare_by_solved_and_attempts, {0, 1, 0, 0, 0}, {1, 2, 0, 9, 0}, true},
        {"attempts: equal solved, more failed", compare_by_solved_and_attempts, {0, 2, 0, 3, 0}, {1, 2, 0, 2, 0}, true},
        {"attempts: equal solved, fewer failed",
         compare_by_solved_and_attempts,
         {0, 2, 9, 2, 0},
         {1, 2, 0, 3, 0},
         false},
        {"attempts: equal", compare_by_solved_and_attempts, {0, 2, 90, 3, 0}, {1, 2, 10, 3, 0}, false},
        {"points: fewer points, more solved", compare_by_points, {0, 3, 0, 0, 5}, {1, 1, 0, 0, 7}, true},
        {"points: more points, fewer solved", compare_by_points, {0, 1, 0, 0, 7}, {1, 3, 0, 0, 5}, false},
        {"points: equal", compare_by_points, {0, 1, 0, 0, 7}, {1, 3, 0, 0, 7}, false},
    };
    // Each comparison is called with a first and b second.
    for (const compare_case& c : cases) EXPECT_EQ(c.compare(c.a, c.b), c.moves) << c.what;
}

// Lists the user field of each row in order; the sort tests compare this view.
std::vector<int32_t> users_of(const std::vector<ranking_row>& rows) {
    std::vector<int32_t> order;
    for (const ranking_row& row : rows) order.push_back(row.user);
    return order;
}

TEST(ranking_order, sort_keeps_ties_in_list_order) {
    // Fields: user, solved, time, failed, points.
    std::vector<ranking_row> rows = {
        {0, 1, 30, 2, 5}, {1, 3, 90, 0, 5}, {2, 1, 30, 2, 7}, {3, 3, 90, 1, 1}, {4, 1, 30, 0, 5},
    };
    struct sort_case {
        const char* what;
        row_comparison compare;
        std::vector<int32_t> order;
    };
    // Ties keep list order. By solved and time, users 1 and 3 tie at 3 solved and 90 minutes, then
    // 0, 2 and 4 tie at 1 solved and 30 minutes. By attempts, user 3's one failure puts it after
    // user 1, and user 4's zero failures lead the rest. By points, user 2 with 7 leads, then 0, 1
    // and 4 with 5, then user 3.
    const sort_case cases[] = {
        {"solved and time", compare_by_solved_and_time, {1, 3, 0, 2, 4}},
        {"solved and attempts", compare_by_solved_and_attempts, {1, 3, 4, 0, 2}},
        {"points", compare_by_points, {2, 0, 1, 4, 3}},
    };
    for (const sort_case& c : cases) {
        // Each case sorts its own copy, so all three cases start from the same list.
        std::vector<ranking_row> sorted = rows;
        sort_rows(sorted.data(), static_cast<int32_t>(sorted.size()), c.compare);
        EXPECT_EQ(users_of(sorted), c.order) << c.what;
    }
}

TEST(ranking_order, sort_orders_like_a_stable_sort_and_moves_whole_records) {
    // The fixed seed makes the rows reproducible. Values from 0 to 4 produce many ties, so the
    // order of tied rows is exercised.
    std::mt19937 random(12345);
    std::uniform_int_distribution<int32_t> small(0, 4);
    for (row_comparison compare : {compare_by_solved_and_time, compare_by_solved_and_attempts, compare_by_points}) {
        std::vector<ranking_row> rows;
        for (int32_t i = 0; i < 60; ++i)
            rows.push_back({i, small(random), small(random) * 10, small(random), small(random) * 5});
        std::vector<ranking_row> expected = rows;
        std::stable_sort(expected.begin(), expected.end(),
                         [compare](const ranking_row& a, const ranking_row& b) { return compare(b, a); });
        sort_rows(rows.data(), static_cast<int32_t>(rows.size()), compare);
        ASSERT_EQ(users_of(rows), users_of(expected));
        // Every field must match as well as the user order. This shows that sort_rows moves whole
        // records, not just their user ids.
        for (size_t i = 0; i < rows.size(); ++i) {
            EXPECT_EQ(rows[i].solved, expected[i].solved);
            EXPECT_EQ(rows[i].time, expected[i].time);
            EXPECT_EQ(rows[i].failed, expected[i].failed);
            EXPECT_EQ(rows[i].points, expected[i].points);
        }
    }
}

TEST(ranking_order, sort_of_no_rows_or_one_row_leaves_them) {
    // Zero rows given as a null pointer must be accepted.
    sort_rows(nullptr, 0, compare_by_points);
    ranking_row one{7, 1, 2, 3, 4};
    sort_rows(&one, 1, compare_by_points);
    EXPECT_EQ(one.user, 7);
}

}  // namespace
