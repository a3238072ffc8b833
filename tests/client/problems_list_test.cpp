/*
 * Checks the global problem list built by add_problem. Nodes are appended in call order, and each
 * keeps its own copy of the title. get_problem_id maps zero-based positions to ids, and
 * free_problems_list empties the list. TearDown frees the list, so that no test sees the nodes of
 * another.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "client/problems_list.h"

namespace {

class problems_list_test : public ::testing::Test {
protected:
    void TearDown() override { free_problems_list(); }
};

TEST_F(problems_list_test, nodes_stand_in_call_order_with_own_title_copies) {
    char title[] = "Sum";
    add_problem(title, 4, 0);
    add_problem("Max", 7, 1);
    add_problem("Base", 9, 0);
    // Changing the caller's buffer after adding must not change the stored title, which shows that
    // the node holds a copy of it.
    std::strcpy(title, "XYZ");

    const char* titles[] = {"Sum", "Max", "Base"};
    int32_t ids[] = {4, 7, 9};
    int32_t solved[] = {0, 1, 0};
    int k = 0;
    for (problem_node* node = problems_list; node; node = node->next, ++k) {
        ASSERT_LT(k, 3);
        EXPECT_STREQ(node->title, titles[k]);
        EXPECT_EQ(node->id, ids[k]);
        EXPECT_EQ(node->solved, solved[k]);
    }
    EXPECT_EQ(k, 3);
}

TEST_F(problems_list_test, positions_map_to_ids_and_anything_else_to_minus_one) {
    for (int position : {-1, 0, 1, 5}) EXPECT_EQ(get_problem_id(position), -1) << "empty list, position " << position;

    add_problem("A", 3, 0);
    add_problem("B", 4, 0);
    add_problem("C", 5, 0);
    struct {
        int position;
        int32_t id;
    } cases[] = {{0, 3}, {1, 4}, {2, 5}, {3, -1}, {-1, -1}, {1000, -1}};
    for (auto c : cases) EXPECT_EQ(get_problem_id(c.position), c.id) << "position " << c.position;
}

TEST_F(problems_list_test, freeing_empties_the_list_and_a_new_list_starts_afresh) {
    add_problem("A", 1, 0);
    add_problem("B", 2, 0);
    free_problems_list();
    EXPECT_EQ(problems_list, nullptr);
    EXPECT_EQ(get_problem_id(0), -1);

    add_problem("C", 8, 1);
    ASSERT_NE(problems_list, nullptr);
    EXPECT_STREQ(problems_list->title, "C");
    EXPECT_EQ(problems_list->next, nullptr);
}

}  // namespace
