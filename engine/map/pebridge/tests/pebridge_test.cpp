// The bridge against an in-process double of the path library: what passes
// through each slot, the walks with their contacts and slides, routes and
// altitudes, and that without a library or mesh every query answers nothing
// so that the map's own path maps answer.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "base/rtl/log.h"
#include "engine/map/pebridge/pebridge.h"
#include "engine/map/pebridge/tests/pedouble.h"

namespace {

using Calls = std::vector<std::string>;
const std::string MESH = "MESH";

std::vector<std::u16string> s_log;
// A line is the severity digit, a colon and the text, so one string comparison checks both; the
// digit holds for severities 0 to 9.
void Collect(int severity, const char16_t* text) {
    s_log.push_back(std::u16string(1, u'0' + severity) + u":" + text);
}

PathEngineBridge* MeshBridge() {
    return PeBridgeCreateFromMesh((uint32_t)MESH.size(), MESH.data());
}

// Keeps the order of the calls, so a filtered log still shows which came first.
Calls Only(const Calls& calls, const std::string& prefix) {
    Calls out;
    for (const auto& c : calls)
        if (c.starts_with(prefix))
            out.push_back(c);
    return out;
}

// Compares the whole call log of creation and then of destruction, so a missing, extra or
// reordered call fails. Without the library or its entry a bridge is still created, just without a
// mesh. A refused mesh gives a null bridge, and the release and unload are then already in the
// creation log.
TEST(PeBridge, CreationAndDestructionThroughTheLibrary) {
    const Calls start = {"load library PathEngine.dll", "entry 1", "factory", "shape 6"};
    // The double adds " wrong" to an entry when an argument is not the expected one, so these
    // plain strings also check the shape and options passed along.
    const Calls withMesh = {"load library PathEngine.dll", "entry 1", "factory", "shape 6",
                            "load tok MESH", "prepare collision", "prepare paths"};
    const struct {
        const char* name;
        bool present, hasEntry, meshLoads, withData;
        bool created;
        uint32_t hasMesh;
        Calls calls, onDestroy;
    } cases[] = {
        {"no library", false, true, true, true, true, 0, {"load library PathEngine.dll"}, {}},
        {"no entry", true, false, true, true, true, 0, {"load library PathEngine.dll", "entry 1", "unload"}, {}},
        {"library, map without mesh", true, true, true, false, true, 0, start, {"release", "unload"}},
        {"library and mesh", true, true, true, true, true, 1, withMesh, {"release", "unload"}},
        {"a mesh the library refuses", true, true, false, true, false, 0,
         {"load library PathEngine.dll", "entry 1", "factory", "shape 6", "load tok MESH", "release", "unload"}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PeDouble lib;
        lib.present = c.present;
        lib.hasEntry = c.hasEntry;
        lib.meshLoads = c.meshLoads;
        // The double has to be installed before the bridge is created, because the loader is
        // picked up at creation.
        PeDoubleScope scope(&lib);
        PathEngineBridge* bridge = c.withData ? MeshBridge() : PeBridgeCreateFromMesh(0, nullptr);
        EXPECT_EQ(bridge != nullptr, c.created);
        EXPECT_EQ(PeBridgeHasMesh(bridge), c.hasMesh);
        EXPECT_EQ(lib.calls, c.calls);
        // Cleared so that the next comparison sees the calls of destruction alone.
        lib.calls.clear();
        PeBridgeDestroy(bridge);
        EXPECT_EQ(lib.calls, c.onDestroy);
        // The handler is set by the factory, so this holds just for the cases that got as far as
        // making an engine and a shape. The shape is six corners written as x,y pairs.
        if (lib.handler) {
            EXPECT_EQ(lib.shape, (std::vector<int32_t>{0, 10, 10, 3, 10, -3, 0, -10, -10, -3, -10, 3}));
        }
    }
    // Destroying a null bridge must be harmless, here even with no double installed.
    PeBridgeDestroy(nullptr);
}

// Calls the handler that the bridge gave to the factory, as the library would, and expects one
// line of severity 2 with the type in brackets and a return of 0.
TEST(PeBridge, TheLibrarysErrorsAreLogged) {
    PeDouble lib;
    PeDoubleScope scope(&lib);
    PathEngineBridge* bridge = MeshBridge();
    ASSERT_TRUE(lib.handler);
    // Emptied after the bridge is made, so that lines logged earlier do not count.
    s_log.clear();
    ASSERT_TRUE(LogSinkInstall(Collect));
    EXPECT_EQ(lib.handler->Report("Mesh", "a tile without ground", nullptr), 0);
    LogSinkRemove(Collect);
    EXPECT_EQ(s_log, std::vector<std::u16string>{u"2:Path error (Mesh): a tile without ground"});
    PeBridgeDestroy(bridge);
}

// Each case scripts the replies of the contact query and checks both the points returned and the
// queries made. A free move from 10.4,20.6 by 5.2,-3.7 shows the rounding: the start becomes
// 10,21, and the vector is added to that, giving 15.2,17.3 and so 15,17.
TEST(PeBridge, Walks) {
    // With the move 10,6 from 0,0, diagonal blocks at 6,4 and turns the slide towards 8,2, and
    // upright then cuts that slide at 7,3. The line called parallel has the direction of the move
    // itself, so no crossing exists and the start serves as the contact. The line called dot has
    // no direction to slide along.
    const PeCollisionLine diagonal{0, 10, 10, 0}, upright{7, -10, 7, 10}, parallel{0, 5, 10, 11}, dot{3, 3, 3, 3};
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // In the steep rising case the line runs by -2,20 and is cut at about -7.77,-2.33. Truncation
    // gives -7,-2, which is on the wrong side, and as ly is positive and larger than lx in size, x
    // drops by one to -8. With room for one point or none the queries still run; just the points
    // are cut short.
    const struct {
        const char* name;
        Coord2f start, vector;
        uint32_t stop, maxCount;
        std::deque<std::optional<PeCollisionLine>> contacts;
        std::vector<Coord2f> points;
        Calls queries;
    } cases[] = {
        {"a free move ends at the target in nearest integers", {10.4f, 20.6f}, {5.2f, -3.7f}, 0, 8, {},
         {{15, 17}}, {"contact 10,21,7 to 15,17"}},
        {"blocked once: the contact and the end of the slide", {0, 0}, {10, 6}, 0, 8, {diagonal, std::nullopt},
         {{6, 4}, {8, 2}}, {"contact 0,0,7 to 10,6", "contact 6,4,7 to 8,2"}},
        {"blocked again while sliding: both contacts", {0, 0}, {10, 6}, 0, 8, {diagonal, upright},
         {{6, 4}, {7, 3}}, {"contact 0,0,7 to 10,6", "contact 6,4,7 to 8,2"}},
        {"stop at the first contact", {0, 0}, {10, 6}, 1, 8, {diagonal, std::nullopt}, {{6, 4}},
         {"contact 0,0,7 to 10,6"}},
        // The contact's step off the line in each direction the rule gives.
        {"a steep rising line: one unit in -x", {0, 0}, {-10, -3}, 1, 8, {PeCollisionLine{-7, -10, -9, 10}},
         {{-8, -2}}, {"contact 0,0,7 to -10,-3"}},
        {"a steep falling line: one unit in +x", {0, 0}, {10, 3}, 1, 8, {PeCollisionLine{9, 10, 7, -10}},
         {{9, 2}}, {"contact 0,0,7 to 10,3"}},
        {"a flat line running left: one unit in -y", {0, 0}, {-10, -6}, 1, 8, {PeCollisionLine{0, -10, -10, 0}},
         {{-6, -4}}, {"contact 0,0,7 to -10,-6"}},
        {"a move along the blocking line: the start is the contact", {0.3f, -0.2f}, {10, 6}, 0, 8,
         {parallel, std::nullopt}, {{0, 0}, {10, 7}}, {"contact 0,0,7 to 10,6", "contact 0,0,7 to 10,7"}},
        {"a zero-length blocking line stops at the contact", {0, 0}, {10, 6}, 0, 8, {dot, std::nullopt},
         {{0, 0}}, {"contact 0,0,7 to 10,6"}},
        {"room for one point", {0, 0}, {10, 6}, 0, 1, {diagonal, std::nullopt}, {{6, 4}},
         {"contact 0,0,7 to 10,6", "contact 6,4,7 to 8,2"}},
        {"no room", {0, 0}, {10, 6}, 0, 0, {}, {}, {"contact 0,0,7 to 10,6"}},
        {"a start off the mesh", {5000, 0}, {10, 6}, 0, 8, {}, {}, {}},
        {"a start that is no number", {nan, 0}, {10, 6}, 0, 8, {}, {}, {}},
        {"a vector beyond any map", {0, 0}, {1e30f, 0}, 0, 8, {}, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PeDouble lib;
        // A copy is handed over because the double takes replies off the front as it is asked.
        lib.contacts = c.contacts;
        PeDoubleScope scope(&lib);
        PathEngineBridge* bridge = MeshBridge();
        lib.calls.clear();
        PathPoint points[8];
        // The odd starting value shows that the count is written even when nothing is found.
        uint32_t count = 99;
        PeWalk(bridge, c.start, c.vector, c.stop, c.maxCount, &count, points);
        // An assertion rather than an expectation, since the loop below indexes both lists by this
        // count.
        ASSERT_EQ(count, c.points.size());
        for (uint32_t i = 0; i < count; ++i) {
            EXPECT_EQ(points[i].x, c.points[i].x) << i;
            EXPECT_EQ(points[i].y, c.points[i].y) << i;
            EXPECT_EQ(points[i].map, 0u);
            EXPECT_EQ(points[i].trapezoid, nullptr);
        }
        // Filtered to contacts; the position lookups and the destruction of contact records are
        // also in the log.
        EXPECT_EQ(Only(lib.calls, "contact"), c.queries);
        // Zero means that the contact records handed out during the walk were all destroyed.
        EXPECT_EQ(lib.live, 0);
        // Destroyed while the scope is still alive, because the release and unload calls write to
        // the double's log.
        PeBridgeDestroy(bridge);
    }
}

// Checks the points together with the calls behind them, above all that a path is destroyed once
// whether it was smoothed, kept after failed smoothing, cut short by maxCount or without
// positions.
TEST(PeBridge, Routes) {
    // The two paths differ in length so that the size in a "path destroy" entry tells which of
    // them was destroyed: 5 for the found path, 3 for the smoothed one.
    const std::vector<PePosition> five = {{1, 2, 0}, {3, 4, 0}, {5, 6, 1}, {7, 8, 1}, {9, 10, 2}};
    const std::vector<PePosition> smooth = {{1, 2, 0}, {6, 7, 1}, {9, 10, 2}};
    const struct {
        const char* name;
        Coord2f start, goal;
        uint32_t smooth, maxCount;
        bool noPath, smoothFails, noPositions;
        std::vector<Coord2f> points;
        Calls calls;
    } cases[] = {
        {"the whole path in order", {1.2f, 1.6f}, {9, 10}, 0, 8, false, false, false,
         {{1, 2}, {3, 4}, {5, 6}, {7, 8}, {9, 10}}, {"path 1,2,7 to 9,10,7", "path destroy 1 size 5"}},
        {"room for one: the first position", {1, 2}, {9, 10}, 0, 1, false, false, false, {{1, 2}},
         {"path 1,2,7 to 9,10,7", "path destroy 1 size 5"}},
        {"smoothed", {1, 2}, {9, 10}, 1, 8, false, false, false, {{1, 2}, {6, 7}, {9, 10}},
         {"path 1,2,7 to 9,10,7", "smooth 20 0.300000 0.400000", "path destroy 1 size 5", "path destroy 1 size 3"}},
        {"smoothing fails: the path as found", {1, 2}, {9, 10}, 1, 8, false, true, false,
         {{1, 2}, {3, 4}, {5, 6}, {7, 8}, {9, 10}},
         {"path 1,2,7 to 9,10,7", "smooth 20 0.300000 0.400000", "path destroy 1 size 5"}},
        {"no path", {1, 2}, {9, 10}, 0, 8, true, false, false, {}, {"path 1,2,7 to 9,10,7"}},
        {"a goal off the mesh", {1, 2}, {9, 1e4f}, 0, 8, false, false, false, {}, {}},
        {"a path without positions", {1, 2}, {9, 10}, 0, 8, false, false, true, {},
         {"path 1,2,7 to 9,10,7", "path destroy 1 size 5"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PeDouble lib;
        // An empty path in the double stands for no route, and its FindPath then returns null.
        if (!c.noPath)
            lib.path = five;
        lib.smoothed = smooth;
        lib.smoothFails = c.smoothFails;
        lib.noPositions = c.noPositions;
        PeDoubleScope scope(&lib);
        PathEngineBridge* bridge = MeshBridge();
        lib.calls.clear();
        PathPoint points[8];
        uint32_t count = 99;
        // The 123 goes to the parameter that PeFindPath leaves unnamed and does not use.
        PeFindPath(bridge, c.start, c.goal, c.smooth, 123.0f, c.maxCount, &count, points);
        ASSERT_EQ(count, c.points.size());
        for (uint32_t i = 0; i < count; ++i) {
            EXPECT_EQ(points[i].x, c.points[i].x) << i;
            EXPECT_EQ(points[i].y, c.points[i].y) << i;
            EXPECT_EQ(points[i].map, 0u);
        }
        const Calls lookups = Only(lib.calls, "position");
        // Start and goal are both looked up before either cell is tested, so a goal off the mesh
        // also counts two lookups, though no path is then asked for.
        EXPECT_EQ(lookups.size(), 2u);
        Calls rest;
        for (const auto& call : lib.calls)
            if (!call.starts_with("position"))
                rest.push_back(call);
        EXPECT_EQ(rest, c.calls);
        EXPECT_EQ(lib.live, 0);
        PeBridgeDestroy(bridge);
    }
}

// The double's ground is (x + 2y) / 4 with up positive. The point 10.4,20.6 rounds to 10,21, whose
// height 52 / 4 = 13 comes back as -13. At -40,-2 the height is -11 and the answer 11. The x of
// 1000.6 rounds to 1001, one past the mesh's edge.
TEST(PeBridge, Altitudes) {
    const struct {
        const char* name;
        Coord2f point;
        uint32_t found;
        float altitude;
        const char* lookup;
    } cases[] = {
        {"on the mesh, z down", {10.4f, 20.6f}, 1, -13.0f, "position 10,21,50000"},
        {"below the zero plane", {-40, -2}, 1, 11.0f, "position -40,-2,50000"},
        {"off the mesh", {1000.6f, 0}, 0, 0.0f, "position 1001,0,50000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PeDouble lib;
        PeDoubleScope scope(&lib);
        PathEngineBridge* bridge = MeshBridge();
        lib.calls.clear();
        float altitude = 99;
        EXPECT_EQ(PeQueryAltitude(bridge, c.point, &altitude), c.found);
        EXPECT_EQ(altitude, c.altitude);
        EXPECT_EQ(lib.calls, Calls{c.lookup});
        PeBridgeDestroy(bridge);
    }
}

// Whatever is missing, the bridge has no mesh and answers nothing, without
// asking the library: the map's own path maps and terrain answer instead.
TEST(PeBridge, WithoutALibraryOrMeshEveryQueryFallsBack) {
    const struct {
        const char* name;
        bool present, hasEntry, withData, useDefaultLoader;
    } cases[] = {
        {"the program's own loader", true, true, true, true},
        {"no library", false, true, true, false},
        {"no entry", true, false, true, false},
        {"a map without mesh", true, true, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PeDouble lib;
        lib.present = c.present;
        lib.hasEntry = c.hasEntry;
        // A path is ready in the double, so an empty answer below cannot come from the double
        // having none.
        lib.path = {{1, 2, 0}};
        // Left empty for the program's own loader: the double is then not installed at all, and
        // its log stays empty for that reason.
        std::optional<PeDoubleScope> scope;
        if (!c.useDefaultLoader)
            scope.emplace(&lib);
        PathEngineBridge* bridge = c.withData ? MeshBridge() : PeBridgeCreate();
        ASSERT_TRUE(bridge);
        lib.calls.clear();
        EXPECT_EQ(PeBridgeHasMesh(bridge), 0u);
        float altitude = 99;
        EXPECT_EQ(PeQueryAltitude(bridge, {1, 2}, &altitude), 0u);
        EXPECT_EQ(altitude, 0.0f);
        PathPoint points[4];
        uint32_t count = 99;
        PeWalk(bridge, {1, 2}, {10, 0}, 0, 4, &count, points);
        EXPECT_EQ(count, 0u);
        count = 99;
        PeFindPath(bridge, {1, 2}, {5, 6}, 1, 0, 4, &count, points);
        EXPECT_EQ(count, 0u);
        // The log was cleared after creation, so this shows that none of the queries above reached
        // the library.
        EXPECT_EQ(lib.calls, Calls{});
        PeBridgeDestroy(bridge);
    }
}

}  // namespace
