// The water: generated textures and the surface disc against the numpy
// model (waterref.py), the technique and reflection target per device as
// tables, the Water chunk's import, and the water on the recording back end
// driven by the environment.
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "engine/gr/grid.h"
#include "engine/gr/grmatint.h"
#include "engine/gr/grmodelint.h"
#include "engine/gr/grtexint.h"
#include "engine/map/mapobjects.h"
#include "engine/map/mapwater.h"
#include "engine/map/tests/env/envtest.h"

namespace {

// Checks the water from its plain helper functions up to a whole water object on the recording
// back end. Python processes read through pipes supply the expected textures, disc and clipped
// areas, while tables of cases drive the technique choice, the target size and the import. The
// WaterTest fixture plays different devices by setting mode metrics; the capabilities must be in
// place before the first WaterUpdate, since that call picks the technique and builds the model.
// Tests then change parameters, update again and look at the water's fields, the model's texture
// transforms or the recorded commands.
std::vector<uint8_t> RunWaterModel(float radius, int* status) {
    const std::string line = std::string(TQ_MAPENV_PYTHON3) + " " + TQ_MAPENV_WATER_REF + " " + std::to_string(radius);
    std::vector<uint8_t> out;
    FILE* pipe = popen(line.c_str(), "r");
    if (!pipe) {
        *status = -1;
        return out;
    }
    char buffer[65536];
    // The output is read to its end before pclose, so the child can write more than a pipe holds
    // without blocking for good or losing its reader.
    while (size_t n = fread(buffer, 1, sizeof(buffer), pipe))
        out.insert(out.end(), buffer, buffer + n);
    // The wait status is not the exit code itself. A child ended by a signal has no exit code and
    // is reported as -1, so it cannot pass for success.
    const int rc = pclose(pipe);
    *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    return out;
}

// Walks the model's output front to back. It keeps a reference to the bytes, so the vector must
// outlive the reader, and the calls must come in the order in which the model wrote the values.
struct WaterModelReader {
    const std::vector<uint8_t>& b;
    size_t at = 0;
    bool ok = true;
    uint32_t U32() {
        uint32_t v = 0;
        Bytes(&v, 4);
        return v;
    }
    void Bytes(void* dest, size_t n) {
        // A read past the end clears the destination and leaves the position alone. A missing
        // count then comes back as 0 and its loop does not run; ok stays false from there on, even
        // if a smaller read succeeds later.
        if (at + n > b.size()) {
            ok = false;
            memset(dest, 0, n);
            return;
        }
        memcpy(dest, &b[at], n);
        at += n;
    }
};

TEST(WaterData, GeneratedTexturesAndDiscMatchTheModel) {
    int status = 0;
    const std::vector<uint8_t> bytes = RunWaterModel(33941.0f, &status);
    ASSERT_EQ(status, 0);
    WaterModelReader r{bytes};
    const char* const names[3] = {"fresnel", "highlight", "perturbation"};
    for (uint32_t kind = 0; kind < 3; ++kind) {
        const uint32_t levels = r.U32();
        EXPECT_EQ(levels, 9u) << names[kind];
        // The check of the level count does not stop the test, so ok is tested as well to end the
        // loop when the output runs out.
        for (uint32_t k = 0; k < levels && r.ok; ++k) {
            const uint32_t w = r.U32(), h = r.U32();
            // The perturbation has two bytes a texel and the other two textures one: a 4 by 4
            // level takes 32 bytes against 16.
            std::vector<uint8_t> want((size_t)w * h * (kind == 2 ? 2 : 1));
            r.Bytes(want.data(), want.size());
            const std::vector<uint8_t> got = kind == 0   ? WaterFresnelLevel(w, h)
                                             : kind == 1 ? WaterHighlightLevel(w, h)
                                                         : WaterPerturbationLevel(w, h, k);
            ASSERT_EQ(got.size(), want.size()) << names[kind] << " level " << k;
            size_t differ = 0, first = 0;
            // The increment sits behind the comparison, so it counts mismatches only, and its old
            // value is 0 just once, which makes first the index of the earliest one.
            for (size_t i = 0; i < got.size(); ++i)
                if (got[i] != want[i] && !differ++)
                    first = i;
            EXPECT_EQ(differ, 0u) << names[kind] << " level " << k << " first at " << first << ": "
                                  << (int)got[first] << " vs " << (int)want[first];
        }
    }
    // The disc follows the textures in the same stream, so a short read has to stop the test here
    // or the disc would be compared with zeros.
    ASSERT_TRUE(r.ok);

    std::vector<WaterVertex> vertices;
    std::vector<uint16_t> indices;
    WaterBuildDisc(33941.0f, &vertices, &indices);
    // The rest of the stream is a vertex count, six floats a vertex, an index count and 16-bit
    // indices.
    ASSERT_EQ(r.U32(), WATER_DISC_VERTICES);
    ASSERT_EQ(vertices.size(), WATER_DISC_VERTICES);
    for (const WaterVertex& v : vertices) {
        float want[6];
        r.Bytes(want, sizeof(want));
        const float got[6] = {v.x, v.y, v.z, v.nx, v.ny, v.nz};
        // Neighbouring floats above 16384 lie further apart than this tolerance, so coordinates
        // near the rim at 33941 must match exactly; the slack helps only the smaller values.
        for (uint32_t c = 0; c < 6; ++c)
            EXPECT_NEAR(got[c], want[c], 1e-3f) << (&v - vertices.data()) << " " << c;
    }
    ASSERT_EQ(r.U32(), WATER_DISC_INDICES);
    std::vector<uint16_t> want(WATER_DISC_INDICES);
    r.Bytes(want.data(), want.size() * 2);
    EXPECT_EQ(indices, want);
    EXPECT_TRUE(r.ok);
    // Bytes left over fail as well, so the model cannot write more than the test compares.
    EXPECT_EQ(r.at, bytes.size());
}

// The disc cut to a map's rectangle: every corner inside it, the triangles
// turned as the disc's, and their area that of the disc's outline (its
// outer ring) meeting the rectangle, as shapely gives it.
TEST(WaterData, TheDiscCutToTheMapsRectangleIsTheirIntersection) {
    std::vector<WaterVertex> disc;
    std::vector<uint16_t> discIndices;
    const float far = 33941.0f;
    WaterBuildDisc(far, &disc, &discIndices);
    const MathRect rects[] = {
        {-3000, -2000, 3100, 1500},        // well inside, around the centre
        {500, 800, 2500, 4000},            // beside the centre
        {-40000, -40000, 40000, 40000},    // holding the whole disc
        {20000, -50000, 60000, 50000},     // over the rim
        {-33000, 30000, -20000, 40000},    // a corner of the rim
        {40000, 40000, 50000, 50000},      // beyond the disc
    };
    for (const MathRect& r : rects) {
        std::vector<WaterVertex> v;
        std::vector<uint16_t> idx;
        WaterClipDisc(disc, discIndices, r, &v, &idx);
        ASSERT_EQ(idx.size() % 3, 0u);
        double area = 0;
        // A rectangle beyond the disc may leave no triangles. The loop then does not run and the
        // area stays 0, which is what the model gives for it.
        for (size_t k = 0; k + 2 < idx.size(); k += 3) {
            const WaterVertex &a = v[idx[k]], &b = v[idx[k + 1]], &c = v[idx[k + 2]];
            // Twice the signed area, negative for a clockwise turn: (0,0), (0,1), (1,0) gives -1
            // and so adds 0.5 to the area. The differences are taken in double because their
            // products reach about 1e9, where floats are too coarse.
            const double cross = ((double)b.x - a.x) * ((double)c.y - a.y) - ((double)b.y - a.y) * ((double)c.x - a.x);
            // The disc's triangles all turn clockwise in x, y.
            EXPECT_LE(cross, 1e-3) << k;
            // Every triangle adds its own area, so overlapping triangles or gaps move the sum away
            // from the area of the outline.
            area -= cross / 2;
        }
        for (const WaterVertex& p : v) {
            // Points cut at an edge are computed in floats, hence the small slack around the
            // rectangle.
            EXPECT_TRUE(p.x >= r.x0 - 1e-2f && p.x <= r.x1 + 1e-2f && p.y >= r.y0 - 1e-2f && p.y <= r.y1 + 1e-2f)
                << p.x << " " << p.y;
            EXPECT_EQ(p.z, 0.0f);
            EXPECT_EQ(p.nz, -1.0f);
        }
        char rect[160];
        // Nine significant digits carry a float through text without loss, so the script cuts with
        // the same rectangle as the test.
        std::snprintf(rect, sizeof(rect), "%.9g, %.9g, %.9g, %.9g", r.x0, r.y0, r.x1, r.y1);
        // The outline is a polygon of 23 corners, not a circle. The rectangle that holds the whole
        // disc therefore expects about 3.103 times the radius squared, not 3.142 times.
        const std::string line = std::string(TQ_MAPENV_PYTHON3) +
                                 " -c \"import math, shapely; from shapely.geometry import Polygon, box; "
                                 "R = (15 / 15) ** 2 * " + std::to_string(far) +
                                 "; ring = [(math.cos(2 * math.pi * d / 23) * R, math.sin(2 * math.pi * d / 23) * R) "
                                 "for d in range(23)]; print('%.6f' % Polygon(ring).intersection(box(" + rect +
                                 ")).area)\"";
        FILE* pipe = popen(line.c_str(), "r");
        ASSERT_TRUE(pipe);
        char out[64] = {};
        // One byte less than the buffer is read, so the zeroed last byte ends the text for atof.
        const size_t n = fread(out, 1, sizeof(out) - 1, pipe);
        ASSERT_EQ(pclose(pipe), 0) << line;
        ASSERT_GT(n, 0u);
        const double want = std::atof(out);
        // The tolerance is a ten-thousandth of the expected area. The floor of 1 keeps it from
        // shrinking to nothing where that area is 0.
        EXPECT_NEAR(area, want, 1e-4 * std::max(1.0, want)) << rect;
    }
}

TEST(WaterChoice, TechniquePerDeviceAndSettings) {
    constexpr uint32_t ALL = WATER_CAP_MULTITEXTURE | WATER_CAP_VERTEX_PROGRAMS | WATER_CAP_PROGRAMS;
    const struct {
        uint32_t caps;
        float perturb, fresnel, specular;
        // Take the row refusing 0x1C: the wanted technique is 4, then 4, 3 and 2 are refused and 1
        // is accepted, leaving bits 0x03. With 0x06 refused and 2 wanted, 2 and 1 fail and 0
        // remains; 3 and 4 were not tried, so their bits stay and give 0x19.
        uint32_t refused;  // bit t: the device refuses technique t's material
        uint32_t technique;
        uint32_t allowedAfter;  // bits
    } cases[] = {
        {ALL, 0, 0, 0, 0, 1, 0x1F},
        {ALL, 0.5f, 0, 0, 0, 2, 0x1F},
        {ALL, 0.5f, 0.5f, 0, 0, 3, 0x1F},
        {ALL, 0, 0.5f, 1, 0, 4, 0x1F},
        {ALL, 0, 0.5f, -1, 0, 4, 0x1F},
        // A refused technique falls back and is not tried again.
        {ALL, 0, 0.5f, 1, 1u << 4, 3, 0x0F},
        {ALL, 0, 0.5f, 1, 0x1C, 1, 0x03},
        {ALL, 0.5f, 0, 0, 0x06, 0, 0x19},
        // Without multitexturing only the pattern.
        {ALL & ~WATER_CAP_MULTITEXTURE, 0, 0.5f, 1, 0, 0, 0x01},
        {0, 0, 0, 0, 0, 0, 0x01},
        // Shaded water needs both program bits.
        {WATER_CAP_MULTITEXTURE | WATER_CAP_VERTEX_PROGRAMS, 0, 0.5f, 1, 0, 2, 0x07},
        {WATER_CAP_MULTITEXTURE | WATER_CAP_PROGRAMS, 0.5f, 0.5f, 0, 0, 2, 0x07},
        // A negative perturbation asks for nothing more.
        {ALL, -1, 0, 0, 0, 1, 0x1F},
    };
    for (const auto& c : cases) {
        // Starts afresh for each row, since both the capability check and the refusals clear
        // entries in this array.
        uint32_t allowed[WATER_TECHNIQUES] = {1, 1, 1, 1, 1};
        WaterAllowByCaps(c.caps, allowed);
        const uint32_t wanted = WaterWantedTechnique(c.perturb, c.fresnel, c.specular);
        std::vector<uint32_t> tried;
        // The callback stands in for making a material: it notes each technique it is asked for
        // and answers from the row's refused bits.
        const uint32_t t = WaterPickTechnique(wanted, allowed, [&](uint32_t k) {
            tried.push_back(k);
            return !(c.refused & (1u << k));
        });
        uint32_t bits = 0;
        for (uint32_t k = 0; k < WATER_TECHNIQUES; ++k)
            bits |= allowed[k] << k;
        EXPECT_EQ(t, c.technique) << std::hex << c.caps << " " << c.perturb << c.fresnel << c.specular;
        EXPECT_EQ(bits, c.allowedAfter) << std::hex << c.caps << " " << c.refused;
        // The search goes down from the wanted technique and stops at the first one accepted, so
        // nothing above the wanted or below the chosen one may have been tried.
        for (uint32_t k : tried)
            EXPECT_TRUE(k >= t && k <= wanted) << k;
    }
}

TEST(WaterChoice, ReflectionTargetPerBackBuffer) {
    // Exactly this much memory still gets the high quality; the row with one less expects the size
    // of the low one.
    constexpr uint32_t MB64 = WATER_HIGH_QUALITY_MEMORY;
    const struct {
        uint32_t w, h, quality, memory;
        // Sizes are powers of two, and low quality halves both sides: 800 by 600 gives 512 by 512
        // or 256 by 256. For 4096 by 40 the height rounds down to 32, which limits the width to 8
        // x 32 = 256. A side of 1 or 0 makes no target, although 2 by 2 at low quality still gives
        // 1 by 1.
        bool made;
        uint32_t x, y;
    } cases[] = {
        {1280, 1024, 1, MB64, true, 1024, 512}, {1280, 1024, 0, MB64, true, 512, 256},
        // Too little memory for the high quality.
        {1280, 1024, 1, MB64 - 1, true, 512, 256}, {800, 600, 1, MB64, true, 512, 512},
        {800, 600, 0, MB64, true, 256, 256},    {2560, 1440, 1, MB64, true, 1024, 512},
        // The height at most the width, the width at most 8 times the height.
        {300, 1000, 1, MB64, true, 256, 256},   {4096, 40, 1, MB64, true, 256, 32},
        {2, 2, 1, MB64, true, 2, 2},            {2, 2, 0, MB64, true, 1, 1},
        {1, 600, 1, MB64, false, 0, 0},         {800, 0, 1, MB64, false, 0, 0},
    };
    for (const auto& c : cases) {
        Coord2u dims{0, 0};
        EXPECT_EQ(WaterReflectionSize(c.w, c.h, c.quality, c.memory, &dims), c.made) << c.w << "x" << c.h;
        // The size is looked at only when a target is made, so the zeros in the other rows are not
        // compared.
        if (c.made) {
            EXPECT_EQ(dims.x, c.x) << c.w << "x" << c.h << " q" << c.quality;
            EXPECT_EQ(dims.y, c.y) << c.w << "x" << c.h << " q" << c.quality;
        }
    }
}

std::u16string NoiseNames(uint32_t count) {
    std::vector<std::u16string> names;
    // The letter starts over after 26 names: index 26 is noisea.dds again, and index 31 is
    // noisef.dds, the last name a water keeps.
    for (uint32_t i = 0; i < count; ++i)
        names.push_back(u"noise" + std::u16string(1, (char16_t)(u'a' + i % 26)) + u".dds");
    return NameList(names);
}

TEST(WaterData, ImportReadsQualityAndNeedsAllNoiseNames) {
    const struct {
        // The bytes are a version in four, low byte first, then the quality. Any quality but 0
        // reads as 1, bytes after the fifth are ignored, and an empty payload means high quality,
        // unlike one that is merely too short.
        std::vector<uint8_t> payload;
        uint32_t names;
        uint32_t quality;
        // Either 32 names are kept or none: 40 are cut to 32, while 31 are dropped.
        uint32_t noise;
    } cases[] = {
        {{}, 32, 1, 32},
        {{1, 0, 0, 0, 0}, 32, 0, 32},
        {{1, 0, 0, 0, 7}, 40, 1, 32},
        {{1, 0, 0, 0, 1, 9, 9}, 32, 1, 32},
        // Another version or too short: low quality.
        {{2, 0, 0, 0, 1}, 32, 0, 32},
        {{1, 0, 0, 0}, 32, 0, 32},
        {{1}, 32, 0, 32},
        // Too few noise names: the solid noise.
        {{1, 0, 0, 0, 1}, 31, 1, 0},
        {{1, 0, 0, 0, 1}, 1, 1, 0},
        {{1, 0, 0, 0, 1}, 0, 1, 0},
    };
    for (const auto& c : cases) {
        const std::u16string names = NoiseNames(c.names);
        Water* water = WaterImport((uint32_t)c.payload.size(), c.payload.empty() ? nullptr : c.payload.data(),
                                   names.c_str());
        ASSERT_TRUE(water);
        EXPECT_EQ(water->reflectQuality, c.quality) << c.payload.size() << " " << c.names;
        EXPECT_EQ(water->noiseNames.size(), c.noise) << c.names;
        if (c.noise) {
            EXPECT_EQ(water->noiseNames[31], u"noisef.dds");
        }
        // An import only stores what it reads. The technique is chosen at the first update, and
        // the far distance holds its default until an update passes another.
        EXPECT_EQ(water->technique, WATER_TECHNIQUE_NONE);
        EXPECT_EQ(water->farDist, 28072.0f);
        WaterDestroy(water);
    }
    // A null payload counts as absent whatever size comes with it, so the quality is 1, not the 0
    // of a payload that cannot be read.
    Water* none = WaterImport(5, nullptr, nullptr);
    EXPECT_EQ(none->reflectQuality, 1u);
    EXPECT_TRUE(none->noiseNames.empty());
    WaterDestroy(none);
}

class WaterTest : public EnvTest {
protected:
    // Changes one value of the device's current mode, so it can only be used once the base SetUp
    // has made the device and set a mode.
    void SetMetric(uint32_t metric, uint32_t value) {
        GrDeviceSetModeMetric(device, GrDeviceGetMode(device), metric, value);
    }
    void SetUp() override {
        EnvTest::SetUp();
        SetMetric(GR_METRIC_WIDTH, 1280);
        SetMetric(GR_METRIC_HEIGHT, 1024);
        SetMetric(GR_METRIC_VIDMEM, WATER_HIGH_QUALITY_MEMORY);
    }

    // The braces set every field to zero, so perturbation, fresnel, specular and waves are off and
    // the wanted technique is 1. The level is an altitude of 120, which WaterGetLevel gives back
    // as -120.
    static WaterParams Params(uint32_t color1, uint32_t color2) {
        WaterParams p{};
        p.waterLevel = 120.0f;
        p.farDist = 33941.0f;
        p.noiseScale = 1.0f;
        p.patternScale = 1.0f;
        p.windX = 1.0f;
        p.waterColor1 = color1;
        p.waterColor2 = color2;
        return p;
    }
    uint32_t Update(Water* water, const WaterParams& p, float seconds = 0.1f) {
        const uint8_t sun[3] = {255, 255, 255};
        // Starts at 7, which no update returns, so a call that leaves the value unwritten fails a
        // comparison with 0 or 1.
        uint32_t reflects = 7;
        WaterUpdate(water, seconds, Coord3f{0, 0, 0}, Coord3f{0, 0, 1}, sun, p, &reflects);
        return reflects;
    }
};

TEST_F(WaterTest, FirstUpdateBuildsAndColoursDecideWhatIsDrawn) {
    SetMetric(GR_METRIC_DEVICE_CAPS, WATER_CAP_MULTITEXTURE);
    const std::u16string names = NoiseNames(32);
    // Without a payload the quality is 1, so this water gets the high quality target of 1024 by
    // 512.
    Water* water = WaterImport(0, nullptr, names.c_str());
    const struct {
        // The alpha is the top byte. The water is drawn if either alpha is above 0; the reflection
        // pass also needs the first colour's alpha above 0 and the second colour less than opaque.
        uint32_t color1, color2;
        bool visible;
        uint32_t reflects;
    } cases[] = {
        {0x80102030, 0x40506070, true, 1},
        // Both alphas 0: nothing drawn.
        {0x00102030, 0x00506070, false, 0},
        // An opaque second colour hides the reflection.
        {0x80102030, 0xFF506070, true, 0},
        {0x00102030, 0x80506070, true, 0},
    };
    for (const auto& c : cases) {
        const uint32_t reflects = Update(water, Params(c.color1, c.color2));
        // One water goes through all the rows, so this also shows that a change of colours does
        // not rebuild it.
        EXPECT_EQ(water->builds, 1u) << "built once, at the first update";
        EXPECT_EQ(water->technique, 1u);
        ASSERT_TRUE(water->model);
        EXPECT_EQ(water->farDist, 33941.0f);
        EXPECT_EQ(reflects, c.reflects) << std::hex << c.color1 << " " << c.color2;
        EXPECT_EQ(water->visible, c.visible ? 1u : 0u);
        std::vector<HGrModel> models;
        WaterRender(water, &models);
        EXPECT_EQ(models.size(), c.visible ? 1u : 0u);
        // Without waves the surface is the level as an altitude.
        EXPECT_EQ(WaterGetLevel(water), -120.0f);
    }
    // Technique 1 keeps 32 noise materials and the reflection target.
    for (HGrMaterial m : water->material)
        EXPECT_TRUE(m);
    EXPECT_EQ(water->reflectionDims.x, 1024u);
    EXPECT_EQ(water->reflectionDims.y, 512u);
    EXPECT_FALSE(water->textureFresnel);
    EXPECT_FALSE(water->textureSpecular);

    // The same name again still builds everything anew.
    WaterSetTexture1(water, u"pattern.dds");
    // Setting the texture drops the model at once, and the next update makes the new one. Between
    // the two calls there is no model to draw.
    EXPECT_FALSE(water->model);
    Update(water, Params(0x80102030, 0x40506070));
    EXPECT_EQ(water->builds, 2u);
    WaterSetTexture1(water, u"pattern.dds");
    Update(water, Params(0x80102030, 0x40506070));
    EXPECT_EQ(water->builds, 3u);

    // A smaller back buffer makes a smaller target and rebuilds the model.
    SetMetric(GR_METRIC_WIDTH, 800);
    SetMetric(GR_METRIC_HEIGHT, 600);
    Update(water, Params(0x80102030, 0x40506070));
    // At high quality 800 by 600 gives a target of 512 by 512, so the one of 1024 must have been
    // replaced.
    EXPECT_EQ(water->reflectionDims.x, 512u);
    EXPECT_TRUE(water->model);
    WaterDestroy(water);
}

TEST_F(WaterTest, ABackBufferTooSmallForATargetKeepsTheTechnique) {
    // The shaded techniques' materials (programs or the file) take no
    // missing texture: a black stand-in holds the target's place until it is
    // made.
    constexpr uint32_t SHADED = WATER_CAP_MULTITEXTURE | WATER_CAP_VERTEX_PROGRAMS | WATER_CAP_PROGRAMS |
                                WATER_CAP_PIXEL_PROGRAMS;
    const struct {
        uint32_t caps;
        float fresnel, specular;
        uint32_t technique;
    } cases[] = {
        {WATER_CAP_MULTITEXTURE, 0.0f, 0.0f, 1},
        {SHADED, 0.5f, 0.0f, 3},
        {SHADED, 0.5f, 2.0f, 4},
        {SHADED & ~WATER_CAP_PIXEL_PROGRAMS, 0.5f, 0.0f, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.technique << " on caps 0x" << std::hex << c.caps);
        SetMetric(GR_METRIC_DEVICE_CAPS, c.caps);
        // A back buffer one pixel wide has no reflection size, whatever its height. It is set
        // before the first update so that the materials are made without a target.
        SetMetric(GR_METRIC_WIDTH, 1);
        Water* water = WaterCreate();
        WaterParams p = Params(0x80102030, 0x40506070);
        p.waterFresnel = c.fresnel;
        p.waterSpecular = c.specular;
        // A minimised window: no target and no pass, but the technique stays.
        EXPECT_EQ(Update(water, p), 0u);
        EXPECT_EQ(water->technique, c.technique);
        EXPECT_FALSE(water->reflection);
        EXPECT_TRUE(water->model);
        SetMetric(GR_METRIC_WIDTH, 1280);
        // The back buffer is wide again, so this update makes the target and asks for the pass.
        EXPECT_EQ(Update(water, p), 1u);
        EXPECT_TRUE(water->reflection);
        // A water from WaterCreate gets the low quality's 512 at this back buffer, where one
        // imported without a payload gets 1024.
        EXPECT_EQ(water->reflectionDims.x, 512u);
        EXPECT_EQ(water->technique, c.technique);
        // The target goes into the model that is already there; only the first update counts as a
        // build.
        EXPECT_EQ(water->builds, 1u);
        WaterDestroy(water);
    }
}

TEST_F(WaterTest, WithoutMultitexturingOnlyThePattern) {
    SetMetric(GR_METRIC_DEVICE_CAPS, 0);
    Water* water = WaterCreate();
    WaterParams p = Params(0x80102030, 0x40506070);
    p.perturbScale = 1.0f;
    // These colours would ask for a reflection under another technique, but the pattern alone has
    // no target to draw into, so the answer is 0.
    EXPECT_EQ(Update(water, p), 0u);
    EXPECT_EQ(water->technique, 0u);
    EXPECT_FALSE(water->reflection);
    EXPECT_FALSE(water->textureColor);
    EXPECT_TRUE(water->texturePattern);
    // Another wanted technique that is not allowed builds nothing new.
    p.perturbScale = 0.0f;
    // The wanted technique falls from 2 to 1, yet without multitexturing both end at 0, so the
    // model in use stays as it is.
    Update(water, p);
    EXPECT_EQ(water->builds, 1u);
    WaterDestroy(water);
}

TEST_F(WaterTest, AKeptPerturbationTakesAnyScaleTheFileGives) {
    SetMetric(GR_METRIC_DEVICE_CAPS, WATER_CAP_MULTITEXTURE);
    Water* water = WaterCreate();
    WaterParams p = Params(0x80102030, 0x40506070);
    p.perturbScale = 2.0f;
    Update(water, p);
    ASSERT_EQ(water->technique, 2u);
    // With technique 1 refused earlier, technique 2 stays whatever the scale.
    water->allowed[1] = 0;
    for (float scale : {0.0f, -3.0f, 1e-30f, 1e6f}) {
        p.perturbScale = scale;
        EXPECT_EQ(Update(water, p), 1u) << scale;
        EXPECT_EQ(water->technique, 2u);
    }
    EXPECT_EQ(water->builds, 1u);
    WaterDestroy(water);
}

TEST_F(WaterTest, TheReflectionIsDrawnIntoTheTargetClippedAtTheLevel) {
    SetMetric(GR_METRIC_DEVICE_CAPS, WATER_CAP_MULTITEXTURE);
    Water* water = WaterCreate();
    WaterParams p = Params(0x80102030, 0x40506070);
    p.waveHeight = 3.0f;
    ASSERT_EQ(Update(water, p), 1u);
    ASSERT_TRUE(water->reflection);
    const float level = WaterGetLevel(water);
    EXPECT_NE(level, -120.0f) << "the waves move the level";
    // The waves may move the level by at most 3 x 2 x 1.5 = 9 either way, with a little added for
    // rounding.
    EXPECT_NEAR(level, -120.0f, 3.0f * 2.0f * 1.5f + 1e-3f);
    GrDeviceClear(device, GR_CLEAR_TARGET, nullptr);
    // Drops what was recorded up to here, so the records hold only the reflection and the end of
    // the frame.
    rec.Clear();
    WaterDrawReflection(water, 0, nullptr);
    GrDeviceEndFrame(device);
    const std::vector<RecRecord> records = rec.Records();
    const uint64_t target = IGrTextureGetId(IGrTextureFromHandle(water->reflection));
    // Into the target: the level's clip plane, a clear; then back, unclipped.
    std::vector<std::string> seen;
    for (const RecRecord& r : records) {
        if (r.type == DDI_CMD_RENDER_TARGET) {
            // Any texture other than the water's target counts as going back.
            seen.push_back(r.Field("texture") == target ? "target" : "back");
        } else if (r.type == DDI_CMD_CLIP_PLANES) {
            seen.push_back("planes " + std::to_string(r.Field("count")));
            // The single plane keeps points with -z + level + 1 >= 0. Altitude is -z, so for a
            // level of -120 this keeps everything above altitude 119, one unit below the surface.
            if (r.Field("count") == 1) {
                ASSERT_EQ(r.words.size(), 4u);
                float plane[4];
                memcpy(plane, r.words.data(), sizeof(plane));
                EXPECT_EQ(plane[0], 0.0f);
                EXPECT_EQ(plane[1], 0.0f);
                EXPECT_EQ(plane[2], -1.0f);
                EXPECT_EQ(plane[3], level + 1.0f);
            }
        } else if (r.type == DDI_CMD_CLEAR) {
            seen.push_back("clear");
        }
    }
    const std::vector<std::string> want = {"target", "planes 1", "clear", "back", "planes 0"};
    // Looks for the wanted steps in this order and lets other commands lie between them. The
    // search resumes at the entry just found, so the wanted list must not hold the same step twice
    // in a row; once a step is missing, those after it fail too.
    auto at = seen.begin();
    for (const std::string& w : want) {
        at = std::find(at, seen.end(), w);
        EXPECT_NE(at, seen.end()) << w;
    }
    WaterDestroy(water);
}

TEST_F(WaterTest, ALevelTheValuesMakeInfiniteKeepsTheLastOne) {
    SetMetric(GR_METRIC_DEVICE_CAPS, WATER_CAP_MULTITEXTURE);
    Water* water = WaterCreate();
    WaterParams p = Params(0x80102030, 0x40506070);
    Update(water, p);
    // With no waves the level is exact, which gives the loop below a known last value to compare
    // with.
    ASSERT_EQ(WaterGetLevel(water), -120.0f);
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        float level, waves;
    } cases[] = {{nan, 0.0f}, {inf, 0.0f}, {-inf, 0.0f}, {120.0f, nan}, {120.0f, inf}};
    // The rows share one water and follow each other, so a bad value that stuck would also show in
    // the rows after it.
    for (const auto& c : cases) {
        p.waterLevel = c.level;
        p.waveHeight = c.waves;
        Update(water, p);
        EXPECT_EQ(WaterGetLevel(water), -120.0f) << c.level << " " << c.waves;
    }
    // Finite values move it again.
    p.waterLevel = 50.0f;
    p.waveHeight = 0.0f;
    Update(water, p);
    EXPECT_EQ(WaterGetLevel(water), -50.0f);
    WaterDestroy(water);
}

TEST_F(WaterTest, PatternAndNoiseDriftWithTheWind) {
    SetMetric(GR_METRIC_DEVICE_CAPS, WATER_CAP_MULTITEXTURE);
    GrTransformIdentity(GR_TRANSFORM_VIEW);
    Water* water = WaterCreate();
    WaterParams p = Params(0x80102030, 0x40506070);
    p.patternScale = 2.0f;
    p.patternSpeed = 100.0f;
    p.noiseScale = 4.0f;
    p.noiseSpeed = 50.0f;
    p.perturbScale = 1.0f;
    // The wind has length 1, so a drift of 0.5 splits into 0.3 along x and 0.4 along y.
    p.windX = 0.6f;
    p.windY = 0.8f;
    // An update of zero seconds builds the model and sets its transforms without any drift, which
    // gives the starting point.
    Update(water, p, 0.0f);
    ASSERT_EQ(water->technique, 2u);
    const CIGrModel* model = IGrModelFromHandle(water->model);
    // These are copies, while the later values are references: the next update writes into the
    // same model, so references here would compare the new values with themselves.
    const GrMatrix before0 = model->m_textureTransforms[0], before2 = model->m_textureTransforms[2];
    Update(water, p, 0.5f);
    const GrMatrix& after0 = model->m_textureTransforms[0];
    const GrMatrix& after2 = model->m_textureTransforms[2];
    // Pattern: scale 2 x 0.00025, drifting along the wind by
    // 0.5 x 0.01 x 100 = 0.5 a step.
    EXPECT_FLOAT_EQ(after0.m[0][0], 0.0005f);
    EXPECT_FLOAT_EQ(after0.m[1][1], 0.0005f);
    // The fourth column holds the shift. Only its change is compared, so the test does not depend
    // on where the drift began.
    EXPECT_NEAR(after0.m[0][3] - before0.m[0][3], 0.3f, 1e-5f);
    EXPECT_NEAR(after0.m[1][3] - before0.m[1][3], 0.4f, 1e-5f);
    // Noise: scale 4 x 0.0005, drifting against the wind by 0.5 x 0.02 x 50.
    EXPECT_FLOAT_EQ(after2.m[0][0], 0.002f);
    EXPECT_NEAR(after2.m[0][3] - before2.m[0][3], -0.3f, 1e-5f);
    EXPECT_NEAR(after2.m[1][3] - before2.m[1][3], -0.4f, 1e-5f);
    WaterDestroy(water);
}

TEST_F(WaterTest, NoiseFramesLoopEveryThreeSeconds) {
    SetMetric(GR_METRIC_DEVICE_CAPS, WATER_CAP_MULTITEXTURE);
    Water* water = WaterCreate();
    const WaterParams p = Params(0x80102030, 0x40506070);
    Update(water, p, 0.0f);
    ASSERT_EQ(water->technique, 1u);
    // Without names the noise is solid.
    for (HGrTexture t : water->textureNoise)
        EXPECT_TRUE(t);
    std::vector<uint32_t> frames;
    // Ninety steps of a thirtieth make three seconds. A noise frame lasts 3 / 32 = 0.094 seconds,
    // longer than a step of 0.033, so no frame can be skipped between two entries.
    for (int i = 0; i < 90; ++i) {
        Update(water, p, 1.0f / 30.0f);
        frames.push_back(water->noiseFrame);
    }
    // 32 frames in 3 seconds: every one shown, in order, about 10.7 a second.
    uint32_t changes = 0;
    for (size_t i = 1; i < frames.size(); ++i) {
        if (frames[i] != frames[i - 1]) {
            ++changes;
            // The remainder covers the step from frame 31 back to 0.
            EXPECT_EQ(frames[i], (frames[i - 1] + 1) % 32);
        }
    }
    // The wrap to frame 0 falls right at the end of the three seconds, and rounding decides
    // whether the last step still reaches it, so 31 and 32 changes are both accepted.
    EXPECT_GE(changes, 31u);
    EXPECT_LE(changes, 32u);
    WaterDestroy(water);
}

TEST_F(WaterTest, TheEnvironmentDrivesTheWater) {
    SetMetric(GR_METRIC_DEVICE_CAPS, WATER_CAP_MULTITEXTURE);
    EnvChunk chunk;
    // The first texture is name 0 of the list below, the second 0xFFFF for none, and the altitude
    // is 250.
    chunk.tables[6][0] = WaterRecord(1, 7, 250.0f, 0, 0xFFFF, 0xC080B0D0);
    const std::u16string names = NameList({u"pattern.dds"});
    const std::vector<uint8_t> b = chunk.Bytes();
    Water* water = WaterCreate();
    // Calls EnvImport directly because the fixture's Import passes no water. The water has to
    // exist first, as the import hands it the pattern's name.
    Environment* env = EnvImport(ENV_TEST_RECT, (uint32_t)b.size(), b.data(), names.c_str(), water);
    ASSERT_TRUE(env);
    EXPECT_EQ(water->patternName, u"pattern.dds");
    EnvUpdate(env, water, 0.1f, Coord3f{0, 0, 0}, Coord3f{0, 1, 0});
    EXPECT_TRUE(water->model);
    EXPECT_EQ(water->technique, 2u) << "the record's perturbation scale asks for technique 2";
    EXPECT_EQ(EnvGetWaterReflects(env), 1u);
    EXPECT_NE(WaterGetLevel(water), 0.0f);
    // The environment has to go before the test ends, because the teardown expects an empty name
    // pool.
    EnvDestroy(env);
    WaterDestroy(water);
}

}  // namespace

namespace {

// The shaded techniques per device on a real water: the programs where
// the device has pixel programs (one pass for 3, the highlight added in a
// second for 4), the embedded file where it has not (the gl device), and
// what they hold; the constants they read.
class WaterShadedTest : public WaterTest {};

// Technique 4's highlight where the mirrored sun cannot be put on the
// screen (behind the eye, or a glint of no size): every view direction
// reads the spot texture well outside it, where it is dark, rather than
// through a transform never set.
TEST_F(WaterShadedTest, AGlintThatCannotBePlacedLiesOffTheScreen) {
    SetMetric(GR_METRIC_DEVICE_CAPS, WATER_CAP_MULTITEXTURE | WATER_CAP_VERTEX_PROGRAMS | WATER_CAP_PROGRAMS |
                                         WATER_CAP_PIXEL_PROGRAMS);
    const float NaN = std::numeric_limits<float>::quiet_NaN();
    const struct {
        const char* what;
        // The view looks along +z, so a sun direction of -z puts the mirrored sun behind the eye;
        // the other two rows keep it in front and spoil the size instead.
        Coord3f sunDir;
        float glintSize;
    } cases[] = {
        {"behind the eye", {0, 0, -1}, 0.1f},
        {"no size", {0, 0, 1}, 0.0f},
        {"size not a number", {0, 0, 1}, NaN},
    };
    GrTransformIdentity(GR_TRANSFORM_VIEW);
    GrTransformIdentity(GR_TRANSFORM_PROJECTION);
    // The projection is set before the update and stays unchanged, so the tangents read back later
    // describe the same view that the water was updated for.
    GrTransformSetPerspective(GR_TRANSFORM_PROJECTION, 1.2f, 60000.0f, 1.25f, GR_PERSPECTIVE_HORIZONTAL);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Water* water = WaterCreate();
        WaterParams p = Params(0x80102030, 0x40506070);
        // Fresnel and specular together ask for technique 4, the one that has a highlight to
        // place.
        p.waterFresnel = 0.5f;
        p.waterSpecular = 2.0f;
        p.glintSize = c.glintSize;
        const uint8_t sun[3] = {255, 255, 255};
        uint32_t reflects = 0;
        // The eye looks down +z at the water below it.
        WaterUpdate(water, 0.1f, Coord3f{0, 0, 0}, c.sunDir, sun, p, &reflects);
        ASSERT_EQ(water->technique, 4u);
        const CIGrModel* model = IGrModelFromHandle(water->model);
        // The highlight's transform is the fourth, so the count is checked before index 3 is read.
        ASSERT_GE(model->m_textureTransforms.Count(), 4u);
        const auto& m = model->m_textureTransforms[3].m;
        float tangents[2];
        GrTransformGetProjectionTangents(tangents);
        for (float x : {-1.0f, 0.0f, 1.0f})
            for (float y : {-1.0f, 0.0f, 1.0f}) {
                // A point at depth 1 in view space. The tangents scale -1, 0 and 1 to the edges
                // and the middle of the screen, so nine directions cover its corners, edge centres
                // and centre.
                const float d[4] = {x * tangents[0], y * tangents[1], 1.0f, 1.0f};
                float t[3];
                for (int r = 0; r < 3; ++r)
                    t[r] = m[r][0] * d[0] + m[r][1] * d[1] + m[r][2] * d[2] + m[r][3] * d[3];
                // The lookup divides by the third coordinate, so a zero there would give no usable
                // position.
                ASSERT_NE(t[2], 0.0f) << x << ", " << y;
                const float u = t[0] / t[2], v = t[1] / t[2];
                EXPECT_TRUE(std::isfinite(u) && std::isfinite(v)) << x << ", " << y;
                // The texture spans 0 to 1. One coordinate at least half a texture outside is
                // enough, since the spot is then missed whatever the other one is.
                EXPECT_TRUE(u > 1.5f || u < -0.5f || v > 1.5f || v < -0.5f) << x << ", " << y << ": " << u << ", " << v;
            }
        WaterDestroy(water);
    }
}

TEST_F(WaterShadedTest, TechniquesThreeAndFourPerDevice) {
    constexpr uint32_t SHADED = WATER_CAP_MULTITEXTURE | WATER_CAP_VERTEX_PROGRAMS | WATER_CAP_PROGRAMS;
    const struct {
        uint32_t caps;
        float specular;
        bool refuse;
        uint32_t technique;
        uint32_t kind;
        uint32_t textures;
    } cases[] = {
        {SHADED | WATER_CAP_PIXEL_PROGRAMS, 0.0f, false, 3, CIGrShader::PROGRAM, 4},
        {SHADED | WATER_CAP_PIXEL_PROGRAMS, 2.0f, false, 4, CIGrShader::PROGRAM, 7},
        {SHADED, 0.0f, false, 3, CIGrShader::BINARY, 4},
        {SHADED, 2.0f, false, 4, CIGrShader::BINARY, 4},
        // A device refusing the shaded materials: they are not tried again.
        {SHADED | WATER_CAP_PIXEL_PROGRAMS, 2.0f, true, 1, CIGrShader::MULTI_PASS, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.caps << " specular " << c.specular);
        SetMetric(GR_METRIC_DEVICE_CAPS, c.caps);
        // Answers the material check with 7 where the row refuses and with 0 otherwise; other
        // commands get 0 in every row. It is set before the first update, which is when the
        // materials are made.
        rec.answer = [&](uint32_t, const RecRecord& r) {
            return r.type == DDI_CMD_VALIDATE_MATERIAL && c.refuse ? 7u : 0u;
        };
        Water* water = WaterCreate();
        WaterParams p = Params(0x80102030, 0x40506070);
        p.waterFresnel = 0.5f;
        p.waterSpecular = c.specular;
        p.glintSize = 0.1f;
        Update(water, p);
        // A refusing row ends here, so its columns for technique, kind and textures are not
        // compared.
        if (c.refuse) {
            // Each shaded technique refused once, then nothing is built.
            EXPECT_EQ(water->allowed[3] + water->allowed[4], 0u);
            WaterDestroy(water);
            continue;
        }
        ASSERT_EQ(water->technique, c.technique);
        ASSERT_TRUE(water->model);
        const CIGrMaterial* m = IGrModelFromHandle(water->model)->m_submodel[0].material;
        EXPECT_EQ(m->m_shader->m_kind, c.kind);
        // The file sorts where the programs and the older techniques do:
        // after what the water is blended over.
        EXPECT_EQ(m->m_sortOrder, 5u);
        EXPECT_EQ(m->m_collage->m_texture.Count(), c.textures);
        EXPECT_TRUE(water->textureFresnel);
        // Only technique 4 adds a highlight, so the spot texture must be absent under technique 3.
        EXPECT_EQ(water->textureSpecular != nullptr, c.technique == 4);
        EXPECT_FALSE(water->textureColor);
        // Finds a constant by name in the device's table. A slot beyond the table gives an empty
        // vector, so a constant that was not set fails the comparison and nothing is read out of
        // range.
        auto constant = [&](const char* name) {
            uint32_t slot = GrMatConstGetIndex(name);
            const auto& constants = IGrDeviceFromHandle(device)->m_constants;
            return slot < constants.Count() ? std::vector<float>(constants[slot].v, constants[slot].v + 4)
                                            : std::vector<float>{};
        };
        EXPECT_EQ(constant("waterFresnel"), (std::vector<float>{0.5f, 0.5f, 0.5f, 0.5f}));
        const std::vector<float> absorption = constant("waterAbsorption");
        ASSERT_EQ(absorption.size(), 4u);
        // The absorption is the first water colour, 0x80102030, as fractions: red 0x10 / 255 =
        // 0.063 comes first and alpha 0x80 / 255 = 0.502 last.
        EXPECT_FLOAT_EQ(absorption[0], 0x10 / 255.0f);
        EXPECT_FLOAT_EQ(absorption[3], 0x80 / 255.0f);
        if (c.technique == 4) {
            const std::vector<float> specular = constant("waterSpecularColor");
            ASSERT_EQ(specular.size(), 4u);
            // A specular of 2 under the white sun that Update passes gives 2.0, so the value is
            // not limited to 1; the fourth component stays 1 and is not scaled.
            EXPECT_FLOAT_EQ(specular[0], 2.0f);
            EXPECT_FLOAT_EQ(specular[3], 1.0f);
        }
        WaterDestroy(water);
    }
}

}  // namespace
