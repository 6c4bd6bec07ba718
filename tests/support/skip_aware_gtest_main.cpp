// The main of every GoogleTest program: as GoogleTest's own, except that a run in which nothing
// failed but a test skipped (no real volumes, no root, no FUSE here) ends with the exit status
// that ctest is told means skipped (KB_SKIPPED_EXIT_CODE, set in tests/CMakeLists.txt), so that
// it is not counted as passed.
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    if (result == 0 && ::testing::UnitTest::GetInstance()->skipped_test_count() > 0)
        return KB_SKIPPED_EXIT_CODE;
    return result;
}
