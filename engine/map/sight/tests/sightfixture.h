// The fixtures of the sight tests, made by sightcases.py (the world's sight
// writer and a scipy oracle, apart from the client).
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "engine/map/sight/sight.h"

inline std::vector<uint8_t> SightSlurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

inline uint64_t SightHashFile(const std::string& path, uint64_t h) {
    for (uint8_t b : SightSlurp(path))
        h = (h ^ b) * 1099511628211ull;
    return h;
}

// The script's output, kept in the build tree under the hash of the script
// and the writer (the oracle takes seconds); a lock lets one test process
// make it while the others wait.
inline const std::string& SightCaseFolder() {
    static std::string folder;
    if (!folder.empty())
        return folder;
    const std::string source = TQ_SOURCE_DIR;
    const std::string script = source + "/engine/map/sight/tests/sightcases.py";
    uint64_t h = SightHashFile(script, 14695981039346656037ull);
    h = SightHashFile(source + "/tools/worldlib/sightwriter.py", h);
    char key[17];
    std::snprintf(key, sizeof key, "%016llx", (unsigned long long)h);
    const std::string cache = TQ_CASE_CACHE;
    folder = cache + "/sight_cases-" + key;
    std::filesystem::create_directories(cache);
    const int lock = open((cache + "/sight_cases.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (lock < 0 || flock(lock, LOCK_EX) != 0)
        ADD_FAILURE() << "cannot lock " << cache;
    if (!std::filesystem::exists(folder + "/done")) {
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(cache, ec))
            if (entry.path().filename().string().starts_with("sight_cases-"))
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

inline std::vector<uint8_t> SightCase(const std::string& name) {
    return SightSlurp(SightCaseFolder() + "/" + name);
}

constexpr MathRect SIGHT_TEST_RECT = {0, 0, 8192, 8192};

struct SightDeleter {
    void operator()(SightInstance* s) const { SightDestroy(s); }
};
using SightPtr = std::unique_ptr<SightInstance, SightDeleter>;

inline SightPtr SightImportBytes(const std::vector<uint8_t>& bytes) {
    return SightPtr(SightImport(SIGHT_TEST_RECT, SIGHT_TEST_RECT, (uint32_t)bytes.size(), bytes.data()));
}

inline SightPtr SightImportCase(const std::string& name) {
    return SightImportBytes(SightCase(name));
}

// Queries a structure as an oracle file lists them ("state key value" lines,
// then "q ax ay az bx by bz mask thickness blocked fraction strict"). The
// answers the oracle marks as grazing (within 0.002 of changing) are not
// compared; the fraction of a hit must agree within 0.002 of the segment.
inline void SightExpectOracleAnswers(SightInstance* sight, const std::string& path, uint32_t minHits = 250) {
    constexpr double TOLERANCE = 2e-3;
    std::ifstream in(path);
    std::string line;
    uint32_t compared[2] = {0, 0}, queries = 0, thick = 0;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string kind;
        words >> kind;
        if (kind == "state") {
            uint32_t key, value;
            words >> key >> value;
            SightSetPlacementState(sight, key, value);
            continue;
        }
        Coord3f a, b;
        uint32_t mask, blocked, strict;
        float thickness;
        double expected;
        words >> a.x >> a.y >> a.z >> b.x >> b.y >> b.z >> mask >> thickness >> blocked >> expected >> strict;
        ASSERT_FALSE(words.fail()) << line;
        ++queries;
        float fraction = 7;
        const uint32_t hit = SightQueryLine(sight, a, b, mask, &fraction, thickness);
        if (!strict)
            continue;
        ++compared[blocked != 0];
        thick += thickness > 0;
        EXPECT_EQ(hit != 0, blocked != 0) << line;
        EXPECT_NEAR(fraction, expected, TOLERANCE) << line;
    }
    EXPECT_EQ(queries, 450u);
    // Enough of both answers, thin and thick, were compared.
    EXPECT_GE(compared[0], 50u);
    EXPECT_GE(compared[1], minHits);
    EXPECT_GE(thick, 100u);
}
