// The local world's map (tools/worldlib/mapwriter.py) as the program loads
// it: its terrain converted from the stored map, imported with its note, and
// answering altitudes with the writer's decoded heights.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>
#include <unistd.h>

#include "base/rtl/byteio.h"
#include "base/rtl/crc.h"
#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "engine/gr/grid.h"
#include "engine/map/envapi.h"
#include "engine/map/map.h"
#include "engine/map/mapfacadeint.h"
#include "engine/map/mapoverlayint.h"
#include "engine/map/mapterrain.h"
#include "engine/map/mapterrainiter.h"
#include "engine/map/mapvisdebug.h"
#include "engine/map/props/propsint.h"
#include "engine/gr/grdynint.h"
#include "engine/gr/grgeo.h"
#include "engine/gr/grmodelint.h"
#include "engine/gr/grtransform.h"
#include "engine/gr/grtex.h"
#include "engine/gr/grimage.h"
#include "engine/gr/grtexint.h"
#include "engine/gr/img/imgfmt.h"
#include "engine/map/terrain/trntiletex.h"
#include "engine/map/terrain/fake/trnfake.h"
#include "engine/map/terrain/trn.h"
#include "engine/map/terrain/trnshiny.h"
#include "engine/map/terrain/trnmaterial.h"
#include "engine/gr/grdev.h"
#include "engine/gr/grbuild.h"
#include "engine/gr/grmatint.h"
#include "engine/map/mapquery.h"
#include "engine/map/tests/maptest.h"
#include "engine/map/tests/maptestfile.h"
#include "engine/map/tests/maptestlog.h"
#include "tests/support/testarchive.h"
#include "tests/support/testlog.h"
#include "tests/support/testpython.h"

namespace {

constexpr uint32_t WORLD_MAP_ID = 1010004;
// The terrain's tiles (tools/worldlib/terraintiles.py), named by base id.
constexpr uint32_t kTileIds[] = {10074, 10075, 10076};
// The world's terrain is 64 x 64 samples.
constexpr uint32_t WORLD_SIDE = 64;

// Samples whose decoded height the writer reports: a hill top, the cliff's
// top, a plain corner.
struct WorldSample {
    uint32_t c, r;
    float height;
};

class MapWorldTerrainTest : public ::testing::Test {
protected:
    MapTestDevice gfx;
    static inline const FileArchiveApi s_memoryApi = TestArchiveApi();
    HArchive archive = nullptr;
    PropContext* context = nullptr;
    static inline std::vector<uint8_t> s_stored;
    static inline std::vector<std::vector<uint8_t>> s_tiles;
    // The props' and the ground cover's model files by base id.
    static inline std::vector<std::pair<uint32_t, std::vector<uint8_t>>> s_models;
    static inline std::vector<WorldSample> s_samples = {{18, 20, 0}, {50, 5, 0}, {2, 62, 0}};
    // The writer's decoded heights and tile ids, row by row.
    static inline std::vector<float> s_heights;
    static inline std::vector<uint32_t> s_tileIds;

    static void SetUpTestSuite() {
        std::string folder = testing::TempDir() + "map_world_terrain-" + std::to_string(getpid());
        std::filesystem::create_directories(folder);
        std::string script =
            "import sys; sys.path.insert(0, sys.argv[1]); from worldlib import mapwriter, terrainwriter; "
            "open(sys.argv[2], 'wb').write(mapwriter.world_map_stored()); "
            "from worldlib import terraintiles; "
            "[open(sys.argv[2] + '.%d' % b, 'wb').write(w()) for b, n, w, d in terraintiles.content()]; "
            "t = terrainwriter.world_terrain(); "
            "from worldlib import propsworld, plantsworld; m = propsworld.content() + plantsworld.content(); "
            "[open(sys.argv[2] + '.m%d' % b, 'wb').write(w()) for b, n, w, d in m]; "
            "open(sys.argv[2] + '.models', 'w').write(' '.join(str(b) for b, n, w, d in m)); "
            "open(sys.argv[2] + '.grid', 'w').write(' '.join(repr(float(v)) for row in t.decoded for v in row) + "
            "' ' + ' '.join(str(v) for row in t.tile_ids for v in row)); "
            "print(' '.join(repr(float(t.decoded[int(r)][int(c)])) for c, r in zip(sys.argv[3::2], sys.argv[4::2])))";
        std::string command = std::string(TestPython()) + " -c \"" + script + "\" '" + TQ_SOURCE_DIR + "/tools' '" +
                              folder + "/stored.map'";
        for (const WorldSample& s : s_samples)
            command += " " + std::to_string(s.c) + " " + std::to_string(s.r);
        command += " > '" + folder + "/heights.txt'";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        std::ifstream stored(folder + "/stored.map", std::ios::binary);
        s_stored.assign(std::istreambuf_iterator<char>(stored), {});
        // The death test suite shares these and sets them up again.
        s_tiles.clear();
        for (uint32_t id : kTileIds) {
            std::ifstream tile(folder + "/stored.map." + std::to_string(id), std::ios::binary);
            s_tiles.emplace_back(std::istreambuf_iterator<char>(tile), std::istreambuf_iterator<char>());
        }
        s_models.clear();
        std::ifstream models(folder + "/stored.map.models");
        for (uint32_t id; models >> id;) {
            std::ifstream model(folder + "/stored.map.m" + std::to_string(id), std::ios::binary);
            s_models.emplace_back(id, std::vector<uint8_t>(std::istreambuf_iterator<char>(model), {}));
        }
        std::ifstream heights(folder + "/heights.txt");
        for (WorldSample& s : s_samples)
            ASSERT_TRUE(heights >> s.height);
        std::ifstream grid(folder + "/stored.map.grid");
        s_heights.resize(WORLD_SIDE * WORLD_SIDE);
        s_tileIds.resize(WORLD_SIDE * WORLD_SIDE);
        for (float& h : s_heights)
            ASSERT_TRUE(grid >> h);
        for (uint32_t& t : s_tileIds)
            ASSERT_TRUE(grid >> t);
        std::filesystem::remove_all(folder);
    }

    void SetUp() override {
        ResetStandIns();
        FileSetArchiveApi(&s_memoryApi);
        archive = ArchiveOpen(u"/memory/Tq.dat", FILE_OPEN_READ | FILE_OPEN_WRITE, nullptr, nullptr);
        ASSERT_TRUE(archive);
        ArchiveSetDefault(archive);
        context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(context);
    }
    void TearDown() override {
        MapUnload();
        PropContextSet(nullptr);
        PropContextDestroy(context);
        HandleClose(archive);
        FileSetArchiveApi(nullptr);
        ResetStandIns();
    }

    // The world's files as a download leaves them: the stored map and the
    // tiles its terrain names.
    static void StoreFiles() {
        Store(WORLD_MAP_ID, s_stored);
        for (size_t i = 0; i < std::size(kTileIds); ++i)
            Store(kTileIds[i], s_tiles[i]);
    }
    static void Store(uint32_t id, const std::vector<uint8_t>& bytes) {
        ASSERT_FALSE(bytes.empty()) << id;
        char16_t stream[4];
        FileIdToNameStream(id, 0, stream);
        int error = 0;
        HFile file = FileOpen(stream, FILE_OPEN_WRITE | FILE_OPEN_TRUNCATE, &error);
        ASSERT_TRUE(file) << id;
        FileWrite(file, bytes.data(), (uint32_t)bytes.size());
        HandleClose(file);
    }

    // The model files as the world's archive holds them, for as long
    // as the guard lives (the other tests convert without them).
    struct ModelFiles {
        ModelFiles() {
            for (const auto& [id, bytes] : s_models) {
                HFile file = FileOpenArchive(nullptr, id, 0, FILE_OPEN_WRITE, nullptr);
                EXPECT_TRUE(file) << id;
                if (!file)
                    continue;
                FileWrite(file, bytes.data(), (uint32_t)bytes.size());
                HandleClose(file);
            }
        }
        ~ModelFiles() {
            for (const auto& entry : s_models)
                ArchiveDeleteFile(nullptr, entry.first);
        }
    };

    // The world's map stored under its id, then loaded as at travel.
    void LoadWorld() {
        ASSERT_FALSE(s_stored.empty());
        StoreFiles();
        char16_t name[3];
        FileIdToName(WORLD_MAP_ID, name);
        ASSERT_TRUE(MapLoad(name, nullptr, nullptr));
    }
};

TEST_F(MapWorldTerrainTest, TheWorldsTerrainConvertsAndLoads) {
    ASSERT_FALSE(s_stored.empty());
    StoreFiles();

    LogCapture log;
    char16_t name[3];
    FileIdToName(WORLD_MAP_ID, name);
    ASSERT_TRUE(MapLoad(name, nullptr, nullptr));
    // The world's props and ground cover name models this archive does not
    // hold; their collision is left out of the conversion, which is not this
    // test's, and the ground cover's clusters stand in as white quads.
    for (const std::string& line : s_logged) {
        const bool propModel = line.find("Prop FileExists") != std::string::npos ||
                               line.find("collision data for model file") != std::string::npos ||
                               line.find("Model: file '") != std::string::npos;
        if (line.rfind("2:", 0) == 0 && !propModel)
            ADD_FAILURE() << line;
    }
    EXPECT_TRUE(LogCapture::Has("0:Terrain: 64 x 64 samples, 3 tiles."));
    // The map spans -3072 to 3072: sample (c, r) at (-3072 + 96 c, 3072 - 96 r).
    for (const WorldSample& s : s_samples) {
        float x = -3072.0f + 96.0f * (float)s.c, y = 3072.0f - 96.0f * (float)s.r;
        EXPECT_NEAR(MapGetAltitude({x, y, 0, 0}, 1.0f), s.height, 1.0f) << s.c << ", " << s.r;
    }
    EXPECT_LT(s_samples[0].height, -150.0f);  // the hill stands out
    EXPECT_LT(s_samples[1].height, -200.0f);  // above the cliff
}

// The world's props stand on the ground the terrain gives under their
// origins: not sunk into the hills, not floating.
TEST_F(MapWorldTerrainTest, TheWorldsPropsStandOnTheTerrain) {
    LoadWorld();
    const Props* props = MapCurrentChecked()->props;
    ASSERT_TRUE(props);
    ASSERT_EQ(props->propArray.size(), 13u);
    for (size_t i = 0; i < props->propArray.size(); ++i) {
        const Coord3f& at = props->propArray[i]->position;
        // The query gives the highest ground within a unit of the point:
        // at most the slope (here under 0.5) above the ground at it.
        const float ground = MapGetTerrainAltitude(at.x, at.y, 0.01f);
        EXPECT_GE(at.z, ground - 0.01f) << "prop " << i << " at " << at.x << ", " << at.y;
        EXPECT_LE(at.z, ground + 0.5f) << "prop " << i << " at " << at.x << ", " << at.y;
        EXPECT_LT(ground, -1.0f) << "prop " << i;
    }
}

// The world's parameters are of version 3, which marks them with bit 0x20;
// the terrain still starts lit, not in the overlay mode that bit means to it.
TEST_F(MapWorldTerrainTest, AVersion3MapStartsItsTerrainLit) {
    LoadWorld();
    ASSERT_EQ(MapCurrentChecked()->params.flags >> MAP_PARAMS_VERSION_SHIFT, 3u);
    ASSERT_TRUE(MapCurrentChecked()->params.flags & MAP_PARAMS_FLAG_DETAIL);
    TerrainInstance* real = MapCurrentChecked()->terrain;
    ASSERT_TRUE(real);
    EXPECT_EQ(real->textureMgr.displayMode, 0u);
    EXPECT_EQ(real->loadFlags & TRN_LOAD_DISPLAY_MODE1, 0u);
}

// The world's terrain names its three tile files; each loads (rewritten as
// a tile file once), and the map's tile colour table is the terrain's: one
// colour sample per tile, none the solid white of a tile that failed.
TEST_F(MapWorldTerrainTest, TheTilesLoadAndGiveTheMapsColours) {
    LogCapture log;
    LoadWorld();
    TerrainInstance* real = MapCurrentChecked()->terrain;
    ASSERT_TRUE(real);
    for (const std::string& line : s_logged)
        EXPECT_EQ(line.find("Terrain texture"), std::string::npos) << line;
    uint32_t own = 0, count = 0;
    const uint16_t* expected = TrnGetTileColours(real, &own);
    const uint16_t* colours = MapGetTerrainTileColors(&count);
    ASSERT_EQ(own, 3u);
    for (uint32_t i = 0; i < own; ++i)
        EXPECT_NE(expected[i], 0xFFFF) << i;
    EXPECT_NE(expected[0], expected[1]);
    EXPECT_NE(expected[1], expected[2]);
    ASSERT_EQ(count, own);
    EXPECT_EQ(std::vector<uint16_t>(colours, colours + count), std::vector<uint16_t>(expected, expected + own));
}

// Frames over the world's hills: the map's camera drives the terrain's own
// update and work loop, and the map's render hands over a model for every
// chunk, each textured and lit.
TEST_F(MapWorldTerrainTest, FramesBuildAndDrawTheWorldsChunks) {
    LoadWorld();
    TerrainInstance* real = MapCurrentChecked()->terrain;
    ASSERT_TRUE(real);
    const Coord3f up = {0, 0, -1};
    for (uint32_t frame = 0; frame < 200 && (frame < 2 || real->taskMgr.total); ++frame)
        MapUpdate(0.016f, {-1500, 1500, -1500}, {0, 0, 0}, up, nullptr);
    EXPECT_EQ(real->taskMgr.total, 0u);
    std::vector<HGrModel> models, extra;
    uint32_t clear = 0, colour = 0;
    MapRender(0.016f, &models, &extra, &clear, &colour);
    uint32_t chunks = 0;
    for (TrnChunkIter it(&real->chunkMgr, {0, 0, real->gridDims.x, real->gridDims.y}); !it.Done(); it.Next()) {
        TerrainChunk* chunk = it.Slot();
        ASSERT_TRUE(chunk && chunk->FlagTest(CHUNK_FLAG_BUILT)) << it.X() << "," << it.Y();
        ++chunks;
        EXPECT_TRUE(chunk->handles[TRN_HANDLE_TEXTURE]) << "light map " << it.X() << "," << it.Y();
        EXPECT_TRUE(chunk->handles[TRN_HANDLE_MATERIAL]) << "material " << it.X() << "," << it.Y();
        HGrModel model = (HGrModel)chunk->handles[TRN_HANDLE_MODEL];
        ASSERT_TRUE(model) << it.X() << "," << it.Y();
        EXPECT_EQ(std::count(models.begin(), models.end(), model), 1) << it.X() << "," << it.Y();
    }
    EXPECT_EQ(chunks, 4u);
    // Each frame hands the environment's light to the terrain's materials:
    // the shadowed colour is its ambient light.
    EnvLight light;
    EnvGetLight(MapCurrentChecked()->environment, &light);
    const TArray<GrConstantRegister>& regs = IGrDeviceFromHandle(gfx.device)->m_constants;
    const uint32_t ambient = GrMatConstGetIndex("lightAmbient"), lit = GrMatConstGetIndex("lightDiffusePlusAmbient");
    ASSERT_GT(regs.Count(), std::max(ambient, lit));
    const uint8_t rgb[3] = {light.ambientColor.r, light.ambientColor.g, light.ambientColor.b};
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(regs[ambient].v[i], rgb[i] / 255.0f * light.ambientIntensity, 1e-5f) << i;
    EXPECT_EQ(regs[ambient].v[3], 1.0f);
    EXPECT_EQ(regs[lit].v[3], 1.0f);
    EXPECT_GT(regs[lit].v[0] + regs[lit].v[1] + regs[lit].v[2], 0.0f);
}


// Overlays on the world's hills against a brute-force look at the ground:
// every point of the footprint lies on the overlay's triangles at the
// terrain's own height there, and no point a triangle's reach away from it
// does. A rectangle is turned by the overlay's rotation about its position.
TEST_F(MapWorldTerrainTest, OverlaysLieOnTheTrianglesUnderTheirFootprints) {
    LoadWorld();
    TerrainInstance* terrain = MapCurrentChecked()->terrain;
    TerrainInstance* real = terrain;
    ASSERT_TRUE(real);
    // The terrain answers within the rectangle its camera made active.
    for (uint32_t frame = 0; frame < 200 && (frame < 2 || real->taskMgr.total); ++frame)
        MapUpdate(0.016f, {-1500, 1500, -1500}, {0, 0, 0}, {0, 0, -1}, nullptr);
    const Coord2u size = {8, 8};
    HGrTexture texture = GrTextureCreateRenderTarget(&size, 1);
    // The longest side of a terrain triangle: a cell's diagonal.
    const float reach = 96.0f * 1.4143f + 1.0f;
    struct Case {
        const char* name;
        bool circle;
        float radius;
        MathRect rect;
        MapOverlayPos pos;
        double angle;
    };
    const Case cases[] = {
        {"circle on the hill", true, 150.0f, {}, {-1330.0f, 1150.0f, 0, 0}, 0.0},
        {"circle by the cliff", true, 220.0f, {}, {1730.0f, 2500.0f, 0, 0}, 0.0},
        {"rectangle turned 30 degrees", false, 0.0f, {-300.0f, -60.0f, 260.0f, 90.0f}, {-900.0f, 700.0f, 0, 0},
         0.5235987755982988},
        {"rectangle turned -100 degrees", false, 0.0f, {-40.0f, -250.0f, 40.0f, 180.0f}, {600.0f, -400.0f, 0, 0},
         -1.7453292519943295},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HMapOverlay handle = c.circle ? MapOverlayCreateSized(c.radius, 1, &texture, nullptr)
                                      : MapOverlayCreateRect(c.rect, 1, &texture, nullptr);
        const float turn[2] = {(float)std::sin(c.angle), (float)std::cos(c.angle)};
        MapOverlayUpdate(handle, c.pos, turn);
        std::vector<HGrModel> models;
        MapRender(0.016f, &models, nullptr, nullptr, nullptr);
        MapOverlay* o = static_cast<MapOverlay*>(HandleLookup(handle, MAP_OVERLAY_KEY));
        ASSERT_TRUE(o->geometry);
        ASSERT_TRUE(o->model);
        EXPECT_EQ(std::count(models.begin(), models.end(), o->model), 1);
        // Distance of a point outside the footprint (negative inside), in
        // double, the rectangle in its own turned frame.
        auto outside = [&](double x, double y) {
            const double dx = x - c.pos.x, dy = y - c.pos.y;
            if (c.circle)
                return std::hypot(dx, dy) - c.radius;
            const double u = std::cos(c.angle) * dx + std::sin(c.angle) * dy;
            const double v = -std::sin(c.angle) * dx + std::cos(c.angle) * dy;
            const double ox = std::max(c.rect.x0 - u, u - c.rect.x1), oy = std::max(c.rect.y0 - v, v - c.rect.y1);
            return ox > 0 && oy > 0 ? std::hypot(ox, oy) : std::max(ox, oy);
        };
        uint32_t inside = 0, away = 0;
        for (float y = c.pos.y - 500.0f; y <= c.pos.y + 500.0f; y += 13.0f)
            for (float x = c.pos.x - 500.0f; x <= c.pos.x + 500.0f; x += 13.0f) {
                const double d = outside(x, y);
                if (d > -1.0 && d < reach)
                    continue;
                const Coord3f from = {x, y, -5000.0f}, down = {0, 0, 1};
                float hit = 10000.0f;
                const bool onOverlay = GrGeosetIntersect(o->geometry, &from, &down, 0.0f, &hit);
                if (d >= reach) {
                    EXPECT_FALSE(onOverlay) << x << ", " << y;
                    ++away;
                    continue;
                }
                ++inside;
                const float ground = MapGetAltitude({x, y, 0, 0}, 0.01f);
                EXPECT_TRUE(onOverlay) << x << ", " << y;
                if (onOverlay) {
                    EXPECT_NEAR(from.z + hit, ground, 0.5f) << x << ", " << y;
                }
            }
        EXPECT_GT(inside, 100u);
        EXPECT_GT(away, 100u);
        // A new view rebuilds over the same ground: the model stays.
        const HGrModel model = o->model;
        MapUpdate(0.016f, {c.pos.x, c.pos.y - 900.0f, -900.0f}, {c.pos.x, c.pos.y, 0.0f}, {0, 0, -1}, nullptr);
        models.clear();
        MapRender(0.016f, &models, nullptr, nullptr, nullptr);
        EXPECT_EQ(o->model, model);
        // Off the terrain nothing lies under the footprint.
        MapOverlayUpdate(handle, {9000.0f, 9000.0f, 0, 0}, turn);
        models.clear();
        MapRender(0.016f, &models, nullptr, nullptr, nullptr);
        EXPECT_FALSE(o->geometry);
        EXPECT_FALSE(o->model);
        HandleClose(handle);
    }
    HandleClose(texture);
}


// Each frame the layers are animated at the list's time: the model's colour
// carries the pulsed alpha, and texture transform k takes a camera-space
// position to where layer k's own transform puts its world point (both as
// MapOverlayGetLayerState, which follows the numpy model, gives them).
TEST_F(MapWorldTerrainTest, OverlayLayersAreAnimatedOnTheDrawnModel) {
    LoadWorld();
    TerrainInstance* real = MapCurrentChecked()->terrain;
    ASSERT_TRUE(real);
    const Coord3f eye = {-1500, 1500, -1500}, target = {0, 0, 0}, up = {0, 0, -1};
    for (uint32_t frame = 0; frame < 200 && (frame < 2 || real->taskMgr.total); ++frame)
        MapUpdate(0.016f, eye, target, up, nullptr);
    GrTransformIdentity(GR_TRANSFORM_VIEW);
    GrTransformLookAt(GR_TRANSFORM_VIEW, &eye, &target, &up);
    const Coord2u size = {8, 8};
    HGrTexture textures[2] = {GrTextureCreateRenderTarget(&size, 1), GrTextureCreateRenderTarget(&size, 1)};
    const uint32_t flags[2] = {MAP_OVERLAY_LAYER_ALPHA_PULSE | MAP_OVERLAY_LAYER_SPIN, MAP_OVERLAY_LAYER_SIZE_PULSE};
    HMapOverlay handle = MapOverlayCreateRect({-120, -80, 200, 60}, 2, textures, flags);
    const uint8_t color[4] = {30, 200, 90, 180};
    MapOverlaySetColor(handle, color);
    const float turn[2] = {0.6f, 0.8f};
    MapOverlayUpdate(handle, {-600.0f, 400.0f, 0, 0}, turn);
    MapOverlay* o = static_cast<MapOverlay*>(HandleLookup(handle, MAP_OVERLAY_KEY));
    double t = 0.0;
    std::set<uint32_t> alphas;
    for (const float seconds : {0.1f, 0.35f, 0.2f, 0.6f, 0.05f}) {
        std::vector<HGrModel> models;
        MapRender(seconds, &models, nullptr, nullptr, nullptr);
        t += seconds;
        SCOPED_TRACE(testing::Message() << "t = " << t);
        ASSERT_TRUE(o->model);
        const CIGrModel* model = IGrModelFromHandle(o->model);
        MapOverlayLayerState state[2];
        for (uint32_t k = 0; k < 2; ++k)
            MapOverlayGetLayerState(handle, k, t, &state[k]);
        ASSERT_EQ(model->m_submodel.Count(), 1u);
        const uint32_t drawn = model->m_submodel[0].color;
        EXPECT_EQ(drawn >> 24, state[0].alpha);
        EXPECT_EQ(drawn & 0xFFFFFF, (uint32_t)color[0] << 16 | (uint32_t)color[1] << 8 | color[2]);
        alphas.insert(drawn >> 24);
        ASSERT_GE(model->m_textureTransforms.Count(), 2u);
        for (const Coord3f world : {Coord3f{-600, 400, -10}, Coord3f{-450, 330, 5}, Coord3f{-700, 520, -40}}) {
            Coord3f camera = world;
            GrTransformPoints(GR_TRANSFORM_VIEW, 0, 1, &camera);
            for (uint32_t k = 0; k < 2; ++k) {
                const GrMatrix& m = model->m_textureTransforms[k];
                const float* e = state[k].transform;
                for (int row = 0; row < 2; ++row) {
                    const float got =
                        m.m[row][0] * camera.x + m.m[row][1] * camera.y + m.m[row][2] * camera.z + m.m[row][3];
                    const float want = e[3 * row] * world.x + e[3 * row + 1] * world.y + e[3 * row + 2];
                    EXPECT_NEAR(got, want, 1e-3f) << "layer " << k << " row " << row;
                }
            }
        }
    }
    // The pulse shows: the alpha is not the same every frame.
    EXPECT_GT(alphas.size(), 2u);
    HandleClose(handle);
    for (HGrTexture x : textures)
        HandleClose(x);
}


// Map preference 0 turns the visibility map's debug picture on: it is made
// of the world's terrain after a cast, and goes with the map.
TEST_F(MapWorldTerrainTest, TheVisibilityPictureFollowsPreferenceZero) {
    LoadWorld();
    for (uint32_t frame = 0; frame < 3; ++frame)
        MapUpdate(0.016f, {-1500, 1500, -1500}, {0, 0, 0}, {0, 0, -1}, nullptr);
    const uint32_t before = MapPrefGet(MAP_PREF_VIS_DEBUG);
    MapPrefSet(MAP_PREF_VIS_DEBUG, 0);
    EXPECT_FALSE(MapVisDebugBuild());
    MapPrefSet(MAP_PREF_VIS_DEBUG, 1);
    EXPECT_TRUE(MapVisDebugBuild());
    EXPECT_TRUE(MapVisDebugBuild());
    MapPrefSet(MAP_PREF_VIS_DEBUG, before);
}

// The picture reaches the frame: a screen quad after the shore and the
// frustum's edges, seen from above on it, after the sky.
TEST_F(MapWorldTerrainTest, TheVisibilityPictureIsDrawnWithTheFrustumOnIt) {
    LoadWorld();
    const Coord3f eye = {-1500, 1500, -1500}, target = {0, 0, 0}, up = {0, 0, -1};
    const uint32_t before = MapPrefGet(MAP_PREF_VIS_DEBUG);
    GrTransformIdentity(GR_TRANSFORM_PROJECTION);
    GrTransformSetPerspective(GR_TRANSFORM_PROJECTION, 1.0f, 20000.0f, 4.0f / 3.0f, GR_PERSPECTIVE_HORIZONTAL);
    auto frame = [&](uint32_t pref) {
        MapPrefSet(MAP_PREF_VIS_DEBUG, pref);
        MapUpdate(0.016f, eye, target, up, nullptr);
        GrTransformIdentity(GR_TRANSFORM_VIEW);
        GrTransformLookAt(GR_TRANSFORM_VIEW, &eye, &target, &up);
        std::vector<HGrModel> models;
        MapRender(0.016f, &models, nullptr, nullptr, nullptr);
        return models;
    };
    for (uint32_t i = 0; i < 3; ++i)
        frame(0);
    const std::vector<HGrModel> plain = frame(0);
    const std::vector<HGrModel> shown = frame(1);
    ASSERT_EQ(shown.size(), plain.size() + 2);
    // The overlay comes last, after the sky pass; the quad earlier.
    auto dynasetOf = [](HGrModel model) {
        CIGrModel* m = IGrModelFromHandle(model);
        return m ? dynamic_cast<CIGrDynaset*>(GrModelGetSubmodelGeometry(m, 0)) : nullptr;
    };
    const CIGrDynaset* lines = dynasetOf(shown.back());
    ASSERT_TRUE(lines);
    const CIGrDynaset* quad = nullptr;
    for (size_t i = 0; i + 1 < shown.size(); ++i)
        if (std::find(plain.begin(), plain.end(), shown[i]) == plain.end())
            quad = dynasetOf(shown[i]);
    ASSERT_TRUE(quad);
    ASSERT_EQ(quad->GetVertexCount(), 4u);
    ASSERT_EQ(quad->GetIndexCount(), 6u);

    // The quad lies just in front of the eye, its corners on the rays
    // through the lower right quarter of the screen, the picture's corners
    // on its corners.
    const float* r = MAP_VIS_DEBUG_RECT;
    const float corners[4][4] = {{r[0], r[3], 0, 0}, {r[2], r[3], 1, 0}, {r[2], r[1], 1, 1}, {r[0], r[1], 0, 1}};
    for (uint32_t i = 0; i < 4; ++i) {
        float v[5];
        memcpy(v, &quad->m_vertices[i * 20], sizeof v);
        Coord3f p = {v[0], v[1], v[2]};
        GrTransformPoints(GR_TRANSFORM_VIEW, 0, 1, &p);
        EXPECT_GT(p.z, 0.0f) << i;
        EXPECT_LT(p.z, 20000.0f / 32) << i;
        // View space to the device by the projection's tangents.
        float tangents[2];
        GrTransformGetProjectionTangents(tangents);
        EXPECT_NEAR(p.x / p.z / tangents[0], corners[i][0], 1e-3f) << i;
        EXPECT_NEAR(p.y / p.z / tangents[1], corners[i][1], 1e-3f) << i;
        EXPECT_EQ(v[3], corners[i][2]);
        EXPECT_EQ(v[4], corners[i][3]);
    }

    // The eye sits on the picture in its own cell; the frustum's edges start
    // there, so some edge quads lie around the eye's place on the picture.
    float u = 0, v = 0;
    MapVisDebugTexcoord(eye.x, eye.y, &u, &v);
    const MapVisWindow& w = MapVisGetWindow();
    EXPECT_NEAR(u * MAP_VIS_DEBUG_SIDE, w.cameraX + 0.5f, 0.5f);
    EXPECT_NEAR(v * MAP_VIS_DEBUG_SIDE, w.cameraY + 0.5f, 0.5f);
    const uint32_t count = lines->GetVertexCount();
    ASSERT_GT(count, 0u);
    ASSERT_EQ(count % 4, 0u);
    ASSERT_LE(count, 48u);
    EXPECT_EQ(lines->GetIndexCount(), count / 4 * 6);
    const float eyeX = r[0] + u * (r[2] - r[0]), eyeY = r[3] - v * (r[3] - r[1]);
    float tangents[2];
    GrTransformGetProjectionTangents(tangents);
    uint32_t nearEye = 0;
    for (uint32_t i = 0; i < count; ++i) {
        float f[5];
        memcpy(f, &lines->m_vertices[i * 20], sizeof f);
        Coord3f p = {f[0], f[1], f[2]};
        GrTransformPoints(GR_TRANSFORM_VIEW, 0, 1, &p);
        const float x = p.x / p.z / tangents[0], y = p.y / p.z / tangents[1];
        // On the picture, give or take the line's width.
        EXPECT_GE(x, r[0] - 0.01f);
        EXPECT_LE(x, r[2] + 0.01f);
        EXPECT_GE(y, r[1] - 0.01f);
        EXPECT_LE(y, r[3] + 0.01f);
        if (std::abs(x - eyeX) < 0.01f && std::abs(y - eyeY) < 0.01f)
            ++nearEye;
    }
    EXPECT_GE(nearEye, 8u);

    // Switched off, the frame has neither again.
    EXPECT_EQ(frame(0).size(), plain.size());
    MapPrefSet(MAP_PREF_VIS_DEBUG, before);
}

// The terrain's samples through the map: heights and tile ids over the whole
// terrain and over a rectangle inside it, row by row, as the writer decoded
// them; the iterators may reach the border column and row of the vertex
// grid, and no further.
TEST_F(MapWorldTerrainTest, TheIteratorsGiveTheWritersHeightsAndTileIds) {
    LoadWorld();
    ASSERT_EQ(s_heights.size(), WORLD_SIDE * WORLD_SIDE);
    struct Case {
        const char* name;
        TrnRect rect;
    };
    const Case cases[] = {
        {"whole", {0, 0, (int32_t)WORLD_SIDE, (int32_t)WORLD_SIDE}},
        {"inside, across the chunks", {29, 17, 37, 40}},
        {"one sample", {63, 0, 64, 1}},
        {"empty", {5, 9, 5, 20}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MapTerrainIter heights;
        MapTerrainIterBegin(&heights, c.rect);
        MapTerrainTextureIter tiles;
        ASSERT_EQ(MapTerrainTextureIterBegin(&tiles, c.rect), &tiles);
        uint32_t seen = 0, wrong = 0;
        for (int32_t y = c.rect.y0; y < c.rect.y1; ++y)
            for (int32_t x = c.rect.x0; x < c.rect.x1 && c.rect.x0 < c.rect.x1; ++x) {
                ASSERT_FALSE(heights->Done());
                ASSERT_FALSE(tiles->Done());
                ASSERT_EQ(heights->X(), (uint32_t)x);
                ASSERT_EQ(heights->Y(), (uint32_t)y);
                const uint32_t i = (uint32_t)y * WORLD_SIDE + (uint32_t)x;
                if ((heights->Value() != s_heights[i] || tiles->Value() != s_tileIds[i]) && ++wrong <= 8)
                    ADD_FAILURE() << "(" << x << ", " << y << "): " << heights->Value() << " tile "
                                  << (uint32_t)tiles->Value() << ", the writer " << s_heights[i] << " tile "
                                  << s_tileIds[i];
                heights->Next();
                tiles->Next();
                ++seen;
            }
        EXPECT_TRUE(heights->Done());
        EXPECT_TRUE(tiles->Done());
        EXPECT_EQ(wrong, 0u);
        EXPECT_EQ(seen, (uint32_t)std::max(0, (c.rect.x1 - c.rect.x0) * (c.rect.y1 - c.rect.y0)));
    }
    // The writer's tiles and hills are all there to be told apart.
    EXPECT_EQ(std::set<uint32_t>(s_tileIds.begin(), s_tileIds.end()).size(), 3u);

    // The vertex grid's border copies the last column and row.
    TrnRect vertices;
    MapGetTerrainVertexRect(&vertices);
    ASSERT_EQ(vertices.x1, (int32_t)WORLD_SIDE + 1);
    MapTerrainIter border;
    MapTerrainIterBegin(&border, {0, (int32_t)WORLD_SIDE, vertices.x1, vertices.y1});
    uint32_t count = 0;
    for (; !border->Done(); border->Next(), ++count)
        EXPECT_EQ(border->Value(), s_heights[(WORLD_SIDE - 1) * WORLD_SIDE + std::min(border->X(), WORLD_SIDE - 1)]);
    EXPECT_EQ(count, WORLD_SIDE + 1);
}

using MapWorldTerrainDeathTest = MapWorldTerrainTest;

TEST_F(MapWorldTerrainDeathTest, AnIteratorPastTheVertexGridIsAProgrammingError) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    LoadWorld();
    const int32_t past = (int32_t)WORLD_SIDE + 2;
    MapTerrainIter heights;
    MapTerrainTextureIter tiles;
    EXPECT_DEATH(MapTerrainIterBegin(&heights, {0, 0, past, 4}), "rect.x1 <= terrain->dims.x \\+ 1");
    EXPECT_DEATH(MapTerrainTextureIterBegin(&tiles, {0, 0, 4, past}), "rect.y1 <= terrain->dims.y \\+ 1");
    EXPECT_DEATH(MapTerrainIterBegin(&heights, {6, 0, 4, 4}), "rect.x0 <= rect.x1");
    EXPECT_DEATH(MapTerrainIterBegin(&heights, {-1, 0, 4, 4}), "rect.x0 <= rect.x1");
}

// A sample's light map is its chunk's, a handle of the caller's own; none
// before the chunk is built, and none for a sample off the terrain.
TEST_F(MapWorldTerrainTest, ASamplesTileTextureIsTheLightMapOfItsChunk) {
    LoadWorld();
    TerrainInstance* real = MapCurrentChecked()->terrain;
    ASSERT_TRUE(real);
    EXPECT_FALSE(MapGetTerrainTileTexture({5, 40}));
    for (uint32_t frame = 0; frame < 200 && (frame < 2 || real->taskMgr.total); ++frame)
        MapUpdate(0.016f, {-1500, 1500, -1500}, {0, 0, 0}, {0, 0, -1}, nullptr);
    ASSERT_EQ(real->taskMgr.total, 0u);
    const Coord2u samples[] = {{0, 0}, {31, 31}, {32, 0}, {5, 40}, {63, 63}};
    for (const Coord2u& s : samples) {
        SCOPED_TRACE(testing::Message() << "sample " << s.x << ", " << s.y);
        TerrainChunk* chunk = TrnChunkGet(&real->chunkMgr, {s.x / 32, s.y / 32});
        ASSERT_TRUE(chunk && chunk->handles[TRN_HANDLE_TEXTURE]);
        HGrTexture own = (HGrTexture)chunk->handles[TRN_HANDLE_TEXTURE];
        HGrTexture texture = MapGetTerrainTileTexture(s);
        ASSERT_TRUE(texture);
        EXPECT_NE(texture, own);
        EXPECT_EQ(IGrTextureFromHandle(texture)->m_data, IGrTextureFromHandle(own)->m_data);
        HandleClose(texture);
        // The chunk's own handle outlives the caller's.
        EXPECT_TRUE(IGrTextureFromHandle(own));
    }
    EXPECT_FALSE(MapGetTerrainTileTexture({WORLD_SIDE, 0}));
    EXPECT_FALSE(MapGetTerrainTileTexture({0, 0xFFFFFFFFu}));
}

// As the program has it (the terrain's own table, no stand-in), the world's
// imported terrain gives each sample's tile its surface class (the writer's
// 4, 12 and 24 by tile) and the ground's slope under a circle: its normal
// leans downhill as far as the writer's heights do.
TEST_F(MapWorldTerrainTest, TheProgramsTableGivesTheWorldsSurfacesAndSlopes) {
    struct OwnTable {
        OwnTable() { MapSetTerrainServices(nullptr); }
        ~OwnTable() {
            MapUnload();
            TrnFakeInstall();
        }
    } own;
    LoadWorld();
    ASSERT_EQ(s_heights.size(), WORLD_SIDE * WORLD_SIDE);
    const uint32_t classes[] = {4, 12, 24};
    uint32_t seen[3] = {};
    for (uint32_t r = 0; r < WORLD_SIDE; r += 3)
        for (uint32_t c = 0; c < WORLD_SIDE; ++c) {
            const uint32_t tile = s_tileIds[r * WORLD_SIDE + c];
            ASSERT_LT(tile, 3u);
            ++seen[tile];
            const float x = -3072.0f + 96.0f * (float)c, y = 3072.0f - 96.0f * (float)r;
            ASSERT_EQ(MapQuerySurfaceFlags({x, y, 0, 0}), classes[tile]) << c << ", " << r;
        }
    for (uint32_t n : seen)
        EXPECT_GT(n, 0u);
    // The hill's flanks west and north of its top (18, 20), the cliff's
    // brink, and the plain's ripples.
    const Coord2u slopes[] = {{10, 20}, {26, 20}, {18, 12}, {18, 28}, {39, 10}, {56, 30}};
    auto h = [](uint32_t c, uint32_t r) { return s_heights[r * WORLD_SIDE + c]; };
    for (const Coord2u& s : slopes) {
        SCOPED_TRACE(testing::Message() << "sample " << s.x << ", " << s.y);
        // z grows downward and y northward, rows run southward.
        Coord3f expected = {h(s.x + 1, s.y) - h(s.x - 1, s.y), h(s.x, s.y - 1) - h(s.x, s.y + 1), -2.0f * 96.0f};
        const float length = std::sqrt(expected.x * expected.x + expected.y * expected.y + expected.z * expected.z);
        Coord3f normal = {};
        MapQueryTerrainNormal({-3072.0f + 96.0f * (float)s.x, 3072.0f - 96.0f * (float)s.y, 0, 0}, 100.0f, &normal);
        EXPECT_NEAR(normal.x, expected.x / length, 0.05f);
        EXPECT_NEAR(normal.y, expected.y / length, 0.05f);
        EXPECT_NEAR(normal.z, expected.z / length, 0.05f);
        EXPECT_GT(std::fabs(expected.x) + std::fabs(expected.y), 10.0f);
    }
}

// A map without a terrain chunk has the empty terrain: every height -100,
// every tile 0, and no light map anywhere.
TEST_F(MapWorldTerrainTest, TheDefaultMapsEmptyTerrainIteratesFlat) {
    ASSERT_TRUE(MapLoad(u"(null)", nullptr, nullptr));
    TrnRect vertices;
    MapGetTerrainVertexRect(&vertices);
    ASSERT_EQ(vertices.x1, 65);
    ASSERT_EQ(vertices.y1, 65);
    MapTerrainIter heights;
    MapTerrainIterBegin(&heights, vertices);
    MapTerrainTextureIter tiles;
    MapTerrainTextureIterBegin(&tiles, vertices);
    uint32_t count = 0;
    for (; !heights->Done(); heights->Next(), tiles->Next(), ++count) {
        ASSERT_FALSE(tiles->Done());
        ASSERT_EQ(heights->Value(), -100.0f) << heights->X() << ", " << heights->Y();
        ASSERT_EQ(tiles->Value(), 0u) << tiles->X() << ", " << tiles->Y();
    }
    EXPECT_TRUE(tiles->Done());
    EXPECT_EQ(count, 65u * 65u);
    EXPECT_FALSE(MapGetTerrainTileTexture({0, 0}));
    EXPECT_FALSE(MapGetTerrainTileTexture({63, 63}));
}

std::vector<uint8_t> ImageFile(const char16_t* kind, uint32_t format, uint32_t side) {
    const Coord2u dims = {side, side};
    uint8_t** bits = GrImageAlloc(format, &dims, 1, nullptr);
    TArray<uint8_t> file;
    EXPECT_TRUE(GrImageWriteMemory(&file, kind, bits, nullptr, format, &dims, 1));
    GrImageFree(bits);
    return std::vector<uint8_t>(file.Ptr(), file.Ptr() + file.Count());
}

// The world's tiles arrive as plain 256 x 256 DXT3 images of one level: each
// becomes a tile file that an independent reader (maptilefileref.py) finds
// laid out as it should be and the terrain reads back with its colour;
// building from the file's own image gives the same file. Any other image
// writes nothing.
TEST_F(MapWorldTerrainTest, TheTileBuilderWritesATileFileTheTerrainReadsBack) {
    const std::string folder = testing::TempDir() + "map_tile_file-" + std::to_string(getpid());
    std::filesystem::create_directories(folder);
    ASSERT_EQ(s_tiles.size(), std::size(kTileIds));
    for (size_t k = 0; k < std::size(kTileIds); ++k) {
        SCOPED_TRACE(testing::Message() << "tile " << kTileIds[k]);
        const std::vector<uint8_t>& plain = s_tiles[k];
        TArray<uint8_t> built;
        built.Append((const uint8_t*)"stale", 5);
        ASSERT_EQ(MapBuildTerrainTextureFile((uint32_t)plain.size(), plain.data(), &built), 1u);
        const std::string in = folder + "/in", out = folder + "/out";
        std::ofstream(in, std::ios::binary).write((const char*)plain.data(), (std::streamsize)plain.size());
        std::ofstream(out, std::ios::binary).write((const char*)built.Ptr(), built.Count());
        const std::string command = std::string(TestPython()) + " '" + TQ_SOURCE_DIR +
                                    "/engine/map/tests/facade/maptilefileref.py' '" + TQ_SOURCE_DIR + "/tools' '" +
                                    in + "' '" + out + "'";
        EXPECT_EQ(std::system(command.c_str()), 0) << command;

        TrnTileTexture* record = TrnTileTextureSolidWhite();
        TArray<uint8_t> rewritten;
        EXPECT_EQ(TrnTileTextureLoadBytes(record, built.Ptr(), built.Count(), &rewritten), 1u);
        EXPECT_EQ(rewritten.Count(), 0u);
        EXPECT_EQ(record->colour, ByteLoadU16(built.Ptr() + built.Count() - 12 - 2));
        TrnTileTextureFree(record);

        const uint32_t imageBytes = ByteLoadU32(built.Ptr() + built.Count() - 12);
        TArray<uint8_t> again;
        ASSERT_EQ(MapBuildTerrainTextureFile(imageBytes, built.Ptr(), &again), 1u);
        EXPECT_EQ(std::vector<uint8_t>(again.Ptr(), again.Ptr() + again.Count()),
                  std::vector<uint8_t>(built.Ptr(), built.Ptr() + built.Count()));
    }
    std::filesystem::remove_all(folder);

    struct Refused {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    const Refused refused[] = {
        {"256 x 256 ARGB", ImageFile(u"dds", GR_FMT_ARGB_8888, 256)},
        {"256 x 256 DXT1", ImageFile(u"dds", GR_FMT_DXT1, 256)},
        {"128 x 128 DXT3", ImageFile(u"dds", GR_FMT_DXT3, 128)},
        {"512 x 512 DXT3", ImageFile(u"dds", GR_FMT_DXT3, 512)},
        {"not an image", std::vector<uint8_t>(300, 0x5A)},
        {"cut short", std::vector<uint8_t>(s_tiles[0].begin(), s_tiles[0].begin() + 200)},
    };
    for (const Refused& r : refused) {
        SCOPED_TRACE(r.name);
        ASSERT_FALSE(r.bytes.empty());
        TArray<uint8_t> output;
        output.Append((const uint8_t*)"stale", 5);
        EXPECT_EQ(MapBuildTerrainTextureFile((uint32_t)r.bytes.size(), r.bytes.data(), &output), 0u);
        EXPECT_EQ(output.Count(), 0u);
    }
    TArray<uint8_t> output;
    EXPECT_EQ(MapBuildTerrainTextureFile(0, nullptr, &output), 0u);
    EXPECT_EQ(output.Count(), 0u);
}

// The world's low ground shines: its terrain carries the shiny values, and
// on a device with 1.1 programs a shining chunk's material reflects the
// cube map the map gives for the chunk's place.
TEST_F(MapWorldTerrainTest, TheLowGroundShinesWithTheMapsCubeMap) {
    LoadWorld();
    TerrainInstance* real = MapCurrentChecked()->terrain;
    ASSERT_TRUE(real);
    ASSERT_TRUE(real->textureMgr.hasShiny);
    EXPECT_GT(real->textureMgr.shiny.shinyStrength, 0.0f);
    for (uint32_t frame = 0; frame < 200 && (frame < 2 || real->taskMgr.total); ++frame)
        MapUpdate(0.016f, {-1500, 1500, -1500}, {0, 0, 0}, {0, 0, -1}, nullptr);
    GrDeviceSetModeMetric(gfx.device, GrDeviceGetMode(gfx.device), GR_METRIC_DEVICE_CAPS,
                          0x200 | 0x8000 | 0x400000 | 0x800000);
    real->update.textureQuality = 2;
    HGrTexture colour = GrTextureCreateSolid(0xFF406080);
    uint32_t shining = 0;
    for (TrnChunkIter it(&real->chunkMgr, {0, 0, real->gridDims.x, real->gridDims.y}); !it.Done(); it.Next()) {
        TerrainChunk* chunk = it.Slot();
        if (!chunk || !TrnChunkShines(real, chunk))
            continue;
        ++shining;
        HGrMaterial m = TrnNormalMaterial(real, colour, (HGrTexture)chunk->handles[TRN_HANDLE_TEXTURE], 0x180, chunk);
        ASSERT_TRUE(m);
        const Coord3f origin = {chunk->origin.x, chunk->origin.y, chunk->cornerHeight[0]};
        HGrTextureCube cube = MapGetCubeTexture(origin);
        ASSERT_TRUE(cube);
        const TArray<CIGrTexture*>& textures = IGrMaterialFromHandle(m)->m_collage->m_texture;
        ASSERT_EQ(textures.Count(), 3u) << it.X() << "," << it.Y();
        EXPECT_EQ(textures[2], IGrTextureFromHandle((HGrTexture)cube)) << it.X() << "," << it.Y();
        HandleClose(m);
    }
    EXPECT_GT(shining, 0u);
    HandleClose(colour);
}

// The world's path chunk converts to path maps in step with the servers'
// (the Stripped chunk's checksum is the one this conversion computes, with
// the props' and plants' models at hand as in the world), and the characters walk
// between the Mission's start points.
TEST_F(MapWorldTerrainTest, ThePathMapsConvertInStepAndJoinTheStartPoints) {
    ASSERT_FALSE(s_models.empty());
    ModelFiles models;
    LoadWorld();
    EXPECT_EQ(MapPathIsInSync(), 1u);
    // The converted map the client keeps: its Bloated path chunk's records
    // 8 and 13 give the checksum, the Stripped chunk's holds the writer's.
    char16_t stream[4];
    FileIdToNameStream(WORLD_MAP_ID, 1, stream);
    int error = 0;
    HFile file = FileOpen(stream, FILE_OPEN_READ, &error);
    ASSERT_TRUE(file);
    uint32_t bytes = 0;
    const void* data = FileLock(file, &bytes);
    ASSERT_TRUE(data);
    const std::vector<uint8_t> converted((const uint8_t*)data, (const uint8_t*)data + bytes);
    FileUnlock(file, data);
    HandleClose(file);
    const std::vector<uint8_t> chunk = MapTestFile::Chunk(converted, MapChunkId(8, MAP_STAGE_BLOAT));
    ASSERT_GT(chunk.size(), 12u);
    uint32_t computed = 0, stored = 1;
    for (size_t at = 12; at + 5 <= chunk.size();) {
        const uint8_t tag = chunk[at];
        const uint32_t length = ByteLoadU32(&chunk[at + 1]);
        ASSERT_LE(at + 5 + length, chunk.size());
        if (tag == 8 || tag == 13)
            computed ^= Crc32(0, &chunk[at + 5], length);
        if (tag == 14)
            stored = ByteLoadU32(&chunk[at + 5]);
        at += 5 + length;
    }
    EXPECT_EQ(stored, computed) << "tools/worldlib/pathworld.py CLIENT_CHECKSUM = 0x" << std::hex << computed;

    // Start points of the three kinds, each reached from the first.
    const MapPos starts[] = {{-512, -256, 0, 0}, {384, 640, 0, 0}, {1024, -1536, 0, 0},
                             {0, 0, 0, 0},       {-2000.5f, 1500.25f, 0, 0}, {2500, -2500, 0, 0}};
    for (const MapPos& to : starts) {
        EXPECT_EQ(MapIsPositionValid(to), 1u);
        EXPECT_EQ(MapIsPositionClear(to), 1u);
        MapPos points[8];
        uint32_t count = 0;
        MapFindPathDirect(starts[0], to, 20000, 8, &count, points);
        ASSERT_GE(count, 1u);
        EXPECT_EQ(points[count - 1].x, to.x);
        EXPECT_EQ(points[count - 1].y, to.y);
        const float straight = std::hypot(to.x - starts[0].x, to.y - starts[0].y);
        EXPECT_NEAR(MapGetPathDistance(starts[0], to, 20000, 0), straight, 0.5f);
    }
    // The ground ends at the map's edge: a walk out stops on it.
    MapPos points[4];
    uint32_t count = 0;
    const float east[2] = {10000, 0};
    MapFindPath(starts[0], east, 1, 4, &count, points);
    ASSERT_EQ(count, 1u);
    EXPECT_NEAR(points[0].x, 3072.0f, 1.0f);
    EXPECT_EQ(MapIsPositionValid({3200, 0, 0, 0}), 0u);

    // The cliff between sample columns 39 and 40 and above row 24 raises a
    // plateau no start point stands on: the terrain's outline walls it off.
    // Its foot and the ground below its end are walked; its face and top not.
    const MapPos foot{384, 2112, 0, 0}, below{1152, 672, 0, 0};
    EXPECT_EQ(MapIsPositionValid(foot), 1u);
    EXPECT_EQ(MapIsPositionValid(below), 1u);
    for (const MapPos& off : {MapPos{760, 2112, 0, 0}, MapPos{1152, 2112, 0, 0}, MapPos{2500, 1500, 0, 0}})
        EXPECT_EQ(MapIsPositionValid(off), 0u) << off.x << "," << off.y;
    const float around = MapGetPathDistance(foot, below, 20000, 0);
    EXPECT_GE(around, std::hypot(1152.0f - 384, 2112.0f - 672) - 0.5f);
    EXPECT_LT(around, 20000.0f);
}

// The demo character's walk (tools/worldlib/walkworld.py) on the path
// maps this client builds from the world: every straight leg walks from its
// start to its end, the portal legs cross the pen's portal pair between the
// ground and the pen's floor (path map 1), the slide's legs are the walk
// that meets the pen's north wall, and the leg past the cliff's foot is the
// way round it.
TEST_F(MapWorldTerrainTest, TheDemoCharactersWalkStaysOnThePathMaps) {
    struct Point {
        MapPos at;
        std::string kind;
    };
    std::vector<Point> walk;
    float aim[2] = {0, 0};
    {
        const std::string out = testing::TempDir() + "map_world_walk-" + std::to_string(getpid()) + ".txt";
        const std::string command = std::string(TestPython()) +
                                    " -c \"import sys; sys.path.insert(0, sys.argv[1]); from worldlib import "
                                    "walkworld; walkworld.main()\" '" + TQ_SOURCE_DIR + "/tools' > '" + out + "'";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        std::ifstream in(out);
        std::string x;
        while (in >> x) {
            Point p{{std::stof(x), 0, 0, 0}, ""};
            if (!(in >> p.at.y))
                break;
            if (!(in >> p.at.plane >> p.kind)) {
                aim[0] = p.at.x;
                aim[1] = p.at.y;
                break;
            }
            walk.push_back(p);
        }
        std::remove(out.c_str());
    }
    ASSERT_GE(walk.size(), 6u);
    ASSERT_TRUE(aim[0] != 0 || aim[1] != 0);
    ModelFiles models;
    {
        LogCapture log;
        LoadWorld();
        // The conversion's line for each path map: both hold portals.
        std::vector<std::string> built;
        for (const std::string& line : s_logged)
            if (line.find("Path: path map ") != std::string::npos)
                built.push_back(line.substr(line.find("Path: ")));
        ASSERT_EQ(built.size(), 2u);
        uint32_t map = 9, trapezoids = 0, portals = 0;
        ASSERT_EQ(std::sscanf(built[1].c_str(), "Path: path map %u built: %u trapezoids, %u portals", &map, &trapezoids,
                              &portals),
                  3);
        EXPECT_EQ(map, 1u);
        EXPECT_GE(trapezoids, 1u);
        EXPECT_EQ(portals, 1u);
        EXPECT_EQ(built[0].find(", 0 portals"), std::string::npos);
    }
    EXPECT_EQ(MapPathIsInSync(), 1u);
    PathState* path = MapCurrentChecked()->path;
    // The ground and the pen's floor, the pen's (prop 7) first layer.
    ASSERT_EQ(PathGetMapCount(path), 2u);
    uint32_t prop = 0, layer = 1;
    PathGetProp(path, 1, &prop, &layer);
    EXPECT_EQ(prop, 7u);
    EXPECT_EQ(layer, 0u);
    EXPECT_EQ(PathGetMapForProp(path, 7, 0), 1u);
    const auto near = [](const MapPos& a, const MapPos& b) {
        return std::fabs(a.x - b.x) <= 1.0f && std::fabs(a.y - b.y) <= 1.0f && a.plane == b.plane;
    };
    bool portals[2] = {false, false};
    for (size_t i = 1; i < walk.size(); ++i) {
        const Point& from = walk[i - 1];
        const Point& to = walk[i];
        SCOPED_TRACE(testing::Message() << "leg " << i << " to " << to.at.x << "," << to.at.y << " plane "
                                        << to.at.plane << " (" << to.kind << ")");
        EXPECT_EQ(MapIsPositionValid(to.at), 1u);
        if (to.kind == "portal") {
            // The route goes straight through the portal onto the other plane.
            ASSERT_NE(from.at.plane, to.at.plane);
            portals[to.at.plane] = true;
            MapPos points[8];
            uint32_t count = 0;
            MapFindPathDirect(from.at, to.at, 20000, 8, &count, points);
            ASSERT_GE(count, 1u);
            EXPECT_TRUE(near(points[count - 1], to.at)) << points[count - 1].x << "," << points[count - 1].y
                                                        << " plane " << points[count - 1].plane;
            EXPECT_NEAR(MapGetPathDistance(from.at, to.at, 20000, 0), std::hypot(to.at.x - from.at.x, to.at.y - from.at.y),
                        1.0f);
            // The same place on the other plane is no ground of it.
            MapPos other = to.at;
            other.plane = from.at.plane;
            EXPECT_EQ(MapIsPositionValid(other), 0u);
            continue;
        }
        ASSERT_EQ(from.at.plane, to.at.plane);
        if (to.kind == "slide") {
            // The two slide legs: the walk from the leg before along the aim.
            ASSERT_LT(i + 1, walk.size());
            ASSERT_EQ(walk[i + 1].kind, "slide");
            MapPos points[4];
            uint32_t count = 0;
            MapFindPath(from.at, aim, 0, 4, &count, points);
            ASSERT_EQ(count, 2u);
            EXPECT_TRUE(near(points[0], to.at)) << points[0].x << "," << points[0].y;
            EXPECT_TRUE(near(points[1], walk[i + 1].at)) << points[1].x << "," << points[1].y;
            // Stopping at walls instead, the walk ends at the contact.
            MapFindPath(from.at, aim, 1, 4, &count, points);
            ASSERT_EQ(count, 1u);
            EXPECT_TRUE(near(points[0], to.at)) << points[0].x << "," << points[0].y;
            ++i;
            continue;
        }
        // A straight leg: a walk that stops at walls reaches its end.
        const float d[2] = {to.at.x - from.at.x, to.at.y - from.at.y};
        MapPos points[4];
        uint32_t count = 0;
        MapFindPath(from.at, d, 1, 4, &count, points);
        ASSERT_EQ(count, 1u);
        EXPECT_TRUE(near(points[0], to.at)) << points[0].x << "," << points[0].y;
    }
    EXPECT_TRUE(portals[0] && portals[1]);
    // Straight on from the cliff's foot to the pen's gate climbs the cliff:
    // that walk stops at its face, and the way there goes round.
    const MapPos foot = walk[1].at, gate = walk[3].at;
    const float d[2] = {gate.x - foot.x, gate.y - foot.y};
    MapPos points[4];
    uint32_t count = 0;
    MapFindPath(foot, d, 1, 4, &count, points);
    ASSERT_EQ(count, 1u);
    EXPECT_GT(std::hypot(gate.x - points[0].x, gate.y - points[0].y), 100.0f);
    EXPECT_GT(MapGetPathDistance(foot, gate, 20000, 0), std::hypot(d[0], d[1]) + 10.0f);
}

}  // namespace
