// The main of every GoogleTest program here: as GoogleTest's own, except that
// a run in which nothing failed but some test skipped exits with 77, the
// skip code that the tests' CMake file gives ctest, so that the program is
// reported as skipped, not passed. GoogleTest names each skipped test in the
// output ("[  SKIPPED ] Suite.Test").
#include <gmock/gmock.h>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    testing::InitGoogleMock(&argc, argv);
    int failed = RUN_ALL_TESTS();
    if (failed != 0) return failed;
    return testing::UnitTest::GetInstance()->skipped_test_count() > 0 ? 77 : 0;
}
