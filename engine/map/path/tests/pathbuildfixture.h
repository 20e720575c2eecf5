// Outputs of the build tests' Python oracles, kept in the build tree under the
// hash of their script like the path fixtures.
#pragma once

#include "engine/map/path/pathbuild.h"
#include "engine/map/path/tests/pathfixture.h"

// A wall from either end: the start is the upper end.
inline PathBuildSegment Seg(double x0, double y0, double x1, double y1, uint16_t portal = 0xFFFF) {
    if (y1 > y0 || (y1 == y0 && x1 > x0)) {
        std::swap(x0, x1);
        std::swap(y0, y1);
    }
    return PathBuildSegment{x0, y0, x1, y1, x1 - x0, y1 - y0, 0, portal};
}

inline std::string PathOracleFile(const std::string& scriptName, const std::string& file) {
    const std::string script = std::string(TQ_SOURCE_DIR) + "/engine/map/path/tests/" + scriptName;
    char key[17];
    std::snprintf(key, sizeof key, "%016llx",
                  (unsigned long long)PathHashFile(script, 14695981039346656037ull));
    const std::string cache = TQ_CASE_CACHE;
    const std::string stem = scriptName.substr(0, scriptName.find('.'));
    const std::string folder = cache + "/" + stem + "-" + key;
    std::filesystem::create_directories(cache);
    const int lock = open((cache + "/" + stem + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (lock < 0 || flock(lock, LOCK_EX) != 0)
        ADD_FAILURE() << "cannot lock " << cache;
    if (!std::filesystem::exists(folder + "/done")) {
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(cache, ec))
            if (entry.path().filename().string().starts_with(stem + "-"))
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
    return folder + "/" + file;
}
