// A chunk of the world map as the world's writer (tools/worldlib/
// mapobjwriter.py, apart from the readers) gives it.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/testpython.h"

inline std::vector<uint8_t> MapTestWorldChunk(const std::string& kind) {
    std::string folder = ::testing::TempDir() + "mapobj-" + kind + "-" + std::to_string(getpid());
    std::filesystem::create_directories(folder);
    std::string command = std::string(TestPython()) + " '" + TQ_SOURCE_DIR + "/tools/worldlib/mapobjwriter.py' " +
                          kind + " '" + folder + "/chunk'";
    std::vector<uint8_t> bytes;
    if (std::system(command.c_str()) == 0) {
        std::ifstream in(folder + "/chunk", std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    std::filesystem::remove_all(folder);
    return bytes;
}
