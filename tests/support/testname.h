// The running test's suite and name as one word for file and folder names.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <string>

inline std::string TestFileName() {
    const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "_" + info->name();
    for (char& c : name) {
        if (!std::isalnum((unsigned char)c))
            c = '_';
    }
    return name;
}
