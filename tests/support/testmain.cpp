#include <gtest/gtest.h>

int main(int argc, char** argv) {
    // Death tests fork; the thread-safe style re-executes the binary so that
    // threads started by earlier tests cannot deadlock the child.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
