// Shiny ground on the OpenGL device in a window of a private Xvfb, beside a
// numpy rasteriser of the same drawn chunks (trnshinyref.py): the lit blend
// and, below the shiny height, the environment cube in the reflected
// direction times the shine, added over it. The cube's faces are six
// colours, so the reflection's direction shows: about the ground's normal
// (texture quality 2), and through a bump map (quality 3) of one tilted
// normal, which the frame of each vertex turns.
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
#include "engine/gr/grbuild.h"
#include "engine/gr/grdev.h"
#include "engine/gr/grgeoint.h"
#include "engine/gr/grmatint.h"
#include "engine/gr/grmodel.h"
#include "engine/gr/grrender.h"
#include "engine/gr/grtexcube.h"
#include "engine/gr/grtransform.h"
#include "engine/gr/img/imgfmt.h"
#include "engine/map/terrain/tests/trnqueryfixture.h"
#include "engine/map/terrain/trnmaterial.h"
#include "engine/map/terrain/trnshiny.h"
#include "engine/map/terrain/trnupdate.h"

namespace trnshinygl {

constexpr uint32_t WIDTH = 96, HEIGHT = 72;
constexpr uint32_t CLEAR = 0xFF000000;
constexpr float FOV = 1.2f, DEPTH = 40000.0f;
constexpr int TOLERANCE = 3;
constexpr uint8_t SUN[3] = {200, 230, 255}, AMBIENT[3] = {120, 90, 60};  // blue, green, red
constexpr float SUN_FACTOR = 0.9f, AMBIENT_FACTOR = 0.6f, SUN_Z = 0.8f;
// Shine below 150 (a band of 0.944 to 1.056 of it), at 0.6.
// The normal scale tilts the bump frame's rows.
constexpr TrnShinyParams SHINY = {1.5f, 150.0f, 512.0f, 0.6f};
constexpr uint32_t TILTED_BUMP = 0xFFB06AE8;
// +x, -x, +y, -y, +z, -z: dim enough that the sum stays below white.
constexpr uint32_t FACES[6] = {0xFF602000, 0xFF006020, 0xFF200060, 0xFF404000, 0xFF004040, 0xFF400040};
constexpr uint32_t kAllCaps = 0x200 | 0x8000 | 0x400000 | TRN_CAPS_VERTEX_11;
// What the gl device reports: programs of version 1.1, but no programmable
// pixel path bit, so the program draws the ground with the material files.
constexpr uint32_t kFileCaps = kAllCaps & ~0x200u;

HGrTextureCube s_cube = nullptr;
HGrTextureCube Cube(const Coord3f&) {
    return s_cube;
}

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

class TrnShinyGl : public GlCoreTest {
protected:
    TrnShinyGl() : GlCoreTest(WIDTH, HEIGHT) {}

    TerrainInstance* t = nullptr;
    std::string folder;

    void SetUp() override {
        GlCoreTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        folder = testing::TempDir() + "trn_shinygl-" + std::to_string(getpid());
        t = TrnHillTerrain(4, 4, 3);
        for (uint32_t r = 0; r <= 128; ++r)
            for (uint32_t c = 0; c <= 128; ++c)
                t->mapMgr.intensity.At(c, r) = (uint8_t)(40 + (c * 3) / 2 + r / 2);
        TrnSetLightConstants(t, SUN, SUN_FACTOR, AMBIENT, AMBIENT_FACTOR, {0, 0, SUN_Z});
        std::vector<uint32_t> faces[6];
        const void* levels[6][1];
        const void* const* chains[6];
        for (uint32_t f = 0; f < 6; ++f) {
            faces[f].assign(16, FACES[f]);
            levels[f][0] = faces[f].data();
            chains[f] = levels[f];
        }
        const Coord2u dims = {4, 4};
        s_cube = GrTextureCubeCreate(chains, GR_FMT_ARGB_8888, &dims, 1, 0);
        ASSERT_TRUE(s_cube);
        TrnSetCubeTextureSource(Cube);
        TrnTexSetShiny(t, SHINY, nullptr);
        // The terrain's bump texture, as a loaded one would be.
        t->textureMgr.shinyBump = GrTextureCreateSolid(TILTED_BUMP);
    }
    void TearDown() override {
        TrnSetCubeTextureSource(nullptr);
        if (t)
            TrnDestroy(t);
        if (s_cube)
            HandleClose(s_cube);
        s_cube = nullptr;
        std::remove((folder + ".in").c_str());
        std::remove((folder + ".out").c_str());
        GlCoreTest::TearDown();
    }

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

    // The rasteriser's frame: per pixel red, green, blue and coverage (2 at
    // a hill's edge), then per pixel whether it shines.
    std::vector<uint8_t> Expected(const View& v, const TArray<HGrModel>& models, uint32_t path,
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
        out.U32(path);
        for (float f : {SHINY.normalScale, SHINY.shinyHeight, SHINY.shinyScale, SHINY.shinyStrength})
            out.F32(f);
        out.U32(TILTED_BUMP);
        for (uint32_t f : FACES)
            out.U32(f);
        out.U32(129);
        out.U32(129);
        for (uint32_t r = 0; r <= 128; ++r)
            for (uint32_t c = 0; c <= 128; ++c)
                out.b.push_back(t->mapMgr.intensity.At(c, r));
        out.Put(unlit.data(), unlit.size() * 4);
        std::vector<std::pair<const CIGrGeosetData*, bool>> drawn;
        for (TrnChunkIter it(&t->chunkMgr, t->update.active); !it.Done(); it.Next()) {
            TerrainChunk* chunk = it.Slot();
            if (!chunk || !chunk->handles[TRN_HANDLE_MODEL] || !chunk->handles[TRN_HANDLE_GEOSET])
                continue;
            bool listed = false;
            for (uint32_t i = 0; i < models.Count(); ++i)
                listed = listed || models[i] == (HGrModel)chunk->handles[TRN_HANDLE_MODEL];
            if (listed)
                drawn.push_back({IGrGeosetFromHandle((HGrGeoset)chunk->handles[TRN_HANDLE_GEOSET])->m_data,
                                 TrnChunkShines(t, chunk)});
        }
        EXPECT_EQ(drawn.size(), models.Count());
        out.U32((uint32_t)drawn.size());
        for (const auto& [g, shines] : drawn) {
            out.U32(shines ? 1 : 0);
            out.U32(g->m_vertexCount);
            out.U32(g->m_vertexStride / 4);
            out.Put(g->m_vertices.Ptr(), (size_t)g->m_vertexCount * g->m_vertexStride);
            out.U32(g->m_indices.Count());
            out.Put(g->m_indices.Ptr(), g->m_indices.Count() * 2);
            if (g->m_indices.Count() % 2)
                out.b.resize(out.b.size() + 2);
        }
        std::ofstream(folder + ".in", std::ios::binary).write((const char*)out.b.data(), (std::streamsize)out.b.size());
        std::string command = std::string(TQ_PYTHON3) + " " + TQ_TRN_SHINYREF + " " + folder + ".in " + folder + ".out";
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        std::ifstream in(folder + ".out", std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
    }
};

TEST_F(TrnShinyGl, ShinyGroundDrawsAsTheRasteriserComputes) {
    // Close and nearly straight down, where the reflection looks up into
    // the cube; tilted over the hills, where it leaves sideways.
    const View views[] = {
        {{5800, -1000, -1900}, {5900, -1100, 0}, {0, 1, 0}},
        {{1800, 4300, -5600}, {4600, 1500, 0}, {0, 0, -1}},
    };
    const struct {
        const char* name;
        uint32_t quality, path;
    } cases[] = {
        {"bump map, quality 3", 3, 2},
        {"the ground's normal, quality 2", 2, 1},
    };
    // The gl device's own caps take the material files; the program path
    // is asked for below.
    EXPECT_EQ(GrDeviceGetMetric(device, GR_METRIC_DEVICE_CAPS) & kAllCaps, kFileCaps);
    auto shinyKinds = [&](CIGrShader::Kind kind, uint32_t passes) {
        uint32_t shinyChunks = 0;
        for (TrnChunkIter it(&t->chunkMgr, t->update.active); !it.Done(); it.Next()) {
            TerrainChunk* chunk = it.Slot();
            if (!chunk || !chunk->handles[TRN_HANDLE_MATERIAL] || !TrnChunkShines(t, chunk))
                continue;
            ++shinyChunks;
            const CIGrShader* shader =
                IGrMaterialFromHandle((HGrMaterial)chunk->handles[TRN_HANDLE_MATERIAL])->m_shader;
            EXPECT_EQ(shader->m_kind, kind);
            if (passes) {
                EXPECT_EQ(shader->m_data->m_passCounts.Count(), passes);
            }
        }
        EXPECT_GT(shinyChunks, 0u);
    };
    for (const auto& c : cases) {
        t->update.textureQuality = c.quality;
        for (size_t k = 0; k < std::size(views); ++k) {
            GrDeviceSetModeMetric(device, GR_MODE_WINDOWED, GR_METRIC_DEVICE_CAPS, kAllCaps);
            for (uint32_t& s : t->textureMgr.programStates)
                s = TRN_PATH_VALIDATE;
            for (uint32_t& s : t->textureMgr.shinyStates)
                s = TRN_PATH_VALIDATE;
            SCOPED_TRACE(std::string(c.name) + ", view " + std::to_string(k));
            // The tiles' colour of each pixel: the unlit frame.
            t->textureMgr.displayMode = 3;
            TrnRequestRetexture(t, t->update.active, TRN_REQUEST_DIRTY);
            TArray<HGrModel> models;
            std::vector<uint32_t> unlit = Draw(views[k], &models);
            t->textureMgr.displayMode = 0;
            TrnRequestRetexture(t, t->update.active, TRN_REQUEST_DIRTY);
            std::vector<uint32_t> captured = Draw(views[k], &models);
            ASSERT_GT(models.Count(), 0u);
            std::vector<uint8_t> expected = Expected(views[k], models, c.path, unlit);
            ASSERT_EQ(expected.size(), WIDTH * HEIGHT * 5u);
            uint32_t covered = 0, shining = 0, wrong = 0;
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
                if (outline || e[3] == 2)
                    continue;
                uint32_t want = e[3] ? 0xFF000000u | e[0] << 16 | e[1] << 8 | e[2] : CLEAR;
                covered += e[3] ? 1 : 0;
                shining += e[3] && expected[4 * WIDTH * HEIGHT + i] ? 1 : 0;
                int worst = 0;
                for (int shift = 0; shift < 24; shift += 8)
                    worst = std::max(worst, std::abs((int)(captured[i] >> shift & 0xFF) - (int)(want >> shift & 0xFF)));
                if (worst > TOLERANCE && ++wrong <= 5)
                    std::printf("pixel (%u, %u): 0x%08x, the rasteriser 0x%08x\n", x, y, captured[i], want);
            }
            EXPECT_GT(covered, WIDTH * HEIGHT / 2);
            // Both shining and plain ground in view.
            EXPECT_GT(shining, covered / 10) << covered << " covered";
            EXPECT_LT(shining, covered * 9 / 10) << covered << " covered";
            EXPECT_LE(wrong, WIDTH * HEIGHT / 100) << covered << " covered";
            // The shining chunks drew through the two program passes.
            shinyKinds(CIGrShader::PROGRAM, 2);

            // Without the programmable pixel path (the gl device's own
            // case) the material files draw the same picture, but for a few
            // pixels of rounding and edge texels.
            GrDeviceSetModeMetric(device, GR_MODE_WINDOWED, GR_METRIC_DEVICE_CAPS, kFileCaps);
            TrnRequestRetexture(t, t->update.active, TRN_REQUEST_DIRTY);
            std::vector<uint32_t> files = Draw(views[k], &models);
            shinyKinds(CIGrShader::BINARY, 0);
            uint32_t differ = 0;
            for (uint32_t i = 0; i < WIDTH * HEIGHT; ++i) {
                int worst = 0;
                for (int shift = 0; shift < 24; shift += 8)
                    worst = std::max(worst,
                                     std::abs((int)(files[i] >> shift & 0xFF) - (int)(captured[i] >> shift & 0xFF)));
                if (worst > TOLERANCE && ++differ <= 5)
                    std::printf("pixel (%u, %u): files 0x%08x, programs 0x%08x\n", i % WIDTH, i / WIDTH, files[i],
                                captured[i]);
            }
            EXPECT_LE(differ, WIDTH * HEIGHT / 200) << "the material files against the programs";
        }
    }
}

}  // namespace trnshinygl
