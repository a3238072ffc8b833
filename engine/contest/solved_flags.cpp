/*
 * Builds a table of solved flags for a range of users by walking the global attempts list once and
 * marking the cell of every user and problem pair that has an attempt with normal set. The table
 * holds all users or a single user, with a row of problem_count flags for each. is_solved then
 * reads the cells and answers false for any pair outside the range the table was built for.
 */
#include "engine/contest/solved_flags.h"

#include <cstddef>

#include "engine/contest/model.h"

namespace {

// cell_of is only reached after this check, so a cell index never goes past the end of cells.
bool covers(const solved_flags& flags, int32_t user_index, int32_t problem_index) {
    return user_index >= flags.first_user && user_index - flags.first_user < flags.user_count && problem_index >= 0 &&
           problem_index < flags.problem_count;
}

size_t cell_of(const solved_flags& flags, int32_t user_index, int32_t problem_index) {
    return static_cast<size_t>(user_index - flags.first_user) * static_cast<size_t>(flags.problem_count) +
           static_cast<size_t>(problem_index);
}

// problem_count is fixed when the table is built. For example, with first_user 3, user_count 1 and
// problems_count 5 there are 5 cells, and user 3 on problem 2 lands in cell 2.
solved_flags find_for(int32_t first_user, int32_t user_count) {
    solved_flags flags;
    flags.first_user = first_user;
    flags.user_count = user_count;
    flags.problem_count = problems_count;
    flags.cells.assign(static_cast<size_t>(user_count) * static_cast<size_t>(problems_count), 0);
    for (const attempt* a = attempts; a != nullptr; a = a->next)
        if (a->normal && covers(flags, a->user_index, a->problem_index))
            flags.cells[cell_of(flags, a->user_index, a->problem_index)] = 1;
    return flags;
}

}  // namespace

solved_flags find_solved_flags() {
    return find_for(0, users_count);
}

solved_flags find_solved_flags_of(int32_t user_index) {
    // An unknown index gives zero users and no cells, so covers rejects every pair and is_solved
    // is false for all of them.
    bool known = user_index >= 0 && user_index < users_count;
    return find_for(user_index, known ? 1 : 0);
}

bool is_solved(const solved_flags& flags, int32_t user_index, int32_t problem_index) {
    return covers(flags, user_index, problem_index) && flags.cells[cell_of(flags, user_index, problem_index)] != 0;
}
