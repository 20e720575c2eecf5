// The props chunk: the Stripped form converted to the Bloated one, and the
// Bloated form read into a props object, with the malformed payloads that
// must fail.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/map/props/tests/propstestdata.h"

namespace {

// Reports a model that is found but has no vertices and leaves the radius as it was, so
// conversions here depend on no model files and write a collision radius of 0.
void NoCollision(const char16_t*, PropCollisionSource* out) {
    out->found = true;
}

// The collision reader is set for the whole program, so TearDown takes it out again before a test
// outside this fixture can meet it.
class PropsData : public ::testing::Test {
protected:
    void SetUp() override { PropsSetCollisionReader(NoCollision); }
    void TearDown() override { PropsSetCollisionReader(nullptr); }

    // The tests name these by index: 0 is the house, 1 the tree, 2 the texture, and 3 is the first
    // index past the list.
    const std::u16string names = NameBlock({u"house.mdl", u"tree.mdl", u"bark.tex"});

    // Without ok a refused conversion fails the test at once; with ok the caller judges the
    // result, as the damage tests need.
    std::vector<uint8_t> Bloat(const std::vector<uint8_t>& stripped, bool* ok = nullptr) {
        TArray<uint8_t> out;
        MsProgress progress;
        uint32_t done = PropsBloat((uint32_t)stripped.size(), stripped.data(), names.c_str(), &progress, &out);
        if (ok)
            *ok = done != 0;
        else
            EXPECT_TRUE(done);
        return std::vector<uint8_t>(out.begin(), out.end());
    }
    // Answers null when the payload is refused; otherwise the caller owns the object and must hand
    // it to PropsDestroy.
    Props* Import(const std::vector<uint8_t>& bloated, uint32_t keep = 0) {
        return PropsImport(PropsTestParams(), (uint32_t)bloated.size(), bloated.data(), names.c_str(), keep);
    }
};

// Goes through the bits because record fields follow each other without padding and so may lie
// unaligned. It does not check the range: four bytes must exist from the given offset.
float F32At(const std::vector<uint8_t>& b, size_t at) {
    uint32_t bits = ByteLoadU32(&b[at]);
    float v;
    std::memcpy(&v, &bits, 4);
    return v;
}

// The first Bloated record starts after the header, tag 0's header and count.
constexpr size_t FIRST_RECORD = 5 + 5 + 2;

// An angle byte divides the full turn into 256 steps, so 64 is a quarter turn. A scale code
// becomes code * 255 / 32768 + 1 / 128: code 126 gives 0.98052978515625 + 0.0078125 =
// 0.98834228515625, and code 0 still gives a scale above zero.
TEST_F(PropsData, BloatTurnsCodesIntoOrientationScaleAndWorldFootprint) {
    struct Case {
        uint8_t a, b, c, scale;
        Coord3f forward, up;
        float expectedScale;
    } cases[] = {
        {0, 0, 0, 126, {0, 1, 0}, {0, 0, -1}, 0.98834228515625f},
        // A quarter turn about x.
        {64, 0, 0, 0, {0, 0, -1}, {0, -1, 0}, 0.0078125f},
        {0, 0, 64, 255, {1, 0, 0}, {0, 0, -1}, 255.0f * 255.0f / 32768.0f + 0.0078125f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "angles " << (int)c.a << "," << (int)c.b << "," << (int)c.c);
        StrippedProp p;
        p.name = 1;
        p.x = 100.5f;
        p.y = 200.25f;
        p.z = -7.0f;
        p.a = c.a;
        p.bb = c.b;
        p.c = c.c;
        p.scale = c.scale;
        p.flags = 0x28;
        // Stripped footprint points are offsets from the prop, and the Bloated ones are world
        // points: -3 + 100.5 = 97.5 and 5 + 200.25 = 205.25 for the first, 104.5 and 194.25 for
        // the second.
        p.footprint = {{-3, 5}, {4, -6}};
        std::vector<uint8_t> out = Bloat(StrippedProps({p}));
        // A record has 48 fixed bytes and then 8 for each footprint point, 16 here. The check
        // stops the test before the reads below could run past the end.
        ASSERT_GE(out.size(), FIRST_RECORD + 48 + 16);
        EXPECT_EQ(ByteLoadU16(&out[FIRST_RECORD]), 1);
        EXPECT_EQ(F32At(out, FIRST_RECORD + 2), 100.5f);
        EXPECT_EQ(F32At(out, FIRST_RECORD + 10), -7.0f);
        const float up[3] = {c.up.x, c.up.y, c.up.z}, forward[3] = {c.forward.x, c.forward.y, c.forward.z};
        for (int k = 0; k < 3; ++k) {
            // Up is stored before forward, at 14 and 26. The tolerance is for the turned cases,
            // where sines and cosines need not come out as exact zeros and ones.
            EXPECT_NEAR(F32At(out, FIRST_RECORD + 14 + 4 * k), up[k], 1e-6f) << "up " << k;
            EXPECT_NEAR(F32At(out, FIRST_RECORD + 26 + 4 * k), forward[k], 1e-6f) << "forward " << k;
        }
        EXPECT_EQ(F32At(out, FIRST_RECORD + 38), c.expectedScale);
        EXPECT_EQ(F32At(out, FIRST_RECORD + 42), 0.0f);  // no collision radius
        EXPECT_EQ(out[FIRST_RECORD + 46], 0x28);
        EXPECT_EQ(out[FIRST_RECORD + 47], 2);
        EXPECT_EQ(F32At(out, FIRST_RECORD + 48), 97.5f);
        EXPECT_EQ(F32At(out, FIRST_RECORD + 52), 205.25f);
        EXPECT_EQ(F32At(out, FIRST_RECORD + 56), 104.5f);
        EXPECT_EQ(F32At(out, FIRST_RECORD + 60), 194.25f);
    }
}

// Either input version must come out as the same chunk under the one output version, so the loop
// compares both with the same expected bytes.
TEST_F(PropsData, BloatWritesVersion17AndEveryRecordInOrder) {
    for (uint8_t version : {PROPS_DATA_VERSION, PROPS_DATA_VERSION_NEWER}) {
        StrippedProp p;
        std::vector<std::pair<uint16_t, uint16_t>> textures = {{0, 2}};
        std::vector<uint8_t> out = Bloat(StrippedProps({p}, {{77, 0}}, &textures, version));
        ASSERT_GE(out.size(), 5u);
        EXPECT_EQ(ByteLoadU32(&out[0]), PROPS_DATA_SIGNATURE);
        EXPECT_EQ(out[4], PROPS_DATA_VERSION);
        // The converted chunk equals one written directly in the Bloated form.
        BloatedProp b;
        b.scale = 0.98834228515625f;
        // Zero angles give exact orientations, signed zeros included.
        b.up[0] = b.up[1] = -0.0f;
        b.forward[2] = -0.0f;
        BloatedExtras x;
        x.ids = {{77, 0}};
        x.hasTextures = true;
        x.textures = textures;
        std::vector<uint8_t> expected = BloatedProps({b}, x);
        // This compares bytes, not floats: 0.0f and -0.0f are equal as numbers but differ in the
        // sign bit, so the signed zeros set above matter.
        EXPECT_EQ(out, expected);
    }
}

TEST_F(PropsData, BloatRefusesDamagedStrippedPayloads) {
    StrippedProp p;
    p.footprint = {{1, 2}, {3, 4}};
    std::vector<std::pair<uint16_t, uint16_t>> textures = {{0, 2}};
    // One prop with a footprint, one id and one texture, so that the cuts below fall inside each
    // of these lists.
    const std::vector<uint8_t> good = StrippedProps({p}, {{5, 0}}, &textures);
    // Every cut of the payload fails; the whole converts.
    for (size_t cut = 1; cut < good.size(); ++cut) {
        std::vector<uint8_t> part(good.begin(), good.begin() + cut);
        bool ok = true;
        Bloat(part, &ok);
        EXPECT_FALSE(ok) << "cut at " << cut;
    }
    // Each case spoils one byte of the good payload. Name index 9 is past the three names. The
    // texture byte is found from the end, with 7 bytes after it: a 2-byte count, one 4-byte pair
    // and the final byte.
    struct Case {
        const char* what;
        size_t at;
        uint8_t value;
    } cases[] = {
        {"signature", 0, 0x00}, {"version", 4, 16}, {"list tag", 5, 1}, {"name index", 8, 9},
        {"texture byte", good.size() - 1 - 4 - 2 - 1, 1},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bad = good;
        bad[c.at] = c.value;
        bool ok = true;
        Bloat(bad, &ok);
        EXPECT_FALSE(ok) << c.what;
    }
}

// The ids are given crosswise, 500 for prop 1 and 501 for prop 0, so a mix-up between the order of
// the id list and the order of the props would show.
TEST_F(PropsData, ImportReadsPropsIdsTexturesAndFootprints) {
    BloatedProp house;
    house.position[0] = 10;
    house.position[1] = 20;
    house.position[2] = -30;
    house.scale = 2.0f;
    house.radius = 150.0f;
    house.footprint = {{1, 2}, {3, 4}, {5, 6}};
    BloatedProp tree = house;
    tree.name = 1;
    tree.flags = PROP_FLAG_NO_ID;
    tree.footprint = {{7, 8}};
    BloatedExtras x;
    x.ids = {{500, 1}, {501, 0}};
    x.hasTextures = true;
    x.textures = {{1, 2}, {0, 9}};  // a name past the list gives none
    Props* props = Import(BloatedProps({house, tree}, x));
    ASSERT_TRUE(props);
    EXPECT_EQ(PropsGetCount(props), 2u);
    EXPECT_EQ(PropsFindById(props, 500), 1);
    EXPECT_EQ(PropsFindById(props, 501), 0);
    EXPECT_EQ(PropsFindById(props, 502), -1);
    std::vector<PropSightRecord> sight;
    PropsGetSightList(props, &sight);
    ASSERT_EQ(sight.size(), 2u);
    EXPECT_EQ(std::u16string(sight[0].modelName), u"house.mdl");
    EXPECT_EQ(std::u16string(sight[1].modelName), u"tree.mdl");
    EXPECT_EQ(sight[0].id, 501);
    // The test does not set this flag in the record: the import adds it because an id names the
    // prop.
    EXPECT_EQ(sight[0].flags, PROP_FLAG_HAS_ID);
    // Flag 4 keeps the id flag off; the id still finds the prop.
    EXPECT_EQ(sight[1].flags, PROP_FLAG_NO_ID);
    EXPECT_EQ(sight[1].scale, 2.0f);
    EXPECT_EQ(sight[1].position[2], -30.0f);
    // For the sight build: forward and up as the frame's u and w, the id as
    // the state key, none without one.
    std::vector<SightSource> sources;
    PropsGetSightSources(props, &sources);
    ASSERT_EQ(sources.size(), 2u);
    EXPECT_EQ(sources[0].key, 501u);
    EXPECT_EQ(sources[1].key, 500u);
    EXPECT_EQ(std::u16string(sources[1].modelName), u"tree.mdl");
    EXPECT_EQ(sources[1].u.x, sight[1].forward[0]);
    EXPECT_EQ(sources[1].u.y, sight[1].forward[1]);
    EXPECT_EQ(sources[1].w.z, sight[1].up[2]);
    EXPECT_EQ(sources[1].scale, 2.0f);
    uint32_t n = 0;
    // The points come as a flat run of x and y, so f[4] is the x of the third point, 5, and in the
    // next footprint f[1] is the y of the only point, 8.
    const float* f = PropsGetFootprint(props, 0, &n);
    ASSERT_EQ(n, 3u);
    EXPECT_EQ(f[4], 5.0f);
    f = PropsGetFootprint(props, 1, &n);
    ASSERT_EQ(n, 1u);
    EXPECT_EQ(f[1], 8.0f);
    EXPECT_EQ(std::u16string(PropsGetTextureName(props, 1)), u"bark.tex");
    // This prop's texture entry named index 9, past the list: the import drops the name but does
    // not fail.
    EXPECT_EQ(PropsGetTextureName(props, 0), nullptr);
    // No model is loaded before the prop is seen.
    EXPECT_EQ(PropsGetModelName(props, 0), nullptr);
    PropsDestroy(props);
}

TEST_F(PropsData, EdgeCasesOfTheListAndTheOptionalTextures) {
    // No props: the ids and the end still follow.
    Props* props = Import(BloatedProps({}));
    ASSERT_TRUE(props);
    EXPECT_EQ(PropsGetCount(props), 0u);
    PropsDestroy(props);
    // The byte before the texture list must have its expected value even when the list is
    // otherwise empty; 1 makes the import refuse the chunk.
    BloatedExtras x;
    x.hasTextures = true;
    x.texturesByte = 1;
    EXPECT_EQ(Import(BloatedProps({BloatedProp{}}, x)), nullptr);
}

TEST_F(PropsData, KeepDecidesWhetherCollisionDataStays) {
    BloatedExtras x;
    // The values differ from field to field so that swapped fields show: the fourth is the plane,
    // the fifth the flags and the seventh the portal plane.
    x.collision = {{1, 2, 3, 4, 5, 6, 7}, {8, 9, 10, 0, 2, 0, 0}};
    x.owners = {0, 0, 0, 0, 0};
    x.portals = {{1, 2}, {3, 4}};
    const std::vector<uint8_t> bytes = BloatedProps({BloatedProp{}}, x);
    // The same bytes must import both ways; without keep the collision lists are still in the
    // payload but come back empty.
    for (uint32_t keep : {0u, 1u}) {
        Props* props = Import(bytes, keep);
        ASSERT_TRUE(props);
        std::vector<PropCollisionVertex> vertices;
        std::vector<Coord2f> portals;
        PropsGetPathData(props, &vertices, &portals);
        uint32_t owners = 0;
        PropsGetPlaneOwners(props, &owners);
        EXPECT_EQ(vertices.size(), keep ? 2u : 0u);
        EXPECT_EQ(portals.size(), keep ? 2u : 0u);
        EXPECT_EQ(owners, keep ? 5u : 0u);
        if (keep) {
            EXPECT_EQ(vertices[0].plane, 4u);
            EXPECT_EQ(vertices[0].portalPlane, 7u);
            EXPECT_EQ(vertices[1].flags, 2u);
            EXPECT_EQ(portals[1].y, 4.0f);
        }
        PropsDestroy(props);
    }
}

TEST_F(PropsData, ImportFailsOnDamagedPayloads) {
    BloatedProp p;
    p.footprint = {{1, 2}};
    BloatedExtras x;
    x.collision = {{1, 2, 3, 0, 0, 0, 0}};
    x.owners = {0};
    x.portals = {{1, 2}};
    x.ids = {{9, 0}};
    x.hasTextures = true;
    x.textures = {{0, 2}};
    const std::vector<uint8_t> good = BloatedProps({p}, x);
    // The undamaged payload is imported first, so that a refusal below can be put down to the
    // damage and not to the test data.
    Props* whole = Import(good);
    ASSERT_TRUE(whole);
    PropsDestroy(whole);
    // Starts at 1 because a length of zero is a fatal program error in PropsImport, checked by the
    // death test below, and not a null result.
    for (size_t cut = 1; cut < good.size(); ++cut) {
        std::vector<uint8_t> part(good.begin(), good.begin() + cut);
        // Odd cuts ask to keep the collision data and even ones do not, so both ways of reading
        // meet cut payloads, though each single cut is tried with only one of them.
        Props* props = Import(part, cut & 1);
        EXPECT_EQ(props, nullptr) << "cut at " << cut;
        if (props)
            PropsDestroy(props);
    }
    // Each case is well formed in length but holds one bad value. With a single prop, index 1
    // names none, and name 3 is past the list. A texture entry with a bad prop index is refused,
    // unlike one with a bad name index.
    struct Case {
        const char* what;
        std::vector<BloatedProp> props;
        BloatedExtras extras;
    } cases[] = {
        {"id names no prop", {p}, {.ids = {{9, 1}}}},
        {"texture names no prop", {p}, {.hasTextures = true, .textures = {{1, 0}}}},
        {"model name index", {BloatedProp{.name = 3}}, {}},
        {"position not finite", {BloatedProp{.position = {NAN, 0, 0}}}, {}},
        {"scale not finite", {BloatedProp{.scale = INFINITY}}, {}},
    };
    for (const Case& c : cases) {
        Props* props = Import(BloatedProps(c.props, c.extras));
        EXPECT_EQ(props, nullptr) << c.what;
        if (props)
            PropsDestroy(props);
    }
    std::vector<uint8_t> bad = good;
    bad[4] = 19;
    EXPECT_EQ(Import(bad), nullptr) << "version";
    bad = good;
    // Only the version byte changes, so the newer version must be read with the same layout.
    bad[4] = PROPS_DATA_VERSION_NEWER;
    Props* newer = Import(bad);
    EXPECT_NE(newer, nullptr) << "version 18 reads";
    if (newer)
        PropsDestroy(newer);
}

// Zero length or null arguments are caller errors that stop the program, unlike damaged payloads,
// which give null. Each death check runs its call in a child process, so the test goes on, and
// matches the text against the assertion's output.
TEST(PropsDataDeathTest, ProgramErrorsAreFatal) {
    const std::u16string names = NameBlock({u"a"});
    uint8_t byte = 0;
    TArray<uint8_t> out;
    EXPECT_DEATH(PropsImport(PropsTestParams(), 0, &byte, names.c_str(), 0), "dataBytes");
    EXPECT_DEATH(PropsImport(PropsTestParams(), 1, nullptr, names.c_str(), 0), "data");
    EXPECT_DEATH(PropsBloat(1, &byte, names.c_str(), nullptr, nullptr), "buffer");
}

}  // namespace
