// A hill terrain on the OpenGL device in a window of a private Xvfb, from
// fixed cameras, against a numpy rasteriser of the same drawn chunks and
// the materials' colour equations (trnglref.py): display modes 0, 2, 3 and 4,
// through the pixel programs, the embedded material files (their shaders
// and, below their shader version, their stages), overbright, and the
// stages a device without pixel programs takes. The sample intensities ramp
// across the map and the light maps carry them; the tiles' colour of each
// pixel is the unlit frame's.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/gr/dx9/dx9int.h"
#include "engine/gr/dx9/tests/gltest.h"
#include "engine/gr/grdev.h"
#include "engine/gr/grgeoint.h"
#include "engine/gr/grmatint.h"
#include "engine/gr/grmodel.h"
#include "engine/gr/grrender.h"
#include "engine/gr/grtransform.h"
#include "engine/map/terrain/tests/trnqueryfixture.h"
#include "engine/map/terrain/trnmaterial.h"
#include "engine/map/terrain/trnupdate.h"
#include "engine/map/terrain/trnapi.h"

namespace {

constexpr uint32_t WIDTH = 96, HEIGHT = 72;
constexpr uint32_t CLEAR = 0xFF000000;
constexpr float FOV = 1.2f, DEPTH = 40000.0f;
constexpr int TOLERANCE = 3;
constexpr uint8_t SUN[3] = {200, 230, 255}, AMBIENT[3] = {120, 90, 60};  // blue, green, red
constexpr float SUN_FACTOR = 0.9f, AMBIENT_FACTOR = 0.6f, SUN_Z = 0.8f;
// The light maps' colour: what full shadow fades to on the stages.
constexpr uint8_t SHADOW[3] = {10, 30, 20};  // blue, green, red
// Looks of a chunk (trnglref.py): lit, lit doubled, unlit, lit by stages.
enum Look : uint32_t { LIT, OVERBRIGHT, UNLIT, STAGES };

struct Bytes {
    std::vector<uint8_t> b;
    void Put(const void* p, size_t n) { b.insert(b.end(), (const uint8_t*)p, (const uint8_t*)p + n); }
    void U32(uint32_t v) {
        for (int i = 0; i < 4; ++i)
            b.push_back((uint8_t)(v >> 8 * i));
    }
    void F32(float f) {
        uint32_t v;
        std::memcpy(&v, &f, 4);
        U32(v);
    }
};

struct View {
    Coord3f eye, target, up;
};

class TrnGl : public GlCoreTest {
protected:
    TrnGl() : GlCoreTest(WIDTH, HEIGHT) {}

    TerrainInstance* t = nullptr;
    std::string folder;
    DxContext* context = nullptr;
    uint32_t pixelShaders = 0;  // the adapter's own version

    void SetUp() override {
        GlCoreTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        folder = testing::TempDir() + "trn_gl-" + std::to_string(getpid());
        t = TrnHillTerrain(4, 4, 3);
        // The light ramps across the map, and a little down it, to 232 (it
        // wrapped past 255 before, an edge in the light in the far corner).
        for (uint32_t r = 0; r <= 128; ++r)
            for (uint32_t c = 0; c <= 128; ++c)
                t->mapMgr.intensity.At(c, r) = (uint8_t)(40 + c + r / 2);
        TrnSetLightConstants(t, SUN, SUN_FACTOR, AMBIENT, AMBIENT_FACTOR, {0, 0, SUN_Z});
        TrnTexSetColour(t, SHADOW);
        for (uint32_t i = 0; i < IDxContextTableCount() && !context; ++i)
            context = IDxContextGet(i);
        ASSERT_TRUE(context);
        pixelShaders = context->adapter.pixelShaderVersion;
    }
    void TearDown() override {
        if (context)
            context->adapter.pixelShaderVersion = pixelShaders;
        if (t)
            TrnDestroy(t);
        std::remove((folder + ".in").c_str());
        std::remove((folder + ".out").c_str());
        for (size_t k = 0; k < 2; ++k)
            std::remove(Cache(k).c_str());
        GlCoreTest::TearDown();
    }

    std::string Cache(size_t view) const { return folder + ".view" + std::to_string(view) + ".npz"; }

    void Caps(uint32_t caps) { GrDeviceSetModeMetric(device, GR_MODE_WINDOWED, GR_METRIC_DEVICE_CAPS, caps); }

    // The camera's frame: the terrain updated and its work finished, the
    // models drawn twice (textures reach the device with the first).
    std::vector<uint32_t> Draw(const View& v, TArray<HGrModel>* models, bool nearOnly = false) {
        TrnUpdate(t, v.eye, v.target, 0);
        while (t->taskMgr.total)
            TrnRunTasks(t, TRN_BUDGET_FLUSH);
        TrnRunTasks(t, TRN_BUDGET_FLUSH);
        GrTransformIdentity(GR_TRANSFORM_PROJECTION);
        GrTransformIdentity(GR_TRANSFORM_VIEW);
        GrTransformSetPerspective(GR_TRANSFORM_PROJECTION, FOV, DEPTH, (float)WIDTH / (float)HEIGHT,
                                  GR_PERSPECTIVE_HORIZONTAL);
        GrTransformLookAt(GR_TRANSFORM_VIEW, &v.eye, &v.target, &v.up);
        GrTransformIdentity(GR_TRANSFORM_WORLD);
        models->Clear();
        TrnGetModels(t, 0, models);
        if (nearOnly) {
            TArray<HGrModel> all;
            TrnGetModels(t, 0, &all);
            models->Clear();
            for (TrnChunkIter it(&t->chunkMgr, t->update.active); !it.Done(); it.Next()) {
                TerrainChunk* chunk = it.Slot();
                for (uint32_t i = 0; chunk && chunk->flags & CHUNK_FLAG_NEAR && i < all.Count(); ++i)
                    if (all[i] == (HGrModel)chunk->handles[TRN_HANDLE_MODEL])
                        models->Add(all[i]);
            }
        }
        for (uint32_t i = 0; i < models->Count(); ++i)
            GrModelSetFrustum((*models)[i]);
        std::vector<uint32_t> pixels(WIDTH * HEIGHT);
        const Coord2u size = {WIDTH, HEIGHT};
        for (int frame = 0; frame < 2; ++frame) {
            GrDeviceClear(device, GR_CLEAR_TARGET | GR_CLEAR_DEPTH, &CLEAR);
            GrDeviceRenderModels(device, models->Count(), models->Ptr(), 0);
            GrDeviceCapture(device, 0, &size, pixels.data());
            GrDeviceEndFrame(device);
        }
        return pixels;
    }

    // What the numpy rasteriser makes of the drawn chunks: per pixel
    // R, G, B and whether the terrain covers it.
    std::vector<uint8_t> Expected(size_t view, const View& v, const TArray<HGrModel>& models, Look nearLook,
                                  Look normalLook, const std::vector<uint32_t>& unlit) {
        Bytes out;
        out.U32(WIDTH);
        out.U32(HEIGHT);
        out.F32(FOV);
        for (const Coord3f& p : {v.eye, v.target, v.up}) {
            out.F32(p.x);
            out.F32(p.y);
            out.F32(p.z);
        }
        out.F32(t->mapRect.x0);
        out.F32(t->mapRect.y1);
        out.Put(SUN, 3);
        out.Put(AMBIENT, 3);
        out.F32(SUN_FACTOR);
        out.F32(AMBIENT_FACTOR);
        out.F32(SUN_Z);
        out.U32(t->textureMgr.colour);
        out.U32(129);
        out.U32(129);
        for (uint32_t r = 0; r <= 128; ++r)
            for (uint32_t c = 0; c <= 128; ++c)
                out.b.push_back(t->mapMgr.intensity.At(c, r));
        out.Put(unlit.data(), unlit.size() * 4);
        std::vector<std::pair<Look, const CIGrGeosetData*>> drawn;
        for (TrnChunkIter it(&t->chunkMgr, t->update.active); !it.Done(); it.Next()) {
            TerrainChunk* chunk = it.Slot();
            if (!chunk || !chunk->handles[TRN_HANDLE_MODEL] || !chunk->handles[TRN_HANDLE_GEOSET])
                continue;
            bool listed = false;
            for (uint32_t i = 0; i < models.Count(); ++i)
                listed = listed || models[i] == (HGrModel)chunk->handles[TRN_HANDLE_MODEL];
            if (listed)
                drawn.push_back({chunk->flags & CHUNK_FLAG_NEAR ? nearLook : normalLook,
                                 IGrGeosetFromHandle((HGrGeoset)chunk->handles[TRN_HANDLE_GEOSET])->m_data});
        }
        EXPECT_EQ(drawn.size(), models.Count());
        out.U32((uint32_t)drawn.size());
        for (const auto& [look, g] : drawn) {
            out.U32(look);
            out.U32(g->m_vertexCount);
            out.U32(g->m_vertexStride / 4);
            out.Put(g->m_vertices.Ptr(), (size_t)g->m_vertexCount * g->m_vertexStride);
            out.U32(g->m_indices.Count());
            out.Put(g->m_indices.Ptr(), g->m_indices.Count() * 2);
            if (g->m_indices.Count() % 2)
                out.b.resize(out.b.size() + 2);  // the next count starts aligned
        }
        std::ofstream(folder + ".in", std::ios::binary).write((const char*)out.b.data(), (std::streamsize)out.b.size());
        // The cases of a view share its rasterised geometry.
        std::string command = std::string(TQ_PYTHON3) + " " + TQ_TRN_GLREF + " " + folder + ".in " + folder +
                              ".out " + Cache(view);
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        std::ifstream in(folder + ".out", std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
    }

    // Pixels the terrain covers, how many are left out (on the terrain's
    // outline and the hills' edges, where rasterisers may decide either
    // way), and how many of the others are further than the tolerance from
    // the rasteriser's.
    void Compare(const std::vector<uint32_t>& captured, const std::vector<uint8_t>& expected, uint32_t* covered,
                 uint32_t* leftOut, uint32_t* wrong) {
        ASSERT_EQ(expected.size(), WIDTH * HEIGHT * 4u);
        *covered = *leftOut = *wrong = 0;
        for (uint32_t i = 0; i < WIDTH * HEIGHT; ++i) {
            const uint8_t* e = &expected[4 * i];
            uint32_t x = i % WIDTH, y = i / WIDTH;
            bool outline = false;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    uint32_t nx = x + dx, ny = y + dy;
                    if (nx < WIDTH && ny < HEIGHT && expected[4 * (ny * WIDTH + nx) + 3] != e[3])
                        outline = true;
                }
            if (outline || e[3] == 2) {
                ++*leftOut;
                continue;
            }
            uint32_t want = e[3] ? 0xFF000000u | e[0] << 16 | e[1] << 8 | e[2] : CLEAR;
            *covered += e[3] ? 1 : 0;
            int worst = 0;
            for (int shift = 0; shift < 24; shift += 8)
                worst = std::max(worst, std::abs((int)(captured[i] >> shift & 0xFF) - (int)(want >> shift & 0xFF)));
            if (worst > TOLERANCE && ++*wrong <= 5)
                std::printf("pixel (%u, %u): 0x%08x, the rasteriser 0x%08x\n", i % WIDTH, i / WIDTH, captured[i],
                            want);
        }
    }
};

constexpr uint32_t kProgramCaps = TRN_CAPS_PROGRAM_PATH | TRN_CAPS_PIXEL_11 | TRN_CAPS_VERTEX_CONSTANTS;
// Below the material files' shader version (ps 1.1): they draw by their stages.
constexpr uint32_t kPixelShader11 = 0xFFFF0101;

TEST_F(TrnGl, TheTerrainDrawsAsTheRasteriserComputes) {
    // Close and nearly straight down over near chunks; tilted, from the
    // corner chunk (its quarter leaves it the only near one) out over normal
    // chunks at their texture levels. (Much further off, a chunk's light
    // map is a few texels, clamped at its edges, and no longer the ramp.)
    const View views[] = {
        {{5800, -1000, -1900}, {5900, -1100, 0}, {0, 1, 0}},
        {{1800, 4300, -5600}, {4600, 1500, 0}, {0, 0, -1}},
    };
    using K = CIGrShader::Kind;
    // Mode 3 first: its frames give the tiles' colour of each view. The
    // device caps pick the path; a device with the program path but no
    // pixel programs draws near chunks by a pass of stages and normal ones
    // by their colour texture alone. (A material file's shader keeps the
    // technique it was first made with while a chunk holds it: each files'
    // stages case follows one that holds no file.)
    const struct {
        const char* name;
        uint32_t mode, overbright, caps, pixelShaders;
        Look nearLook, normalLook;
        K nearKind, normalKind;
    } cases[] = {
        {"mode 3", 3, 0, kProgramCaps, 0, UNLIT, UNLIT, K::LAYERED, K::LAYERED},
        {"mode 0, programs", 0, 0, kProgramCaps, 0, LIT, LIT, K::PROGRAM, K::PROGRAM},
        {"mode 0, material files", 0, 0, 0, 0, LIT, LIT, K::BINARY, K::BINARY},
        {"mode 4, overbright files", 4, 1, kProgramCaps, 0, OVERBRIGHT, OVERBRIGHT, K::BINARY, K::BINARY},
        {"mode 0, overbright files", 0, 1, 0, 0, OVERBRIGHT, OVERBRIGHT, K::BINARY, K::BINARY},
        {"mode 0, material files' stages", 0, 0, 0, kPixelShader11, UNLIT, UNLIT, K::BINARY, K::BINARY},
        {"mode 0, stages", 0, 0, TRN_CAPS_PROGRAM_PATH, 0, STAGES, UNLIT, K::MULTI_PASS, K::LAYERED},
        {"mode 2, programs", 2, 0, kProgramCaps, 0, LIT, LIT, K::PROGRAM, K::PROGRAM},
        {"mode 2, material files", 2, 0, 0, 0, LIT, LIT, K::BINARY, K::BINARY},
        {"mode 2, stages", 2, 0, TRN_CAPS_PROGRAM_PATH, 0, STAGES, UNLIT, K::MULTI_PASS, K::LAYERED},
        {"mode 2, material files' stages", 2, 0, 0, kPixelShader11, UNLIT, UNLIT, K::BINARY, K::BINARY},
    };
    std::vector<uint32_t> unlit[std::size(views)];
    for (const auto& c : cases) {
        Caps(c.caps);
        context->adapter.pixelShaderVersion = c.pixelShaders ? c.pixelShaders : pixelShaders;
        for (uint32_t& s : t->textureMgr.programStates)
            s = TRN_PATH_VALIDATE;
        t->textureMgr.displayMode = c.mode;
        t->textureMgr.overbright = c.overbright;
        // Materials are made at install: every chunk is textured again.
        TrnRequestRetexture(t, t->update.active, TRN_REQUEST_DIRTY);
        for (size_t k = 0; k < std::size(views); ++k) {
            SCOPED_TRACE(std::string(c.name) + ", view " + std::to_string(k));
            TArray<HGrModel> models;
            std::vector<uint32_t> captured = Draw(views[k], &models);
            ASSERT_GT(models.Count(), 0u);
            if (c.mode == 3) {
                unlit[k] = captured;
                // The solid tiles are light, and so is the unlit ground
                // (their lo-res pieces and mips a little less than white).
                uint32_t light = 0, drawn = 0;
                for (uint32_t p : captured) {
                    drawn += p != CLEAR ? 1 : 0;
                    light += (p & 0xE0E0E0) == 0xE0E0E0 ? 1 : 0;
                }
                EXPECT_GE(light * 100, drawn * 99);
            }
            std::vector<uint8_t> expected = Expected(k, views[k], models, c.nearLook, c.normalLook, unlit[k]);
            uint32_t covered = 0, leftOut = 0, wrong = 0;
            Compare(captured, expected, &covered, &leftOut, &wrong);
            EXPECT_GT(covered, WIDTH * HEIGHT / 2);
            // What is left out is a band along the outlines: about 7% of
            // view 0 and a quarter of the tilted view 1, whose hills' edges
            // cross much of the picture.
            EXPECT_LE(leftOut * 100, WIDTH * HEIGHT * 30) << leftOut << " left out";
            EXPECT_LE(wrong * 100, WIDTH * HEIGHT) << covered << " covered, " << leftOut << " left out";
            // The path the case names was taken: the device accepted it.
            uint32_t kinds = 0, want = 0;
            for (TrnChunkIter it(&t->chunkMgr, t->update.active); !it.Done(); it.Next()) {
                TerrainChunk* chunk = it.Slot();
                if (!chunk || !chunk->handles[TRN_HANDLE_MATERIAL])
                    continue;
                kinds |= 1u << IGrMaterialFromHandle((HGrMaterial)chunk->handles[TRN_HANDLE_MATERIAL])
                                   ->m_shader->m_kind;
                want |= 1u << (chunk->flags & CHUNK_FLAG_NEAR ? c.nearKind : c.normalKind);
            }
            EXPECT_EQ(kinds, want);
        }
    }
}

// Seen from high above, the near chunk under the camera is drawn from the
// atlas's coarsest level: its white tiles stay white there, with none of
// the clear slot's grey (0x8410) filtered in from beside their windows.
TEST_F(TrnGl, NearChunksFromAfarShowOnlyTheirTiles) {
    Caps(kProgramCaps);
    t->textureMgr.displayMode = 3;
    TrnRequestRetexture(t, t->update.active, TRN_REQUEST_DIRTY);
    for (float height : {-6000.0f, -12000.0f, -24000.0f}) {
        SCOPED_TRACE(height);
        const View v = {{4700, -4700, height}, {4700, -4701, 0}, {0, 1, 0}};
        TArray<HGrModel> models;
        std::vector<uint32_t> captured = Draw(v, &models, true);
        EXPECT_GT(models.Count(), 0u);
        uint32_t grey = 0, drawn = 0;
        for (uint32_t p : captured) {
            drawn += p != CLEAR ? 1 : 0;
            grey += p != CLEAR && (p & 0xF8F8F8) != 0xF8F8F8 ? 1 : 0;
        }
        EXPECT_GT(drawn, 0u);
        EXPECT_EQ(grey, 0u) << drawn << " drawn";
    }
}

}  // namespace

namespace trn_edge_gl {
namespace {

// The ribbons' colours over the ground, one or two of them deep: the solid
// colour at its alpha over what was drawn before (blue, green, red bytes
// of the captured pixel).
int Distance(uint32_t pixel, const double want[3]) {
    int worst = 0;
    for (int c = 0; c < 3; ++c)
        worst = std::max(worst, std::abs((int)(pixel >> 8 * c & 0xFF) - (int)std::lround(want[c])));
    return worst;
}

// Blends of the ribbons over the ground drawn without them, as a model of
// the blend computes them within 2/255: the changed pixels, those no blend
// explains, and those of each colour.
struct RibbonPixels {
    uint32_t changed = 0, wrong = 0, seen[2] = {};
};

RibbonPixels Classify(const std::vector<uint32_t>& ground, const std::vector<uint32_t>& ribbons) {
    const double alpha = 0x60 / 255.0;
    const double colours[2][3] = {{0x00, 0xFF, 0x00}, {0xFF, 0x0F, 0x0F}};  // blue, green, red bytes
    RibbonPixels out;
    for (uint32_t i = 0; i < ribbons.size(); ++i) {
        double below[3];
        for (int c = 0; c < 3; ++c)
            below[c] = ground[i] >> 8 * c & 0xFF;
        if (Distance(ribbons[i], below) <= 2)
            continue;
        ++out.changed;
        int best = 256, which = -1;
        for (int first = 0; first < 2; ++first) {
            double once[3];
            for (int c = 0; c < 3; ++c)
                once[c] = colours[first][c] * alpha + below[c] * (1 - alpha);
            if (int d = Distance(ribbons[i], once); d < best) {
                best = d;
                which = first;
            }
            for (int second = 0; second < 2; ++second) {
                double twice[3];
                for (int c = 0; c < 3; ++c)
                    twice[c] = colours[second][c] * alpha + once[c] * (1 - alpha);
                if (int d = Distance(ribbons[i], twice); d < best) {
                    best = d;
                    which = second;
                }
            }
        }
        if (best > 2) {
            if (++out.wrong <= 5)
                std::printf("pixel (%u, %u): 0x%08x over 0x%08x\n", i % WIDTH, i / WIDTH, ribbons[i], ground[i]);
            continue;
        }
        ++out.seen[which];
    }
    return out;
}

// From 300 units above a chunk's top-left corner the green border ribbons
// show; above the middle column of a chunk next to the edge, the blue one.
// Every changed pixel is a blend of the ribbons' colours over the ground.
TEST_F(TrnGl, EdgeRibbonsBlendOverTheGround) {
    const struct {
        const char* name;
        uint32_t column, row;  // the sample under the eye
        int colour;            // 0 green, 1 blue
    } cases[] = {{"a chunk's corner", 32, 32, 0}, {"the middle column of chunk (1, 1)", 48, 40, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const float x = t->mapRect.x0 + XY_DIST * c.column, y = t->mapRect.y1 - XY_DIST * c.row;
        const float h = t->mapMgr.heights.At(c.column, c.row);
        const View view = {{x + 1, y + 1, h - 300}, {x, y, h}, {0, 1, 0}};
        TArray<HGrModel> models;
        const std::vector<uint32_t> ground = Draw(view, &models);
        const uint32_t chunks = models.Count();
        ASSERT_GT(chunks, 0u);
        TrnToggleEdgeDebug(t);
        const std::vector<uint32_t> ribbons = Draw(view, &models);
        EXPECT_EQ(models.Count(), 2 * chunks);
        TrnToggleEdgeDebug(t);
        const RibbonPixels p = Classify(ground, ribbons);
        EXPECT_GT(p.changed, 50u) << "the ribbons show";
        EXPECT_EQ(p.wrong, 0u) << "of " << p.changed;
        EXPECT_GT(p.seen[c.colour], 50u) << "green 0, blue 1";
        EXPECT_EQ(p.seen[1 - c.colour], 0u);
        // Off again: the ground alone.
        EXPECT_EQ(Draw(view, &models), ground);
        EXPECT_EQ(models.Count(), chunks);
    }
}

}  // namespace
}  // namespace trn_edge_gl
