// Death tests of the program's own calls, forked without running the
// program again.
#pragma once

#include <gtest/gtest.h>

#include <string>

struct UiFastDeathTests {
    std::string saved = GTEST_FLAG_GET(death_test_style);
    UiFastDeathTests() { GTEST_FLAG_SET(death_test_style, "fast"); }
    ~UiFastDeathTests() { GTEST_FLAG_SET(death_test_style, saved); }
};
