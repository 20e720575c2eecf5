// The zone set: BSP point, segment and circle tests and the coverage masks
// beside shapely on random polygons (znpolyref.py, written apart from the
// C++), and the edge cases of the masks and of the cell coverage.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <sys/wait.h>

#include "engine/map/zones/tests/zonestestdata.h"

namespace {

std::vector<uint8_t> ZpRunModel(const char* script, const std::string& args, int* status) {
    std::string line = std::string(TQ_ZONES_PYTHON3) + " " + TQ_ZONES_TESTS_DIR + "/" + script + " " + args;
    std::vector<uint8_t> out;
    FILE* pipe = popen(line.c_str(), "r");
    if (!pipe) {
        *status = -1;
        return out;
    }
    char buffer[4096];
    while (size_t n = fread(buffer, 1, sizeof(buffer), pipe))
        out.insert(out.end(), buffer, buffer + n);
    int rc = pclose(pipe);
    *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    return out;
}

struct ZpSet {
    ZoneDefs defs;
    ZoneSet set;
    explicit ZpSet(float half = 3072.0f) { ZoneSetInit(&set, &defs, MathRect{-half, -half, half, half}, false); }
    ~ZpSet() { ZoneSetClear(&set); }
    Zone* Add(const std::vector<Coord2f>& v) {
        return ZoneCreate(&set, 0, (uint32_t)v.size(), v.data(), 0, 0, ZONE_MASK_NONE, nullptr);
    }
};

TEST(ZonesPoly, BspMasksAndCoverageAgreeWithShapely) {
    int status = 0;
    std::vector<uint8_t> bytes = ZpRunModel("znpolyref.py", "20261214 40", &status);
    ASSERT_EQ(status, 0);
    ByteReader r(bytes.data(), bytes.size());
    ZpSet zs;
    uint32_t polygons = 0, checked = 0, convexWithin = 0, codes[4] = {};
    while (r.Remaining()) {
        uint32_t n = r.U32();
        std::vector<Coord2f> v(n);
        for (auto& p : v) {
            p.x = r.F32();
            p.y = r.F32();
        }
        bool convex = r.U32() != 0;
        ASSERT_TRUE(r.Ok());
        Zone* zone = zs.Add(v);
        ASSERT_NE(zone, nullptr);
        SCOPED_TRACE(::testing::Message() << "polygon " << polygons << (convex ? " convex" : ""));
        ++polygons;
        EXPECT_GE(zs.set.nodes.size() - (size_t)zone->bspRoot, n);

        for (uint32_t i = 0, count = r.U32(); i < count; ++i) {
            Coord2f p = {r.F32(), r.F32()};
            bool inside = r.U8();
            EXPECT_EQ(ZoneContainsPoint(&zs.set, zone, p), inside) << p.x << "," << p.y;
            ++checked;
        }
        for (uint32_t i = 0, count = r.U32(); i < count; ++i) {
            Coord2f a = {r.F32(), r.F32()};
            Coord2f d = {r.F32(), r.F32()};
            bool someIn = r.U8(), allIn = r.U8();
            bool all = false;
            EXPECT_EQ(ZoneTestSegment(&zs.set, zone, a, d, &all), someIn) << a.x << "," << a.y << " " << d.x << ","
                                                                          << d.y;
            EXPECT_EQ(all, allIn) << a.x << "," << a.y << " " << d.x << "," << d.y;
            ++checked;
        }
        for (uint32_t i = 0, count = r.U32(); i < count; ++i) {
            Coord2f c = {r.F32(), r.F32()};
            float radius = r.F32();
            bool within = r.U8(), disjoint = r.U8();
            bool answer = ZoneContainsCircle(&zs.set, zone, c, radius);
            // The tree's lines reach past the edges: a circle inside a
            // concave zone may be refused, never one that leaves it.
            if (convex || !within) {
                EXPECT_EQ(answer, within) << c.x << "," << c.y << " r " << radius;
            }
            if (disjoint) {
                EXPECT_FALSE(answer);
            }
            convexWithin += convex && within;
            ++checked;
        }
        for (uint32_t i = 0, count = r.U32(); i < count; ++i) {
            int32_t cx = r.I32(), cy = r.I32();
            uint32_t code = r.U8();
            // A level-1 zone-map cell is one mask cell.
            EXPECT_EQ(ZoneCellCoverage(&zs.set, zone, 1, cx, cy), code) << cx << "," << cy;
            ++codes[code & 3];
            ++checked;
        }
        ASSERT_TRUE(r.Ok());
    }
    EXPECT_EQ(polygons, 40u);
    // Every kind of answer was met.
    EXPECT_GT(convexWithin, 10u);
    EXPECT_GT(codes[0], 100u);
    EXPECT_GT(codes[1], 100u);
    EXPECT_GT(codes[3], 100u);
    EXPECT_GT(checked, 10000u);
}

TEST(ZonesPoly, PointOnAnEdgesLineIsBehindIt) {
    ZpSet zs;
    Zone* tri = zs.Add({{0, 0}, {0, 1000}, {1000, 0}});
    ASSERT_NE(tri, nullptr);
    EXPECT_GE(zs.set.nodes.size(), 3u);
    EXPECT_TRUE(ZoneContainsPoint(&zs.set, tri, {100, 100}));
    EXPECT_FALSE(ZoneContainsPoint(&zs.set, tri, {-100, 100}));
    // On the edge from (0, 0) to (0, 1000): side 0 goes behind, outside.
    EXPECT_FALSE(ZoneContainsPoint(&zs.set, tri, {0, 500}));
    EXPECT_FALSE(ZoneContainsPoint(&zs.set, tri, {500, 0}));
}

// An edge whose crossing with a node's line lies at 1/10000 of either end
// is left whole; one a little further in is split in two. The tree's root
// is the edge (0, 0) to (0, 500); the top edge, from (a, 1000) to
// (a + 10000, 1000), is inserted next and meets the root's line at -a / 10000.
TEST(ZonesPoly, EdgesCrossingNearTheirEndsAreNotSplit) {
    auto nodes = [](float a) {
        ZpSet zs;
        Zone* z = zs.Add({{-1000, 500}, {a, 1000}, {a + 10000, 1000}, {0, 0}, {0, 500}});
        EXPECT_NE(z, nullptr) << a;
        return zs.set.nodes.size();
    };
    struct Row {
        float atEnd, inside;
    } rows[] = {{-1, -2}, {-9999, -9998}};
    for (const Row& row : rows)
        EXPECT_EQ(nodes(row.inside), nodes(row.atEnd) + 1) << row.atEnd;
}

// A polygon drawn counter-clockwise is the same zone as drawn clockwise:
// its inside, not the rest of its bounds, is covered; a clockwise one keeps
// its vertices (and so its tree) as given.
TEST(ZonesPoly, ZonesCoverTheirInsideEitherWayRound) {
    // An L: the notch at (700, 700) lies inside the bounds, outside the zone.
    const std::vector<Coord2f> cw = {{0, 0}, {0, 1000}, {400, 1000}, {400, 400}, {1000, 400}, {1000, 0}};
    const std::vector<Coord2f> ccw(cw.rbegin(), cw.rend());
    ZpSet a, b;
    Zone* za = a.Add(cw);
    Zone* zb = b.Add(ccw);
    ASSERT_NE(za, nullptr);
    ASSERT_NE(zb, nullptr);
    for (const ZpSet* zs : {&a, &b}) {
        const Zone* z = zs == &a ? za : zb;
        EXPECT_TRUE(ZoneContainsPoint(&zs->set, z, {200, 200}));
        EXPECT_TRUE(ZoneContainsPoint(&zs->set, z, {200, 800}));
        EXPECT_FALSE(ZoneContainsPoint(&zs->set, z, {700, 700}));
        EXPECT_FALSE(ZoneContainsPoint(&zs->set, z, {-100, 500}));
        EXPECT_TRUE(ZoneContainsCircle(&zs->set, z, {200, 200}, 50));
        EXPECT_FALSE(ZoneContainsCircle(&zs->set, z, {700, 700}, 50));
        // Mask cell (3, 3) spans 576..768: wholly in the notch.
        EXPECT_EQ(ZoneCellCoverage(&zs->set, z, 1, 3, 3), 0u);
        EXPECT_EQ(ZoneCellCoverage(&zs->set, z, 1, 1, 1), 3u);
    }
    ASSERT_EQ(a.set.vertices.size(), cw.size());
    for (size_t i = 0; i < cw.size(); ++i) {
        EXPECT_EQ(a.set.vertices[i].x, cw[i].x);
        EXPECT_EQ(a.set.vertices[i].y, cw[i].y);
    }
    EXPECT_EQ(a.set.masks, b.set.masks);
}

TEST(ZonesPoly, MaskShapesAndCodesAtTheirEdges) {
    ZpSet zs;
    // 100 x 100 inside one cell, touching none of its edges: outside.
    Zone* small = zs.Add(ZonesTestSquare(40, 40, 140, 140));
    const int32_t smallRect[4] = {0, 0, 4, 1};
    EXPECT_TRUE(std::equal(smallRect, smallRect + 4, small->maskRect));
    EXPECT_EQ(zs.set.masks[small->maskOffset], 0u);
    EXPECT_EQ(ZoneCellCoverage(&zs.set, small, 1, 0, 0), 0u);

    // Over cells 0 and 1 of row 0 with 10 units to spare on every side:
    // rows -1 and 1 are border, row 0 border, inside, inside, border.
    Zone* block = zs.Add(ZonesTestSquare(-10, -10, 394, 202));
    const int32_t blockRect[4] = {-1, -1, 3, 2};
    EXPECT_TRUE(std::equal(blockRect, blockRect + 4, block->maskRect));
    ASSERT_EQ(block->maskOffset, 1u);
    const uint8_t blockMask[3] = {0x55, 0x7D, 0x55};
    EXPECT_TRUE(std::equal(blockMask, blockMask + 3, zs.set.masks.begin() + 1));
    EXPECT_EQ(ZoneCellCoverage(&zs.set, block, 1, 1, 0), 3u);
    EXPECT_EQ(ZoneCellCoverage(&zs.set, block, 1, 2, 0), 1u);
    EXPECT_EQ(ZoneCellCoverage(&zs.set, block, 1, 3, 0), 0u);
    EXPECT_EQ(ZoneCellCoverage(&zs.set, block, 2, 0, 0), 1u);
    // A level-0 cell looks at the single mask cell that holds it, the
    // division truncating toward zero.
    EXPECT_EQ(ZoneCellCoverage(&zs.set, block, 0, 1, 1), 3u);
    EXPECT_EQ(ZoneCellCoverage(&zs.set, block, 0, 2, 0), 3u);
    EXPECT_EQ(ZoneCellCoverage(&zs.set, block, 0, -1, 0), 3u);
    EXPECT_EQ(ZoneCellCoverage(&zs.set, block, 0, -3, 0), 1u);

    // A stored mask wholly inside: a cell reaching past it is border.
    ZpSet stored;
    stored.set.masks = {0xFF};
    std::vector<Coord2f> v = ZonesTestSquare(0, 0, 768, 192);
    const int32_t storedRect[4] = {0, 0, 4, 1};
    Zone* full = ZoneCreate(&stored.set, 0, 4, v.data(), 0, 0, 0, storedRect);
    EXPECT_EQ(ZoneCellCoverage(&stored.set, full, 1, 3, 0), 3u);
    EXPECT_EQ(ZoneCellCoverage(&stored.set, full, 2, 1, 0), 1u);
    EXPECT_EQ(ZoneCellCoverage(&stored.set, full, 3, 0, 0), 1u);
    EXPECT_EQ(ZoneCellCoverage(&stored.set, full, 3, 1, 0), 0u);

    // Clipped to the map: the mask never reaches past it.
    ZpSet clip(1536.0f);
    Zone* wide = clip.Add(ZonesTestSquare(-5000, -100, 5000, 100));
    const int32_t wideRect[4] = {-8, -1, 8, 1};
    EXPECT_TRUE(std::equal(wideRect, wideRect + 4, wide->maskRect));
    Zone* off = clip.Add(ZonesTestSquare(5000, 5000, 6000, 6000));
    ASSERT_NE(off, nullptr);
    EXPECT_EQ(off->maskRect[2] - off->maskRect[0], 0);
    EXPECT_EQ(ZoneCellCoverage(&clip.set, off, 1, 27, 27), 0u);
    EXPECT_TRUE(ZoneMaskValid(&clip.set, off));
}

TEST(ZonesPoly, ZonesWithoutAUsablePolygonAreRefused) {
    ZpSet zs;
    EXPECT_EQ(zs.Add({{0, 0}, {1, 1}}), nullptr);
    EXPECT_EQ(zs.Add({{0, 0}, {1, 1}, {std::nanf(""), 0}}), nullptr);
    EXPECT_EQ(zs.Add({{0, 0}, {1, 1}, {1e30f, 0}}), nullptr);
    // A definition id must name a definition.
    std::vector<Coord2f> v = ZonesTestSquare(0, 0, 10, 10);
    EXPECT_EQ(ZoneCreate(&zs.set, 4, 4, v.data(), 0, 0, ZONE_MASK_NONE, nullptr), nullptr);
    EXPECT_TRUE(zs.set.zones.empty());
    EXPECT_TRUE(zs.set.vertices.empty());
}

}  // namespace
