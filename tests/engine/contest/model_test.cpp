/*
 * Tests the contest model's global tables: adding groups, users, problems and attempts, looking
 * records up by name or by position within a group, the attempts linked list, the solved check,
 * and how add_problem stores directories and reads problem configuration. Each test starts and
 * ends with reset_model so the shared globals begin empty, and teardown also clears any box sink a
 * test installed to capture message boxes. Problem tests write .config files into the working
 * directory and read .messages to see what was logged.
 */
#include "engine/contest/model.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/base/boxes.h"
#include "engine/base/memory.h"
#include "tests/support/model_reset.h"
#include "tests/support/temp_dir.h"

namespace {

// Teardown also clears the box sink, because one test installs a sink that writes into its own
// local vector.
class Model : public test_support::in_temp_dir {
protected:
    void SetUp() override { test_support::reset_model(); }
    void TearDown() override {
        test_support::reset_model();
        set_box_sink(nullptr);
    }
};

// Returns the current directory from getcwd, or an empty string when getcwd fails.
std::string working_directory() {
    std::vector<char> buffer(4096);
    return getcwd(buffer.data(), buffer.size()) ? buffer.data() : "";
}

// add_group keeps its own copy of the name: the std::string is changed after the call and
// groups[0] still reads first. add_user accepts group 1 as given.
TEST_F(Model, AddsKeepCopiesInOrder) {
    std::string name = "first";
    add_group(name.c_str(), true);
    name = "changed";
    add_group("second", false);
    add_user(1, "ann", "secret", true);
    ASSERT_EQ(groups_count, 2);
    EXPECT_STREQ(groups[0].name, "first");
    EXPECT_TRUE(groups[0].existing);
    EXPECT_STREQ(groups[1].name, "second");
    EXPECT_FALSE(groups[1].existing);
    ASSERT_EQ(users_count, 1);
    EXPECT_STREQ(users[0].name, "ann");
    EXPECT_STREQ(users[0].password, "secret");
    EXPECT_EQ(users[0].group_id, 1);
}

// find_user returns the index of the first user with exactly that name, and -1 when that first
// match is removed, its group is removed, or its group_id lies outside 0 to groups_count-1; here
// groups_count is 2, so ids 5, -1 and 2 all fail. A later user of the same name is not tried,
// which is why ann gives -1.
TEST_F(Model, FindUser) {
    add_group("open", true);      // 0
    add_group("removed", false);  // 1
    add_user(0, "ann", "", false);
    add_user(0, "ann", "", true);
    add_user(1, "bob", "", true);
    add_user(0, "Carl", "", true);
    add_user(5, "far", "", true);
    add_user(-1, "below", "", true);
    add_user(2, "edge", "", true);
    add_user(0, "dora", "", true);
    add_user(0, "", "", true);  // what a stray line "0 1" in ".users" makes
    struct {
        const char* name;
        int32_t index;
    } cases[] = {
        {"ann", -1},                 // the first of that name is removed
        {"bob", -1},                 // the group is removed
        {"carl", -1},                // names are case-sensitive
        {"Carl", 3},   {"far", -1},  // group ids outside the list are never used as indexes
        {"below", -1}, {"edge", -1}, {"dora", 7}, {"nobody", -1}, {"", -1},  // an empty login name names no account
    };
    for (const auto& c : cases) EXPECT_EQ(find_user(c.name), c.index) << c.name;
}

TEST_F(Model, FindGroupFindsTheFirstAndRemovedOnes) {
    add_group("a", true);
    add_group("gone", false);
    add_group("twin", true);
    add_group("twin", true);
    EXPECT_EQ(find_group("gone"), 1);
    EXPECT_EQ(find_group("twin"), 2);
    EXPECT_EQ(find_group("Twin"), -1);
    EXPECT_EQ(find_group("missing"), -1);
}

// Both calls count, from 0, the records with the given group_id and existing flag. Group 1 with
// existing true holds users 0 and 3, so n = 0 gives 0, n = 1 gives 3 and n = 2 gives -1; n = -1
// and the unused group 7 also give -1.
TEST_F(Model, NthGroupUserAndProblemSelectByGroupAndFlag) {
    add_user(1, "u0", "", true);
    add_user(0, "u1", "", true);
    add_user(1, "u2", "", false);
    add_user(1, "u3", "", true);
    // The .config lets the three problems load; they share directory p and differ only in group
    // and flag.
    test_support::write_file("p/.config", "title=P\n");
    add_problem(1, "p", false);
    add_problem(0, "p", true);
    add_problem(1, "p", false);
    struct {
        int32_t n, group_id;
        bool existing;
        int32_t user, problem;
    } cases[] = {
        {0, 1, true, 0, -1}, {1, 1, true, 3, -1},   {2, 1, true, -1, -1}, {0, 1, false, 2, 0},   {1, 1, false, -1, 2},
        {0, 0, true, 1, 1},  {-1, 1, true, -1, -1}, {0, 7, true, -1, -1}, {0, 0, false, -1, -1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(nth_group_user(c.n, c.group_id, c.existing), c.user) << c.n << " " << c.group_id << " " << c.existing;
        EXPECT_EQ(nth_group_problem(c.n, c.group_id, c.existing), c.problem)
            << c.n << " " << c.group_id << " " << c.existing;
    }
}

// nth_attempt counts from the head and gives nullptr for an empty list, for -1 and for 5 with five
// attempts; free_attempts leaves the head nullptr.
TEST_F(Model, AttemptsKeepTheirOrder) {
    EXPECT_EQ(nth_attempt(0), nullptr);
    for (int i = 0; i < 5; ++i) add_attempt(i, 10 + i, i / 10.0, i % 2 == 0, i == 3, i, 100 * i);
    for (int i = 0; i < 5; ++i) {
        attempt* a = nth_attempt(i);
        ASSERT_NE(a, nullptr) << i;
        EXPECT_EQ(a->user_index, i);
        EXPECT_EQ(a->problem_index, 10 + i);
        EXPECT_DOUBLE_EQ(a->time, i / 10.0);
        EXPECT_EQ(a->preliminary, i % 2 == 0);
        EXPECT_EQ(a->normal, i == 3);
        EXPECT_EQ(a->tests_passed, i);
        EXPECT_EQ(a->points, 100 * i);
    }
    EXPECT_EQ(nth_attempt(4)->next, nullptr);
    EXPECT_EQ(nth_attempt(5), nullptr);
    EXPECT_EQ(nth_attempt(-1), nullptr);
    free_attempts();
    EXPECT_EQ(attempts, nullptr);
}

std::vector<int32_t> attempt_users() {
    std::vector<int32_t> found;
    for (const attempt* a = attempts; a; a = a->next) found.push_back(a->user_index);
    return found;
}

// unlink_attempts hands each attempt the predicate chooses to the taker, in list order, and keeps
// the rest linked; the taker then owns it, so this one releases it. Each case builds five attempts
// and frees them at its end, since the fixture reset runs once per test.
TEST_F(Model, UnlinkedAttemptsGoToTheTakerAndAppendingFindsTheNewEnd) {
    struct {
        const char* what;
        std::vector<int32_t> unlinked_users;
        std::vector<int32_t> left;
    } cases[] = {
        {"the last", {4}, {0, 1, 2, 3}},    {"the first", {0}, {1, 2, 3, 4}}, {"the tail", {2, 3, 4}, {0, 1}},
        {"every other", {1, 3}, {0, 2, 4}}, {"all", {0, 1, 2, 3, 4}, {}},     {"none", {}, {0, 1, 2, 3, 4}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (int32_t i = 0; i < 5; ++i) add_attempt(i, 0, 0, false, true, 0, 0);
        // The end is remembered before the unlinking, as a server adding attempts has it.
        ASSERT_EQ(nth_attempt(4)->user_index, 4);
        std::vector<int32_t> taken;
        auto chosen = [&](attempt& a) {
            for (int32_t user : c.unlinked_users)
                if (a.user_index == user) return true;
            return false;
        };
        unlink_attempts(chosen, [&](attempt* a) {
            taken.push_back(a->user_index);
            release(a);
        });
        EXPECT_EQ(taken, c.unlinked_users);
        EXPECT_EQ(attempt_users(), c.left);
        // An attempt added after the unlinking must land after the last survivor, also when the
        // old tail was taken or the list became empty.
        add_attempt(9, 0, 0, false, true, 0, 0);
        std::vector<int32_t> expected = c.left;
        expected.push_back(9);
        EXPECT_EQ(attempt_users(), expected);
        free_attempts();
    }
}

// Everything is created removed and has_solved still answers. The attempt with normal false does
// not count; the one at 0.3 with normal true does. has_solved(0, 1) is true from the attempt with
// preliminary and normal both set, though no problem 1 record exists.
TEST_F(Model, HasSolvedLooksAtNormalTestsOnlyAndIgnoresFlags) {
    add_group("g", false);
    add_user(0, "removed", "", false);
    test_support::write_file("p/.config", "title=P\n");
    add_problem(0, "p", false);
    add_attempt(0, 0, 0.1, true, false, 3, 0);
    EXPECT_FALSE(has_solved(0, 0));
    add_attempt(0, 1, 0.2, true, true, 5, 10);
    EXPECT_FALSE(has_solved(0, 0));
    EXPECT_FALSE(has_solved(1, 1));
    add_attempt(0, 0, 0.3, false, true, 5, 10);
    EXPECT_TRUE(has_solved(0, 0));
    EXPECT_TRUE(has_solved(0, 1));
}

TEST_F(Model, AddProblemStoresPathsUnderTheWorkingDirectoryRelatively) {
    std::string cwd = working_directory();
    ASSERT_FALSE(cwd.empty());
    std::string upper = cwd;
    for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    ASSERT_NE(upper, cwd);
    test_support::write_file("p1/.config", "title=One\nntests=3\n");
    struct {
        std::string directory;
        std::string stored;
    } cases[] = {
        {cwd + "/p1", "p1"},
        {cwd + "\\p1", "p1"},
        {upper + "/p1", upper + "/p1"},  // paths are case-sensitive
        {cwd, cwd},
        {cwd + "/", cwd + "/"},  // an empty path would not read back
        {cwd + "2/p1", cwd + "2/p1"},
        {"p1", "p1"},
    };
    for (const auto& c : cases) add_problem(3, c.directory.c_str(), true);
    ASSERT_EQ(problems_count, static_cast<int32_t>(std::size(cases)));
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(problems[i].directory, cases[i].stored) << cases[i].directory;
    EXPECT_STREQ(problems[0].title, "One");
    EXPECT_EQ(problems[0].ntests, 3);
    EXPECT_EQ(problems[0].group_id, 3);
    EXPECT_TRUE(problems[0].existing);
}

// Without a .config the record is still added, with the placeholder title and ntests -1, and a
// line is appended to .messages.
TEST_F(Model, AddProblemWithoutConfigurationGetsThePlaceholderTitle) {
    add_problem(0, "nowhere", false);
    ASSERT_EQ(problems_count, 1);
    EXPECT_STREQ(problems[0].title, "Failed to load problem in directory 'nowhere'");
    EXPECT_EQ(problems[0].ntests, -1);
    EXPECT_FALSE(problems[0].existing);
    EXPECT_EQ(test_support::read_file_text(".messages"), "Failed to load the PCF\n");
}

// The config gives ntests but no title and has a line without '='; ntests is kept while the title
// falls back to the placeholder.
TEST_F(Model, AddProblemKeepsNtestsOfAConfigurationWithoutTitle) {
    test_support::write_file("p/.config", "ntests=4\nbroken\n");
    add_problem(0, "p", true);
    ASSERT_EQ(problems_count, 1);
    EXPECT_STREQ(problems[0].title, "Failed to load problem in directory 'p'");
    EXPECT_EQ(problems[0].ntests, 4);
}

// When getcwd fails, add_problem shows one message box and stores the path as given, still reading
// its .config; once the directory is back, the same path is stored relative. Only one box appears
// over all three calls.
TEST_F(Model, AddProblemWithoutWorkingDirectoryStillAddsTheRecord) {
    std::string base = working_directory();
    test_support::write_file("p1/.config", "title=One\n");
    std::vector<platform::box> shown;
    set_box_sink([&](const char* caption, const char* text, platform::box_icon icon, platform::box_buttons buttons) {
        shown.push_back({caption, text, icon, buttons, platform::box_answer::ok});
        return platform::box_answer::ok;
    });
    add_problem(0, "first", true);
    // A working directory that was removed cannot be read.
    std::filesystem::create_directory("gone");
    ASSERT_EQ(chdir("gone"), 0);
    // The directory is removed by its absolute path while it is the working directory, so getcwd
    // fails in the next add_problem.
    std::filesystem::remove(base + "/gone");
    add_problem(0, (base + "/p1").c_str(), true);
    ASSERT_EQ(chdir(base.c_str()), 0);
    add_problem(0, (base + "/p1").c_str(), true);

    ASSERT_EQ(problems_count, 3);
    EXPECT_EQ(std::string(problems[1].directory), base + "/p1");
    EXPECT_STREQ(problems[1].title, "One");
    EXPECT_STREQ(problems[2].directory, "p1");
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].caption, "Contest Server");
    EXPECT_EQ(shown[0].text, "Failed to get the current directory.");
    EXPECT_EQ(shown[0].icon, platform::box_icon::none);
    EXPECT_EQ(shown[0].buttons, platform::box_buttons::ok);
}

}  // namespace
