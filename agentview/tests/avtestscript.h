// The command line of a Python script of these tests that writes its files
// for the source tree at the path OUT; callers append their own arguments.
#pragma once

#include <string>

inline std::string AvTestScript(const char* script, const std::string& out) {
    return std::string(TQ_PYTHON3) + " '" + TQ_SOURCE_DIR + "/agentview/tests/" + script + "' '" + TQ_SOURCE_DIR +
           "' '" + out + "'";
}
