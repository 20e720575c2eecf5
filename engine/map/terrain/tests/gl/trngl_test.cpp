// A hill terrain on the OpenGL device in a window of a private Xvfb, from
// fixed cameras, against a numpy rasteriser of the same drawn chunks and
// the materials' colour equation (trnglref.py): display modes 0, 2 and 3,
// through the pixel programs and through the embedded material files, and
// overbright. The sample intensities ramp across the map and the light maps
// carry them; the tiles' colour of each pixel is the unlit frame's.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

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

namespace {

constexpr uint32_t WIDTH = 96, HEIGHT = 72;
constexpr uint32_t CLEAR = 0xFF000000;
constexpr float FOV = 1.2f, DEPTH = 40000.0f;
constexpr int TOLERANCE = 3;
constexpr uint8_t SUN[3] = {200, 230, 255}, AMBIENT[3] = {120, 90, 60};  // blue, green, red
constexpr float SUN_FACTOR = 0.9f, AMBIENT_FACTOR = 0.6f, SUN_Z = 0.8f;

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

    void SetUp() override {
        GlCoreTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        folder = testing::TempDir() + "trn_gl-" + std::to_string(getpid());
        t = TrnHillTerrain(4, 4, 3);
        // The light ramps across the map, and a little down it.
        for (uint32_t r = 0; r <= 128; ++r)
            for (uint32_t c = 0; c <= 128; ++c)
                t->mapMgr.intensity.At(c, r) = (uint8_t)(40 + (c * 3) / 2 + r / 2);
        TrnSetLightConstants(t, SUN, SUN_FACTOR, AMBIENT, AMBIENT_FACTOR, {0, 0, SUN_Z});
    }
    void TearDown() override {
        if (t)
            TrnDestroy(t);
        std::remove((folder + ".in").c_str());
        std::remove((folder + ".out").c_str());
        GlCoreTest::TearDown();
    }

    void Caps(uint32_t caps) { GrDeviceSetModeMetric(device, GR_MODE_WINDOWED, GR_METRIC_DEVICE_CAPS, caps); }

    // The camera's frame: the terrain updated and its work finished, the
    // models drawn twice (textures reach the device with the first).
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

    // What the numpy rasteriser makes of the drawn chunks: per pixel
    // R, G, B and whether the terrain covers it.
    std::vector<uint8_t> Expected(const View& v, const TArray<HGrModel>& models, uint32_t look,
                                  const std::vector<uint32_t>& unlit) {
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
        out.U32(look);
        out.U32(129);
        out.U32(129);
        for (uint32_t r = 0; r <= 128; ++r)
            for (uint32_t c = 0; c <= 128; ++c)
                out.b.push_back(t->mapMgr.intensity.At(c, r));
        out.Put(unlit.data(), unlit.size() * 4);
        std::vector<const CIGrGeosetData*> drawn;
        for (TrnChunkIter it(&t->chunkMgr, t->update.active); !it.Done(); it.Next()) {
            TerrainChunk* chunk = it.Slot();
            if (!chunk || !chunk->handles[TRN_HANDLE_MODEL] || !chunk->handles[TRN_HANDLE_GEOSET])
                continue;
            bool listed = false;
            for (uint32_t i = 0; i < models.Count(); ++i)
                listed = listed || models[i] == (HGrModel)chunk->handles[TRN_HANDLE_MODEL];
            if (listed)
                drawn.push_back(IGrGeosetFromHandle((HGrGeoset)chunk->handles[TRN_HANDLE_GEOSET])->m_data);
        }
        EXPECT_EQ(drawn.size(), models.Count());
        out.U32((uint32_t)drawn.size());
        for (const CIGrGeosetData* g : drawn) {
            out.U32(g->m_vertexCount);
            out.U32(g->m_vertexStride / 4);
            out.Put(g->m_vertices.Ptr(), (size_t)g->m_vertexCount * g->m_vertexStride);
            out.U32(g->m_indices.Count());
            out.Put(g->m_indices.Ptr(), g->m_indices.Count() * 2);
            if (g->m_indices.Count() % 2)
                out.b.resize(out.b.size() + 2);  // the next count starts aligned
        }
        std::ofstream(folder + ".in", std::ios::binary).write((const char*)out.b.data(), (std::streamsize)out.b.size());
        std::string command = std::string(TQ_PYTHON3) + " " + TQ_TRN_GLREF + " " + folder + ".in " + folder + ".out";
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        std::ifstream in(folder + ".out", std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
    }

    // Pixels the terrain covers, and how many of them (off the outline and
    // the hills' edges) are further than the tolerance from the rasteriser's.
    void Compare(const std::vector<uint32_t>& captured, const std::vector<uint8_t>& expected, uint32_t* covered,
                 uint32_t* wrong) {
        ASSERT_EQ(expected.size(), WIDTH * HEIGHT * 4u);
        *covered = *wrong = 0;
        for (uint32_t i = 0; i < WIDTH * HEIGHT; ++i) {
            const uint8_t* e = &expected[4 * i];
            // Pixels on the terrain's outline are covered by either side.
            uint32_t x = i % WIDTH, y = i / WIDTH;
            bool outline = false;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    uint32_t nx = x + dx, ny = y + dy;
                    if (nx < WIDTH && ny < HEIGHT && expected[4 * (ny * WIDTH + nx) + 3] != e[3])
                        outline = true;
                }
            if (outline || e[3] == 2)
                continue;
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

TEST_F(TrnGl, TheTerrainDrawsAsTheRasteriserComputes) {
    // Close and nearly straight down over near chunks; tilted, from the
    // corner chunk (its quarter leaves it the only near one) out over normal
    // chunks at their texture levels. (Much further off, a chunk's light
    // map is a few texels, clamped at its edges, and no longer the ramp.)
    const View views[] = {
        {{5800, -1000, -1900}, {5900, -1100, 0}, {0, 1, 0}},
        {{1800, 4300, -5600}, {4600, 1500, 0}, {0, 0, -1}},
    };
    // Mode 3 first: its frames give the tiles' colour of each view.
    const struct {
        const char* name;
        uint32_t mode, overbright, caps, look;
    } cases[] = {
        {"mode 3", 3, 0, kProgramCaps, 2},
        {"mode 0, programs", 0, 0, kProgramCaps, 0},
        {"mode 0, material files", 0, 0, 0, 0},
        {"mode 0, overbright files", 0, 1, 0, 1},
        {"mode 2, programs", 2, 0, kProgramCaps, 0},
        {"mode 2, material files", 2, 0, 0, 0},
    };
    std::vector<uint32_t> unlit[std::size(views)];
    for (const auto& c : cases) {
        Caps(c.caps);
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
            if (c.look == 2) {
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
            std::vector<uint8_t> expected = Expected(views[k], models, c.look, unlit[k]);
            uint32_t covered = 0, wrong = 0;
            Compare(captured, expected, &covered, &wrong);
            EXPECT_GT(covered, WIDTH * HEIGHT / 2);
            EXPECT_LE(wrong, WIDTH * HEIGHT / 100) << covered << " covered";
            // The path the case names was taken: the device accepted it.
            uint32_t kinds = 0;
            for (TrnChunkIter it(&t->chunkMgr, t->update.active); !it.Done(); it.Next())
                if (it.Slot() && it.Slot()->handles[TRN_HANDLE_MATERIAL])
                    kinds |= 1u << IGrMaterialFromHandle((HGrMaterial)it.Slot()->handles[TRN_HANDLE_MATERIAL])
                                       ->m_shader->m_kind;
            uint32_t want = c.look == 2 ? CIGrShader::LAYERED : c.caps ? CIGrShader::PROGRAM : CIGrShader::BINARY;
            EXPECT_EQ(kinds, 1u << want);
        }
    }
}

}  // namespace
