// The tools tests check against: a Python that has a module, and what a
// command prints.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

// A Python that can import the module: the one the build found, else the
// system's; empty when neither can.
inline std::string TestPythonWith(const char* found, const char* module) {
    for (const char* python : {found, "/usr/bin/python3"}) {
        std::string probe = std::string(python) + " -c 'import " + module + "' >/dev/null 2>&1";
        if (std::system(probe.c_str()) == 0)
            return python;
    }
    return {};
}

// What a command writes to its standard output; false when it fails.
inline bool TestCommandOutput(const std::string& command, std::string* out) {
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return false;
    char buffer[4096];
    while (size_t n = fread(buffer, 1, sizeof(buffer), pipe))
        out->append(buffer, n);
    return pclose(pipe) == 0;
}
