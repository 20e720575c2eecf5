// The fixtures of the path tests, made by pathcases.py (the world's path
// writer and shapely, apart from the client).
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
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

// FNV-1a over a file's bytes, to key the cached fixtures by the scripts.
inline uint64_t PathHashFile(const std::string& path, uint64_t h) {
    for (uint8_t b : PathSlurp(path))
        h = (h ^ b) * 1099511628211ull;
    return h;
}

// The folder with the script's output. The script is deterministic and takes
// seconds, so its output is kept in the build tree under the hash of the
// script and the writer; a lock lets one test process make it while the
// others wait.
inline const std::string& PathCaseFolder() {
    static std::string folder;
    if (!folder.empty())
        return folder;
    const std::string source = TQ_SOURCE_DIR;
    const std::string script = source + "/engine/map/path/tests/pathcases.py";
    uint64_t h = PathHashFile(script, 14695981039346656037ull);
    h = PathHashFile(source + "/tools/worldlib/pathwriter.py", h);
    char key[17];
    std::snprintf(key, sizeof key, "%016llx", (unsigned long long)h);
    const std::string cache = TQ_CASE_CACHE;
    folder = cache + "/path_cases-" + key;
    std::filesystem::create_directories(cache);
    const int lock = open((cache + "/path_cases.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (lock < 0 || flock(lock, LOCK_EX) != 0)
        ADD_FAILURE() << "cannot lock " << cache;
    if (!std::filesystem::exists(folder + "/done")) {
        // Outputs of earlier scripts are of no more use.
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(cache, ec))
            if (entry.path().filename().string().starts_with("path_cases-"))
                std::filesystem::remove_all(entry.path(), ec);
        std::filesystem::create_directories(folder);
        const std::string command = std::string(TQ_PYTHON3) + " '" + script + "' '" + folder + "'";
        if (std::system(command.c_str()) == 0)
            std::ofstream(folder + "/done") << key << "\n";
        else
            ADD_FAILURE() << command;
    }
    if (lock >= 0)
        close(lock);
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
