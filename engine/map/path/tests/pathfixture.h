// The fixtures of the path tests, made once per process by pathcases.py (the
// world's path writer and shapely, apart from the client).
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

#include "base/rtl/byteio.h"
#include "engine/map/path/pathint.h"

inline std::vector<uint8_t> PathSlurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// The folder with the script's output, for this process.
inline const std::string& PathCaseFolder() {
    static std::string folder;
    if (folder.empty()) {
        folder = testing::TempDir() + "path_cases-" + std::to_string(getpid());
        std::filesystem::create_directories(folder);
        const std::string command = std::string(TQ_PYTHON3) + " '" + TQ_SOURCE_DIR +
                                    "/engine/map/path/tests/pathcases.py' '" + folder + "'";
        if (std::system(command.c_str()) != 0)
            ADD_FAILURE() << command;
        static struct Cleanup {
            ~Cleanup() { std::filesystem::remove_all(folder); }
        } cleanup;
    }
    return folder;
}

// The random rooms of three seeds, each "<set>.bin" and "<set>.txt".
inline const char* const PATH_ROOM_SETS[] = {"rooms", "rooms8", "rooms9"};

inline std::vector<uint8_t> PathCase(const std::string& name) {
    return PathSlurp(PathCaseFolder() + "/" + name);
}

inline PathState* PathImportCase(const std::string& name) {
    const uint32_t guid[4] = {1, 2, 3, 4};
    std::vector<uint8_t> bytes = PathCase(name);
    return PathDataImport(guid, bytes.data(), bytes.size(), nullptr);
}

struct PathStateDeleter {
    void operator()(PathState* p) const { PathStateDestroy(p); }
};
using PathStatePtr = std::unique_ptr<PathState, PathStateDeleter>;

inline PathPoint PathAt(float x, float y, uint32_t map = 0) {
    return PathPoint{x, y, map, nullptr};
}
