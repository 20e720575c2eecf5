// Finishing, portals and output of built path maps, and the path chunk's
// bloat: built chunks import, build twice to the same bytes, and carry
// zlib's CRC-32 of their records.
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>

#include "base/rtl/byteio.h"
#include "engine/map/path/tests/pathbuildfixture.h"

namespace {

void Room(std::vector<PathBuildSegment>* out, const std::vector<std::pair<double, double>>& ring, uint16_t map,
          const std::vector<uint16_t>& portals = {}) {
    for (size_t i = 0; i < ring.size(); ++i) {
        const auto [x0, y0] = ring[i];
        const auto [x1, y1] = ring[(i + 1) % ring.size()];
        PathBuildSegment s = Seg(x0, y0, x1, y1, i < portals.size() ? portals[i] : 0xFFFF);
        s.map = map;
        out->push_back(s);
    }
}

std::vector<uint8_t> Stripped(const std::vector<std::pair<float, float>>& starts, uint32_t checksum,
                              uint8_t version = 12, uint32_t sequence = 7) {
    std::vector<uint8_t> b(9 + 3 + starts.size() * 8 + 1 + 5 + 1);
    ByteWriter w(b.data(), b.size());
    w.U32(PATH_CHUNK_MAGIC);
    w.U8(version);
    w.U32(sequence);
    w.U8(7);
    w.U16((uint16_t)starts.size());
    for (auto [x, y] : starts) {
        w.F32(x);
        w.F32(y);
    }
    w.U8(14);
    w.U32(checksum);
    w.U8(0);
    w.U8(255);
    EXPECT_TRUE(w.Ok());
    return b;
}

// The Bloated sub-records after the 12-byte header: tag -> data.
std::map<uint8_t, std::vector<uint8_t>> Records(const std::vector<uint8_t>& bloated) {
    std::map<uint8_t, std::vector<uint8_t>> out;
    ByteReader r(bloated.data(), bloated.size());
    r.Skip(12);
    while (r.Remaining() >= 5) {
        const uint8_t tag = r.U8();
        const uint32_t len = r.U32();
        std::vector<uint8_t> data(len);
        for (uint8_t& v : data)
            v = r.U8();
        out[tag] = data;
    }
    return out;
}

uint32_t ZlibChecksum(const std::vector<uint8_t>& bloated) {
    auto rec = Records(bloated);
    return (uint32_t)crc32(0, rec[8].data(), (uInt)rec[8].size()) ^ (uint32_t)crc32(0, rec[13].data(), (uInt)rec[13].size());
}

PathStatePtr Import(const std::vector<uint8_t>& bytes) {
    const uint32_t guid[4] = {1, 2, 3, 4};
    return PathStatePtr(PathDataImport(guid, bytes.data(), bytes.size(), nullptr));
}

double Area(const PathTrapezoid& t) {
    return (t.yTop - t.yBottom) * ((t.topRightX - t.topLeftX) + (t.bottomRightX - t.bottomLeftX)) / 2;
}

const MathRect RECT = {-4096, -4096, 4096, 4096};

// Map 0: a room 1000 x 1000 with a triangular hole; its right wall from y 300
// to 700 a portal (key 5) to map 1. Map 1: a room from x 1000 to 2000 and y
// 200 to 800 whose left wall is the other side.
PathBloatInputs TwoRooms() {
    PathBloatInputs in;
    Room(&in.segments, {{0, 0}, {1000, 0}, {1000, 300}, {1000, 700}, {1000, 1000}, {0, 1000}}, 0,
         {0xFFFF, 0xFFFF, 0, 0xFFFF, 0xFFFF, 0xFFFF});
    Room(&in.segments, {{400, 400}, {600, 450}, {450, 620}}, 0);
    Room(&in.segments, {{1000, 200}, {2000, 200}, {2000, 800}, {1000, 800}}, 1, {0xFFFF, 0xFFFF, 0xFFFF, 0});
    in.portals = {{0, 1, 5, 0}, {1, 0, 5, 0}};
    in.seeds = {{1500, 500, 1}};
    in.propTable = {0xFFFF, 7};
    return in;
}

std::vector<uint8_t> BloatOf(const PathBloatInputs& in, uint32_t checksum, uint32_t* result) {
    std::vector<uint8_t> out;
    const auto stripped = Stripped({{100.3f, 100.9f}}, checksum);
    *result = PathBloat(stripped.data(), stripped.size(), in, RECT, nullptr, &out);
    return out;
}

}  // namespace

TEST(PathFinish, ClosedRoomsAndPortalsBetweenMaps) {
    uint32_t ok = 0;
    const auto bloated = BloatOf(TwoRooms(), 0, &ok);
    ASSERT_EQ(ok, 1u);
    auto path = Import(bloated);
    ASSERT_TRUE(path);
    const auto& maps = path->staticData->map;
    ASSERT_EQ(maps.size(), 2u);
    const double areas[2] = {1000.0 * 1000 - 0.5 * (200.0 * 220 - 50 * 50), 1000.0 * 600};
    for (int m = 0; m < 2; ++m) {
        SCOPED_TRACE(m);
        double area = 0;
        for (uint32_t i = 0; i < maps[m].trapezoidCount; ++i) {
            const PathTrapezoid& t = maps[m].trapezoids[i];
            // Zero-height ones are gone but where a portal side kept them.
            if (m == 0) {
                EXPECT_GT(t.yTop, t.yBottom);
            }
            EXPECT_GE(t.yTop, t.yBottom);
            area += Area(t);
        }
        EXPECT_NEAR(area, areas[m], 0.5);
        ASSERT_EQ(maps[m].portalCount, 1u);
        const PathPortal& p = maps[m].portals[0];
        ASSERT_TRUE(p.pair);
        EXPECT_EQ(p.pair->map, 1 - m);
        // Map 1's side is trimmed to map 0's run, y 300 to 700.
        ASSERT_GT(p.trapezoidCount, 0u);
        EXPECT_FLOAT_EQ(p.trapezoids[0]->yTop, 700);
        EXPECT_FLOAT_EQ(p.trapezoids[p.trapezoidCount - 1]->yBottom, 300);
        for (uint32_t i = 0; i < p.trapezoidCount; ++i)
            EXPECT_EQ(m == 0 ? p.trapezoids[i]->portalRight : p.trapezoids[i]->portalLeft, 0);
    }
    // Inside the rooms, not in the hole nor outside.
    EXPECT_TRUE(PathIsPositionOnMap(path.get(), PathAt(100, 100, 0)));
    EXPECT_TRUE(PathIsPositionOnMap(path.get(), PathAt(1900, 700, 1)));
    EXPECT_FALSE(PathIsPositionOnMap(path.get(), PathAt(480, 480, 0)));
    EXPECT_FALSE(PathIsPositionOnMap(path.get(), PathAt(-50, 500, 0)));
}

// Each corner of a hole splits the trapezoids along map 0's portal wall:
// a run of 1,024 or more fails the map, and with it the bloat.
TEST(PathFinish, PortalRunsOverTheLimitFailTheBloat) {
    struct Case {
        uint32_t holes, result;
    } cases[] = {{200, 1}, {350, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.holes);
        PathBloatInputs in;
        Room(&in.segments, {{0, -4000}, {1000, -4000}, {1000, 4000}, {0, 4000}}, 0, {0xFFFF, 0});
        for (uint32_t i = 0; i < c.holes; ++i) {
            const double y = -3800 + 20.0 * i;
            Room(&in.segments, {{300, y}, {400, y + 3}, {320, y + 8}}, 0);
        }
        Room(&in.segments, {{1000, -4000}, {2000, -4000}, {2000, 4000}, {1000, 4000}}, 1, {0xFFFF, 0xFFFF, 0xFFFF, 0});
        in.portals = {{0, 1, 5, 0}, {1, 0, 5, 0}};
        in.seeds = {{1500, 500, 1}};
        in.propTable = {0xFFFF, 7};
        uint32_t ok = 2;
        const auto bloated = BloatOf(in, 0, &ok);
        EXPECT_EQ(ok, c.result);
        if (c.result) {
            auto path = Import(bloated);
            ASSERT_TRUE(path);
            ASSERT_EQ(path->staticData->map[0].portalCount, 1u);
            EXPECT_GT(path->staticData->map[0].portals[0].trapezoidCount, 3 * c.holes);
        }
    }
}

TEST(PathFinish, SeedsInAndOut) {
    struct Case {
        const char* name;
        std::vector<PathBuildSeed> seeds;
        bool ok;
        uint32_t minTrapezoids;
    };
    const Case cases[] = {
        {"inside", {{100, 100, 0}}, true, 1},
        {"in the hole only: the hole is the map", {{480, 480, 0}}, true, 1},
        {"outside: unbounded", {{-50, 500, 0}}, false, 0},
        {"no seed: nothing reached, an empty map", {}, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<PathBuildSegment> segs;
        Room(&segs, {{0, 0}, {1000, 0}, {1000, 1000}, {0, 1000}}, 0);
        Room(&segs, {{400, 400}, {600, 450}, {450, 620}}, 0);
        PathPairingTable pairing;
        std::vector<uint8_t> out;
        const bool ok = PathBuildMap(0, (uint32_t)segs.size(), segs.data(), 0, nullptr, (uint32_t)c.seeds.size(),
                                     c.seeds.data(), nullptr, &pairing, &out);
        EXPECT_EQ(ok, c.ok);
        if (ok) {
            ByteReader r(out.data(), out.size());
            r.Skip(5 + 8);
            EXPECT_GE(r.U32(), c.minTrapezoids);
        }
    }
}

// A portal inside one map becomes two records paired with each other; one
// one-way bit closes one of them. A portal towards another map with floor on
// both sides fails the map.
TEST(PathFinish, PortalsWithinOneMap) {
    for (uint8_t flags : {0, 1, 2, 3}) {
        SCOPED_TRACE(flags);
        PathBloatInputs in;
        Room(&in.segments, {{0, 0}, {2000, 0}, {2000, 1000}, {0, 1000}}, 0);
        PathBuildSegment door = Seg(1000, 1000, 1000, 0, 0);
        in.segments.push_back(door);
        in.portals = {{0, 0, 9, flags}};
        in.propTable = {0xFFFF};
        in.seeds = {{1500, 500, 0}};
        uint32_t ok = 0;
        auto bloated = BloatOf(in, 0, &ok);
        ASSERT_EQ(ok, 1u);
        auto path = Import(bloated);
        ASSERT_TRUE(path);
        const PathMap& m = path->staticData->map[0];
        ASSERT_EQ(m.portalCount, 2u);
        EXPECT_EQ(m.portals[0].pair, &m.portals[1]);
        EXPECT_EQ(m.portals[1].pair, &m.portals[0]);
        EXPECT_EQ(m.portals[0].flags, flags == 2 ? 0x4 : flags);
        EXPECT_EQ(m.portals[1].flags, flags == 1 ? 0x4 : flags);
        // The record keeps the trapezoids left of the door, the copy those right.
        for (int side = 0; side < 2; ++side) {
            const PathPortal& p = m.portals[side];
            ASSERT_GT(p.trapezoidCount, 0u);
            double width = 0;
            for (uint32_t i = 0; i < p.trapezoidCount; ++i) {
                const PathTrapezoid* t = p.trapezoids[i];
                EXPECT_EQ(side ? t->portalLeft : t->portalRight, side);
                EXPECT_FLOAT_EQ(side ? t->topLeftX : t->topRightX, 1000);
                width = std::max(width, (double)(t->topRightX - t->topLeftX));
            }
            EXPECT_FLOAT_EQ(width, 1000);
        }
    }
    PathBloatInputs in;
    Room(&in.segments, {{0, 0}, {2000, 0}, {2000, 1000}, {0, 1000}}, 0);
    in.segments.push_back(Seg(1000, 1000, 1000, 0, 0));
    in.portals = {{0, 1, 9, 0}};
    in.propTable = {0xFFFF};
    in.seeds = {{1500, 500, 0}};
    uint32_t ok = 1;
    BloatOf(in, 0, &ok);
    EXPECT_EQ(ok, 0u);
    // Three one-sided portals of one map under one key: the import would pair
    // the third with one paired already and refuse the chunk, so the bloat
    // fails. Two of them pair.
    for (int portals : {2, 3}) {
        SCOPED_TRACE(portals);
        PathBloatInputs keys;
        Room(&keys.segments, {{0, 0}, {3000, 0}, {3000, 1000}, {0, 1000}}, 0);
        for (uint16_t i = 0; i < portals; ++i) {
            keys.segments[i].portal = i;
            keys.portals.push_back({0, 0, 3, 0});
        }
        keys.propTable = {0xFFFF};
        keys.seeds = {{1500, 500, 0}};
        auto out = BloatOf(keys, 0, &ok);
        EXPECT_EQ(ok, portals == 2 ? 1u : 0u);
        if (ok) {
            EXPECT_TRUE(Import(out));
        }
    }
}

TEST(PathBloatTest, RoundTripAndChecksum) {
    uint32_t ok = 0;
    const auto first = BloatOf(TwoRooms(), 0, &ok);
    ASSERT_EQ(ok, 1u);
    const uint32_t sum = ZlibChecksum(first);
    const auto again = BloatOf(TwoRooms(), sum, &ok);
    ASSERT_EQ(ok, 1u);
    EXPECT_EQ(ZlibChecksum(again), sum);  // one build, one checksum
    auto rec = Records(again);
    ASSERT_EQ(rec[14].size(), 5u);
    EXPECT_EQ(rec[14][4], 0);  // the stored checksum is ours
    EXPECT_EQ(Records(first)[14][4], sum != 0 ? 1 : 0);
    auto path = Import(again);
    ASSERT_TRUE(path);
    EXPECT_TRUE(PathIsDataValid(path.get()));
    // Start point (100.3, 100.9) is map 0's first seed (100, 100); the map's
    // record seeds follow; sub-record 7 keeps the point unchanged.
    EXPECT_FLOAT_EQ(path->staticData->map[0].seeds[0].x, 100);
    EXPECT_FLOAT_EQ(path->staticData->map[0].seeds[0].y, 100);
    ASSERT_EQ(rec[7].size(), 10u);
    float x;
    std::memcpy(&x, rec[7].data() + 2, 4);
    EXPECT_FLOAT_EQ(x, 100.3f);
    // No placements: every cell empty, no circles.
    ByteReader g(rec[13].data(), rec[13].size());
    const uint32_t cells = g.U16() * g.U16();
    EXPECT_EQ(g.U16(), 0);
    for (uint32_t i = 0; i < cells; ++i) {
        EXPECT_EQ(g.U8(), 0);
        EXPECT_EQ(g.U16(), 0);
    }
}

TEST(PathBloatTest, StrippedChunks) {
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        uint32_t result;
    };
    auto good = Stripped({{100, 100}}, 0);
    auto badTag = good;
    badTag[9] = 8;
    auto badMagic = good;
    badMagic[0] ^= 1;
    auto shortCount = Stripped({{100, 100}, {200, 200}}, 0);
    shortCount.resize(9 + 3 + 8);
    const Case cases[] = {
        {"good", good, 1},
        {"version 11", Stripped({{100, 100}}, 0, 11), 0},
        {"magic", badMagic, 0},
        {"another tag", badTag, 0},
        {"header short", std::vector<uint8_t>(good.begin(), good.begin() + 8), 0},
        {"points short", shortCount, 0},
        {"no end", std::vector<uint8_t>(good.begin(), good.end() - 1), 0},
        {"fast-save sequence copied", Stripped({{100, 100}}, 0, 12, PATH_SEQUENCE_FAST_SAVE), 1},
        {"no start points", Stripped({}, 0), 1},
        {"start point outside the range dropped", Stripped({{100, 100}, {131072, 0}, {NAN, 0}}, 0), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PathBloatInputs in = TwoRooms();
        std::vector<uint8_t> out;
        EXPECT_EQ(PathBloat(c.bytes.data(), c.bytes.size(), in, RECT, nullptr, &out), c.result);
        if (c.result) {
            ByteReader r(out.data(), out.size());
            EXPECT_EQ(r.U32(), PATH_CHUNK_MAGIC);
            EXPECT_EQ(r.U32(), 12u);
            ByteReader s(c.bytes.data(), c.bytes.size());
            s.Skip(5);
            EXPECT_EQ(r.U32(), s.U32());
        }
    }
    // No segments at all fail the bloat.
    PathBloatInputs none;
    std::vector<uint8_t> out;
    EXPECT_EQ(PathBloat(good.data(), good.size(), none, RECT, nullptr, &out), 0u);
}

// Map 0's walls go in the order of a Park-Miller shuffle (48271, seed 0 being
// the runtime's default seed 123459876), every partner drawn modulo the
// full count. The runtime's generator parts from minstd_rand at its 39th
// draw from this seed (it clears the sign bit by adding 2^31, not 2^31 - 1),
// so the oracle covers up to 38 walls.
TEST(PathBloatTest, ShuffleEqualsMinstdRand) {
    for (uint32_t count : {1u, 2u, 10u, 38u}) {
        SCOPED_TRACE(count);
        std::vector<PathBuildSegment> segs(count);
        std::vector<uint32_t> expect(count);
        for (uint32_t i = 0; i < count; ++i) {
            segs[i] = Seg(i, 1, i, 0);
            expect[i] = i;
        }
        std::minstd_rand oracle(123459876);
        for (uint32_t k = count; k-- > 0;)
            std::swap(expect[k], expect[oracle() % count]);
        PathFloodShuffle(segs.data(), count);
        for (uint32_t i = 0; i < count; ++i)
            EXPECT_EQ(segs[i].startX, expect[i]) << i;
    }
}

TEST(PathData, VertexRecords) {
    auto rec = [](float x, float y, uint32_t map, uint32_t flags, uint16_t key = 0, uint16_t pair = 0) {
        return PathVertexRecord{x, y, 0, map, flags, key, pair};
    };
    std::vector<PathBuildSegment> segs;
    std::vector<PathBuildPortalDef> portals;
    std::vector<PathBuildSeed> seeds;
    PathDataAddSegments({rec(0, 0, 1, 0), rec(0, 10, 1, 0), rec(5, 10, 1, PATH_VERTEX_END),  // A-B, B-C
                         rec(10, 5, 1, 0), rec(20, 5, 1, PATH_VERTEX_END),                 // horizontal
                         rec(7, 7, 1, PATH_VERTEX_SEED),
                         rec(0, 0, 1, PATH_VERTEX_PORTAL | PATH_VERTEX_ONE_WAY_A, 5, 2), rec(0, 9, 1, PATH_VERTEX_END),
                         rec(0, 0, 2, PATH_VERTEX_PORTAL | PATH_VERTEX_ONE_WAY_B, 5, 1), rec(0, 9, 2, 0),
                         rec(0, 9, 2, 0), rec(3, 9, 2, PATH_VERTEX_END),  // a degenerate one
                         // NaN and infinite points: the segments and the seed are dropped.
                         rec(NAN, 1, 2, 0), rec(1, 1, 2, 0), rec(1, INFINITY, 2, PATH_VERTEX_END),
                         rec(NAN, 3, 2, PATH_VERTEX_SEED)},
                        &segs, &portals, &seeds);
    ASSERT_EQ(segs.size(), 6u);
    EXPECT_EQ(segs[0].startY, 10);  // the upper end starts
    EXPECT_EQ(segs[1].startX, 5);   // B-C: equal y, the larger x starts
    EXPECT_EQ(segs[2].startX, 20);  // (10, 5) to (20, 5) starts at (20, 5)
    EXPECT_EQ(segs[2].vectorX, -10);
    ASSERT_EQ(seeds.size(), 1u);
    EXPECT_EQ(seeds[0].map, 1u);
    ASSERT_EQ(portals.size(), 2u);
    EXPECT_EQ(segs[3].portal, 0);
    EXPECT_EQ(portals[0].flags, 2);  // bit 3, next record above: reversed
    EXPECT_EQ(segs[4].portal, 0);    // map 2's first portal
    EXPECT_EQ(portals[1].flags, 1);  // bit 4, reversed
    EXPECT_EQ(portals[1].pairMap, 1);
    EXPECT_EQ(portals[1].pairKey, 5);
    EXPECT_EQ(segs[5].map, 2);
    EXPECT_EQ(segs[5].portal, 0xFFFF);
}

// A model may list a layer's polygons around another layer's: once the
// definitions are gathered by map (as the bloat's sources do), each portal
// segment still names its own definition.
TEST(PathData, PortalsOfAMapComingBackNumberOn) {
    auto rec = [](float x, float y, uint32_t map, uint32_t flags, uint16_t key = 0, uint16_t pair = 0) {
        return PathVertexRecord{x, y, 0, map, flags, key, pair};
    };
    std::vector<PathBuildSegment> segs;
    std::vector<PathBuildPortalDef> portals;
    std::vector<PathBuildSeed> seeds;
    PathDataAddSegments({rec(0, 0, 1, PATH_VERTEX_PORTAL, 7, 2), rec(0, 9, 1, PATH_VERTEX_END),
                         rec(0, 0, 2, PATH_VERTEX_PORTAL, 7, 1), rec(0, 9, 2, PATH_VERTEX_END),
                         rec(5, 0, 1, 0), rec(5, 9, 1, PATH_VERTEX_END),
                         rec(9, 0, 1, PATH_VERTEX_PORTAL, 8, 0), rec(9, 9, 1, PATH_VERTEX_END)},
                        &segs, &portals, &seeds);
    ASSERT_EQ(segs.size(), 4u);
    ASSERT_EQ(portals.size(), 3u);
    const uint16_t keys[] = {7, 7, 0, 8};
    std::stable_sort(portals.begin(), portals.end(),
                     [](const PathBuildPortalDef& a, const PathBuildPortalDef& b) { return a.map < b.map; });
    for (size_t i = 0; i < segs.size(); ++i) {
        SCOPED_TRACE(i);
        if (!keys[i]) {
            EXPECT_EQ(segs[i].portal, 0xFFFF);
            continue;
        }
        size_t first = 0;
        while (portals[first].map != segs[i].map)
            ++first;
        ASSERT_LT(first + segs[i].portal, portals.size());
        EXPECT_EQ(portals[first + segs[i].portal].map, segs[i].map);
        EXPECT_EQ(portals[first + segs[i].portal].pairKey, keys[i]);
    }
    EXPECT_EQ(segs[3].portal, 1);
}

// A wall lying exactly flat: a walk across it stops on it, and a route
// between the rooms it splits goes round its free end or finds none.
TEST(PathFinish, FlatWallsBlock) {
    struct Case {
        const char* name;
        double wallX0, wallX1;
        bool split;
    };
    const Case cases[] = {
        {"wall to wall: two rooms", 0, 1000, true},
        {"open at the west end", 200, 1000, false},
        {"open at the east end", 0, 800, false},
        {"free-standing", 200, 800, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PathBloatInputs in;
        Room(&in.segments, {{0, 0}, {1000, 0}, {1000, 1000}, {0, 1000}}, 0);
        in.segments.push_back(Seg(c.wallX0, 500, c.wallX1, 500));
        in.propTable = {0xFFFF};
        in.seeds = {{500, 250, 0}, {500, 750, 0}};
        uint32_t ok = 0;
        const auto bloated = BloatOf(in, 0, &ok);
        ASSERT_EQ(ok, 1u);
        auto path = Import(bloated);
        ASSERT_TRUE(path);
        for (float dir : {1.0f, -1.0f}) {
            PathPoint out[4];
            uint32_t count = 0;
            PathWalk(path.get(), PathAt(500, 500 - 200 * dir), {0, dir}, 400, 1, 4, &count, out);
            ASSERT_EQ(count, 1u);
            // Walks along an axis lean a little.
            EXPECT_NEAR(out[0].x, 500, 1);
            EXPECT_NEAR(out[0].y, 500, 0.01) << "walk " << dir;
        }
        {
            // At a slant, mode 0 slides along the wall to its east end.
            PathPoint out[4];
            uint32_t count = 0;
            PathWalk(path.get(), PathAt(500, 300), {0.6f, 0.8f}, 1000, 0, 4, &count, out);
            ASSERT_GE(count, 2u);
            EXPECT_NEAR(out[0].x, 650, 0.01);
            EXPECT_NEAR(out[0].y, 500, 0.01);
            EXPECT_NEAR(out[1].x, c.wallX1, 0.01);
            EXPECT_NEAR(out[1].y, 500, 0.01);
        }
        PathPoint route[16];
        uint32_t count = 0;
        PathFindRoute(path.get(), PathAt(500, 300), PathAt(500, 700), 1e6f, 16, &count, route);
        ASSERT_GT(count, 0u);
        const PathPoint& last = route[count - 1];
        const bool reached = std::abs(last.x - 500) < 0.01 && std::abs(last.y - 700) < 0.01;
        EXPECT_EQ(reached, !c.split);
        if (!c.split) {
            EXPECT_GE(count, 2u) << "a straight line through the wall";
            EXPECT_TRUE(std::abs(route[0].x - c.wallX0) < 0.01 || std::abs(route[0].x - c.wallX1) < 0.01)
                << route[0].x << "," << route[0].y;
        }
    }
}

// Random walks and routes among flat walls never cross one.
TEST(PathFinish, NothingCrossesFlatWalls) {
    struct Wall {
        double x0, x1, y;
    };
    const Wall walls[] = {{0, 600, 300}, {400, 1000, 500}, {200, 800, 700}, {100, 300, 850}, {700, 900, 850}};
    PathBloatInputs in;
    Room(&in.segments, {{0, 0}, {1000, 0}, {1000, 1000}, {0, 1000}}, 0);
    for (const Wall& w : walls)
        in.segments.push_back(Seg(w.x0, w.y, w.x1, w.y));
    in.propTable = {0xFFFF};
    in.seeds = {{500, 100, 0}};
    uint32_t ok = 0;
    const auto bloated = BloatOf(in, 0, &ok);
    ASSERT_EQ(ok, 1u);
    auto path = Import(bloated);
    ASSERT_TRUE(path);
    auto crosses = [&](float ax, float ay, float bx, float by) {
        for (const Wall& w : walls) {
            if ((ay - w.y) * (by - w.y) >= 0)
                continue;
            const double x = ax + (w.y - ay) / (by - ay) * (bx - ax);
            // Walks may cut a corner by a thousandth of the side they leave by.
            if (x > w.x0 + 1.5 && x < w.x1 - 1.5)
                return true;
        }
        return false;
    };
    std::minstd_rand rng(7);
    std::uniform_real_distribution<float> pos(1, 999), angle(0, 6.2831853f);
    for (int i = 0; i < 2000; ++i) {
        SCOPED_TRACE(i);
        const float sx = pos(rng), sy = pos(rng), a = angle(rng);
        PathPoint out[8];
        uint32_t count = 0;
        PathWalk(path.get(), PathAt(sx, sy), {std::cos(a), std::sin(a)}, 800, i & 1, 8, &count, out);
        float x = sx, y = sy;
        for (uint32_t k = 0; k < count; ++k) {
            ASSERT_TRUE(std::isfinite(out[k].x) && std::isfinite(out[k].y));
            ASSERT_FALSE(crosses(x, y, out[k].x, out[k].y)) << x << "," << y << " -> " << out[k].x << "," << out[k].y;
            x = out[k].x;
            y = out[k].y;
        }
        const float gx = pos(rng), gy = pos(rng);
        PathFindRoute(path.get(), PathAt(sx, sy), PathAt(gx, gy), 1e6f, 8, &count, out);
        x = sx;
        y = sy;
        for (uint32_t k = 0; k < count; ++k) {
            ASSERT_TRUE(std::isfinite(out[k].x) && std::isfinite(out[k].y));
            ASSERT_FALSE(crosses(x, y, out[k].x, out[k].y)) << x << "," << y << " -> " << out[k].x << "," << out[k].y;
            x = out[k].x;
            y = out[k].y;
        }
    }
}
