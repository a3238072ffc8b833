// The problems lists with solved flags found in one walk over the attempts
// (for every user at once, as the problems update pass finds them, and for
// one user, as the reply to a request does) against the lists of the
// straightforward computation, kept here as the reference: one walk over the
// attempts for every user and problem. Random contests, byte for byte.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "engine/contest/model.h"
#include "engine/contest/options.h"
#include "engine/contest/solved_flags.h"
#include "engine/server/account_requests.h"
#include "tests/support/model_reset.h"
#include "tests/support/random_contest.h"
#include "tests/support/temp_dir.h"
#include "wire/replies.h"

namespace {

bool slow_has_solved(int32_t user_index, int32_t problem_index) {
    for (const attempt* a = attempts; a; a = a->next)
        if (a->user_index == user_index && a->problem_index == problem_index && a->normal) return true;
    return false;
}

std::vector<uint8_t> slow_problems_list(int32_t user_index) {
    int32_t group_id = users[user_index].group_id;
    bool hide_solved = group_id == 1 && contest_options.personal;
    std::vector<wire::problem_entry> entries;
    for (int32_t i = 0; i < problems_count; ++i) {
        if (problems[i].group_id != group_id || !problems[i].existing) continue;
        entries.push_back(wire::problem_entry{problems[i].title, i, !hide_solved && slow_has_solved(user_index, i)});
    }
    return wire::build_problems_list(entries);
}

class problems_list_against_slow_walk : public test_support::in_temp_dir {
protected:
    void SetUp() override { saved_personal_ = contest_options.personal; }
    void TearDown() override {
        test_support::reset_model();
        contest_options.personal = saved_personal_;
    }

private:
    bool saved_personal_ = false;
};

TEST_F(problems_list_against_slow_walk, every_users_list_is_the_same_on_random_contests) {
    std::mt19937 random(19);
    int32_t solved_seen = 0;
    for (int32_t contest = 0; contest < 300; ++contest) {
        test_support::reset_model();
        test_support::build_random_contest(random);
        const solved_flags everyone = find_solved_flags();
        for (bool personal_option : {false, true}) {
            contest_options.personal = personal_option;
            for (int32_t u = 0; u < users_count; ++u) {
                std::vector<uint8_t> expected = slow_problems_list(u);
                ASSERT_EQ(problems_list_payload(u, everyone), expected) << "contest " << contest << ", user " << u;
                ASSERT_EQ(problems_list_payload(u, find_solved_flags_of(u)), expected)
                    << "contest " << contest << ", user " << u;
            }
        }
        for (int32_t u = 0; u < users_count; ++u)
            for (int32_t p = 0; p < problems_count; ++p) {
                ASSERT_EQ(is_solved(everyone, u, p), has_solved(u, p));
                solved_seen += has_solved(u, p);
            }
    }
    EXPECT_GT(solved_seen, 100);
}

}  // namespace
