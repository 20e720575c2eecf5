// The captured log lines that start with a prefix, for the facade's tests.
#pragma once

#include <string>

#include "tests/support/testlog.h"

inline int MapTestLogged(const std::string& prefix) {
    int n = 0;
    for (const std::string& line : s_logged)
        n += line.rfind(prefix, 0) == 0;
    return n;
}
