// The zones chunk: definitions and their derived levels and fades, the
// Stripped form converted to the Bloated one, and the Bloated form read into
// a zones object, with the malformed payloads that must fail or be dropped.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/map/zones/tests/zonestestdata.h"
#include "tests/support/testlog.h"

namespace {

// Definitions take names from this list in order, one per variant, so the layout must match
// ZnMeadow: its grass layer takes the first two and its stone layer the third. The fourth,
// bush.mdl, stays unread by a single meadow, which the cluster index case in
// MalformedPayloadsFailTheImport relies on.
const std::u16string kZnNames = ZonesTestNames({u"grass.mdl", u"fern.mdl", u"stone.mdl", u"bush.mdl"});

// Two layers with three variants in all. Radius 4 puts grass at level 0 and radius 30 puts stone
// at level 2; several tests below expect those levels, the stone fade of class 2 and the flag
// 0x200 on the second grass variant. The chances are cumulative, so the last one in a layer is 1.
ZonesTestDef ZnMeadow(uint32_t id = 1) {
    ZonesTestDef d;
    d.id = id;
    ZonesTestLayer grass;
    grass.radius = 4;
    grass.chance = {0.5f, 1.0f};
    grass.flags = {0, 0x200};
    ZonesTestLayer stone;
    stone.radius = 30;
    stone.scale = 0.25f;
    stone.fadeClass = 2;
    d.layers = {grass, stone};
    return d;
}

// The smallest well-formed chunk: one definition and one four-cornered zone that uses it. Tests
// change a copy in one respect, so a failure points at that change. The zone must stay last with
// four vertices, because the stripped test finds its vertex count by counting back from the end.
ZonesTestChunk ZnChunk() {
    ZonesTestChunk c;
    c.defs = {ZnMeadow(1)};
    ZonesTestZone z;
    z.vertices = ZonesTestSquare(0, 0, 1000, 500);
    c.zones = {z};
    return c;
}

// A caller that passes ok judges the result itself, which lets a test expect failure. Without ok,
// a failed conversion fails the running test.
std::vector<uint8_t> ZnBloat(const std::vector<uint8_t>& stripped, bool* ok = nullptr) {
    TArray<uint8_t> out;
    uint32_t done = ZonesBloat(ZonesTestParams(), 0, (uint32_t)stripped.size(), stripped.data(), &out);
    if (ok)
        *ok = done != 0;
    else
        EXPECT_TRUE(done);
    return std::vector<uint8_t>(out.begin(), out.end());
}

// Owns the imported zones for the length of a scope. A refused import leaves zones null, so tests
// check it before use and the destructor skips it.
struct ZnHolder {
    Zones* zones;
    explicit ZnHolder(const std::vector<uint8_t>& bloated, const std::u16string& names = kZnNames)
        : zones(ZonesImport(ZonesTestParams(), 0, (uint32_t)bloated.size(), bloated.data(), names.c_str())) {}
    ~ZnHolder() {
        if (zones)
            ZonesDestroy(zones);
    }
};

// The arrays are static because the description only carries pointers, which have to stay valid
// after this function returns. Each holds one element, enough for the single layer with at most
// one variant; radius and counts come from the caller and must outlive the create call.
ZoneDefDesc ZnDesc(uint32_t id, const float* radius, const uint32_t* counts) {
    static const uint32_t fade[1] = {0};
    static const float zero[1] = {0};
    static const float one[1] = {1};
    static const uint8_t pattern[1] = {0};
    static const float chance[1] = {1};
    static const uint32_t flags[1] = {0};
    static const char16_t* names[1] = {u"a.mdl"};
    ZoneDefDesc d;
    d.id = id;
    d.layerCount = 1;
    d.fadeClass = fade;
    d.radius = radius;
    d.clearance = zero;
    d.density = one;
    d.scale = zero;
    d.pattern = pattern;
    d.variantCount = counts;
    d.chance = chance;
    d.names = names;
    d.flags = flags;
    return d;
}

// A radius equal to a limit already belongs to the next level: 9.59 is level 0 and 9.6 is level 1.
// Level 4 has no upper limit, so even 1e9 lands there.
TEST(ZonesDefs, LevelLimitsAreStrictAndFadesFollowDetailScale) {
    struct {
        float radius;
        uint32_t level;
    } levels[] = {{0, 0}, {9.59f, 0}, {9.6f, 1}, {19.2f, 2}, {38.3f, 2}, {76.8f, 4 - 0}, {153.5f, 4}, {153.6f, 4},
                  {1e9f, 4}};
    levels[5].level = 4;  // 76.8 is not below the level-3 limit 76.8
    for (const auto& c : levels)
        EXPECT_EQ(ZoneLevelForRadius(c.radius), c.level) << c.radius;
    EXPECT_EQ(ZoneLevelForRadius(76.79f), 3u);

    // The fade starts a margin before the level's reach: 500 for class 0, 1000 for class 1, 2000
    // for class 2. Level 1 reaches 23 x 192 = 4416, giving 3916. Detail scale multiplies the reach
    // but not the margin, so scale 2 gives 8832 - 500 = 8332.
    struct {
        uint32_t scale, level, fadeClass;
        float fade;
    } fades[] = {
        {1, 1, 0, 3916}, {1, 4, 2, 13360}, {2, 1, 0, 8332},
        // Class 3 and above count as class 1.
        {1, 2, 3, 6296}, {1, 2, 7, 6296},
        // Level 0 at detail 2 spans 2 x 3840; its half is larger than the margin's loss.
        {2, 0, 2, 5680}, {1, 0, 2, 960},
    };
    for (const auto& c : fades)
        EXPECT_EQ(ZoneFadeDistance(c.scale, c.level, c.fadeClass), c.fade)
            << c.scale << " " << c.level << " " << c.fadeClass;
}

TEST(ZonesDefs, IdZeroReusesTheMostRecentlyPurgedId) {
    LogCapture log;
    ZoneDefs defs;
    float radius[1] = {5};
    uint32_t counts[1] = {1};
    ZoneDef* a = ZoneDefCreate(&defs, ZnDesc(0, radius, counts));
    ZoneDef* b = ZoneDefCreate(&defs, ZnDesc(0, radius, counts));
    ZoneDef* c = ZoneDefCreate(&defs, ZnDesc(0, radius, counts));
    ZoneDef* d = ZoneDefCreate(&defs, ZnDesc(0, radius, counts));
    ASSERT_TRUE(a && b && c && d);
    EXPECT_EQ(a->id, 1u);
    EXPECT_EQ(d->id, 4u);
    // References on 1 and 3 leave 2 and 4 as the ones to purge.
    ZoneDefAddRef(a);
    ZoneDefAddRef(c);
    uint32_t generation = defs.generation;
    ZoneDefsPurge(&defs);
    // The generation moves once for each purged definition, not once per purge call.
    EXPECT_EQ(defs.generation, generation + 2);
    EXPECT_EQ(ZoneDefFind(&defs, 2), nullptr);
    // Ids come back last in, first out: 4 was purged after 2, so it returns first. Once both are
    // reused, numbering goes on at 5, after the highest id handed out.
    EXPECT_EQ(ZoneDefCreate(&defs, ZnDesc(0, radius, counts))->id, 4u);
    EXPECT_EQ(ZoneDefCreate(&defs, ZnDesc(0, radius, counts))->id, 2u);
    EXPECT_EQ(ZoneDefCreate(&defs, ZnDesc(0, radius, counts))->id, 5u);
    // Taken and out-of-range ids are refused, and the free list is untouched.
    EXPECT_EQ(ZoneDefCreate(&defs, ZnDesc(3, radius, counts)), nullptr);
    // The limit itself is already out of range; valid ids lie below it.
    EXPECT_EQ(ZoneDefCreate(&defs, ZnDesc(ZONE_DEF_ID_LIMIT, radius, counts)), nullptr);
    // Slot 0 stays empty because id 0 in a description asks for an id to be chosen.
    EXPECT_EQ(defs.m_defArray[0], nullptr);
    // A definition without models is kept and logged.
    uint32_t none[1] = {0};
    EXPECT_NE(ZoneDefCreate(&defs, ZnDesc(9, radius, none)), nullptr);
    EXPECT_TRUE(LogCapture::Has("1:Zones: Zone id #9 has zero models"));
    ZoneDefRelease(a);
    ZoneDefRelease(c);
}

// Creating a definition takes no reference, so the very first release is one too many. The death
// check runs in a child process, and the expected text is the asserted expression.
TEST(ZonesDefsDeathTest, ReleasingAnUnreferencedDefinitionAsserts) {
    ZoneDefs defs;
    float radius[1] = {5};
    uint32_t counts[1] = {1};
    ZoneDef* a = ZoneDefCreate(&defs, ZnDesc(0, radius, counts));
    EXPECT_DEATH(ZoneDefRelease(a), "def->refCount");
}

TEST(ZonesData, BloatWritesDefinitionsWithoutNamesAndComputesMasks) {
    ZonesTestChunk c = ZnChunk();
    c.clusterNames = {0, 1, 2};
    c.clusterCodes = {0x21, 0xFF};
    ZonesTestZone low;
    low.height = 0;
    low.vertices = ZonesTestSquare(-400, -400, -10, -10);
    ZonesTestZone high;
    high.height = 65535;
    high.vertices = ZonesTestSquare(2000, 2000, 2100, 2100);
    c.zones.push_back(low);
    c.zones.push_back(high);
    std::vector<uint8_t> bloated = ZnBloat(ZonesTestStripped(c));

    // The same chunk written Bloated by hand, masks as the bloat computes them.
    ZonesTestChunk expect = c;
    // Heights are 16-bit steps over 50000 units starting at -25000. 32768 steps come to exactly
    // 25000, so the first water lies at 0; 65535 steps end one step short of 25000.
    const float waters[3] = {(float)(32768 * 0.762939453125 - 25000.0), -25000.0f,
                             (float)(65535 * 0.762939453125 - 25000.0)};
    EXPECT_EQ(waters[2], 24999.237060546875f);
    ZnHolder imported(bloated);
    ASSERT_NE(imported.zones, nullptr);
    const ZoneSet& set = imported.zones->set;
    ASSERT_EQ(set.zones.size(), 3u);
    uint32_t offset = 0;
    for (size_t i = 0; i < 3; ++i) {
        expect.zones[i].water = waters[i];
        expect.zones[i].maskOffset = offset;
        // The rectangles and mask bytes of the expected chunk are copied from the import. The byte
        // comparison below therefore proves the layout, the water heights and the offsets, not the
        // mask bits themselves.
        std::copy(set.zones[i]->maskRect, set.zones[i]->maskRect + 4, expect.zones[i].maskRect);
        const int32_t* r = set.zones[i]->maskRect;
        // A mask row packs four cells into a byte, and zones follow each other without gaps. The
        // first zone covers 8 x 3 cells, so it takes 8 / 4 * 3 = 6 bytes and the second zone
        // starts at offset 6.
        offset += (uint32_t)((r[2] - r[0]) / 4 * (r[3] - r[1]));
    }
    expect.masks = set.masks;
    EXPECT_EQ(bloated, ZonesTestBloated(expect));

    // 1000 x 500 from the origin: 6 cells rounded to 8, 3 rows, 2 bytes a row.
    const int32_t wide[4] = {0, 0, 8, 3};
    EXPECT_TRUE(std::equal(wide, wide + 4, set.zones[0]->maskRect));
    // The imported water height is whole; the bloat wrote it unrounded.
    EXPECT_EQ(set.zones[0]->waterHeight, std::round(waters[0]));
    EXPECT_EQ(set.zones[1]->waterHeight, -25000.0f);
    EXPECT_EQ(set.zones[2]->waterHeight, 24999.0f);
    // All three zones share definition 1 and each holds one reference to it.
    EXPECT_EQ(set.zones[1]->def->refCount, 3u);

    // Three cluster models in two code bytes; the last high nibble is unused.
    ASSERT_EQ(imported.zones->clusterModels.size(), 3u);
    // Size codes are nibbles, low one first: 0x21 gives code 1 to the first model and code 2 to
    // the second, and the low half of 0xFF gives code 15 to the third.
    const uint32_t sizes[3][2] = {{16, 8}, {16, 16}, {2048, 1024}};
    const char16_t* names[3] = {u"grass.mdl", u"fern.mdl", u"stone.mdl"};
    for (uint32_t i = 0; i < 3; ++i) {
        const ZoneClusterModel& m = imported.zones->clusterModels[i];
        EXPECT_EQ(m.index, i + 1);
        EXPECT_EQ(m.width, sizes[i][0]);
        EXPECT_EQ(m.height, sizes[i][1]);
        EXPECT_EQ(std::u16string(m.name), names[i]);
    }
    EXPECT_EQ(ZoneClusterWidth(0), 8u);
    EXPECT_EQ(ZoneClusterHeight(0), 8u);

    const ZoneDef* def = imported.zones->set.zones[0]->def;
    ASSERT_EQ(def->layerCount, 2u);
    EXPECT_EQ(def->layers[0].level, 0u);
    EXPECT_EQ(def->layers[1].level, 2u);
    EXPECT_EQ(def->layers[1].fadeDistance, 7296.0f - 2000.0f);
    EXPECT_EQ(std::u16string(def->layers[0].variantNames[1]), u"fern.mdl");
    EXPECT_EQ(std::u16string(def->layers[1].variantNames[0]), u"stone.mdl");
    EXPECT_EQ(def->layers[0].flags[1], 0x200u);
}

TEST(ZonesData, MalformedPayloadsFailTheImport) {
    LogCapture log;
    auto dup = ZnChunk();
    dup.defs.push_back(ZnMeadow(1));
    auto bigId = ZnChunk();
    bigId.defs[0].id = ZONE_DEF_ID_LIMIT;
    auto total = ZnChunk();
    // The layers hold three variants, so a stated total of 2 contradicts them.
    total.defs[0].variantTotal = 2;
    auto names = ZnChunk();
    names.defs.push_back(ZnMeadow(2));  // six names asked, four held
    auto cluster = ZnChunk();
    // Index 3 exists in kZnNames but not among the names the definitions consumed, and only those
    // can be cluster models.
    cluster.clusterNames = {3};  // three names read
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"duplicate id", ZonesTestBloated(dup)},
        {"id too large", ZonesTestBloated(bigId)},
        {"variant total", ZonesTestBloated(total)},
        {"too few names", ZonesTestBloated(names)},
        {"cluster name index", ZonesTestBloated(cluster)},
    };
    for (const Case& c : cases) {
        ZnHolder h(c.bytes);
        EXPECT_EQ(h.zones, nullptr) << c.what;
    }
    // Every cut of a good payload fails, as do a wrong signature, version or tag.
    std::vector<uint8_t> good = ZonesTestBloated(ZnChunk());
    {
        ZnHolder h(good);
        EXPECT_NE(h.zones, nullptr);
    }
    // Starts at zero, so the empty payload is covered too.
    for (size_t cut = 0; cut < good.size(); ++cut) {
        std::vector<uint8_t> part(good.begin(), good.begin() + cut);
        ZnHolder h(part);
        EXPECT_EQ(h.zones, nullptr) << cut;
    }
    // These are the first bytes of the signature, the version and the first section's tag.
    // Flipping one bit is sure to change the value.
    for (size_t at : {size_t(0), size_t(4), size_t(8)}) {
        std::vector<uint8_t> bad = good;
        bad[at] ^= 0x40;
        ZnHolder h(bad);
        EXPECT_EQ(h.zones, nullptr) << at;
    }
}

TEST(ZonesData, UnusableZonesAndLayersAreDropped) {
    LogCapture log;
    ZonesTestChunk c = ZnChunk();
    ZonesTestLayer empty;
    empty.chance = {};
    empty.flags = {};
    ZonesTestLayer pattern;
    pattern.pattern = 5;
    ZonesTestLayer scale;
    scale.scale = 0.6f;
    // NaN needs its own case, since every ordered comparison with it is false and a plain
    // upper-limit test would let it through.
    ZonesTestLayer nanScale;
    nanScale.scale = std::nanf("");
    ZonesTestLayer negative;
    negative.radius = -5;
    ZonesTestLayer crowded;
    crowded.chance.assign(256, 1.0f);
    crowded.flags.assign(256, 0);
    ZonesTestLayer kept;
    kept.radius = 100;
    kept.chance = {0.3f, 1.0f};
    kept.flags = {5, 6};
    ZonesTestDef d;
    d.id = 2;
    d.layers = {empty, pattern, scale, nanScale, negative, crowded, kept};
    c.defs.push_back(d);
    // The chunk's names: meadow's three, then one per dropped layer's
    // variant and the kept layer's two.
    std::vector<std::u16string> list = {u"a", u"b", u"c", u"p", u"s", u"n", u"r"};
    // A dropped layer still uses up its names. If it did not, the kept layer would get names
    // belonging to the layers before it, which the k2 checks below would catch.
    list.insert(list.end(), 256, u"v");
    list.insert(list.end(), {u"k1", u"k2"});
    std::u16string names = ZonesTestNames(list);
    // Seven names precede the 256 of the crowded layer, so k1 has index 263 and k2 has 264.
    c.clusterNames = {8 + 256};
    c.clusterCodes = {0};

    ZonesTestZone two;
    two.vertices = {{0, 0}, {10, 10}};
    ZonesTestZone unknown;
    unknown.defId = 9;
    unknown.vertices = ZonesTestSquare(0, 0, 10, 10);
    ZonesTestZone many;
    many.vertices.assign(101, Coord2f{1, 1});
    ZonesTestZone offMask;
    offMask.vertices = ZonesTestSquare(0, 0, 10, 10);
    offMask.maskOffset = 2;
    offMask.maskRect[2] = 4;
    offMask.maskRect[3] = 1;  // one byte at offset 2 of 2 bytes
    ZonesTestZone oddWidth;
    oddWidth.vertices = ZonesTestSquare(0, 0, 10, 10);
    // A width of 3 cells does not fill whole mask bytes; widths must be multiples of four.
    oddWidth.maskRect[2] = 3;
    oddWidth.maskRect[3] = 1;
    // The one usable zone comes last, so it is read correctly only if the reader steps over each
    // dropped zone by its exact size. Its single mask byte is the last one in the buffer, and its
    // rectangle starts left of zero, which is allowed.
    ZonesTestZone good;
    good.defId = 2;
    good.vertices = ZonesTestSquare(0, 0, 10, 10);
    good.maskOffset = 1;
    good.maskRect[0] = -4;
    good.maskRect[2] = 0;
    good.maskRect[3] = 1;
    c.zones = {two, unknown, many, offMask, oddWidth, good};
    c.masks = {0, 0};
    ZnHolder h(ZonesTestBloated(c), names);
    ASSERT_NE(h.zones, nullptr);
    ASSERT_EQ(h.zones->set.zones.size(), 1u);
    const Zone* z = h.zones->set.zones[0].get();
    EXPECT_EQ(z->maskOffset, 1u);
    ASSERT_EQ(z->def->layerCount, 1u);
    const ZoneDefLayer& layer = z->def->layers[0];
    EXPECT_EQ(layer.variantCount, 2u);
    EXPECT_EQ(layer.flags[1], 6u);
    EXPECT_EQ(std::u16string(layer.variantNames[1]), u"k2");
    EXPECT_EQ(std::u16string(h.zones->clusterModels[0].name), u"k2");
    EXPECT_TRUE(LogCapture::Has("2:Zone vertex count exceeded 100"));
    // The unknown definition's and the dropped masks' zones hold no reference.
    EXPECT_EQ(h.zones->set.zones[0]->def->refCount, 1u);
    EXPECT_EQ(ZoneDefFind(&h.zones->defs, 1)->refCount, 0u);
}

TEST(ZonesData, SkippedZonesOfHugeVertexCountsDoNotWrap) {
    LogCapture log;
    // 0x20000000 vertices: eight bytes each wrap a 32-bit count to zero.
    ZonesBytes w;
    w.U32(ZONES_DATA_SIGNATURE).U32(ZONES_DATA_VERSION);
    size_t at = w.Open(1);
    w.U32(0);
    w.Finish(at);
    at = w.Open(2);
    w.U8(0);
    w.Finish(at);
    at = w.Open(3);
    w.U32(1).U32(0).U8(0).F32(0).U32(0x20000000);
    // If the vertex size wrapped to zero, these twenty bytes would be read directly after the
    // count, as for a zone without vertices, and the import could succeed.
    for (int i = 0; i < 5; ++i)
        w.U32(0);
    w.Finish(at);
    at = w.Open(4);
    w.Finish(at);
    w.Open(255);
    ZnHolder h(w.b);
    EXPECT_EQ(h.zones, nullptr);
}

TEST(ZonesData, MalformedStrippedPayloadsFailTheBloatAndLeaveTheBuffer) {
    std::vector<uint8_t> good = ZonesTestStripped(ZnChunk());
    bool ok = false;
    ZnBloat(good, &ok);
    EXPECT_TRUE(ok);
    for (size_t cut = 0; cut < good.size(); ++cut) {
        std::vector<uint8_t> part(good.begin(), good.begin() + cut);
        TArray<uint8_t> out;
        // A byte already in the buffer shows that a failed conversion neither appends to it nor
        // clears it.
        out.Add(0xAB);
        EXPECT_FALSE(ZonesBloat(ZonesTestParams(), 0, (uint32_t)part.size(), part.data(), &out)) << cut;
        EXPECT_EQ(out.Count(), 1u);
    }
    // A huge vertex count does not wrap past the check.
    ZonesTestChunk c = ZnChunk();
    std::vector<uint8_t> s = ZonesTestStripped(c);
    // Counts back from the end: five closing bytes, four vertices of eight bytes, then the
    // four-byte count itself. The assertion below stops the test if the layout no longer matches.
    size_t countAt = s.size() - 5 - 4 * 8 - 4;
    ASSERT_EQ(ByteLoadU32(&s[countAt]), 4u);
    // Eight bytes for each of 0x20000001 vertices wrap in 32 bits to 8, the size of one vertex,
    // which the remaining data could satisfy. Only a check that does not wrap refuses it.
    ByteStoreU32(&s[countAt], 0x20000001);
    ZnBloat(s, &ok);
    EXPECT_FALSE(ok);
}

TEST(ZonesData, StrippedZonesWithoutAPolygonAreLeftOut) {
    LogCapture log;
    ZonesTestChunk c = ZnChunk();
    ZonesTestZone two;
    two.vertices = {{0, 0}, {5, 5}};
    c.zones.insert(c.zones.begin(), two);
    std::vector<uint8_t> bloated = ZnBloat(ZonesTestStripped(c));
    ZnHolder h(bloated);
    ASSERT_NE(h.zones, nullptr);
    EXPECT_EQ(h.zones->set.zones.size(), 1u);
    // Byte equality with the chunk that never had the two-point zone shows that it leaves no
    // trace, neither in the zone count nor in the masks and their offsets.
    EXPECT_EQ(bloated, ZnBloat(ZonesTestStripped(ZnChunk())));
}

// The scale is global state that the import bakes into the fade distances. All three fades are
// read at the end, so the first shows that a later change does not reach zones already loaded: it
// stays 5296 while the second is 12592.
TEST(ZonesData, DetailScaleIsReadWhenTheZonesAreCreated) {
    std::vector<uint8_t> bloated = ZonesTestBloated(ZnChunk());
    ZnHolder before(bloated);
    ZonesSetDetailScale(2);
    ZnHolder after(bloated);
    // Zero restores the default, which behaves like scale 1, and keeps the setting from leaking
    // into later tests.
    ZonesSetDetailScale(0);
    ZnHolder reset(bloated);
    ASSERT_TRUE(before.zones && after.zones && reset.zones);
    auto fade = [](const ZnHolder& h) { return h.zones->set.zones[0]->def->layers[1].fadeDistance; };
    EXPECT_EQ(fade(before), 7296.0f - 2000.0f);
    EXPECT_EQ(fade(after), 2 * 7296.0f - 2000.0f);
    EXPECT_EQ(fade(reset), fade(before));
}

}  // namespace
