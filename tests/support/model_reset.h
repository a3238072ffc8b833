#pragma once
// Engine tests share the contest model's globals: each test gives back what
// it added, so that the next one starts from an empty contest.

namespace test_support {

// Releases every group, user and problem with their texts, the attempts and
// the kept-sources registry, and leaves them as a fresh server has them:
// null and counted 0. The option values are left alone.
void reset_model();

}  // namespace test_support
