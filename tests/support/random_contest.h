#pragma once
// Random contests for tests that compare two computations over the model:
// users and problems of a few groups (some removed), and attempts with what
// the results file allows: indexes that name nothing, times before the start
// and on other days, whole-minute times, and many equal figures (ties).
#include <random>

namespace test_support {

// Fills the empty model (and start_time) with one random contest. Problems
// are read from the directory "p", which it makes in the working directory.
void build_random_contest(std::mt19937& random);

}  // namespace test_support
