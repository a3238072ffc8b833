// The ranking tables made in one walk over the attempts against the tables
// of the straightforward computation, kept here as the reference: every
// participant walks the whole attempts list twice, the rows are ordered by a
// bubble sort with n full passes, and every cell goes through snprintf.
// Random contests, every format, both result rules, byte for byte.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "engine/base/memory.h"
#include "engine/contest/model.h"
#include "engine/contest/options.h"
#include "engine/ranking/ranking_tables.h"
#include "tests/support/model_reset.h"
#include "tests/support/random_contest.h"
#include "tests/support/temp_dir.h"

namespace {

namespace slow {

using grid = std::vector<std::vector<int32_t>>;

// The totals of one participant; user is kept so that a row can find its grid line again after
// sorting.
struct row {
    int32_t user, solved, time, failed, points;
};

// Whole minutes between the nearest whole seconds of the two times of day.
int32_t minutes(double time, double start) {
    // The day part is dropped and the fraction of a day becomes seconds of the day, e.g. 0.5 gives
    // 43200.
    long t = std::lround((time - std::floor(time)) * 86400);
    long s = std::lround((start - std::floor(start)) * 86400);
    // A time at or before the start counts as minute 0; the division truncates, so 119 s gives 1.
    return t > s ? static_cast<int32_t>((t - s) / 60) : 0;
}

// The attribute lets the compiler check the arguments against each format string.
void cell(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Each cell is followed by a NUL, so the cells in the block are NUL-separated; vsnprintf cuts text
// at 255 characters.
void cell(std::string& out, const char* format, ...) {
    char text[256];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    out.append(text).push_back('\0');
}

// Appends the 32-bit value low byte first, e.g. 265 gives the bytes 9, 1, 0, 0.
void word(std::string& out, int32_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(static_cast<uint32_t>(value) >> (8 * i)));
}

std::string table(int32_t g, bool brief) {
    std::vector<int32_t> members, columns;
    // Members and columns are taken in index order; entries that do not exist are skipped.
    for (int32_t u = 0; u < users_count; ++u)
        if (users[u].existing && users[u].group_id == g) members.push_back(u);
    // Problems outside the group map to -1, which makes counted skip their attempts.
    std::vector<int32_t> column_of(problems_count, -1);
    for (int32_t p = 0; p < problems_count; ++p)
        if (problems[p].existing && problems[p].group_id == g) {
            column_of[p] = static_cast<int32_t>(columns.size());
            columns.push_back(p);
        }
    const size_t R = members.size(), C = columns.size();
    grid solved(R, std::vector<int32_t>(C)), preliminary = solved, tests = solved, points = solved, failed = solved,
                                             time = solved, ntests = solved;
    // An attempt counts only for this user and for a problem index that is in range and is a
    // column of this group.
    auto counted = [&](const attempt& a, int32_t u) {
        return a.user_index == u && a.problem_index >= 0 && a.problem_index < problems_count &&
               column_of[a.problem_index] >= 0;
    };
    for (size_t r = 0; r < R; ++r) {
        const int32_t u = members[r];
        for (size_t c = 0; c < C; ++c) ntests[r][c] = problems[columns[c]].ntests;
        for (const attempt* a = attempts; a; a = a->next) {
            if (!counted(*a, u)) continue;
            const int32_t c = column_of[a->problem_index];
            const int32_t m = minutes(a->time, contest_options.start_time);
            // Under this rule each later attempt in list order overwrites the cell, so the last
            // one decides solved, preliminary, tests and points.
            if (contest_options.use_last_result) {
                solved[r][c] = a->normal ? 1 : 0;
                if (a->normal) time[r][c] = m;
                preliminary[r][c] = a->preliminary ? 1 : 0;
                tests[r][c] = a->tests_passed;
                points[r][c] = a->points;
            } else {
                if (a->normal) {
                    if (time[r][c] == 0) time[r][c] = m;
                    solved[r][c] = 1;
                }
                if (a->preliminary) preliminary[r][c] = 1;
                if (a->tests_passed > tests[r][c]) tests[r][c] = a->tests_passed;
                if (a->points > points[r][c]) points[r][c] = a->points;
            }
            // Failures count under either rule.
            if (!a->normal) ++failed[r][c];
        }
        // The second walk adds 20 minutes for every failed attempt on a problem finally solved,
        // whether before or after the solve, e.g. minute 35 with two failures gives 75.
        for (const attempt* a = attempts; a; a = a->next)
            if (counted(*a, u) && !a->normal && solved[r][column_of[a->problem_index]] == 1)
                time[r][column_of[a->problem_index]] += 20;
    }
    std::vector<row> rows;
    for (size_t r = 0; r < R; ++r) {
        row total{members[r], 0, 0, 0, 0};
        for (size_t c = 0; c < C; ++c) {
            total.solved += solved[r][c];
            total.time += time[r][c];
            total.failed += failed[r][c];
            total.points += points[r][c];
        }
        rows.push_back(total);
    }

    // The order and the format that the group, the brief flag and the options choose.
    std::string format;
    // True when the first row must go behind the second; left null, the rows keep member order.
    bool (*moves_behind)(const row&, const row&) = nullptr;
    auto by_time = [](const row& a, const row& b) {
        return a.solved < b.solved || (a.solved == b.solved && a.time > b.time);
    };
    auto by_attempts = [](const row& a, const row& b) {
        return a.solved < b.solved || (a.solved == b.solved && a.failed > b.failed);
    };
    auto by_points = [](const row& a, const row& b) { return a.points < b.points; };
    if (g >= 2) {
        moves_behind = by_attempts;
        format = brief ? "normal-for-pupil" : "normal-with-n-passed-tests";
    } else if (contest_options.personal) {
        // A brief personal table is left unsorted unless detailed_ranking is set.
        if (!brief || contest_options.detailed_ranking) moves_behind = by_points;
        format = brief && !contest_options.detailed_ranking ? "personal-simple" : "personal-full";
    } else if (contest_options.dont_count_time) {
        moves_behind = by_attempts;
        format = "normal-for-pupil";
    } else {
        moves_behind = by_time;
        format = brief ? "normal-brief" : "normal-full";
    }
    // A bubble sort with one pass per row; it swaps only on a strict comparison, so tied rows keep
    // member order.
    if (moves_behind)
        for (size_t pass = 0; pass < rows.size(); ++pass)
            for (size_t j = 0; j + 1 < rows.size() - pass; ++j)
                if (moves_behind(rows[j], rows[j + 1])) std::swap(rows[j], rows[j + 1]);

    // The total columns that follow the problem columns, chosen by the format.
    std::vector<const char*> after;
    if (format == "normal-full" || format == "normal-brief") after = {"Solved", "Time", "Place"};
    if (format == "normal-with-n-passed-tests") after = {"Solved", "Place"};
    if (format == "normal-for-pupil") after = {"Solved"};
    if (format == "personal-full") after = {"Points", "Solved", "Place"};
    const bool with_tests = format == "normal-full" || format == "normal-with-n-passed-tests";

    std::string out;
    // The block starts with three words: 265, the column count (User, one per problem, then the
    // totals), and the row count including the header row.
    word(out, 265);
    word(out, static_cast<int32_t>(1 + C + after.size()));
    word(out, static_cast<int32_t>(R + 1));
    cell(out, "User");
    // Problem columns are headed by letters, starting from 'A'.
    for (size_t k = 0; k < C; ++k) cell(out, "%c", static_cast<int>(65 + k));
    for (const char* header : after) cell(out, "%s", header);
    for (size_t i = 0; i < rows.size(); ++i) {
        const row& x = rows[i];
        // Finds the grid line of the sorted row's user.
        size_t r = 0;
        while (members[r] != x.user) ++r;
        cell(out, "%s", users[x.user].name);
        for (size_t c = 0; c < C; ++c) {
            const char* sign = solved[r][c] == 1 ? "+" : "-";
            if (with_tests)
                cell(out, "%s/%d, %d of %d", sign, failed[r][c], tests[r][c], ntests[r][c]);
            else if (format == "personal-full")
                cell(out, "%s/%d, %d pts", sign, failed[r][c], points[r][c]);
            else if (format == "personal-simple")
                cell(out, "%s", preliminary[r][c] == 1 ? "passed" : "not passed");
            else
                cell(out, "%s/%d", sign, failed[r][c]);
        }
        // The place is the sorted position, so tied rows still get different places.
        const int32_t place = static_cast<int32_t>(i + 1);
        if (format == "personal-full") {
            cell(out, "%d", x.points);
            cell(out, "%d", x.solved);
            cell(out, "%d", place);
        } else if (format != "personal-simple") {
            cell(out, "%d", x.solved);
            if (format == "normal-full" || format == "normal-brief") cell(out, "%d", x.time);
            if (format != "normal-for-pupil") cell(out, "%d", place);
        }
    }
    return out;
}

}  // namespace slow

// Copies exactly length bytes, embedded NULs included, then frees the block with release.
std::string make(int32_t group_id, bool brief) {
    char* block = nullptr;
    int32_t length = 0;
    make_rankings(group_id, brief, block, length);
    std::string bytes(block, static_cast<size_t>(length));
    release(block);
    return bytes;
}

// The four ranking options and the start time are saved before each test and restored afterwards,
// together with a model reset.
class ranking_against_slow_walk : public test_support::in_temp_dir {
protected:
    void SetUp() override {
        saved_[0] = contest_options.personal;
        saved_[1] = contest_options.dont_count_time;
        saved_[2] = contest_options.detailed_ranking;
        saved_[3] = contest_options.use_last_result;
        saved_start_ = contest_options.start_time;
    }
    void TearDown() override {
        test_support::reset_model();
        contest_options.personal = saved_[0];
        contest_options.dont_count_time = saved_[1];
        contest_options.detailed_ranking = saved_[2];
        contest_options.use_last_result = saved_[3];
        contest_options.start_time = saved_start_;
    }

private:
    bool saved_[4] = {};
    double saved_start_ = 0;
};

TEST_F(ranking_against_slow_walk, every_format_and_rule_gives_the_same_bytes_on_random_contests) {
    // A fixed seed makes every random contest, and so every failure, reproducible.
    std::mt19937 random(20);
    int32_t tables = 0;
    for (int32_t contest = 0; contest < 150; ++contest) {
        test_support::reset_model();
        test_support::build_random_contest(random);
        // The option bits: personal, dont_count_time, detailed_ranking, use_last_result.
        for (int32_t options = 0; options < 16; ++options) {
            contest_options.personal = options & 1;
            contest_options.dont_count_time = options & 2;
            contest_options.detailed_ranking = options & 4;
            contest_options.use_last_result = options & 8;
            // Group ids run from -1 to groups_count inclusive, and each is built both brief and
            // full.
            for (int32_t group_id = -1; group_id <= groups_count; ++group_id)
                for (bool brief : {true, false}) {
                    ASSERT_EQ(make(group_id, brief), slow::table(group_id, brief))
                        << "contest " << contest << ", options " << options << ", group " << group_id << ", brief "
                        << brief;
                    ++tables;
                }
        }
        std::remove(".messages");
    }
    // Guards against the loops quietly running too few tables: with even one group there are
    // 150·16·3·2 = 14400.
    EXPECT_GT(tables, 10000);
}

}  // namespace
