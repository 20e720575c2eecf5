// The cloud layers: the disc and the generated alpha (DXT5 as libsquish,
// an independent decoder, reads it back) against the numpy model
// (envcloudref.py), and the layers' models, alpha textures and fading on
// the recording back end over the flat stand-in terrain.
#include <squish.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/gr/grimage.h"
#include "engine/gr/grmodelint.h"
#include "engine/map/mapobjects.h"
#include "engine/map/mapterrain.h"
#include "engine/map/terrain/fake/trnfake.h"
#include "engine/map/tests/env/envtest.h"
#include "tests/support/testlog.h"

namespace {

// Runs the Python model through the shell and returns its standard output as raw bytes. The result
// lands in status: the script's exit code, or -1 when the pipe could not be opened or the child
// did not exit normally. Callers have to check it before they parse, because a failed run can
// still return some bytes.
std::vector<uint8_t> RunCloudModel(uint32_t seed, uint32_t cases, int* status) {
    std::string line = std::string(TQ_MAPENV_PYTHON3) + " " + TQ_MAPENV_CLOUD_REF + " " + std::to_string(seed) +
                       " " + std::to_string(cases);
    std::vector<uint8_t> out;
    FILE* pipe = popen(line.c_str(), "r");
    if (!pipe) {
        *status = -1;
        return out;
    }
    char buffer[4096];
    while (size_t n = fread(buffer, 1, sizeof(buffer), pipe))
        out.insert(out.end(), buffer, buffer + n);
    // pclose waits for the child and returns a wait status, not an exit code, so it has to be
    // unpacked first.
    int rc = pclose(pipe);
    *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    return out;
}

// A cursor over the model's output. It holds the vector by reference, so the bytes must outlive
// the reader. A read past the end gives zeros but still moves the cursor on, so a stream cut short
// shows up as wrong values rather than as a read out of bounds.
struct CloudReader {
    const std::vector<uint8_t>& b;
    size_t at = 0;
    uint32_t U32() {
        uint32_t v = 0;
        if (at + 4 <= b.size())
            memcpy(&v, &b[at], 4);
        at += 4;
        return v;
    }
    float F32() {
        // The bits are copied, not converted: the stream holds the float's own representation.
        uint32_t v = U32();
        float f;
        memcpy(&f, &v, 4);
        return f;
    }
    uint8_t U8() { return at < b.size() ? b[at++] : (at++, 0); }
};

// Reads one stream from front to back: vertex count and vertices, index count and indices, case
// count, then the inputs and expected alphas of each case. Nothing in it is labelled, so the reads
// must keep exactly the order in which the script writes.
TEST(EnvCloudData, DiscAndAlphaMatchTheModel) {
    int status = 0;
    const std::vector<uint8_t> bytes = RunCloudModel(11, 12, &status);
    ASSERT_EQ(status, 0);
    CloudReader r{bytes};

    std::vector<EnvSkyVertex> vertices;
    std::vector<uint16_t> indices;
    EnvCloudsBuildDisc(&vertices, &indices);
    ASSERT_EQ(r.U32(), ENV_CLOUD_DISC_VERTICES);
    ASSERT_EQ(vertices.size(), ENV_CLOUD_DISC_VERTICES);
    for (uint32_t i = 0; i < ENV_CLOUD_DISC_VERTICES; ++i) {
        const EnvSkyVertex& v = vertices[i];
        // Declarators in one declaration are evaluated from left to right, so these three reads
        // come off the stream as x, y, z.
        const float x = r.F32(), y = r.F32(), z = r.F32();
        const uint32_t color = r.U32();
        const float u = r.F32(), tv = r.F32();
        // x and y may differ by rounding between the two computations; z and the color must be
        // equal.
        EXPECT_NEAR(v.x, x, 0.01f) << "vertex " << i;
        EXPECT_NEAR(v.y, y, 0.01f) << "vertex " << i;
        EXPECT_EQ(v.z, z);
        EXPECT_EQ(v.color, color) << "vertex " << i;
        EXPECT_NEAR(v.u, u, 1e-6f) << "vertex " << i;
        EXPECT_NEAR(v.v, tv, 1e-6f) << "vertex " << i;
    }
    ASSERT_EQ(r.U32(), ENV_CLOUD_DISC_INDICES);
    ASSERT_EQ(indices.size(), ENV_CLOUD_DISC_INDICES);
    for (uint32_t i = 0; i < ENV_CLOUD_DISC_INDICES; ++i)
        EXPECT_EQ(indices[i], r.U32()) << "index " << i;

    const uint32_t cases = r.U32();
    ASSERT_EQ(cases, 12u);
    uint32_t partial = 0;
    for (uint32_t c = 0; c < cases; ++c) {
        // The origin travels as unsigned words and is cast back, so it may be negative.
        const int32_t x0 = (int32_t)r.U32(), y0 = (int32_t)r.U32();
        const uint32_t w = r.U32(), h = r.U32();
        const float altitude = r.F32(), fade = r.F32();
        std::vector<float> heights((size_t)w * h);
        for (float& z : heights)
            z = r.F32();
        // Braces guarantee that x is read before y; as arguments of an ordinary call the two reads
        // could happen in either order.
        Coord2u want{r.U32(), r.U32()};
        std::vector<uint8_t> alphas((size_t)want.x * want.y);
        for (uint8_t& a : alphas)
            a = r.U8();

        Coord2u dims;
        // The sampler receives absolute vertex coordinates, so the origin is taken off before the
        // row-major lookup: with w = 10, vertex (x0 + 3, y0 + 2) is heights[23].
        const std::vector<uint32_t> texels = EnvCloudsAlphaTexels(
            x0, y0, w, h, altitude, fade,
            [&](int32_t x, int32_t y) {
                EXPECT_TRUE(x >= x0 && y >= y0 && x < x0 + (int32_t)w && y < y0 + (int32_t)h);
                return heights[(size_t)(y - y0) * w + (size_t)(x - x0)];
            },
            &dims);
        // The sizes must agree before the loops below, which index the model's alphas by the
        // texels' positions.
        ASSERT_EQ(dims.x, want.x);
        ASSERT_EQ(dims.y, want.y);
        for (size_t i = 0; i < texels.size(); ++i) {
            EXPECT_EQ(texels[i] >> 24, alphas[i]) << "case " << c << " texel " << i;
            EXPECT_EQ(texels[i] & 0xFFFFFF, 0xFFFFFFu);
            // Counts the alphas strictly between clear and opaque over all cases; the check after
            // the loop needs enough of them.
            partial += alphas[i] != 0 && alphas[i] != 255;
        }

        // The DXT5 level 0 as libsquish decodes it: white, and each texel's
        // alpha within the block's step between its extremes.
        uint32_t levels = 0;
        uint8_t** dxt = EnvCloudsAlphaToDxt5(texels, dims, &levels);
        ASSERT_TRUE(dxt);
        EXPECT_EQ(levels, GrImageGetLevelCount(&dims));
        // Blocks cover 4 x 4 texels and partial ones count whole: a width of 2 gives (2 + 3) / 4 =
        // 1 block. Each block takes 16 bytes, which gives the offset used below.
        const uint32_t bw = (dims.x + 3) / 4, bh = (dims.y + 3) / 4;
        for (uint32_t by = 0; by < bh; ++by) {
            for (uint32_t bx = 0; bx < bw; ++bx) {
                uint8_t rgba[64];
                squish::Decompress(rgba, dxt[0] + 16 * (by * bw + bx), squish::kDxt5);
                int lo = 255, hi = 0;
                for (uint32_t k = 0; k < 16; ++k) {
                    const uint32_t x = 4 * bx + k % 4, y = 4 * by + k / 4;
                    // A texture narrower or lower than 4 texels fills only part of its block. The
                    // rest has no expected alpha and would index past the row or the array.
                    if (x >= dims.x || y >= dims.y)
                        continue;
                    lo = std::min<int>(lo, alphas[y * dims.x + x]);
                    hi = std::max<int>(hi, alphas[y * dims.x + x]);
                }
                // Eight alphas spread evenly between the extremes lie (hi - lo) / 7 apart, so the
                // nearest is at most a fourteenth of the range away. That is rounded up, with one
                // more for rounding: a range of 255 allows 268 / 14 + 1 = 20, a flat block allows
                // 1.
                const int step = (hi - lo + 13) / 14 + 1;
                for (uint32_t k = 0; k < 16; ++k) {
                    const uint32_t x = 4 * bx + k % 4, y = 4 * by + k / 4;
                    if (x >= dims.x || y >= dims.y)
                        continue;
                    EXPECT_EQ(rgba[4 * k], 255);
                    EXPECT_EQ(rgba[4 * k + 1], 255);
                    EXPECT_EQ(rgba[4 * k + 2], 255);
                    EXPECT_NEAR(rgba[4 * k + 3], alphas[y * dims.x + x], step)
                        << "case " << c << " texel (" << x << ", " << y << ")";
                }
            }
        }
        GrImageFree(dxt);
    }
    // The ground must reach into the band, not only above or below it.
    EXPECT_GT(partial, 100u);
}

// Each side is the vertex count less one, rounded down to a power of two, and at least 1. So 300
// vertices give 299 and then 256, 65 give 64, but 64 give 63 and then 32.
TEST(EnvCloudData, AlphaTextureSizes) {
    const struct {
        uint32_t w, h, x, y;
    } cases[] = {{300, 200, 256, 128}, {65, 65, 64, 64}, {64, 64, 32, 32}, {1, 1, 1, 1}, {2, 3, 1, 2},
                 {4097, 4097, 4096, 4096}};
    for (const auto& c : cases) {
        const Coord2u d = EnvCloudsAlphaDims(c.w, c.h);
        EXPECT_EQ(d.x, c.x) << c.w;
        EXPECT_EQ(d.y, c.y) << c.h;
    }
}

TEST(EnvCloudData, GroundAboveTheCloudsWithoutABandIsClear) {
    // An altitude of 0 leaves no band to fade over: no 0/0.
    Coord2u dims;
    // Two by two vertices make a single texel, which samples vertex (0, 0). Up is negative z, so
    // the ground at 10 lies below the clouds and leaves them opaque, while the ground at -10
    // further down rises above them and clears them.
    const auto texels = EnvCloudsAlphaTexels(0, 0, 2, 2, 0.0f, 0.5f, [](int32_t x, int32_t) {
        return x ? -10.0f : 10.0f;
    }, &dims);
    ASSERT_EQ(texels.size(), 1u);
    EXPECT_EQ(texels[0] >> 24, 255u);
    const auto above = EnvCloudsAlphaTexels(1, 0, 2, 2, 0.0f, 0.5f, [](int32_t, int32_t) { return -10.0f; }, &dims);
    EXPECT_EQ(above[0] >> 24, 0u);
    // A height that is not a number has to end as alpha 0, not as whatever a conversion of NaN to
    // an integer would give.
    const auto nan = EnvCloudsAlphaTexels(0, 0, 2, 2, 100.0f, 0.5f, [](int32_t, int32_t) { return NAN; }, &dims);
    EXPECT_EQ(nan[0] >> 24, 0u);
}

const std::u16string CLOUD_NAMES = NameList({u"clouds.dds", u"clouds2.dds"});

// Adds a terrain over the test rectangle to the base fixture. The fake terrain is reset before the
// instance is created, so no test sees another's state. Each test destroys its environment itself,
// which puts that before the terrain's destruction in TearDown.
class EnvCloudsTest : public EnvTest {
protected:
    TerrainInstance* terrain = nullptr;
    void SetUp() override {
        EnvTest::SetUp();
        TrnFakeReset();
        MapParams params{ENV_TEST_RECT.x0, ENV_TEST_RECT.y0, ENV_TEST_RECT.x1, ENV_TEST_RECT.y1, 0, {}};
        terrain = TerrainCreate(params, 0);
        ASSERT_TRUE(terrain);
    }
    void TearDown() override {
        TerrainDestroy(terrain);
        EnvTest::TearDown();
    }
    // Imports the chunk with the terrain bound, which the alpha textures need for their ground
    // heights. The payload is a local vector, so the import must be done with the bytes when it
    // returns.
    Environment* Bind(const EnvChunk& chunk) {
        std::vector<uint8_t> b = chunk.Bytes();
        return EnvImport(ENV_TEST_RECT, (uint32_t)b.size(), b.data(), CLOUD_NAMES.c_str(), nullptr, terrain);
    }
    // The layer's opacity as drawn, from the top byte of the first submodel's color. EnvRender
    // sets it for the eye it is given, so read it after that call.
    static uint32_t Alpha(HGrModel model) { return IGrModelFromHandle(model)->m_submodel[0].color >> 24; }
};

TEST_F(EnvCloudsTest, EyeAtTheCloudsHidesThemAndFarFromThemShowsThemWhole) {
    EnvChunk chunk;
    chunk.tables[0][0] = CloudRecord(255, 64, 1600, 48, 128, 0);
    Environment* env = Bind(chunk);
    ASSERT_TRUE(env);
    EXPECT_TRUE(env->clouds.alphaTextures[0]);
    // The alpha texture is already there after the import, but the layer's model is looked for
    // only after this first update.
    EnvUpdate(env, nullptr, 0.0f, Coord3f{0, 0, 0}, Coord3f{0, 1, 0});
    ASSERT_TRUE(env->clouds.models[0]);
    EXPECT_EQ(env->clouds.usesAlpha[0], 1u);
    const struct {
        float eyeZ;
        int alpha;  // -1: not drawn
    } cases[] = {{-1600, -1}, {-2100, 254}, {-1100, 254}, {-5000, 254}, {-1350, 63}, {0, 254}};
    // Full alpha is 254, not 255, because the opacity byte 255 means 255 / 256. At -1350 the eye
    // is 250 from the layer, half the way to -1100 where it is whole, yet the alpha is 63, about a
    // quarter: the fade is not linear.
    for (const auto& c : cases) {
        std::vector<HGrModel> models;
        EnvRender(env, Coord3f{0, 0, c.eyeZ}, &models);
        const bool drawn = std::find(models.begin(), models.end(), env->clouds.models[0]) != models.end();
        EXPECT_EQ(drawn, c.alpha >= 0) << c.eyeZ;
        if (drawn) {
            EXPECT_EQ((int)Alpha(env->clouds.models[0]), c.alpha) << c.eyeZ;
        }
    }
    EnvDestroy(env);
}

TEST_F(EnvCloudsTest, AlphaTexelsLieOverTheGroundTheySample) {
    // The terrain's own mapping of points to its samples is the oracle: its
    // rows run from the north edge southwards. A texel built from the
    // southern rows and drawn over the north would thin the clouds over the
    // wrong hills.
    TrnRect rect;
    TerrainGetVertexRect(&rect, terrain);
    const MathRect world = TrnGetRect(terrain);
    const int32_t w = rect.x1 - rect.x0, h = rect.y1 - rect.y0;
    // Keeps the vertex (5, 17) and the rows 2 and h - 3 used below inside the terrain and apart
    // from each other.
    ASSERT_GT(w, 20);
    ASSERT_GT(h, 20);
    // Four corners and one vertex off both diagonals, so that swapped axes or a flipped row order
    // cannot pass.
    const struct {
        int32_t x, y;
    } vertices[] = {{0, 0}, {w - 1, 0}, {0, h - 1}, {5, 17}, {w - 1, h - 1}};
    for (const auto& v : vertices) {
        const Coord2f point = EnvCloudsVertexPoint(world, rect.x0 + v.x, rect.y0 + v.y);
        Coord2u sample{};
        ASSERT_TRUE(TerrainPointToSample(terrain, point, &sample)) << v.x << ", " << v.y;
        EXPECT_EQ(sample.x, (uint32_t)(rect.x0 + v.x));
        EXPECT_EQ(sample.y, (uint32_t)(rect.y0 + v.y));
    }

    // The layer drawn over an eye puts the middle of the disc on the texel
    // row built from the ground under that eye.
    EnvChunk chunk;
    chunk.tables[0][0] = CloudRecord(255, 64, 1600, 48, 128, 0);
    Environment* env = Bind(chunk);
    ASSERT_TRUE(env);
    EnvUpdate(env, nullptr, 0.0f, Coord3f{0, 0, 0}, Coord3f{0, 1, 0});
    ASSERT_TRUE(env->clouds.models[0]);
    ASSERT_EQ(env->clouds.usesAlpha[0], 1u);
    const Coord2u dims = EnvCloudsAlphaDims((uint32_t)w, (uint32_t)h);
    // One row near each edge and one in the middle. A mirrored mapping would turn row 2 into row h
    // - 3 and still pass in the middle, so the outer two decide.
    for (const int32_t row : {2, h / 2, h - 3}) {
        const Coord2f eye = EnvCloudsVertexPoint(world, rect.x0, rect.y0 + row);
        std::vector<HGrModel> models;
        EnvRender(env, Coord3f{eye.x, eye.y, -5000}, &models);
        // Transform 1 belongs to the alpha texture. The translation in its second row is the v
        // coordinate at the middle of the disc, as a fraction of the texture's height.
        const GrMatrix& m = IGrModelFromHandle(env->clouds.models[0])->m_textureTransforms[1];
        // The texel row j samples vertex row floor(j x h / rows).
        const float texelRow = m.m[1][3] * (float)dims.y;
        // Turns the texel row back into a vertex row: with 64 vertex rows on 32 texel rows, texel
        // row 16 is vertex row 32. A texel spans more than one vertex row, hence the slack.
        EXPECT_NEAR(texelRow * (float)h / (float)dims.y, (float)row, 1.5f) << row;
    }
    EnvDestroy(env);
}

TEST_F(EnvCloudsTest, AClearFirstLayerHidesTheSecond) {
    EnvChunk chunk;
    chunk.tables[0][0] = CloudRecord(255, 0, 1600, 48, 128, 0);
    chunk.tables[0].push_back(CloudRecord(0, 0, 2000, 48, 128, 0));
    chunk.tables[0].push_back(CloudRecord(255, 0, 2400, 48, 128, 1));
    // At the origin: the clear layer weighs 0.6, the other 0.4.
    for (uint16_t k = 1; k <= 2; ++k) {
        EnvLocal local{};
        local.indices[0] = k;
        // With no inner radius the weight falls with the squared distance: 1 - 4000 / 10000 = 0.6
        // and 1 - 6000 / 10000 = 0.4. Together they make 1, so the global clouds get no layer.
        local.x = k == 1 ? std::sqrt(4000.0f) : std::sqrt(6000.0f);
        local.outer = 100;
        chunk.locals.push_back(local);
    }
    Environment* env = Bind(chunk);
    ASSERT_TRUE(env);
    EnvUpdate(env, nullptr, 0.0f, Coord3f{0, 0, 0}, Coord3f{0, 1, 0});
    ASSERT_EQ(env->clouds.layers.size(), 2u);
    EXPECT_EQ(env->clouds.layers[0].index, 0);
    ASSERT_TRUE(env->clouds.models[1]);
    std::vector<HGrModel> models;
    // The eye is far from both altitudes, so the fading near a layer cannot be what hides them.
    // The second layer's own opacity is 255; the clear layer before it keeps it out.
    EnvRender(env, Coord3f{0, 0, -10000}, &models);
    EXPECT_TRUE(models.empty() || std::find(models.begin(), models.end(), env->clouds.models[1]) == models.end());
    EXPECT_EQ(std::count(models.begin(), models.end(), env->clouds.models[0]), 0);
    EnvDestroy(env);
}

TEST_F(EnvCloudsTest, AltitudesShareAlphaTexturesUpToFive) {
    // Must stand before the import, which is where the messages counted below are logged.
    LogCapture log;
    EnvChunk chunk;
    // The global layer at 1000; locals at 1000 (another fade band: shared),
    // then 2000 to 7000: five slots, two layers left without.
    chunk.tables[0][0] = CloudRecord(255, 64, 1000, 48, 128, 0);
    chunk.tables[0].push_back(CloudRecord(255, 128, 1000, 48, 128, 0));
    for (uint32_t a = 2000; a <= 7000; a += 1000)
        chunk.tables[0].push_back(CloudRecord(255, 64, a, 48, 128, 1));
    for (uint16_t k = 1; k < chunk.tables[0].size(); ++k) {
        EnvLocal local{};
        local.indices[0] = k;
        // The circles lie 700 apart with a radius of 10, so an eye at the centre of one sees that
        // environment alone. Local k has altitude 1000 x k, except that k = 1 shares 1000 with the
        // global layer.
        local.x = 700.0f * k;
        local.outer = 10;
        chunk.locals.push_back(local);
    }
    Environment* env = Bind(chunk);
    ASSERT_TRUE(env);
    const float want[5] = {1000, 2000, 3000, 4000, 5000};
    for (uint32_t s = 0; s < ENV_CLOUD_ALPHA_SLOTS; ++s) {
        EXPECT_TRUE(env->clouds.alphaTextures[s]) << s;
        EXPECT_EQ(env->clouds.alphaAltitudes[s], want[s]) << s;
    }
    // One message for each altitude left over, 6000 and 7000.
    EXPECT_EQ(LogCapture::Count("1:Maps can have a maximum of 5 cloud alpha textures."), 2);
    // A layer without an alpha texture draws with the one-texture material.
    EnvUpdate(env, nullptr, 0.0f, Coord3f{4900, 0, 0}, Coord3f{0, 1, 0});
    // x = 4900 is the centre of local 7, whose altitude 7000 got no slot. Its full weight leaves
    // one layer, in model 0.
    ASSERT_EQ(env->clouds.layers.size(), 1u);
    EXPECT_TRUE(env->clouds.models[0]);
    EXPECT_EQ(env->clouds.usesAlpha[0], 0u);
    EnvDestroy(env);
}

TEST_F(EnvCloudsTest, DriftFollowsTheWindAndTheWeightedSpeed) {
    EnvChunk chunk;
    // The speed byte 128 stands for 0.5, the factor in the scroll values below.
    chunk.tables[0][0] = CloudRecord(255, 0, 1600, 48, 128, 0);
    // A local wind along +y at speed 1000 x 128 / 256 around (2000, 0).
    chunk.tables[7].push_back(WindRecord(64, 0, 0, 128));
    EnvLocal local{};
    local.indices[7] = 1;
    local.x = 2000.0f;
    local.outer = 100;
    chunk.locals.push_back(local);
    Environment* env = Bind(chunk);
    ASSERT_TRUE(env);
    // Until a wind changes, the wind stands along +x.
    EnvUpdate(env, nullptr, 2.0f, Coord3f{0, 0, 0}, Coord3f{0, 1, 0});
    // speed 0.5 x 2 s x 0.01 along the wind's unit direction.
    EXPECT_NEAR(env->clouds.scrollX, 0.01f, 1e-6f);
    EXPECT_NEAR(env->clouds.scrollY, 0.0f, 1e-6f);
    // The time argument is a step, not a clock: 0.5 x 4 s x 0.01 adds 0.02. It goes to y alone, as
    // the eye now stands at the centre of the local wind, and the earlier drift along x stays.
    EnvUpdate(env, nullptr, 4.0f, Coord3f{2000, 0, 0}, Coord3f{0, 1, 0});
    EXPECT_NEAR(env->clouds.scrollX, 0.01f, 1e-5f);
    EXPECT_NEAR(env->clouds.scrollY, 0.02f, 1e-5f);
    std::vector<HGrModel> models;
    // Moving the eye 56144 along x shifts the texture by one whole repeat, the 1 in the offset
    // below.
    EnvRender(env, Coord3f{56144.0f, 0, -3000}, &models);
    const GrMatrix& m = IGrModelFromHandle(env->clouds.models[0])->m_textureTransforms[0];
    // Scale 1 + 48 x 15 / 256, offsets (0.01 + 1) and (0.02 + 0) times it.
    const float s = 1.0f + 48.0f * 15.0f / 256.0f;
    // The scale is 3.8125. The offsets are multiplied by it too, giving 3.850625 along x and
    // 0.07625 along y.
    EXPECT_NEAR(m.m[0][0], s, 1e-5f);
    EXPECT_NEAR(m.m[0][3], 1.01f * s, 1e-4f);
    EXPECT_NEAR(m.m[1][3], 0.02f * s, 1e-4f);
    EnvDestroy(env);
}

}  // namespace
