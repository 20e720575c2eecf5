// The Environment chunk's import: values as the tables give them, local
// environments and their groups, tags, polygons, the name pool, and the
// payloads it refuses.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/map/tests/env/envtest.h"

namespace {

// Angles are stored as bytes with 256 to the full turn, so a stored 64 is a quarter of this.
constexpr float TWO_PI = 6.2831853f;

class EnvData : public EnvTest {};

// Fills one record of each table with values that mostly differ from each other, so a field read
// from its neighbour's place shows up. Bytes standing for fractions are divided by 256, not 255,
// so 255 falls just short of 1.
TEST_F(EnvData, ConvertsEveryTableField) {
    EnvChunk c;
    c.revision = 1;
    c.tables[0][0] = CloudRecord(128, 64, 2400, 128, 32, 0);
    c.tables[1][0] = PostRecord(64, 200, 16, {1, 2, 3});
    c.tables[2][0] = HazeRecord({10, 20, 30}, 3000, 9000, -200, 150);
    c.tables[3][0] = LightRecord({40, 50, 60}, 128, {70, 80, 90}, 64);
    c.tables[4][0] = LabelRecord(1);
    c.tables[5][0] = SkyRecord(192, 2, 0, 32, 49152, 16384, 8, 96);
    c.tables[6][0] = WaterRecord(3, 0xFF, -64.5f, 1, 2);
    c.tables[7][0] = WindRecord(64, 96, 128, 200);
    c.sunAngle = 64;
    // Records refer to these names by position: 0 for the clouds and the sun, 1 for the label and
    // the first water texture, 2 for the sky.
    const std::u16string names = NameList({u"clouds.dds", u"label", u"SKY.dds"});
    Environment* env = Import(c, names);
    ASSERT_TRUE(env);
    const Env& g = env->envGlobal;
    // The global environment carries every flag bit, whatever its records hold, as it is the
    // source for each group a local leaves unset.
    EXPECT_EQ(g.flags, 0xFFFFFFFFu);
    EXPECT_FLOAT_EQ(g.cloudOpacity, 0.5f);
    EXPECT_FLOAT_EQ(g.cloudFadeBand, 0.25f);
    EXPECT_FLOAT_EQ(g.cloudAltitude, 2400.0f);
    EXPECT_FLOAT_EQ(g.cloudTexScale, 1.0f + 128 * 15.0f / 256.0f);
    EXPECT_FLOAT_EQ(g.cloudSpeed, 0.125f);
    EXPECT_EQ(std::u16string(g.cloudTexture), u"clouds.dds");
    EXPECT_FLOAT_EQ(g.postIntensity, 0.25f);
    EXPECT_FLOAT_EQ(g.postSaturation, 200 / 256.0f);
    EXPECT_FLOAT_EQ(g.postTintStrength, 16 / 256.0f);
    EXPECT_EQ(g.postTint, (EnvColor{1, 2, 3}));
    EXPECT_EQ(g.hazeColor, (EnvColor{10, 20, 30}));
    EXPECT_FLOAT_EQ(g.hazeStart, 3000.0f);
    EXPECT_FLOAT_EQ(g.hazeEnd, 9000.0f);
    EXPECT_FLOAT_EQ(g.hazeHeightStart, -200.0f);
    EXPECT_FLOAT_EQ(g.hazeHeightEnd, 150.0f);
    EXPECT_EQ(g.ambientColor, (EnvColor{40, 50, 60}));
    EXPECT_FLOAT_EQ(g.ambientIntensity, 0.5f);
    EXPECT_EQ(g.diffuseColor, (EnvColor{70, 80, 90}));
    EXPECT_FLOAT_EQ(g.diffuseIntensity, 0.25f);
    EXPECT_FLOAT_EQ(g.sunAngle, 64 * TWO_PI / 256.0f);
    EXPECT_EQ(std::u16string(g.label), u"label");
    EXPECT_FLOAT_EQ(g.skyDomeScale, 0.75f);
    EXPECT_EQ(std::u16string(g.skyTexture[0]), u"SKY.dds");
    EXPECT_EQ(g.skyTexture[1], nullptr);
    EXPECT_EQ(g.sunTexture, g.cloudTexture);  // one pooled copy per name
    EXPECT_FLOAT_EQ(g.skyHazeDistance, 0.125f);
    // Scroll speeds are 16-bit values centred on 32768: (49152 - 32768) / 32768 = 0.5, and 16384
    // gives -0.5 in the same way.
    EXPECT_FLOAT_EQ(g.skyScrollSpeed1, 0.5f);
    EXPECT_FLOAT_EQ(g.skyScrollSpeed2, -0.5f);
    EXPECT_FLOAT_EQ(g.sunSize, 8 / 256.0f);
    EXPECT_FLOAT_EQ(g.skyHazeOffset, 96 / 256.0f);
    EXPECT_EQ(g.waterKind, 3u);
    // The record holds 0xFF; only the low three bits come through.
    EXPECT_EQ(g.waterFlags, 7u);
    EXPECT_FLOAT_EQ(g.waterLevel, -64.5f);
    EXPECT_FLOAT_EQ(g.waveHeight, 2.0f);
    EXPECT_FLOAT_EQ(g.glintSize, 0.75f);
    EXPECT_EQ(g.waterColor1, 0xC080B0D0u);
    EXPECT_EQ(std::u16string(g.waterTexture1), u"label");
    EXPECT_EQ(g.waterTexture1, g.label);
    EXPECT_FLOAT_EQ(g.windYaw, 64 * TWO_PI / 256.0f);
    EXPECT_FLOAT_EQ(g.windPitch, 96 * TWO_PI / 256.0f - TWO_PI);  // above a quarter turn: negative
    EXPECT_FLOAT_EQ(g.windGust, 0.5f);
    EXPECT_FLOAT_EQ(g.windSpeed, 200 * 1000.0f / 256.0f);
    // The global environment's references and as many of the blend shown,
    // which starts as the global environment.
    EXPECT_EQ(EnvNameRefCount(g.cloudTexture), 2u * 2);
    EnvDestroy(env);
}

TEST_F(EnvData, RevisionZeroReadsFifteenByteSkies) {
    EnvChunk c;
    c.tables[5][0] = SkyRecord(255, 0xFFFF, 0xFFFF, 0, 32768, 32768, 0);
    // The global environment takes this second record. Reading the first with the wrong length
    // would start this one at the wrong byte, and the dome scale would not come out as 128 / 256.
    c.tables[5].push_back(SkyRecord(128, 0xFFFF, 0xFFFF, 0, 32768, 32768, 0));
    c.global[5] = 1;
    Environment* env = Import(c);
    ASSERT_TRUE(env);
    EXPECT_FLOAT_EQ(env->envGlobal.skyDomeScale, 0.5f);
    // The short record has no byte for this offset, so it must be 0 and not a byte of whatever
    // follows.
    EXPECT_FLOAT_EQ(env->envGlobal.skyHazeOffset, 0.0f);
    EnvDestroy(env);
}

// Index 0 in a local's list means that the group keeps the global values and its flag stays clear.
// Any other index takes that record and sets the flag.
TEST_F(EnvData, LocalsTakeTheGlobalValuesAndSetTheGroupsTheyIndex) {
    EnvChunk c;
    c.tables[2].push_back(HazeRecord({1, 1, 1}, 100, 200, 0, 0));
    c.tables[7].push_back(WindRecord(0, 0, 0, 128));
    // The eight indices follow the order of the tables, so this local has its own haze (table 2)
    // and its own wind (table 7). Its radii 10 and 20 are kept squared, as 100 and 400.
    c.locals.push_back({{0, 0, 1, 0, 0, 0, 0, 1}, 100.0f, -50.0f, 10, 20});
    c.locals.push_back({{0, 0, 0, 0, 0, 0, 0, 0}, 0.0f, 0.0f, 0, 5});
    Environment* env = Import(c);
    ASSERT_TRUE(env);
    ASSERT_EQ(env->envArray.Count(), 2u);
    const Env& a = *env->envArray[0];
    EXPECT_EQ(a.flags, ENV_FLAG_HAZE | ENV_FLAG_WIND);
    EXPECT_FLOAT_EQ(a.x, 100.0f);
    EXPECT_FLOAT_EQ(a.y, -50.0f);
    EXPECT_FLOAT_EQ(a.innerRadiusSq, 100.0f);
    EXPECT_FLOAT_EQ(a.outerRadiusSq, 400.0f);
    EXPECT_FLOAT_EQ(a.hazeStart, 100.0f);
    EXPECT_FLOAT_EQ(a.windSpeed, 500.0f);
    EXPECT_EQ(a.index, 0);
    EXPECT_EQ(env->envArray[1]->flags, 0u);
    EXPECT_EQ(env->envArray[1]->index, 1);
    EnvDestroy(env);
}

TEST_F(EnvData, TagsAndPolygons) {
    EnvChunk c;
    c.locals.push_back({{}, 0, 0, 0, 0});
    c.locals.push_back({{}, 0, 0, 30, 0});
    // Each tag has an id, the index of a local and a disabled mark; the index 0xFFFF means the
    // global environment and is stored as -1.
    c.tags = {{7, 0, 0}, {8, 0xFFFF, 1}, {9, 0, 1}};
    c.withPolygons = true;
    // Two records for the same local join into one polygon of six corners.
    c.polygons = {{1, {{0, 0}, {10, 0}, {10, 10}}}, {1, {{0, 10}, {-4, 4}, {-2, 2}}}};
    Environment* env = Import(c);
    ASSERT_TRUE(env);
    EnvTag* seven = HashTableFindUint32(&env->tags, 7u);
    EnvTag* eight = HashTableFindUint32(&env->tags, 8u);
    EnvTag* nine = HashTableFindUint32(&env->tags, 9u);
    ASSERT_TRUE(seven && eight && nine);
    // Tag 7 still leads to local 0, although that local's own pointer has gone over to tag 9.
    EXPECT_EQ(seven->index, 0);
    EXPECT_EQ(eight->index, -1);
    EXPECT_EQ(eight->disabled, 1u);
    EXPECT_EQ(env->envGlobal.tag, eight);
    EXPECT_EQ(env->envArray[0]->tag, nine);  // the later tag replaces the earlier
    const Env& p = *env->envArray[1];
    ASSERT_EQ(p.points.Count(), 6u);
    // The centre is the mean of the corners and replaces the stored 0, 0: the x values add up to
    // 14 and the y values to 26, over six corners.
    EXPECT_FLOAT_EQ(p.x, 14.0f / 6.0f);
    EXPECT_FLOAT_EQ(p.y, 26.0f / 6.0f);
    // The outer radius is worked out again from the corner furthest from that centre, so the
    // stored 0 is not used. The inner radius stays as stored, 30 squared.
    float far = 0;
    for (const Coord2f& q : p.points)
        far = std::max(far, (q.x - p.x) * (q.x - p.x) + (q.y - p.y) * (q.y - p.y));
    EXPECT_FLOAT_EQ(p.outerRadiusSq, far);
    EXPECT_FLOAT_EQ(p.innerRadiusSq, 900.0f);
    EnvDestroy(env);
}

// Records hold parts of a polygon: two of two corners make one of four, and
// a record without corners leaves a circle a circle.
TEST_F(EnvData, PolygonRecordsOfFewCornersAddUp) {
    EnvChunk c;
    c.locals.push_back({{}, 5, 6, 0, 7});
    c.locals.push_back({{}, 0, 0, 0, 0});
    c.withPolygons = true;
    // The empty record between the two halves must neither clear the corners gathered so far nor
    // start a new polygon.
    c.polygons = {{0, {}}, {1, {{0, 0}, {8, 0}}}, {1, {}}, {1, {{8, 4}, {0, 4}}}};
    Environment* env = Import(c);
    ASSERT_TRUE(env);
    const Env& circle = *env->envArray[0];
    EXPECT_EQ(circle.points.Count(), 0u);
    EXPECT_FLOAT_EQ(circle.x, 5.0f);
    EXPECT_FLOAT_EQ(circle.y, 6.0f);
    EXPECT_FLOAT_EQ(circle.outerRadiusSq, 49.0f);
    const Env& box = *env->envArray[1];
    ASSERT_EQ(box.points.Count(), 4u);
    EXPECT_FLOAT_EQ(box.x, 4.0f);
    EXPECT_FLOAT_EQ(box.y, 2.0f);
    // From the centre (4, 2) each corner is 4 across and 2 up or down: 16 + 4 = 20.
    EXPECT_FLOAT_EQ(box.outerRadiusSq, 20.0f);
    float w = 0;
    // The point (1, 1) is off the centre but inside the box, and it still has full weight.
    EXPECT_TRUE(EnvWeightAt(&box, Coord2f{1, 1}, &w));
    EXPECT_FLOAT_EQ(w, 1.0f);
    EnvDestroy(env);
}

TEST_F(EnvData, EmptyTagsAndNoPolygonsAreValid) {
    // RefusesBrokenPayloads starts from this same default chunk, so it has to load for the
    // refusals there to mean anything.
    EnvChunk c;
    Environment* env = Import(c);
    ASSERT_TRUE(env);
    EXPECT_TRUE(env->tags.IsEmpty());
    EXPECT_EQ(env->envArray.Count(), 0u);
    EnvDestroy(env);
}

// Each case breaks one rule of the payload; nothing of it may stay behind.
TEST_F(EnvData, RefusesBrokenPayloads) {
    // One way to spoil a valid chunk. spoil is a plain function pointer, so the lambdas in the
    // table cannot capture anything.
    struct Case {
        const char* what;
        void (*spoil)(EnvChunk*);
    };
    const Case cases[] = {
        {"signature", [](EnvChunk* c) { c->signature = 0x92991031; }},
        {"version", [](EnvChunk* c) { c->version = 15; }},
        {"empty table", [](EnvChunk* c) { c->tables[3].clear(); }},
        {"global index past its table", [](EnvChunk* c) { c->global[2] = 1; }},
        {"local index past its table", [](EnvChunk* c) { c->locals.push_back({{0, 0, 0, 0, 0, 0, 0, 1}, 0, 0, 1, 2}); }},
        {"water kind 4", [](EnvChunk* c) { c->tables[6][0] = WaterRecord(4, 0, 0); }},
        {"name past the list", [](EnvChunk* c) { c->tables[4][0] = LabelRecord(1); }},
        {"no end tag", [](EnvChunk* c) { c->endTag = false; }},
        {"tag of a missing local", [](EnvChunk* c) { c->tags = {{1, 0, 0}}; }},
        {"polygon of a missing local",
         [](EnvChunk* c) {
             // The default chunk has no locals, so even index 0 is missing.
             c->withPolygons = true;
             c->polygons = {{0, {{0, 0}, {1, 0}, {1, 1}}}};
         }},
        {"corner not a number",
         [](EnvChunk* c) {
             // The local is there this time, which leaves the bad corner as the one reason to
             // refuse.
             c->locals.push_back({{}, 0, 0, 0, 0});
             c->withPolygons = true;
             c->polygons = {{0, {{0, 0}, {NAN, 0}, {1, 1}}}};
         }},
        {"centre not finite", [](EnvChunk* c) { c->locals.push_back({{}, INFINITY, 0, 0, 0}); }},
    };
    const std::u16string names = NameList({u"one"});
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // A fresh chunk for each case, so that no fault carries over into the next one.
        EnvChunk c;
        c.tables[0][0] = CloudRecord(1, 1, 1, 1, 1, 0);  // a name, so that leaks would show
        k.spoil(&c);
        EXPECT_EQ(Import(c, names), nullptr);
        // The name may have been interned before the import reached the fault, so a refusal has to
        // release what it took.
        EXPECT_EQ(EnvNamePoolCount(), 0u);
    }
    // Every shorter prefix fails as well.
    std::vector<uint8_t> whole = EnvChunk().Bytes();
    for (size_t n = 0; n + 1 < whole.size(); ++n)
        EXPECT_EQ(EnvDataImport((uint32_t)n, whole.data(), nullptr), nullptr) << n;
}

TEST_F(EnvData, BuiltInGlobal) {
    Environment* env = EnvCreate(ENV_TEST_RECT);
    const Env& g = env->envGlobal;
    EXPECT_EQ(g.flags, 0xFFFFFFFFu);
    // EnvColor lists blue, green, red, so this is red 0x60. The device color checked below is
    // packed with alpha on top, then red, green and blue, which turns it into 0xFF608080.
    EXPECT_EQ(g.hazeColor, (EnvColor{0x80, 0x80, 0x60}));
    EXPECT_FLOAT_EQ(g.hazeEnd, 15000.0f);
    EXPECT_FLOAT_EQ(g.sunAngle, 0.7853982f);
    EXPECT_EQ(g.waterColor2, 0x60808080u);
    EXPECT_EQ(g.waterKind, 1u);
    // Bound: the device haze is the global's.
    EXPECT_EQ(DeviceHaze().color, 0xFF608080u);
    EXPECT_FLOAT_EQ(DeviceHaze().end, 15000.0f);
    EXPECT_FLOAT_EQ(DeviceHaze().heightLow, 1000.0f);
    // Gives the destroy something to undo: without a base of 0.5 the intensity checked at the end
    // could be 0 from the start.
    PostProcSetBase(0.5f, true);
    EnvDestroy(env);
    // Destroying the bound environment clears the device's haze as well; otherwise the old one
    // would remain in force with no environment behind it.
    EXPECT_EQ(DeviceHaze().color, 0u);
    EXPECT_FLOAT_EQ(DeviceHaze().end, 0.0f);
    // Post-processing is back to its defaults.
    PostProcUpdate(0.0f);
    EXPECT_EQ(PostProcGetResults().intensity, 0.0f);
}

// The local world's chunk (tools/worldlib/envwriter.py): a circle, a
// square and the dusk's circle of their own haze and light, tags for each
// and the global one.
TEST_F(EnvData, TheWorldsChunkLoads) {
    // The Python program stands in double quotes for the shell, so its own strings use single
    // quotes.
    const std::string command = std::string(TQ_MAPENV_PYTHON3) + " -c \"import sys; sys.path.insert(0, '" +
                                TQ_SOURCE_DIR + "/tools'); from worldlib import envwriter; " +
                                "sys.stdout.buffer.write(envwriter.world_chunk())\"";
    std::vector<uint8_t> bytes;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        while (size_t n = fread(buffer, 1, sizeof(buffer), pipe))
            bytes.insert(bytes.end(), buffer, buffer + n);
        // The raw wait status is compared: 0 means that the child exited by itself with code 0.
        EXPECT_EQ(pclose(pipe), 0);
    }
    ASSERT_FALSE(bytes.empty());
    // Bound over the world map's rectangle (mapwriter.WORLD_RECT): an
    // environment off the map is never found.
    const MathRect worldRect = {-3072.0f, -3072.0f, 3072.0f, 3072.0f};
    // Neither names nor a terrain are given, so the chunk has to load without any texture name.
    Environment* env = EnvImport(worldRect, (uint32_t)bytes.size(), bytes.data(), nullptr, nullptr);
    ASSERT_TRUE(env);
    ASSERT_EQ(env->envArray.Count(), 3u);
    EXPECT_TRUE(env->envArray[0]->points.Count() == 0);
    EXPECT_EQ(env->envArray[1]->points.Count(), 4u);
    // For a polygon this is the mean of its corners, not the position stored with the local.
    EXPECT_FLOAT_EQ(env->envArray[1]->x, -1792.0f);
    EXPECT_FLOAT_EQ(env->envArray[1]->y, -256.0f);
    // Tag 10 is the global environment's; tag 3 belongs to the dusk, the third local.
    EXPECT_EQ(HashTableFindUint32(&env->tags, 10u)->index, -1);
    EXPECT_EQ(HashTableFindUint32(&env->tags, 3u)->index, 2);
    // The dusk sets its clouds, haze, light and sky, nothing else.
    EXPECT_EQ(env->envArray[2]->flags, 0x1u | 0x4u | 0x8u | 0x40u);
    // In the circle, in the square, in the dusk, and outside them: four
    // hazes.
    EnvUpdate(env, nullptr, 0.1f, Coord3f{2048, -2048, 0}, Coord3f{0, 1, 0});
    // The color is that of the latest update, so it is read before the eye moves on. The haze must
    // follow the eye at once: each step is only 0.1 s, and nothing of the previous place may
    // remain in the next color.
    const EnvColor dusk = EnvGetHazeColor(env);
    EnvUpdate(env, nullptr, 0.1f, Coord3f{1536, 1536, 0}, Coord3f{0, 1, 0});
    const EnvColor circle = EnvGetHazeColor(env);
    EnvUpdate(env, nullptr, 0.1f, Coord3f{-1792, -256, 0}, Coord3f{0, 1, 0});
    const EnvColor square = EnvGetHazeColor(env);
    // This point is still within the map's rectangle, which ends at -3072, but outside the three
    // locals.
    EnvUpdate(env, nullptr, 0.1f, Coord3f{-3000, -3000, 0}, Coord3f{0, 1, 0});
    const EnvColor global = EnvGetHazeColor(env);
    EXPECT_EQ(circle, (EnvColor{0x40, 0xB0, 0x40}));
    EXPECT_EQ(square, (EnvColor{0x30, 0x30, 0xC0}));
    EXPECT_EQ(global, (EnvColor{0xC0, 0x90, 0x70}));
    EXPECT_EQ(dusk, (EnvColor{0x40, 0x20, 0x18}));
    EnvDestroy(env);
}

TEST(EnvNamesDeathTest, ReleasingANameThePoolDoesNotHoldIsFatal) {
    // The death check runs the release in a child process, so the pool of this process stays as it
    // was.
    EXPECT_DEATH(EnvNameRelease(u"never interned"), "name in the environment name pool");
}

// Blended channels round to nearest; one that would round past 255 is a
// fault of the blend, named by its channel.
TEST(EnvColorDeathTest, ChannelsRoundAndOverflowIsFatal) {
    // In the order blue, green, red, alpha. Halves round up: 254.5 becomes 255 and 127.5 becomes
    // 128, while 255.49 is still below the limit and gives 255.
    const float fine[4] = {0.49f, 254.5f, 255.49f, 127.5f};
    EXPECT_EQ(EnvColorToBytes(fine), (EnvColor{0, 255, 255}));
    // The same values packed with alpha in the top byte and blue in the lowest: 0x80, 0xFF, 0xFF,
    // 0x00.
    EXPECT_EQ(EnvColorToBytesA(fine), 0x80FFFF00u);
    const char* const messages[4] = {"color.b < 255.5", "color.g < 255.5", "color.r < 255.5", "color.a < 255.5"};
    for (int c = 0; c < 4; ++c) {
        float bad[4] = {1, 2, 3, 4};
        // 255.5 is the first value that would round to 256. The other channels stay small, so the
        // message can only name this one.
        bad[c] = 255.5f;
        // The three-channel conversion does not look at alpha, so a bad alpha is fatal only in the
        // packed one.
        if (c < 3) {
            EXPECT_DEATH(EnvColorToBytes(bad), messages[c]);
        }
        EXPECT_DEATH(EnvColorToBytesA(bad), messages[c]);
    }
}

}  // namespace
