// Log lines of the model tests, searched by a part of their text.
#pragma once

#include <string>

#include "tests/support/testlog.h"

inline bool LoggedContaining(const std::string& text) {
    for (const std::string& line : s_logged)
        if (line.find(text) != std::string::npos)
            return true;
    return false;
}

inline std::string LoggedAll() {
    std::string all;
    for (const std::string& line : s_logged)
        all += line + "\n";
    return all;
}
