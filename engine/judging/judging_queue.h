#pragma once
// How many judgements run at once. Each submission's checker compiles and
// runs the program; more of them at once than the machine has cores only
// makes every one of them slower, and everyone waits for the last. The
// queue lets at most judging_slots() judgements run together and starts the
// waiting ones in the order in which they came.
#include <cstdint>

// The number of judgements at once: the environment variable
// CONTEST_JUDGING_SLOTS when it holds a number from 1 to 1024, else the
// number of the machine's cores (at least 1). Read once.
int32_t judging_slots();

// How many judgements wait for their place now.
int32_t waiting_judgements();

// Holds a place among the judgements that run, from its construction (which
// waits for the place, first come first served) to its end.
struct judging_turn {
    judging_turn();
    ~judging_turn();
    judging_turn(const judging_turn&) = delete;
    judging_turn& operator=(const judging_turn&) = delete;
};
