// The path API: props and layers, map switches, positions and obstacles.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <sstream>

#include "engine/gr/grtransform.h"
#include "engine/map/path/pathnames.h"
#include "engine/map/path/tests/pathfixture.h"

namespace {

const MathRect ROOMS_RECT = {-4096, -4096, 24576, 4096};

TEST(PathApi, PropsAndLayers) {
    PathStatePtr path(PathImportCase("rooms.bin"));
    ASSERT_TRUE(path);
    struct Case {
        uint32_t map, prop, layer;
    };
    const Case cases[] = {{0, PATH_NO_INDEX, PATH_NO_INDEX}, {1, 7, 0}, {2, 7, 1}, {3, 9, 0},
                          // A map this path lacks answers as the terrain.
                          {4, PATH_NO_INDEX, PATH_NO_INDEX}, {0xFFFF, PATH_NO_INDEX, PATH_NO_INDEX}};
    for (const Case& c : cases) {
        uint32_t prop = 1, layer = 1;
        PathGetProp(path.get(), c.map, &prop, &layer);
        EXPECT_EQ(prop, c.prop) << c.map;
        EXPECT_EQ(layer, c.layer) << c.map;
        if (c.map >= 1 && c.map <= 3) {
            EXPECT_EQ(PathGetPlane(path.get(), c.prop, c.layer), c.map);
        }
    }
    EXPECT_EQ(PathGetMapForProp(path.get(), 7, 2), 0u);
    EXPECT_EQ(PathGetMapForProp(path.get(), 8, 0), 0u);
    EXPECT_EQ(PathGetMapForProp(path.get(), 7, 0x10001), 0u);
    EXPECT_EQ(PathGetMapForProp(path.get(), 0x10009, 0), 0u);
    PathDisablePlane(path.get(), 2);
    EXPECT_EQ(PathGetMapFlags(path.get(), 2), PATH_MAP_DISABLED);
    PathEnableMap(path.get(), 2);
    EXPECT_EQ(PathGetMapFlags(path.get(), 2), 0u);
    EXPECT_EQ(PathIsInSync(path.get()), 1u);
}

TEST(PathApi, Positions) {
    PathStatePtr path(PathImportCase("rooms.bin"));
    ASSERT_TRUE(path);
    struct Case {
        float x, y;
        uint32_t map, valid, onMap;
    };
    const Case cases[] = {
        {20500, 500, 2, 1, 1},  {20500, -30, 2, 0, 1},  {20500, -60, 2, 0, 0},
        {1500, 0, 0, 0, 1},      // the centre of an obstacle of radius 40
        {1500, 38, 0, 0, 1},    {1500, 40, 0, 1, 1},    // on the circle: outside
        {20500, 500, 7, 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PathIsPositionValid(path.get(), ROOMS_RECT, PathAt(c.x, c.y, c.map)), c.valid) << c.x << "," << c.y;
        EXPECT_EQ(PathIsPositionOnMap(path.get(), PathAt(c.x, c.y, c.map)), c.onMap) << c.x << "," << c.y;
    }
}

TEST(PathApi, CreatedWithoutData) {
    const uint32_t guid[4] = {9, 9, 9, 9};
    const Coord2f start = {0, 0};
    PathState* path = PathCreate(guid, 1, &start);
    uint32_t count = 0;
    const Coord2f* points = PathGetStartPoints(path, &count);
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(points[0].x, 0);
    EXPECT_EQ(PathIsPositionOnMap(path, PathAt(0, 0)), 0u);
    uint32_t prop = 0, layer = 0;
    PathGetProp(path, 0, &prop, &layer);
    EXPECT_EQ(prop, PATH_NO_INDEX);
    PathPoint out[4];
    PathWalk(path, PathAt(0, 0), {1, 0}, 100, 0, 4, &count, out);
    EXPECT_EQ(count, 0u);
    PathFindRoute(path, PathAt(0, 0), PathAt(100, 0), 1000, 4, &count, out);
    EXPECT_EQ(count, 0u);
    PathDestroy(path);
}

// No fixture from the script here: each death test's child starts over.
TEST(PathApiDeathTest, ProgrammingErrors) {
    const Coord2f start = {0, 0};
    PathStatePtr path(PathCreate(nullptr, 1, &start));
    PathPoint out[2];
    uint32_t count;
    EXPECT_EXIT(PathWalk(path.get(), PathAt(0, 0), {1, 0}, 1, 0, 2, nullptr, out), testing::ExitedWithCode(1),
                "pathCount");
    EXPECT_EXIT(PathFindRoute(path.get(), PathAt(0, 0), PathAt(1, 0), 1, 0, &count, out), testing::ExitedWithCode(1),
                "maxCount");
    EXPECT_EXIT(PathDisableMap(path.get(), 0), testing::ExitedWithCode(1), "index < m_count");
    EXPECT_EXIT(PathCreate(nullptr, 1, nullptr), testing::ExitedWithCode(1), "startCount");
    EXPECT_EXIT(PathDestroy(nullptr), testing::ExitedWithCode(1), "path");
}

// The walls of each map add up to its outline less its portals (shapely).
TEST(PathApi, WallSegmentsFollowTheOutline) {
    for (const std::string set : PATH_ROOM_SETS) {
        SCOPED_TRACE(set);
        PathStatePtr path(PathImportCase(set + ".bin"));
        ASSERT_TRUE(path);
        const std::vector<uint8_t> text = PathCase(set + ".txt");
        std::istringstream lines(std::string((const char*)text.data(), text.size()));
        std::string line;
        uint32_t maps = 0;
        while (std::getline(lines, line)) {
            uint32_t m;
            double length;
            if (std::sscanf(line.c_str(), "B %u %lf", &m, &length) != 2)
                continue;
            std::vector<PathWallSegment> walls;
            PathDebugWallSegments(path.get(), m, &walls);
            double sum = 0;
            for (const PathWallSegment& s : walls)
                sum += std::hypot(s.b.x - s.a.x, s.b.y - s.a.y);
            EXPECT_NEAR(sum, length, length * 1e-5) << m;
            maps++;
        }
        EXPECT_EQ(maps, 4u);
    }
}

// The debug model stands on the walls (whose lengths shapely checks above):
// a ray across the middle of each wall, from one side or the other (the
// quads are one-sided), meets it 10 units away, between the heights of the
// wall and below the obstacle cylinders.
TEST(PathApi, DebugModel) {
    GrTransformStacksInit();
    PathStatePtr path(PathImportCase("rooms.bin"));
    ASSERT_TRUE(path);
    std::vector<HGrModel> models;
    PathAddDebugModel(path.get(), &models);
    EXPECT_TRUE(models.empty());
    PathToggleDebugModel(path.get(), 0xFF00FF00);
    HGrModel model = PathGetDebugModel(path.get());
    ASSERT_TRUE(model);
    std::vector<PathWallSegment> walls;
    PathDebugWallSegments(path.get(), 0, &walls);
    ASSERT_GT(walls.size(), 20u);
    for (const PathWallSegment& w : walls) {
        const float len = std::hypot(w.b.x - w.a.x, w.b.y - w.a.y);
        if (len < 1)
            continue;
        const Coord2f mid = {(w.a.x + w.b.x) / 2, (w.a.y + w.b.y) / 2};
        const Coord2f n = {-(w.b.y - w.a.y) / len, (w.b.x - w.a.x) / len};
        bool seen = false;
        for (float side : {1.0f, -1.0f}) {
            const Coord3f origin = {mid.x + side * 10 * n.x, mid.y + side * 10 * n.y, 50};
            const Coord3f dir = {-side * n.x, -side * n.y, 0};
            float hit = 1e9f;
            // From behind, the ray passes through to a wall further on.
            if (GrModelRayTest(model, &origin, &dir, 0, &hit, 0) && std::fabs(hit - 10) < 0.1f)
                seen = true;
        }
        EXPECT_TRUE(seen) << w.a.x << "," << w.a.y << " " << w.b.x << "," << w.b.y;
    }
    // Another colour while shown keeps the model; toggling again drops it.
    PathToggleDebugModel(path.get(), 0xFFFF0000);
    EXPECT_FALSE(PathGetDebugModel(path.get()));
    PathSetDebugModel(path.get(), 1, 0xFF00FF00);
    model = PathGetDebugModel(path.get());
    PathSetDebugModel(path.get(), 1, 0xFF0000FF);
    EXPECT_EQ(PathGetDebugModel(path.get()), model);
    PathRenderDebug(path.get(), &models);
    EXPECT_EQ(models, std::vector<HGrModel>{model});
    // Without path maps nothing is built.
    PathStatePtr empty(PathCreate(nullptr, 0, nullptr));
    PathSetDebugModel(empty.get(), 1, 0xFF00FF00);
    EXPECT_FALSE(PathGetDebugModel(empty.get()));
}

class PathObstacles : public testing::Test {
protected:
    static constexpr MathRect RECT = {0, 0, 8192, 5000};
    void SetUp() override {
        const std::vector<uint8_t> text = PathCase("obstacles.txt");
        std::istringstream lines(std::string((const char*)text.data(), text.size()));
        std::string line;
        while (std::getline(lines, line)) {
            PathObstaclePlacement p;
            float v[6];
            char t[16];
            if (std::sscanf(line.c_str(), "P %f %f %f", &p.x, &p.y, &p.radius) == 3)
                placements.push_back(p);
            else if (std::sscanf(line.c_str(), "S %f %f %f %f %f %15s", &v[0], &v[1], &v[2], &v[3], &v[4], t) == 6)
                sweeps.push_back({v[0], v[1], v[2], v[3], v[4], std::string(t) == "inf" ? HUGE_VALF : std::stof(t)});
        }
    }
    struct Sweep {
        float sx, sy, vx, vy, r, t;
    };
    std::vector<PathObstaclePlacement> placements;
    std::vector<Sweep> sweeps;
};

// The grid equals the world writer's, byte for byte.
TEST_F(PathObstacles, BuildMatchesTheWriter) {
    std::vector<uint8_t> built;
    ASSERT_TRUE(PathObstacleGridBuild(RECT, placements.data(), (uint32_t)placements.size(), &built));
    EXPECT_EQ(built, PathCase("obstacles.bin"));
    // Radius 10 at the corner of four cells: listed in all four.
    std::vector<uint8_t> corner;
    const PathObstaclePlacement one = {1024, 5000 - 1024, 10};
    ASSERT_TRUE(PathObstacleGridBuild(RECT, &one, 1, &corner));
    uint32_t listed = 0;
    for (uint32_t cell = 0; cell < 8 * 5; cell++)
        listed += corner[6 + cell * 3];
    EXPECT_EQ(listed, 4u);
    // More circles than a cell's count field holds: refused.
    std::vector<PathObstaclePlacement> crowd(256, PathObstaclePlacement{500, 500, 5});
    EXPECT_FALSE(PathObstacleGridBuild(RECT, crowd.data(), (uint32_t)crowd.size(), &corner));
    crowd.pop_back();
    EXPECT_TRUE(PathObstacleGridBuild(RECT, crowd.data(), (uint32_t)crowd.size(), &corner));
    uint32_t most = 0;
    for (uint32_t cell = 0; cell < 8 * 5; cell++)
        most = std::max<uint32_t>(most, corner[6 + cell * 3]);
    EXPECT_EQ(most, 255u);
    // More entries than the u16 total and indices hold: refused, though no
    // cell is full (228 in each of 288 cells).
    const MathRect wide = {0, 0, 32 * 1024, 9 * 1024};
    std::vector<PathObstaclePlacement> spread;
    for (uint32_t cell = 0; cell < 32 * 9; cell++)
        for (uint32_t i = 0; i < 228; i++)
            spread.push_back({(cell % 32) * 1024.0f + 512, (cell / 32) * 1024.0f + 512, 5});
    EXPECT_FALSE(PathObstacleGridBuild(wide, spread.data(), (uint32_t)spread.size(), &corner));
    spread.resize(65535);
    ASSERT_TRUE(PathObstacleGridBuild(wide, spread.data(), (uint32_t)spread.size(), &corner));
    EXPECT_EQ(corner[4] | corner[5] << 8, 65535u);
    // Placements wholly outside the map leave the grid empty.
    std::vector<uint8_t> empty, outside;
    const PathObstaclePlacement away[] = {{-500, 100, 50}, {100, 6000, 50}, {9000, -9000, 100}};
    ASSERT_TRUE(PathObstacleGridBuild(RECT, nullptr, 0, &empty));
    ASSERT_TRUE(PathObstacleGridBuild(RECT, away, 3, &outside));
    EXPECT_EQ(outside, empty);
}

// Contact times equal the roots numpy finds; the grid is read as the import
// reads it.
TEST_F(PathObstacles, SweepsAgreeWithNumpy) {
    std::vector<uint8_t> grid = PathCase("obstacles.bin");
    // A chunk around the grid: the rooms' chunk with its sub-record 13 swapped.
    std::vector<uint8_t> chunk = PathCase("rooms.bin");
    size_t at = chunk.size() - 1 - 10;  // end tag, checksum record
    // Walk back over sub-record 13: find its tag from the known layout.
    ByteReader reader(chunk.data(), chunk.size());
    reader.Skip(12);
    for (uint8_t tag = 0; tag != 13;) {
        at = reader.Offset();
        tag = reader.U8();
        reader.Skip(reader.U32());
        ASSERT_TRUE(reader.Ok());
    }
    const size_t end = reader.Offset();
    std::vector<uint8_t> record = {13};
    record.resize(5);
    ByteStoreU32(&record[1], (uint32_t)grid.size());
    record.insert(record.end(), grid.begin(), grid.end());
    chunk.erase(chunk.begin() + at, chunk.begin() + end);
    chunk.insert(chunk.begin() + at, record.begin(), record.end());
    PathStatePtr path(PathDataImport(nullptr, chunk.data(), chunk.size(), nullptr));
    ASSERT_TRUE(path);
    ASSERT_EQ(sweeps.size(), 300u);
    uint32_t hits = 0;
    for (const Sweep& s : sweeps) {
        Coord2f centre;
        float radius = 7;
        const float t = PathQueryObstacle(path.get(), RECT, {s.sx, s.sy}, {s.vx, s.vy}, s.r, RECT, &centre, &radius);
        if (std::isinf(s.t)) {
            EXPECT_TRUE(std::isinf(t)) << s.sx << "," << s.sy << " " << t;
            continue;
        }
        hits++;
        EXPECT_NEAR(t, s.t, 1e-3f + s.t * 1e-4f) << s.sx << "," << s.sy << " " << s.vx << "," << s.vy;
        EXPECT_GT(radius, 0);
        // Touching at the contact, overlapping already at time 0.
        const float gap = std::hypot(s.sx + t * s.vx - centre.x, s.sy + t * s.vy - centre.y);
        if (t > 0) {
            EXPECT_NEAR(gap, radius + s.r, 0.05f);
        } else {
            EXPECT_LT(gap, radius + s.r);
        }
    }
    EXPECT_GT(hits, 100u);
    // A zero vector meets nothing and leaves the radius 0.
    Coord2f centre;
    float radius = 7;
    EXPECT_TRUE(std::isinf(PathSweepObstacles(path.get(), RECT, {100, 100}, {0, 0}, 5, RECT, &centre, &radius)));
    EXPECT_EQ(radius, 0);
}

TEST(PathObstacleContainsTest, StrictInside) {
    PathObstacleGrid grid;
    grid.columns = 2;
    grid.rows = 1;
    grid.circles = {{100, 900, 3}};
    grid.cells = {{1, grid.circles.data()}, {0, nullptr}};
    const MathRect rect = {0, 0, 2048, 1024};
    struct Case {
        float x, y;
        uint32_t inside;
    };
    const Case cases[] = {{102, 900, 1}, {103, 900, 0}, {100, 900, 1}, {-1, 900, 0}, {1500, 900, 0}, {0, 900, 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(PathObstacleContains(&grid, rect, {c.x, c.y}), c.inside) << c.x;
    }
}

}  // namespace

namespace {

// Circle A is filed in the first cell only for its grown square, and met
// beyond it; circle B, filed in the second cell only, is met first.
TEST(PathSweepTest, ContactInALaterCellComesFirst) {
    PathStatePtr path(PathCreate(nullptr, 0, nullptr));
    PathObstacleGrid& grid = path->staticData->obstacles;
    grid.columns = 2;
    grid.rows = 1;
    grid.circles = {{1110, 565, 20}, {1129, 500, 5}, {1110, 565, 20}};
    grid.cells = {{1, &grid.circles[0]}, {2, &grid.circles[1]}};
    const MathRect rect = {0, 0, 2048, 1024};
    Coord2f centre;
    float radius;
    const float t = PathSweepObstacles(path.get(), rect, {100, 500}, {100, 0}, 50, rect, &centre, &radius);
    EXPECT_NEAR(t, 9.74f, 1e-4f);
    EXPECT_EQ(centre.x, 1129);
    EXPECT_EQ(radius, 5);
}

// A map 1500 high has two rows of 1024-unit cells; the sweep walks those
// cells, not the rectangle cut into two rows of 750.
TEST(PathSweepTest, WalksCellsOf1024Units) {
    PathStatePtr path(PathCreate(nullptr, 0, nullptr));
    PathObstacleGrid& grid = path->staticData->obstacles;
    grid.columns = 1;
    grid.rows = 2;
    grid.circles = {{800, 700, 50}};
    grid.cells = {{1, &grid.circles[0]}, {0, nullptr}};
    const MathRect rect = {0, 0, 1024, 1500};
    Coord2f centre;
    float radius;
    const float t = PathSweepObstacles(path.get(), rect, {100, 600}, {100, 0}, 60, rect, &centre, &radius);
    EXPECT_NEAR(t, 6.5417f, 1e-3f);
    EXPECT_EQ(radius, 50);
}

}  // namespace
