// The local world's path chunk (tools/worldlib/pathworld.py, written apart
// from this reader): it imports, and a route joins every pair of its start
// points.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/map/path/path.h"

namespace {

// The chunk, and its start points as the writer lists them (the import
// does not keep them).
std::vector<uint8_t> WorldChunk(std::vector<Coord2f>* starts) {
    // The process id keeps test processes running at the same time from overwriting each other's
    // files.
    const std::string file = testing::TempDir() + "path_world-" + std::to_string(getpid()) + ".bin";
    // With -c, argv[1] is the tools directory and argv[2] the chunk's file. The start points go to
    // standard output, redirected into the .txt file; %r prints them with enough digits to read
    // back the same value.
    const std::string command = std::string(TQ_PYTHON3) + " -c \"import sys; sys.path.insert(0, sys.argv[1]); " +
                                "from worldlib import mapwriter, pathworld; a = mapwriter.WORLD_RECT, " +
                                "mapwriter.WORLD_STARTS; open(sys.argv[2], 'wb').write(pathworld.bloated(*a)); " +
                                "print(' '.join('%r %r' % p for p in pathworld.start_points(a[1])))\" '" +
                                TQ_SOURCE_DIR + "/tools' '" + file + "' > '" + file + ".txt'";
    // A fatal assertion cannot be used in a function that returns a value. If no file was written,
    // the result is empty and the caller's check on the chunk stops the test.
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    std::ifstream in(file, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    std::ifstream text(file + ".txt");
    for (float x, y; text >> x >> y;)
        starts->push_back({x, y});
    std::filesystem::remove(file);
    std::filesystem::remove(file + ".txt");
    return bytes;
}

TEST(PathWorld, TheWorldsChunkImportsAndRoutesJoinItsStartPoints) {
    std::vector<Coord2f> start;
    const std::vector<uint8_t> chunk = WorldChunk(&start);
    ASSERT_FALSE(chunk.empty());
    const uint32_t guid[4] = {0x5441524E, 0x484F4C4C, 0x4F570001, 0x00000012};
    PathState* path = PathImport(guid, (uint32_t)chunk.size(), chunk.data(), nullptr);
    ASSERT_TRUE(path);
    EXPECT_EQ(PathGetMapCount(path), 1u);
    EXPECT_EQ(PathIsDataValid(path), 1u);
    const uint32_t starts = (uint32_t)start.size();
    // Six points give 30 ordered pairs, so each route is tried in both directions.
    ASSERT_EQ(starts, 6u);
    for (uint32_t i = 0; i < starts; ++i) {
        const PathPoint a = {start[i].x, start[i].y, 0, nullptr};
        EXPECT_EQ(PathIsPositionOnMap(path, a), 1u) << i;
        for (uint32_t j = 0; j < starts; ++j) {
            if (i == j)
                continue;
            const PathPoint b = {start[j].x, start[j].y, 0, nullptr};
            PathPoint points[8];
            uint32_t count = 0;
            PathFindRoute(path, a, b, 20000, 8, &count, points);
            // This must stop the test on a count of 0, since count - 1 would wrap around and index
            // far outside points.
            ASSERT_GE(count, 1u) << i << " -> " << j;
            // The comparison is exact: a goal on the ground must be reached unmoved, and the whole
            // route must fit in the 8 points, or the last one would not be the goal.
            EXPECT_EQ(points[count - 1].x, b.x) << i << " -> " << j;
            EXPECT_EQ(points[count - 1].y, b.y) << i << " -> " << j;
        }
    }
    // The ground ends at the map's edge.
    EXPECT_EQ(PathIsPositionOnMap(path, {3200, 0, 0, nullptr}), 0u);
    PathDestroy(path);
}

}  // namespace
