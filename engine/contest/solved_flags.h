#pragma once
// Which problems users have solved, as has_solved tells it (some attempt of
// the user on the problem passed the normal tests, whatever the records'
// flags), found for many pairs in one walk over the attempts instead of one
// walk per pair. A snapshot: it does not follow later changes of the model.
#include <cstdint>
#include <vector>

struct solved_flags {
    int32_t first_user = 0;
    int32_t user_count = 0;
    int32_t problem_count = 0;
    std::vector<uint8_t> cells;  // user_count rows of problem_count flags
};

// Every user and problem of the lists.
solved_flags find_solved_flags();
// One user of the list, every problem.
solved_flags find_solved_flags_of(int32_t user_index);
// has_solved(user_index, problem_index) for a user and a problem that the
// flags were found for; false for any other pair.
bool is_solved(const solved_flags& flags, int32_t user_index, int32_t problem_index);
