/*
 * Fills the engine's global model with one random contest drawn from the caller's std::mt19937: a
 * start time, one to four groups, users and problems attached to group ids that may lie outside
 * the groups, and up to 120 attempts whose user and problem indexes and times stray beyond the
 * valid ones.
 */
#include "tests/support/random_contest.h"

#include <cstdint>
#include <string>

#include "engine/contest/model.h"
#include "engine/contest/options.h"
#include "tests/support/temp_dir.h"

namespace test_support {

namespace {

int32_t pick(std::mt19937& random, int32_t low, int32_t high) {
    return std::uniform_int_distribution<int32_t>(low, high)(random);
}

// pick(0, 99) gives 100 equally likely values, so chance(random, 70) is true 70 times in 100.
bool chance(std::mt19937& random, int32_t percent) {
    return pick(random, 0, 99) < percent;
}

// Times are fractions of a day: at(10, 0) is 10/24 ≈ 0.41667, and each minute adds 1/1440.
double at(int32_t hour, int32_t minute) {
    return hour / 24.0 + minute / 1440.0;
}

double random_time(std::mt19937& random) {
    // Seventy in a hundred times fall on day 0; the rest on one of days 45000 to 45003.
    double day = chance(random, 70) ? 0 : 45000 + pick(random, 0, 3);
    switch (pick(random, 0, 3)) {
    case 0: return day + at(pick(random, 0, 23), pick(random, 0, 59));  // whole minutes
    case 1: return day + at(pick(random, 9, 10), pick(random, 0, 59));  // around a 10:00 start
    case 2: return day + std::uniform_real_distribution<double>(0, 1)(random);
    // Up to 300 minutes and 59 seconds after 10:00, in whole seconds of 1/86400 day each.
    default: return day + at(10, 0) + pick(random, 0, 300) / 1440.0 + pick(random, 0, 59) / 86400.0;
    }
}

// Mostly an index of the list, sometimes one that names no record.
int32_t any_index(std::mt19937& random, int32_t count) {
    if (count > 0 && chance(random, 90)) return pick(random, 0, count - 1);
    // This range, -2 to count + 2, can still hit the list; with count 0 every value names no
    // record.
    return pick(random, -2, count + 2);
}

}  // namespace

void build_random_contest(std::mt19937& random) {
    // The problem file is written only once per directory, so a second call keeps it.
    if (!file_exists("p/.config")) write_file("p/.config", "title=P\nntests=1\n");
    // 0.416667 lies about 0.03 seconds after at(10, 0), a start that differs from 10:00 by less
    // than a second.
    const double starts[] = {at(10, 0), 0.416667, 45000 + at(9, 30), 0, at(23, 59)};
    contest_options.start_time = starts[pick(random, 0, 4)];

    const int32_t group_count = pick(random, 1, 4);
    for (int32_t g = 0; g < group_count; ++g) add_group(("g" + std::to_string(g)).c_str(), chance(random, 80));
    // Group ids run a little past the groups, and below them.
    auto any_group = [&] { return pick(random, -1, group_count); };

    const int32_t user_count = pick(random, 0, 14);
    for (int32_t u = 0; u < user_count; ++u)
        add_user(any_group(), ("u" + std::to_string(u)).c_str(), "x", chance(random, 80));
    // Five contests in a hundred get 26 to 30 problems, the rest 0 to 7.
    const int32_t problem_count = chance(random, 5) ? pick(random, 26, 30) : pick(random, 0, 7);
    for (int32_t p = 0; p < problem_count; ++p) {
        add_problem(any_group(), "p", chance(random, 80));
        // ntests runs from -1 to 9, a value below zero included.
        problems[p].ntests = pick(random, -1, 9);
    }

    const int32_t attempt_count = pick(random, 0, 120);
    for (int32_t i = 0; i < attempt_count; ++i) {
        int32_t user_index = any_index(random, user_count);
        int32_t problem_index = any_index(random, problem_count);
        bool normal = chance(random, 35);
        // A normal attempt is preliminary 90 times in 100, any other 40 times in 100.
        bool preliminary = normal ? chance(random, 90) : chance(random, 40);
        add_attempt(user_index, problem_index, random_time(random), preliminary, normal, pick(random, 0, 9),
                    pick(random, 0, 4) * 10);
    }
}

}  // namespace test_support
