// Ground-cover cluster materials on the graphics core's recording back end:
// per device capabilities, tile texture, multitexturing and map flags, the
// kind of material, its textures and the cluster's flags; a refused
// program path never asked about again; the sway's constants; the tile
// transform of chunks across the map. The programs decode as vs_1_1 and
// ps_1_1.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "base/rtl/handle.h"
#include "engine/gr/grbuild.h"
#include "engine/gr/grdev.h"
#include "engine/gr/grdevint.h"
#include "engine/gr/grfvf.h"
#include "engine/gr/grgeo.h"
#include "engine/gr/grid.h"
#include "engine/gr/grmatint.h"
#include "engine/gr/grmodelint.h"
#include "engine/gr/grtex.h"
#include "engine/gr/grtexint.h"
#include "engine/gr/grtransform.h"
#include "engine/gr/tests/recbackend.h"
#include "engine/map/mapvis.h"
#include "engine/map/zones/tests/zonestestdata.h"
#include "engine/map/zones/znbuiltin.h"
#include "engine/map/zones/zonesint.h"
#include "engine/model/model.h"
#include "platform/d3d9/d3d9ps.h"
#include "platform/d3d9/d3d9shader.h"

namespace {

// Fixture that owns a graphics device on the recording back end, an empty zone map and two solid
// textures for the tests to build cluster materials from. A test picks the device's abilities with
// Caps, decides through accept whether the device takes a shader program, then calls the zone
// code. What happened is read back from validations, from the device's shader constants and from
// the insides of the returned material. Both switches act at the moment of the call, so they must
// be set before a material is asked for.
class ZonesClusterMaterial : public testing::Test {
protected:
    RecBackend rec;
    HGrDevice device = nullptr;
    bool accept = true;
    uint32_t validations = 0;
    Zones* zones = nullptr;
    HGrTexture atlas = nullptr, tile = nullptr;

    void SetUp() override {
        GrTransformStacksInit();
        // Stands in for the driver. Material validation is counted and answered with 0 for
        // accepted or a nonzero code for refused, and other record types get 0. The lambda reads
        // accept at each call, so a test can change the answer halfway.
        rec.answer = [this](uint32_t, const RecRecord& r) {
            if (r.type != DDI_CMD_VALIDATE_MATERIAL)
                return 0u;
            ++validations;
            return accept ? 0u : 7u;
        };
        device = GrDeviceCreate(DDI_INTERFACE_D3D9, 0, nullptr);
        ASSERT_TRUE(device);
        const uint32_t id = IGrDeviceFromHandle(device)->m_id;
        // Puts the device in windowed mode, the same mode whose capability metric Caps overwrites
        // below.
        rec.Upcalls(id)->deviceSetMode(id, GR_MODE_WINDOWED, 0);
        zones = ZonesCreate(ZonesTestParams(), 0);
        ASSERT_TRUE(zones);
        atlas = GrTextureCreateSolid(0xFF40A040);
        tile = GrTextureCreateSolid(0x80000000);
    }
    // GoogleTest runs this even when an ASSERT in SetUp stopped early, hence the null checks. The
    // zone map and textures go before the device they were made with.
    void TearDown() override {
        if (zones)
            ZonesDestroy(zones);
        for (HGrTexture t : {atlas, tile})
            if (t)
                HandleClose(t);
        HandleClose(device);
    }
    void Caps(uint32_t caps) { GrDeviceSetModeMetric(device, GR_MODE_WINDOWED, GR_METRIC_DEVICE_CAPS, caps); }
    // Looks up a shader constant by name in the device's own table. An index past the table's end
    // gives null, which is how tests see that a constant was not sent. The pointer leads into the
    // table, so fetch it again after a call that may grow it.
    const float* Constant(const char* name) {
        const uint32_t index = GrMatConstGetIndex(name);
        const auto& constants = IGrDeviceFromHandle(device)->m_constants;
        return index < constants.Count() ? constants[index].v : nullptr;
    }
};

CIGrMaterial* M(HGrMaterial m) {
    return IGrMaterialFromHandle(m);
}

// Copies the material's texture list in stage order, so that a comparison checks order as well as
// content. The pointers are borrowed from the material and hold no reference.
std::vector<CIGrTexture*> Textures(HGrMaterial m) {
    const TArray<CIGrTexture*>& t = M(m)->m_collage->m_texture;
    return std::vector<CIGrTexture*>(t.Ptr(), t.Ptr() + t.Count());
}

// The tile-blending program path needs both bits. With the shader bit alone a cluster takes a
// ready-made shader file instead.
constexpr uint32_t ALL = ZONE_CAPS_PIXEL_PROGRAMS | ZONE_CAPS_SHADERS;
constexpr uint32_t FILES = ZONE_CAPS_SHADERS;

// The outcomes a row can expect: validated programs, one of four ready-made shader files, or the
// fixed-function fallback. PLAIN and TILE differ in whether blending was asked for, and DOUBLED
// follows map flag 0x20.
enum Look { PROGRAM_PLAIN, PROGRAM_TILE, FILE_PLAIN, FILE_PLAIN_DOUBLED, FILE_TILE, FILE_TILE_DOUBLED, FIXED };

// Runs one table row per combination against the same device and zone map, so state left by a row
// must be cleared before the next.
TEST_F(ZonesClusterMaterial, EachDeviceTileAndMapGetsItsMaterial) {
    const struct {
        const char* name;
        uint32_t caps;
        bool withTile, multitexture;
        uint32_t mapFlags;
        Look look;
    } cases[] = {
        {"pixel programs, tile blend", ALL, true, true, 0, PROGRAM_TILE},
        {"pixel programs, no blend wanted", ALL, true, false, 0, PROGRAM_PLAIN},
        {"pixel programs without the tile-blend bit", ZONE_CAPS_PIXEL_PROGRAMS | 0x8000, true, true, 0, FIXED},
        {"pixel programs, no tile", ALL, false, true, 0, FIXED},
        {"files, tile blend", FILES, true, true, 0, FILE_TILE},
        {"files, tile blend, doubled", FILES, true, true, 0x20, FILE_TILE_DOUBLED},
        {"files, plain", FILES, true, false, 0, FILE_PLAIN},
        {"files, plain, doubled", FILES, true, false, 0x20, FILE_PLAIN_DOUBLED},
        {"files wanted, no tile", FILES, false, true, 0, FIXED},
        {"no shader path", 0x8000, true, true, 0, FIXED},
        {"nothing", 0, true, true, 0x20, FIXED},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Caps(c.caps);
        zones->mapFlags = c.mapFlags;
        // Back to untried, or the verdict from an earlier program row would carry over and the
        // validation count of 1 expected below would come out as 0.
        zones->shaderState = ZONE_SHADER_UNTRIED;
        validations = 0;
        // Empties the constant table so that values found afterwards were sent for this material
        // and not left by an earlier row.
        IGrDeviceFromHandle(device)->m_constants.SetCount(0);
        ZoneCluster cluster;
        // A stale flag from an earlier material goes.
        cluster.flags = CLUSTER_FLAG_MULTITEXTURED;
        HGrMaterial m = ZoneClusterMaterial(zones, atlas, c.withTile ? tile : nullptr, &cluster, c.multitexture);
        ASSERT_TRUE(m);
        CIGrShader* shader = M(m)->m_shader;
        const bool program = c.look == PROGRAM_PLAIN || c.look == PROGRAM_TILE;
        const bool file = !program && c.look != FIXED;
        // Validation belongs to the program path. File and fixed materials neither ask the device
        // nor settle the shader state, so a later cluster can still try the programs.
        EXPECT_EQ(validations, program ? 1u : 0u);
        EXPECT_EQ(zones->shaderState, program ? ZONE_SHADER_WORKS : ZONE_SHADER_UNTRIED);
        // Plain looks carry the multitextured flag alone, tile looks add the pixel program flag,
        // whether they come from programs or files, and the fixed look clears both. "files, tile
        // blend" therefore expects both flags although no program was validated.
        const uint8_t wantFlags = c.look == FIXED                                         ? 0
                                  : c.look == PROGRAM_PLAIN || c.look == FILE_PLAIN ||
                                            c.look == FILE_PLAIN_DOUBLED                  ? CLUSTER_FLAG_MULTITEXTURED
                                                                                          : CLUSTER_FLAG_MULTITEXTURED |
                                                                                CLUSTER_FLAG_PIXEL_PROGRAM;
        EXPECT_EQ(cluster.flags, wantFlags);
        if (c.look == FIXED) {
            EXPECT_EQ(shader->m_kind, CIGrShader::MULTI_PASS);
            // The fallback keeps the atlas alone, even in rows where a tile was passed in.
            EXPECT_EQ(Textures(m), std::vector<CIGrTexture*>{IGrTextureFromHandle(atlas)});
        } else {
            EXPECT_EQ(shader->m_kind, program ? CIGrShader::PROGRAM : CIGrShader::BINARY);
            // Plain looks hold the tile too, as the second texture. Atlas first and tile second is
            // the order the shaders' stages rely on.
            EXPECT_EQ(Textures(m),
                      (std::vector<CIGrTexture*>{IGrTextureFromHandle(atlas), IGrTextureFromHandle(tile)}));
        }
        if (file) {
            // Equal bytes share their shader: the very file.
            const uint8_t* bytes = c.look == FILE_PLAIN           ? ZN_FILE_PLAIN
                                   : c.look == FILE_PLAIN_DOUBLED ? ZN_FILE_PLAIN_DOUBLED
                                   : c.look == FILE_TILE          ? ZN_FILE_TILE
                                                                  : ZN_FILE_TILE_DOUBLED;
            const uint32_t size = c.look == FILE_PLAIN           ? sizeof ZN_FILE_PLAIN
                                  : c.look == FILE_PLAIN_DOUBLED ? sizeof ZN_FILE_PLAIN_DOUBLED
                                  : c.look == FILE_TILE          ? sizeof ZN_FILE_TILE
                                                                 : sizeof ZN_FILE_TILE_DOUBLED;
            // Builds a reference material from the expected file with the same textures, transform
            // and culling flag. Comparing shader pointers then shows which of the four files the
            // cluster got, which the BINARY kind alone would not tell.
            const HGrTexture two[2] = {atlas, tile};
            const uint32_t transform = 0;
            HGrMaterial ref =
                GrMaterialCreateFromMemory(size, bytes, 2, two, 1, &transform, GR_MATERIAL_DISABLE_CULLING);
            ASSERT_TRUE(ref);
            EXPECT_EQ(M(ref)->m_shader, shader);
            EXPECT_EQ(IGrMaterialIsValid(M(m)), 1u);
            HandleClose(ref);
        }
        if (program || file) {
            // The sway's series and (programs) its phase at rest, written
            // out here rather than taken from the code's own table.
            const ZoneShaderConstant want[] = {
                {"znConst1", {6.2831855f, -3.1415927f, 1.0f, -0.5f}},
                {"znConst2", {-2.5239851e-07f, 2.4760900e-05f, -0.0013888397f, 0.041666642f}},
                {"znConst3", {0.15915494f, 0.25f, 0.001f, 0.0f}},
                {"znAfs", {0.0f, 0.0f, 0.0f, 0.0f}},
            };
            for (const ZoneShaderConstant& k : want) {
                // File materials are not held to znAfs, so the row makes no claim about it.
                if (file && !std::strcmp(k.name, "znAfs"))
                    continue;
                const float* v = Constant(k.name);
                ASSERT_NE(v, nullptr) << k.name;
                // Compares bits, not rounded values: a coefficient that differs in its last digit
                // fails.
                EXPECT_EQ(std::memcmp(v, k.value, sizeof k.value), 0) << k.name;
            }
        }
        HandleClose(m);
    }
}

// A device that refuses the programs drops them for the zone map's life:
// the next cluster goes straight to the fixed-function atlas.
TEST_F(ZonesClusterMaterial, RefusedProgramsAreNeverTriedAgain) {
    Caps(ALL);
    accept = false;
    ZoneCluster first, second;
    // The device refuses, yet the call still returns a usable material: the fixed-function one,
    // with no flags set.
    HGrMaterial a = ZoneClusterMaterial(zones, atlas, tile, &first, true);
    EXPECT_EQ(M(a)->m_shader->m_kind, CIGrShader::MULTI_PASS);
    EXPECT_EQ(first.flags, 0u);
    EXPECT_EQ(zones->shaderState, ZONE_SHADER_UNUSABLE);
    // The device is fresh for this test, so null means that a refused program path sends no
    // constants.
    EXPECT_EQ(Constant("znConst1"), nullptr);
    // From here the device would say yes. That b is still fixed-function, with the count still at
    // 1, shows that the remembered verdict decides and not a new question.
    accept = true;
    HGrMaterial b = ZoneClusterMaterial(zones, atlas, tile, &second, true);
    EXPECT_EQ(M(b)->m_shader->m_kind, CIGrShader::MULTI_PASS);
    EXPECT_EQ(validations, 1u);
    // Accepted at once, later clusters are not asked about again.
    zones->shaderState = ZONE_SHADER_UNTRIED;
    HGrMaterial c = ZoneClusterMaterial(zones, atlas, tile, &second, true);
    // Wants the plain program where c wanted the tile one. The count moves from 1 to 2 for c and
    // stays there, so one acceptance covers both programs.
    HGrMaterial d = ZoneClusterMaterial(zones, atlas, tile, &second, false);
    EXPECT_EQ(M(c)->m_shader->m_kind, CIGrShader::PROGRAM);
    EXPECT_EQ(M(d)->m_shader->m_kind, CIGrShader::PROGRAM);
    EXPECT_EQ(validations, 2u);
    for (HGrMaterial m : {a, b, c, d})
        HandleClose(m);
}

// The phase runs on by the wind's strength and wraps at 2 pi; "znAfs"
// follows it each frame.
TEST_F(ZonesClusterMaterial, SwayPhaseGoesToTheDeviceEachFrame) {
    const struct {
        // Each step adds dt times rate: 0 + 0.5 = 0.5, then 0.5 + 2 = 2.5, then 2.5 + 4 = 6.5,
        // which passes 2 pi and wraps to about 0.217. The last frame has no elapsed time, so its
        // phase entry is not used.
        float dt, rate, phase;
    } frames[] = {{0.5f, 1.0f, 0.5f}, {1.0f, 2.0f, 2.5f}, {2.0f, 2.0f, 6.5f - 6.2831854820251465f}, {0.0f, 3.0f, 0.0f}};
    float phase = 0.0f;
    std::vector<HGrModel> models;
    for (const auto& f : frames) {
        ZonesRender(zones, 0, f.dt, f.rate, 1, &models);
        // With dt of zero the phase must hold even though the wind's rate is 3, so the previous
        // expectation is carried over.
        phase = f.dt == 0.0f ? phase : f.phase;
        const float* v = Constant("znAfs");
        ASSERT_NE(v, nullptr);
        EXPECT_FLOAT_EQ(v[0], 16.0f);
        EXPECT_FLOAT_EQ(v[1], 0.2f);
        EXPECT_FLOAT_EQ(v[2], 0.0f);
        EXPECT_NEAR(v[3], phase, 1e-5f);
        // Exact on purpose: the device gets the stored phase itself, while the check above allows
        // for rounding in the sum.
        EXPECT_EQ(v[3], zones->swayPhase);
    }
    // The reflection pass does not move it.
    ZonesRender(zones, 1, 1.0f, 1.0f, 1, &models);
    EXPECT_EQ(Constant("znAfs")[3], zones->swayPhase);
}

// The tile transform maps the chunk holding a block onto its light map: the
// chunk's top-left corner to (0, 0), its bottom-right to (1, 1), whatever
// block of the chunk the cluster is.
TEST_F(ZonesClusterMaterial, TileTransformSpansTheChunkUnderTheBlock) {
    // Map cells: left edge -32, top edge 32 (the test map's 6144 square).
    const ZoneLevelCells& cells = zones->levels[0];
    // The block coordinates and world corners in the table below hold for these edges alone, so a
    // different test map stops the test here.
    ASSERT_EQ(cells.x0, -32);
    ASSERT_EQ(cells.y1, 32);
    const struct {
        int32_t bx, by;
        float left, top;  // the chunk's world corner
    } cases[] = {
        {-32, 28, -3072.0f, 3072.0f}, {-4, 0, -3072.0f, 3072.0f}, {0, 0, 0.0f, 3072.0f},
        {28, -4, 0.0f, 0.0f},         {-32, -32, -3072.0f, 0.0f}, {4, -16, 0.0f, 0.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.bx) + ", " + std::to_string(c.by));
        ZoneCluster cluster;
        cluster.tileOrigin = ZoneClusterTileOrigin(cells.x0, cells.y1, c.bx, c.by);
        // The tile matrix is written to the top of the texture stack, so the test works on a
        // pushed entry and pops it afterwards.
        GrTransformPush(GR_TRANSFORM_TEXTURE);
        ZoneClusterTileMatrix(cluster);
        // World y falls as tile v rises. The third point is a quarter of the way across and half
        // of the way down, so swapped axes show up, which the two corners would miss.
        Coord3f points[3] = {{c.left, c.top, 0.0f}, {c.left + 3072.0f, c.top - 3072.0f, 0.0f},
                             {c.left + 768.0f, c.top - 1536.0f, 0.0f}};
        GrTransformPoints(GR_TRANSFORM_TEXTURE, 0, 3, points);
        GrTransformPop(GR_TRANSFORM_TEXTURE, 1);
        const float want[3][2] = {{0.0f, 0.0f}, {1.0f, 1.0f}, {0.25f, 0.5f}};
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(points[i].x, want[i][0], 1e-6f) << i;
            EXPECT_NEAR(points[i].y, want[i][1], 1e-6f) << i;
        }
        // The block itself lies inside the chunk.
        const float bx = (float)c.bx * 96.0f - c.left, by = c.top - (float)(c.by + 4) * 96.0f;
        EXPECT_GE(bx, 0.0f);
        EXPECT_LE(bx + 384.0f, 3072.0f);
        EXPECT_GE(by, 0.0f);
        EXPECT_LE(by + 384.0f, 3072.0f);
    }
}

// Starts at a value that no row expects, so a callback that never ran cannot pass for a match.
Coord2u s_askedSample = {~0u, ~0u};
// Records which sample was asked for and supplies no texture; the test also expects that null to
// come back from ZoneClusterTileTexture.
HGrTexture AskedTile(const Coord2u& sample) {
    s_askedSample = sample;
    return nullptr;
}

// The light map asked for is the one of the chunk the tile transform spans:
// the block's cell counted from the map's left and top edges.
TEST_F(ZonesClusterMaterial, TheTileAskedForIsTheChunkTheTransformSpans) {
    zones->tileTexture = AskedTile;
    const ZoneLevelCells& cells = zones->levels[0];
    const struct {
        int32_t bx, by;
        uint32_t sx, sy;
    } cases[] = {{-32, 28, 0, 0},   {-4, 0, 28, 28},   {0, 0, 32, 28},
                 {28, -4, 60, 32},  {-32, -32, 0, 60}, {4, -16, 36, 44}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.bx) + ", " + std::to_string(c.by));
        EXPECT_EQ(ZoneClusterTileTexture(zones, c.bx, c.by), nullptr);
        EXPECT_EQ(s_askedSample.x, c.sx);
        EXPECT_EQ(s_askedSample.y, c.sy);
        const Coord2f origin = ZoneClusterTileOrigin(cells.x0, cells.y1, c.bx, c.by);
        // The chunk's left edge and top edge in cells.
        EXPECT_EQ((int32_t)(-origin.x / 96.0f), cells.x0 + (int32_t)c.sx / 32 * 32);
        // The stored corner is the bottom one, so 32 cells are added to reach the top edge. For
        // block (4, -16) the origin's y is 3072: -32 + 32 = 0, which equals 32 - 32 from sample
        // 44.
        EXPECT_EQ((int32_t)(-origin.y / 96.0f) + 32, cells.y1 - (int32_t)c.sy / 32 * 32);
    }
}

TEST_F(ZonesClusterMaterial, TheClusterModelTakesTheTransformAndTheStackIsLeftAlone) {
    Caps(ALL);
    ZoneCluster cluster;
    cluster.tileOrigin = ZoneClusterTileOrigin(-32, 32, 4, -16);
    // Has to come before the transform is set: it gives the cluster its multitextured flag, and
    // ZoneClusterSetTileTransform stops the program without it.
    HGrMaterial m = ZoneClusterMaterial(zones, atlas, tile, &cluster, true);
    ASSERT_EQ(cluster.flags, CLUSTER_FLAG_MULTITEXTURED | CLUSTER_FLAG_PIXEL_PROGRAM);
    HGrGeoset geoset = nullptr;
    {
        // One triangle, five floats a vertex: position, then one texture coordinate pair, as the
        // vertex format below declares. The shape does not matter; the model just needs a geometry
        // to carry the material.
        const float v[3][5] = {{0, 0, 0, 0, 0}, {1, 0, 0, 1, 0}, {0, 1, 0, 0, 1}};
        const uint16_t idx[3] = {0, 1, 2};
        geoset = GrGeosetCreate(3, GR_FVF_POSITION | GR_FVF_TEXCOORD0, v, 3, idx, 0);
    }
    HGrGeometry g = geoset;
    const uint32_t colour = 0xFFFFFFFF;
    cluster.model = GrModelCreate(1, &g, &m, nullptr, &colour);
    ASSERT_TRUE(cluster.model);
    GrTransformIdentity(GR_TRANSFORM_TEXTURE);
    // Copied by value, since the pointer to the top of the stack would show later changes on both
    // sides of the comparison.
    const GrMatrix before = *GrTransformGetTop(GR_TRANSFORM_TEXTURE);
    ZoneClusterSetTileTransform(&cluster);
    EXPECT_EQ(std::memcmp(GrTransformGetTop(GR_TRANSFORM_TEXTURE), &before, sizeof before), 0);
    // Builds the expected matrix on a pushed entry starting from the same identity, so that it can
    // be compared bit for bit with what the model received.
    GrTransformPush(GR_TRANSFORM_TEXTURE);
    ZoneClusterTileMatrix(cluster);
    const GrMatrix want = *GrTransformGetTop(GR_TRANSFORM_TEXTURE);
    GrTransformPop(GR_TRANSFORM_TEXTURE, 1);
    const GrMatrix& got = IGrModelFromHandle(cluster.model)->m_textureTransforms[0];
    EXPECT_EQ(std::memcmp(got.m, want.m, sizeof want.m), 0);
    HandleClose(cluster.model);
    HandleClose(geoset);
    HandleClose(m);
}

HGrTexture s_renderTile = nullptr;
HGrTexture RenderTile(const Coord2u&) {
    // Hands out a fresh handle per call, so a receiver can close its own while the fixture still
    // closes the original tile.
    return GrTextureDuplicate(s_renderTile);
}

// Drawing hands every listed cluster that blends its tile the transform of
// its own chunk, each frame, and leaves the texture stack as it was: a
// meadow across the four chunks round the origin, on the programs.
TEST_F(ZonesClusterMaterial, RenderGivesEachTileBlendingClusterItsChunksTransform) {
    Caps(ALL);
    s_renderTile = tile;
    ZonesTestChunk chunk;
    ZonesTestDef def;
    def.id = 1;
    ZonesTestLayer grass;  // radius 8: level 0
    grass.density = 0.3f;
    def.layers = {grass};
    chunk.defs = {def};
    chunk.clusterNames = {0};
    chunk.clusterCodes = {0x02};
    ZonesTestZone zone;
    // The square reaches 800 units to each side of the origin, where four chunks meet, so clusters
    // fall in all four.
    zone.vertices = ZonesTestSquare(-800, -800, 800, 800);
    zone.height = 65535;
    chunk.zones = {zone};
    const std::vector<uint8_t> stripped = ZonesTestStripped(chunk);
    TArray<uint8_t> bloated;
    ASSERT_TRUE(ZonesBloat(ZonesTestParams(), 0, (uint32_t)stripped.size(), stripped.data(), &bloated));
    const std::u16string names = ZonesTestNames({u"absent-grass.mdl"});
    ZonesSetDetailScale(1);
    Zones* meadow = ZonesImport(ZonesTestParams(), 0, bloated.Count(), bloated.begin(), names.c_str());
    ASSERT_NE(meadow, nullptr);
    // Set before the update that fills the cluster list. A cluster without a tile gets the fixed
    // look and no flags, and the flag check in the loop would fail.
    meadow->tileTexture = RenderTile;
    const Coord3f eye = {0.0f, 0.0f, -100.0f};
    auto flat = [](void*, int32_t, int32_t, int32_t w, int32_t h, float* out) { std::fill(out, out + w * h, 0.0f); };
    const MapVisSource source{-3072.0f, -3072.0f, 3072.0f, 3072.0f, flat, nullptr, nullptr};
    uint32_t changed = 0, water = 0;
    // Visibility is global, not held by the zone map, so it is cleared before being computed for
    // this eye and again at the end for the tests that follow.
    MapVisReset();
    MapVisCompute(source, eye, -1000.0f, nullptr, &changed, &water);
    ZonesUpdate(meadow, eye, Coord3f{300.0f, 0.0f, 0.0f});
    // Without clusters the loop below would check nothing.
    ASSERT_FALSE(meadow->clusterNormal.empty());

    GrTransformIdentity(GR_TRANSFORM_TEXTURE);
    const GrMatrix before = *GrTransformGetTop(GR_TRANSFORM_TEXTURE);
    std::vector<HGrModel> models;
    ZonesRender(meadow, 0, 0.1f, 1.0f, 1, &models);
    EXPECT_EQ(std::memcmp(GrTransformGetTop(GR_TRANSFORM_TEXTURE), &before, sizeof before), 0);
    std::set<std::pair<float, float>> chunks;
    for (const ZoneCluster* cluster : meadow->clusterNormal) {
        ASSERT_EQ(cluster->flags & CLUSTER_FLAG_MULTITEXTURED, CLUSTER_FLAG_MULTITEXTURED);
        const CIGrModel* model = IGrModelFromHandle(cluster->model);
        ASSERT_GE(model->m_textureTransforms.Count(), 1u);
        // The chunk (3072 square, aligned on the origin) under the centre:
        // its top-left corner to (0, 0), its bottom-right to (1, 1).
        const float left = std::floor(cluster->center.x / 3072.0f) * 3072.0f;
        const float top = std::floor(cluster->center.y / 3072.0f) * 3072.0f + 3072.0f;
        chunks.insert({left, top});
        Coord3f points[2] = {{left, top, 0.0f}, {left + 3072.0f, top - 3072.0f, 0.0f}};
        GrTransformPush(GR_TRANSFORM_TEXTURE);
        // Takes the matrix the model was given, not one recomputed from the cluster, so the check
        // covers what is used for drawing.
        GrTransformLoad(GR_TRANSFORM_TEXTURE, &model->m_textureTransforms[0]);
        GrTransformPoints(GR_TRANSFORM_TEXTURE, 0, 2, points);
        GrTransformPop(GR_TRANSFORM_TEXTURE, 1);
        for (int i = 0; i < 2; ++i) {
            EXPECT_NEAR(points[i].x, (float)i, 1e-6f) << cluster->bx << ", " << cluster->by;
            EXPECT_NEAR(points[i].y, (float)i, 1e-6f) << cluster->bx << ", " << cluster->by;
        }
    }
    // Proves that the clusters spread over the four chunks. One transform shared by all of them
    // could not have passed the loop.
    EXPECT_EQ(chunks.size(), 4u);
    ZonesDestroy(meadow);
    MapVisReset();
    ModelShutdown();
    // The fixture closes this texture in TearDown, so the borrowed handle must not outlive the
    // test.
    s_renderTile = nullptr;
}

TEST_F(ZonesClusterMaterial, ProgramsDecode) {
    // The programs are stored as bytes while the decoders read 32-bit tokens. Copying into a token
    // vector gives the right alignment.
    std::vector<uint32_t> tokens(sizeof ZN_SWAY_VS / 4);
    std::memcpy(tokens.data(), ZN_SWAY_VS, sizeof ZN_SWAY_VS);
    D3d9ShaderProgram vertex;
    std::string why;
    EXPECT_TRUE(D3d9ShaderDecode(tokens.data(), tokens.size(), &vertex, &why)) << why;
    // The size travels beside the pointer because an array placed in a pair decays to a pointer
    // and loses its length.
    for (auto [bytes, size] : {std::pair{ZN_PLAIN_PS, sizeof ZN_PLAIN_PS}, std::pair{ZN_TILE_PS, sizeof ZN_TILE_PS}}) {
        std::vector<uint32_t> ps(size / 4);
        std::memcpy(ps.data(), bytes, size);
        D3d9PsProgram program;
        EXPECT_TRUE(D3d9PixelShaderDecode(ps.data(), ps.size(), &program, &why)) << why;
    }
}

using ZonesClusterMaterialDeathTest = ZonesClusterMaterial;

// The DeathTest suffix makes GoogleTest run this suite ahead of the others. The pattern is matched
// against what the dying process prints, so rewording the asserted condition breaks the test.
TEST_F(ZonesClusterMaterialDeathTest, TileTransformOfAClusterThatBlendsNoTileIsFatal) {
    // A cluster that never went through ZoneClusterMaterial has no multitextured flag, which is
    // the state the check must catch.
    ZoneCluster cluster;
    EXPECT_DEATH(ZoneClusterSetTileTransform(&cluster), "cluster->flags & CLUSTER_FLAG_MULTITEXTURED");
}

}  // namespace
