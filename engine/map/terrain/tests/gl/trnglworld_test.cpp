// The world's terrain (tools/worldlib: its Bloated chunk, its three tile
// files, blend codes and shadow bits) on the OpenGL device in a window of a
// private Xvfb, from fixed cameras, against trnglworldref.py: a numpy
// rasteriser that builds every texture itself from the tile files and the
// world's own data and samples them as GL does.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "base/rtl/str.h"
#include "engine/gr/dx9/dx9int.h"
#include "engine/gr/dx9/tests/gltest.h"
#include "engine/gr/grdev.h"
#include "engine/gr/grgeoint.h"
#include "engine/gr/grmatint.h"
#include "engine/gr/grmodel.h"
#include "engine/gr/grrender.h"
#include "engine/gr/grtransform.h"
#include "engine/map/terrain/trn.h"
#include "engine/map/terrain/trnapi.h"
#include "engine/map/terrain/trnmaterial.h"
#include "engine/map/terrain/trnshiny.h"
#include "engine/map/terrain/trnupdate.h"

namespace trn_gl_world {
namespace {

constexpr uint32_t WIDTH = 96, HEIGHT = 72;
constexpr uint32_t CLEAR = 0xFF000000;
constexpr float FOV = 1.2f, DEPTH = 40000.0f;
constexpr int TOLERANCE = 3;
const MathRect WORLD = {-3072, -3072, 3072, 3072};
constexpr uint8_t SUN[3] = {200, 230, 255}, AMBIENT[3] = {120, 90, 60};  // blue, green, red
constexpr float SUN_FACTOR = 0.9f, AMBIENT_FACTOR = 0.6f, SUN_Z = 0.8f;
constexpr uint8_t SHADOW[3] = {10, 30, 20};  // blue, green, red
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

std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// One look of the ground: the display mode and the device caps or adapter
// pixel shader version that pick the path, the colour equation the model
// gives near and normal chunks, and the material kinds the chunks must hold.
struct Case {
    const char* id;
    uint32_t mode, overbright, caps, pixelShaders;
    Look nearLook, normalLook;
    CIGrShader::Kind nearKind, normalKind;
    uint32_t filters;
    bool shineOff, mutations;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.id; }

// The world's files, written and the model's caches kept for the whole suite
// (the rasterised views are keyed by the drawn triangles).
std::string Folder() { return testing::TempDir() + "trn_glworld-" + std::to_string(getpid()); }

class TrnGlWorld : public GlCoreTest, public testing::WithParamInterface<Case> {
protected:
    TrnGlWorld() : GlCoreTest(WIDTH, HEIGHT) {}

    static void TearDownTestSuite() {
        for (const char* s : {".inten.npy", ".world.pickle", ".view0.npz", ".view1.npz", ".view2.npz"})
            std::remove((Folder() + s).c_str());
    }

    TerrainInstance* t = nullptr;
    std::string folder;
    std::vector<std::string> tiles;
    DxContext* context = nullptr;
    uint32_t pixelShaders = 0;

    void SetUp() override {
        GlCoreTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        folder = Folder();
        // The world writer's chunk and tiles, as a map and its download bring them.
        std::string command = std::string(TQ_PYTHON3) + " " + TQ_TRN_GLWORLDREF + " write " + folder;
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        std::vector<uint8_t> bloated = ReadFile(folder + ".bloated");
        ASSERT_FALSE(bloated.empty());
        static const TrnProgress s_progress = {nullptr, nullptr, nullptr};
        t = TrnImport(WORLD, 0, (uint32_t)bloated.size(), bloated.data(), u"", &s_progress);
        ASSERT_TRUE(t);
        std::vector<std::u16string> names;
        for (int k = 0; k < 3; ++k) {
            tiles.push_back(folder + ".tile" + std::to_string(k));
            names.emplace_back(tiles.back().begin(), tiles.back().end());
        }
        const char16_t* list[3] = {names[0].c_str(), names[1].c_str(), names[2].c_str()};
        TrnTexSetTileTextures(t, list, 3);
        TrnSetLightConstants(t, SUN, SUN_FACTOR, AMBIENT, AMBIENT_FACTOR, {0, 0, SUN_Z});
        TrnTexSetColour(t, SHADOW);
        // No cube map: the low ground that shines keeps the base material.
        TrnSetCubeTextureSource(nullptr);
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
        for (const char* s : {".in", ".out", ".bloated"})
            std::remove((folder + s).c_str());
        for (const std::string& f : tiles)
            std::remove(f.c_str());
        GlCoreTest::TearDown();
    }

    void Caps(uint32_t caps) { GrDeviceSetModeMetric(device, GR_MODE_WINDOWED, GR_METRIC_DEVICE_CAPS, caps); }

    std::vector<uint32_t> Draw(const View& v, TArray<HGrModel>* models) {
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

    // The numpy model's picture of the drawn chunks: per pixel R, G, B and
    // 0 (clear), 1 (terrain) or 2 (left out: on an outline edge).
    std::vector<uint8_t> Expected(size_t view, const View& v, const TArray<HGrModel>& models, Look nearLook,
                                  Look normalLook, bool shiningUnlit, uint32_t filters, const char* mutation = "") {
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
        out.Put(SHADOW, 3);
        out.b.push_back(0);
        out.U32(65);
        out.U32(65);
        for (uint32_t r = 0; r <= 64; ++r)
            for (uint32_t c = 0; c <= 64; ++c)
                out.b.push_back(t->mapMgr.intensity.At(c, r));
        std::vector<const TerrainChunk*> drawn;
        for (TrnChunkIter it(&t->chunkMgr, t->update.active); !it.Done(); it.Next()) {
            TerrainChunk* chunk = it.Slot();
            if (!chunk || !chunk->handles[TRN_HANDLE_MODEL] || !chunk->handles[TRN_HANDLE_GEOSET])
                continue;
            for (uint32_t i = 0; i < models.Count(); ++i)
                if (models[i] == (HGrModel)chunk->handles[TRN_HANDLE_MODEL])
                    drawn.push_back(chunk);
        }
        EXPECT_EQ(drawn.size(), models.Count());
        out.U32((uint32_t)drawn.size());
        for (const TerrainChunk* chunk : drawn) {
            const CIGrGeosetData* g = IGrGeosetFromHandle((HGrGeoset)chunk->handles[TRN_HANDLE_GEOSET])->m_data;
            bool nearChunk = chunk->flags & CHUNK_FLAG_NEAR;
            // (mode 2 draws shining ground by its unlit layers, not a file)
            const bool unlit = shiningUnlit && TrnChunkShines(t, chunk);
            out.U32(unlit ? UNLIT : nearChunk ? nearLook : normalLook);
            out.U32(unlit ? 0 : filters);
            out.U32(nearChunk ? 1 : 0);
            out.U32(chunk->coord.x);
            out.U32(chunk->coord.y);
            out.U32(chunk->textureLevel > 0 ? (uint32_t)chunk->textureLevel : 0);
            out.U32(g->m_vertexCount);
            out.U32(g->m_vertexStride / 4);
            out.Put(g->m_vertices.Ptr(), (size_t)g->m_vertexCount * g->m_vertexStride);
            out.U32(g->m_indices.Count());
            out.Put(g->m_indices.Ptr(), g->m_indices.Count() * 2);
            if (g->m_indices.Count() % 2)
                out.b.resize(out.b.size() + 2);
        }
        std::ofstream(folder + ".in", std::ios::binary).write((const char*)out.b.data(), (std::streamsize)out.b.size());
        std::string command = std::string(TQ_PYTHON3) + " " + TQ_TRN_GLWORLDREF + " draw " + folder + " " +
                              std::to_string(view) + (*mutation ? std::string(" ") + mutation : std::string());
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        return ReadFile(folder + ".out");
    }

    // Terrain pixels, those left out and those further than the tolerance
    // from the model's.
    void Compare(const std::vector<uint32_t>& captured, const std::vector<uint8_t>& expected, uint32_t* covered,
                 uint32_t* leftOut, uint32_t* wrong) {
        ASSERT_EQ(expected.size(), WIDTH * HEIGHT * 4u);
        *covered = *leftOut = *wrong = 0;
        for (uint32_t i = 0; i < WIDTH * HEIGHT; ++i) {
            const uint8_t* e = &expected[4 * i];
            if (e[3] == 2) {
                ++*leftOut;
                continue;
            }
            uint32_t want = e[3] ? 0xFF000000u | e[0] << 16 | e[1] << 8 | e[2] : CLEAR;
            *covered += e[3] ? 1 : 0;
            int worst = 0;
            for (int shift = 0; shift < 24; shift += 8)
                worst = std::max(worst, std::abs((int)(captured[i] >> shift & 0xFF) - (int)(want >> shift & 0xFF)));
            if (worst > TOLERANCE && ++*wrong <= 5)
                std::printf("pixel (%u, %u): 0x%08x, the model 0x%08x\n", i % WIDTH, i / WIDTH, captured[i], want);
        }
    }
};

constexpr uint32_t kProgramCaps = TRN_CAPS_PROGRAM_PATH | TRN_CAPS_PIXEL_11 | TRN_CAPS_VERTEX_CONSTANTS;
constexpr uint32_t kPixelShader11 = 0xFFFF0101;

const View kViews[] = {
    // Straight down over the cliff, its shadow and the earth strip: near chunks.
    {{700, 1500, -1500}, {700, 1400, 0}, {0, 1, 0}},
    // From the south-west corner out over the map's hills: near chunks.
    {{-2600, -2600, -1600}, {600, 600, 0}, {0, 0, -1}},
    // From beyond the map's west edge: normal chunks at texture levels 1
    // and 2.
    {{-6300, 900, -2200}, {-1300, 600, 0}, {0, 0, -1}},
};

using K = CIGrShader::Kind;
// The material files' samplers filter between levels (bit 0: the light map;
// bit 1: the tiles); the programs' and stages' take the nearest.
constexpr uint32_t F = 3;
// The device caps pick the path (see TrnGl). Mode 1 without an overlay
// texture is drawn lit, as mode 0. The world's low ground shines everywhere
// and mode 2 draws shining ground unlit; without the shine it is lit as in
// mode 0.
const Case kCases[] = {
    {"Mode0Programs", 0, 0, kProgramCaps, 0, LIT, LIT, K::PROGRAM, K::PROGRAM, 0, false, true},
    {"Mode3", 3, 0, kProgramCaps, 0, UNLIT, UNLIT, K::LAYERED, K::LAYERED, 0, false, false},
    {"Mode0Files", 0, 0, 0, 0, LIT, LIT, K::BINARY, K::BINARY, F, false, false},
    {"Mode4OverbrightFiles", 4, 1, kProgramCaps, 0, OVERBRIGHT, OVERBRIGHT, K::BINARY, K::BINARY, F, false, false},
    {"Mode0Stages", 0, 0, TRN_CAPS_PROGRAM_PATH, 0, STAGES, UNLIT, K::MULTI_PASS, K::LAYERED, 0, false, false},
    {"Mode0FilesStages", 0, 0, 0, kPixelShader11, UNLIT, UNLIT, K::BINARY, K::BINARY, 0, false, false},
    {"Mode1WithoutOverlayPrograms", 1, 0, kProgramCaps, 0, LIT, LIT, K::PROGRAM, K::PROGRAM, 0, false, false},
    {"Mode2Programs", 2, 0, kProgramCaps, 0, LIT, LIT, K::PROGRAM, K::PROGRAM, 0, false, false},
    {"Mode2Files", 2, 0, 0, 0, LIT, LIT, K::BINARY, K::BINARY, F, false, false},
    {"Mode2WithoutShinePrograms", 2, 0, kProgramCaps, 0, LIT, LIT, K::PROGRAM, K::PROGRAM, 0, true, false},
};

// Each look its own case, so that a run of the program's cases in groups
// keeps every group short under the sanitizers.
TEST_P(TrnGlWorld, TheWorldsTerrainDrawsAsTheModelComputes) {
    const Case& c = GetParam();
    // What each comparison must see when one part of the model is broken:
    // the blend order turned over, the lit and shaded colours exchanged, the
    // shadow bits dropped, every texture read from its first level.
    const char* const mutations[] = {"codes", "light", "shadow", "level"};
    Caps(c.caps);
    context->adapter.pixelShaderVersion = c.pixelShaders ? c.pixelShaders : pixelShaders;
    for (uint32_t& s : t->textureMgr.programStates)
        s = TRN_PATH_VALIDATE;
    if (c.shineOff)
        TrnTexSetShiny(t, {1.0f, 4.0f, 512.0f, 0.0f}, nullptr);
    t->textureMgr.displayMode = c.mode;
    t->textureMgr.overbright = c.overbright;
    TrnRequestRetexture(t, t->update.active, TRN_REQUEST_DIRTY);
    for (size_t k = 0; k < std::size(kViews); ++k) {
        SCOPED_TRACE(std::string(c.id) + ", view " + std::to_string(k));
        TArray<HGrModel> models;
        std::vector<uint32_t> captured = Draw(kViews[k], &models);
        // The map is two chunks square: near chunks from the first two
        // eyes, normal ones from the third.
        uint32_t forms[2] = {};
        for (TrnChunkIter it(&t->chunkMgr, t->update.active); !it.Done(); it.Next())
            if (TerrainChunk* chunk = it.Slot(); chunk && chunk->handles[TRN_HANDLE_MODEL])
                ++forms[chunk->flags & CHUNK_FLAG_NEAR ? 1 : 0];
        EXPECT_EQ(forms[k < 2 ? 0 : 1], 0u);
        EXPECT_GT(forms[k < 2 ? 1 : 0], 0u);
        const bool shiningUnlit = c.mode == 2;
        std::vector<uint8_t> expected =
            Expected(k, kViews[k], models, c.nearLook, c.normalLook, shiningUnlit, c.filters);
        uint32_t covered = 0, leftOut = 0, wrong = 0;
        Compare(captured, expected, &covered, &leftOut, &wrong);
        std::printf("%s, view %zu: %u covered, %u left out, %u wrong\n", c.id, k, covered, leftOut, wrong);
        EXPECT_GT(covered, WIDTH * HEIGHT / 4);
        // Only sample points within 1/32 pixel of an outline edge.
        EXPECT_LE(leftOut * 100, WIDTH * HEIGHT * 2) << leftOut << " left out";
        EXPECT_LE(wrong * 100, covered) << covered << " covered, " << leftOut << " left out";
        uint32_t kinds = 0, want = 0;
        for (TrnChunkIter it(&t->chunkMgr, t->update.active); !it.Done(); it.Next()) {
            TerrainChunk* chunk = it.Slot();
            if (!chunk || !chunk->handles[TRN_HANDLE_MATERIAL])
                continue;
            kinds |= 1u << IGrMaterialFromHandle((HGrMaterial)chunk->handles[TRN_HANDLE_MATERIAL])
                               ->m_shader->m_kind;
            const bool unlit = shiningUnlit && TrnChunkShines(t, chunk);
            want |= 1u << (unlit ? K::LAYERED : chunk->flags & CHUNK_FLAG_NEAR ? c.nearKind : c.normalKind);
        }
        EXPECT_EQ(kinds, want);
        for (size_t n = 0; c.mutations && n < std::size(mutations); ++n) {
            std::vector<uint8_t> broken =
                Expected(k, kViews[k], models, c.nearLook, c.normalLook, shiningUnlit, c.filters, mutations[n]);
            Compare(captured, broken, &covered, &leftOut, &wrong);
            EXPECT_GT(wrong * 100, covered) << mutations[n];
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Looks, TrnGlWorld, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.id); });

}  // namespace
}  // namespace trn_gl_world
