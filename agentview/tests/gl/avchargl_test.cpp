// A character view drawn through AvRender on the OpenGL device, standing,
// walking and swinging on a flat piece of ground with its overhead bar and
// its shadow's pool texture, and on the world's terrain with its shadow on
// the ground, beside the pictures avchargl.py composes with numpy from the
// same model file's keys, the bar's sizes, the sun's box and the world's
// heights; and the demo character composed from the world's composite data
// and parts, beside avchardemo.py's composition of them.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "agentview/avcharanim.h"
#include "agentview/avcharview.h"
#include "agentview/avfacade.h"
#include "agentview/avmanager.h"
#include "agentview/avseq.h"
#include "agentview/avshadow.h"
#include "agentview/tests/avtestagents.h"
#include "agentview/tests/avtestarchive.h"
#include "agentview/tests/avtestgl.h"
#include "agentview/tests/avtestscript.h"
#include "agentview/tests/avtestchargl.h"
#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "base/rtl/prop.h"
#include "composite/composite.h"
#include "composite/data/compositedata.h"
#include "engine/agent/agentint.h"
#include "engine/gr/dx9/tests/gltest.h"
#include "engine/gr/grbuild.h"
#include "engine/gr/grdev.h"
#include "engine/gr/grgeo.h"
#include "engine/gr/grmat.h"
#include "engine/gr/grmodel.h"
#include "engine/gr/grrender.h"
#include "engine/gr/grtex.h"
#include "engine/gr/grtransform.h"
#include "engine/map/map.h"
#include "engine/map/mapfacadeint.h"
#include "engine/map/mapoverlayint.h"
#include "engine/map/mapquery.h"
#include "engine/map/terrain/fake/trnfake.h"
#include "engine/map/terrain/trn.h"
#include "engine/map/path/testmap/pathtestmap.h"
#include "agentview/avchardata.h"
#include "engine/model/mdlanim.h"
#include "engine/model/mdlbloat.h"
#include "engine/model/mdlhandle.h"
#include "engine/model/mdlinst.h"
#include "engine/model/model.h"
#include "engine/model/tests/mdlglpicture.h"

namespace avchargl {

constexpr uint32_t W = 160, H = 160;
constexpr float FOV = 0.9f, DEPTH = 5000.0f;
constexpr int TOLERANCE = 3;  // per channel, in steps of 1/255
constexpr uint32_t CLEAR = 0xFF102030, GROUND = 0xFF406020;
constexpr float GROUND_HALF = 100;  // the ground quad's half side, around the character
constexpr float X = 1000, Y = 1000;
constexpr uint32_t SUN = 128;  // the shadow pool's texture size at quality 3

std::string s_folder;

HComposite BuildModel(AgentId, uint32_t, uint32_t, const float position[3], HModel* model, float* scale) {
    AvTestCharModel(s_folder, position, model, scale);
    return nullptr;
}

class AvCharGl : public AvGlTest {
protected:
    AvCharGl() : AvGlTest(W, H) {}

    static void SetUpTestSuite() {
        s_folder = AvTestCharFolder("avchargl");
        ASSERT_EQ(std::system((Script() + AvTestCharModelArgs(2, 17, 41)).c_str()), 0);
    }
    static void TearDownTestSuite() { std::filesystem::remove_all(s_folder); }
    static std::string Script() {
        return AvTestScript("gl/avchargl.py", s_folder);
    }

    void SetUp() override {
        AvGlTest::SetUp();
        if (!m_ready)
            return;
        if (m_barPicture)
            PutBarPicture();
        ASSERT_TRUE(OpenWorld());
        CharViewSetModelBuilder(BuildModel);
        CharViewSetSource(AvTestCharSource());
        GrDeviceSetModeMetric(device, GrDeviceGetMode(device), GR_METRIC_DEVICE_CAPS,
                              GrDeviceGetMetric(device, GR_METRIC_DEVICE_CAPS) | SHADOW_DEVICE_CAPS_RTT);
        // Nine pool textures of 128 texels: the character's shadow gets one.
        ShadowSetQuality(3);
        AvStartup();
    }
    void TearDown() override {
        if (m_ready) {
            AvShutdown();
            CloseModels();
            AgentRemoveAll(1);
            CharViewSetModelBuilder(nullptr);
            CharViewSetSource({});
            ShadowSetQuality(0);
            MapUnload();
            PathTestMapReset();
            ModelShutdown();
        }
        AvGlTest::TearDown();
    }

    virtual bool OpenWorld() { return AvTestOpenWorld(); }
    // What the model builder leaves open once the views are gone.
    virtual void CloseModels() {}

    // The bar's picture where the program looks for it in the archive.
    static void PutBarPicture() {
        std::ifstream in(s_folder + "/bar.dds", std::ios::binary);
        const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ASSERT_FALSE(bytes.empty());
        char16_t name[3];
        FileIdToName(CHAR_VIEW_BAR_TEXTURE_FILE, name);
        int error = 0;
        HFile file = FileOpen(name, FILE_OPEN_WRITE | FILE_OPEN_TRUNCATE, &error);
        ASSERT_TRUE(file) << error;
        FileWrite(file, bytes.data(), (uint32_t)bytes.size());
        HandleClose(file);
    }

    // The ground: one flat quad of one colour under the character.
    HGrModel Ground(float z) {
        const float g = GROUND_HALF;
        const float v[12] = {X - g, Y - g, z, X + g, Y - g, z, X + g, Y + g, z, X - g, Y + g, z};
        const uint16_t indices[12] = {0, 1, 2, 0, 2, 3, 0, 2, 1, 0, 3, 2};
        HGrGeoset geoset = Keep(GrGeosetCreate(4, GR_FVF_POSITION, v, 12, indices, 0));
        HGrTexture t = Keep(GrTextureCreateSolid(GROUND));
        const uint32_t op = GR_TEXOP_LOAD;
        HGrMaterial m = Keep(GrMaterialCreate(1, &t, &op, nullptr, nullptr, nullptr, 0, 1));
        HGrGeometry geometry = (HGrGeometry)geoset;
        GrTransformIdentity(GR_TRANSFORM_WORLD);
        HGrModel model = Keep(GrModelCreate(1, &geometry, &m, nullptr, nullptr));
        GrModelSetTransform(model, 0);
        return model;
    }

    // The device's projection and view set from m_eye towards m_target.
    void LookThrough() {
        GrTransformIdentity(GR_TRANSFORM_PROJECTION);
        GrTransformIdentity(GR_TRANSFORM_VIEW);
        GrTransformSetPerspective(GR_TRANSFORM_PROJECTION, FOV, DEPTH, (float)W / (float)H,
                                  GR_PERSPECTIVE_HORIZONTAL);
        const Coord3f eye = {m_eye[0], m_eye[1], m_eye[2]}, target = {m_target[0], m_target[1], m_target[2]},
                      up = {0, 0, -1};
        GrTransformLookAt(GR_TRANSFORM_VIEW, &eye, &target, &up);
        GrTransformIdentity(GR_TRANSFORM_WORLD);
    }

    // One step of the server and the views on the test clock, then the
    // frame drawn and captured.
    std::vector<uint32_t> Frame(uint32_t ms, HGrModel ground) {
        Rec(30).U(ms).Send();
        AvStep(ms / 1000.0f);
        LookThrough();
        std::vector<HGrModel> draw;
        AvRender(ms / 1000.0f, &draw, nullptr, nullptr);
        GrModelSetFrustum(ground);
        std::vector<HGrModel> all = {ground};
        all.insert(all.end(), draw.begin(), draw.end());
        const std::vector<uint32_t> pixels = Picture(all, CLEAR);
        for (HGrModel h : draw)
            HandleClose(h);
        return pixels;
    }

    // A shadow's pool texture laid texel for pixel in the window's top left
    // corner, captured.
    std::vector<uint32_t> ShowShadow(HGrTexture texture) {
        GrTransformIdentity(GR_TRANSFORM_PROJECTION);
        const float square[4] = {-1, -1, 1, 1};
        GrTransformOrthoRect(GR_TRANSFORM_PROJECTION, square, 1.0f);
        GrTransformIdentity(GR_TRANSFORM_VIEW);
        GrTransformIdentity(GR_TRANSFORM_WORLD);
        const float e0 = -1 - 1.0f / W, e1 = -1 + 2.0f * SUN / W - 1.0f / W, f0 = 1 + 1.0f / H,
                    f1 = 1 - 2.0f * SUN / H + 1.0f / H;
        const float vertices[] = {e0, f0, 0.5f, 0, 0, e1, f0, 0.5f, 1, 0, e1, f1, 0.5f, 1, 1, e0, f1, 0.5f, 0, 1};
        const uint16_t indices[12] = {0, 1, 2, 0, 2, 3, 0, 2, 1, 0, 3, 2};
        HGrGeoset geoset = GrGeosetCreate(4, GR_FVF_POSITION | GR_FVF_TEXCOORD0, vertices, 12, indices, 0);
        const uint32_t op = GR_TEXOP_LOAD, flags = 0;
        HGrMaterial material = GrMaterialCreate(1, &texture, &op, &flags, nullptr, nullptr, 0, 1);
        HGrGeometry geometry = (HGrGeometry)geoset;
        HGrModel model = GrModelCreate(1, &geometry, &material, nullptr, nullptr);
        GrModelSetFrustum(model);
        GrModelSetTransform(model, 0);
        GrDeviceSetRenderTargetTexture(device, nullptr, 1);
        const std::vector<uint32_t> pixels = Picture({model}, CLEAR);
        HandleClose(model);
        HandleClose(material);
        HandleClose(geoset);
        return pixels;
    }
    // Texels of the shadow off the composition of the model seen from the
    // sun (white where it covers, black elsewhere), away from edges; the
    // compared texels of each kind counted.
    uint32_t ShadowWrong(const std::vector<uint32_t>& shot, const char* sunArgs, uint32_t* white, uint32_t* black) {
        EXPECT_EQ(std::system((Script() + " sun " + sunArgs).c_str()), 0);
        std::ifstream in(s_folder + "/sun.txt");
        std::vector<int> want;
        int c = 0;
        while (in >> c)
            want.push_back(c);
        EXPECT_EQ(want.size(), (size_t)SUN * SUN);
        uint32_t wrong = 0;
        *white = *black = 0;
        for (uint32_t i = 0; i < want.size(); ++i) {
            if (want[i] < 0)
                continue;
            const uint32_t x = i % SUN, y = i / SUN, got = shot[y * W + x];
            const uint32_t expected = want[i] ? 0xFFFFFFFF : 0xFF000000;
            (want[i] ? *white : *black) += 1;
            if (ModelGlDistance(got, expected) > TOLERANCE && ++wrong <= 3)
                ADD_FAILURE() << "shadow texel (" << x << ", " << y << "): 0x" << std::hex << got << ", composed 0x"
                              << expected;
        }
        return wrong;
    }

    // The picture of the model at (x, y, z) facing `facing`, posed at track
    // time `ticks`, with or without the bar.
    std::vector<ModelGlExpected> Composed(const float at[3], const float facing[2], double ticks, bool bar) {
        char args[512];
        std::snprintf(args, sizeof args,
                      " frame %u %u %.9g %.9g %.9g %.9g %.9g %.9g %.9g %.9g %.9g %.9g %.9g %.9g %.3f %d", W, H, FOV,
                      m_eye[0], m_eye[1], m_eye[2], m_target[0], m_target[1], m_target[2], at[0], at[1], at[2],
                      facing[0], facing[1], ticks, bar ? 1 : 0);
        EXPECT_EQ(std::system((Script() + args).c_str()), 0);
        return ModelGlReadExpected(s_folder + "/expected.txt");
    }

    static uint32_t Count(const std::vector<ModelGlExpected>& want, uint32_t argb) {
        return (uint32_t)std::count_if(want.begin(), want.end(),
                                       [&](const ModelGlExpected& e) { return !e.edge && e.argb == argb; });
    }

    // Character 3 at (X, Y) at half health (its bar shown), seen from the
    // test's camera; its view.
    void CreateHalfHealthCharacter(AvCharView** view) {
        CharDataGet(3)->stat[AV_CHAR_STAT_HEALTH].value = 0.5f;
        CharDataGet(3)->stat[AV_CHAR_STAT_HEALTH].shown = 0.5f;
        AvTestCreateAgent(3, X, Y);
        ASSERT_TRUE(AvCharCreate(3, 5));
        AvSetCamera(m_eye, m_target);
        *view = static_cast<AvCharView*>(ManagerFindCharView(3));
        ASSERT_NE(*view, nullptr);
    }

    using Rec = AvTestRecord;
    bool m_barPicture = true;
    float m_eye[3] = {X + 50, Y - 130, -100}, m_target[3] = {X, Y + 20, -50};
};

TEST_F(AvCharGl, StandingWalkingAndSwinging) {
    AvCharView* v = nullptr;
    ASSERT_NO_FATAL_FAILURE(CreateHalfHealthCharacter(&v));
    // The ground where the map's altitude is; the model stands 1 above it.
    HGrModel ground = Ground(0);
    // `frames` steps of 0.1 s, then the pose `ticks` into the track (the
    // sequence's start plus the time it has played).
    auto check = [&](const char* name, uint32_t frames, double ticks) {
        SCOPED_TRACE(name);
        std::vector<uint32_t> shot;
        for (uint32_t i = 0; i < frames; ++i)
            shot = Frame(100, ground);
        const float at[3] = {v->m_position.x, v->m_position.y, v->m_position.z};
        const std::vector<ModelGlExpected> want = Composed(at, v->m_facing, ticks, true);
        ASSERT_EQ(want.size(), (size_t)W * H);
        EXPECT_GT(Count(want, 0xFFC87828), 300u);
        EXPECT_GT(Count(want, 0xFF3CA0DC), 30u);
        EXPECT_GT(Count(want, 0xFFFFFFFF), 5u) << "the bar";
        EXPECT_EQ(ModelGlWrong(shot, want, W, TOLERANCE, true), 0u);
        // The bar is shown in every frame (0.5 health).
        EXPECT_TRUE(v->BarShown());

        // The view's shadow: the same pose seen from the sun, in its pool
        // texture.
        ASSERT_NE(v->m_shadow, nullptr);
        ShadowState state;
        ShadowGetState(v->m_shadow, &state);
        HGrTexture slot = MapOverlayGetLayerTexture(state.overlay, 0);
        ASSERT_NE(slot, nullptr);
        float sun[3];
        ShadowGetSun(sun);
        char sunArgs[256];
        std::snprintf(sunArgs, sizeof sunArgs, "%u %.9g %.9g %.9g %.9g %.9g %.9g %.9g %.9g %.9g %.3f", SUN, sun[0],
                      sun[1], state.extentRadius, state.extentHeight, at[0], at[1], at[2], v->m_facing[0],
                      v->m_facing[1], ticks);
        uint32_t white = 0, black = 0;
        EXPECT_EQ(ShadowWrong(ShowShadow(slot), sunArgs, &white, &black), 0u);
        HandleClose(slot);
        EXPECT_GT(white, 150u) << "the shadow";
        EXPECT_GT(black, 300u);
    };
    check("stand", 2, 20000);
    Rec(41).U(3).F(X).F(Y + 1000).U(0).U(0).Send();
    check("walk", 3, 230000);
    v->PlayAnimationById(41);
    check("swing", 2, 420000);
}

// The character on the world's own terrain: the world map (tools/worldlib)
// drawn by the map, the character standing at the ground's altitude and its
// shadow laid on that ground by the map's overlay, against avchargl.py's
// composition of the same model, pose and bar over the terrain's picture
// without them. The oracle finds the ground under each pixel in the world's
// heights and draws the character where it stands in front of that ground;
// where the shadow's pool texture, placed by the overlay's rectangle, covers
// the ground point, the ground is darkened by the shadow colour of the map's
// light.
class AvCharGlWorld : public AvCharGl {
protected:
    // Level ground on the plateau in the north-east, clear of the props,
    // the ground cover, the local environments and the low ground that
    // shines.
    static constexpr float WX = 2112, WY = 2784;

    static void SetUpTestSuite() {
        AvCharGl::SetUpTestSuite();
        const std::string command = std::string(TQ_PYTHON3) + " '" + TQ_SOURCE_DIR + "/tools/worldlib/mapwriter.py' '" +
                                    s_folder + "/stripped.map' '" + s_folder + "/world.map'";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }

    bool OpenWorld() override {
        const std::string path = s_folder + "/world.map";
        if (!MapLoad(std::u16string(path.begin(), path.end()).c_str(), nullptr, nullptr))
            return false;
        const MapParams& p = MapCurrentChecked()->params;
        const float rect[4] = {p.x0, p.y0, p.x1, p.y1};
        if (!AgentSetWorldDims(rect))
            return false;
        AgentSetDefFactory(1, AvTestFactory);
        return true;
    }

    // The frame's camera, for the device, the models' detail and the map.
    void Camera(float seconds) {
        LookThrough();
        const Coord3f eye = {m_eye[0], m_eye[1], m_eye[2]}, target = {m_target[0], m_target[1], m_target[2]},
                      up = {0, 0, -1};
        const float d[3] = {m_target[0] - m_eye[0], m_target[1] - m_eye[1], m_target[2] - m_eye[2]};
        const float length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        ModelViewSet(m_eye[0], m_eye[1], m_eye[2], d[0] / length, d[1] / length, d[2] / length);
        MapUpdate(seconds, eye, target, up, nullptr);
    }

    std::vector<uint32_t> Capture(const std::vector<HGrModel>& models) { return Picture(models, CLEAR); }

    // The map alone until the terrain has built its chunks around the eye.
    void Settle() {
        const TerrainInstance* terrain = MapCurrentChecked()->terrain;
        ASSERT_TRUE(terrain);
        for (int frame = 0; frame < 200 && (frame < 4 || terrain->taskMgr.total); ++frame) {
            Camera(0.1f);
            std::vector<HGrModel> models;
            MapRender(0.1f, &models, nullptr, nullptr, nullptr);
            Capture(models);
        }
    }

    struct Shot {
        std::vector<uint32_t> frame;     // as the game view draws it
        std::vector<uint32_t> ground;    // the map without the character's overlay
        std::vector<uint32_t> unshaded;  // the frame without the shadow's overlay
    };

    // One step of the server and the views as the game view takes it: the
    // views' models after the map's.
    Shot WorldFrame(uint32_t ms, const AvCharView* v) {
        Rec(30).U(ms).Send();
        AvStep(ms / 1000.0f);
        BeforeRender(ms / 1000.0f);
        Camera(ms / 1000.0f);
        std::vector<HGrModel> draw;
        AvRender(ms / 1000.0f, &draw, nullptr, nullptr);
        std::vector<HGrModel> map;
        MapRender(ms / 1000.0f, &map, nullptr, nullptr, nullptr);
        Shot shot;
        std::vector<HGrModel> all = map;
        all.insert(all.end(), draw.begin(), draw.end());
        shot.frame = Capture(all);
        ShadowState state{};
        if (v->m_shadow)
            ShadowGetState(v->m_shadow, &state);
        const MapOverlay* o =
            state.overlay ? static_cast<MapOverlay*>(HandleLookup(state.overlay, MAP_OVERLAY_KEY)) : nullptr;
        std::erase_if(map, [&](HGrModel m) { return o && m == o->model; });
        shot.ground = Capture(map);
        map.insert(map.end(), draw.begin(), draw.end());
        shot.unshaded = Capture(map);
        for (HGrModel h : draw)
            HandleClose(h);
        return shot;
    }

    // What the game view does between the views' step and the frame.
    virtual void BeforeRender(float) {}

    // The camera at `eye` looking at `target`, both from the ground under
    // (WX, WY), the terrain settled around it, and agent 3 there at half
    // health, its view not yet made.
    void SettleAroundHalfHealthAgent(const float eye[3], const float target[3]) {
        float altitude = 0;
        Coord3f normal;
        ASSERT_TRUE(MapQueryAltitude({WX, WY, 0, 0}, 0, &altitude, &normal));
        const float ground[3] = {WX, WY, altitude};
        for (int k = 0; k < 3; ++k)
            m_eye[k] = ground[k] + eye[k], m_target[k] = ground[k] + target[k];
        ASSERT_NO_FATAL_FAILURE(Settle());
        CharDataGet(3)->stat[AV_CHAR_STAT_HEALTH].value = 0.5f;
        CharDataGet(3)->stat[AV_CHAR_STAT_HEALTH].shown = 0.5f;
        AvTestCreateAgent(3, WX, WY);
    }

    struct Pose {
        Shot shot;
        ShadowState state{};
        float at[3] = {};
        std::vector<ModelGlExpected> want;  // the composition
        uint32_t wrong = 0;  // the frame's pixels off the composition
        long shaded = 0;     // the composition's pixels under the shadow
    };

    // `frames` steps of 0.1 s, then the frame against avchargl.py's
    // composition of the pose `ticks` into the playing track: the character
    // on the ground under it (z grows downwards), in its `skin` and `hair`,
    // with its bar and its shadow (skin 0: the composition's own skin and
    // hair).
    void CheckPose(AvCharView* v, uint32_t frames, double ticks, uint32_t skin, uint32_t hair, Pose* pose) {
        for (uint32_t i = 0; i < frames; ++i)
            pose->shot = WorldFrame(100, v);
        ASSERT_NE(v->m_shadow, nullptr);
        ShadowGetState(v->m_shadow, &pose->state);
        pose->at[0] = v->m_position.x, pose->at[1] = v->m_position.y, pose->at[2] = v->m_position.z;
        float here = 0;
        Coord3f normal;
        ASSERT_TRUE(MapQueryAltitude({pose->at[0], pose->at[1], 0, 0}, v->m_size[1][0] / 4, &here, &normal));
        EXPECT_NEAR(pose->at[2], here - 1, 0.01f);
        std::vector<bool> shade;
        pose->want = ComposedOnWorld(pose->shot.ground, pose->at, v->m_facing, ticks, pose->state, &shade);
        const std::vector<ModelGlExpected>& want = pose->want;
        ASSERT_EQ(want.size(), (size_t)W * H);
        if (!skin) {
            // The skin and hair as the composition painted them, each turned
            // by its colour choice.
            std::ifstream(s_folder + "/dyes.txt") >> std::hex >> skin >> hair;
            EXPECT_NE(skin, hair);
        }
        EXPECT_GT(Count(want, skin), 300u);
        EXPECT_GT(Count(want, hair), 30u);
        EXPECT_GT(Count(want, 0xFFFFFFFF), 5u) << "the bar";
        pose->shaded = (long)std::count(shade.begin(), shade.end(), true);
        EXPECT_GT(pose->shaded, 30) << "the shadow";
        pose->wrong = ModelGlWrong(pose->shot.frame, want, W, TOLERANCE, true);
        EXPECT_EQ(pose->wrong, 0u);
    }

    // The composition of the model on the world's terrain.
    virtual std::string WorldScript() const { return Script(); }

    // avchargl.py's picture of the character at `at` over `ground` with its
    // bar, and where its shadow lies; `mutation` breaks the composition.
    std::vector<ModelGlExpected> ComposedOnWorld(const std::vector<uint32_t>& ground, const float at[3],
                                                 const float facing[2], double ticks, const ShadowState& shadow,
                                                 std::vector<bool>* shade, const char* mutation = "") {
        {
            std::ofstream out(s_folder + "/ground.txt");
            char word[16];
            for (uint32_t argb : ground) {
                std::snprintf(word, sizeof word, "%08x\n", argb);
                out << word;
            }
        }
        float sun[3];
        ShadowGetSun(sun);
        // The map's light where the shadow lies (BGRA colours).
        MapLightValues light{};
        EXPECT_TRUE(MapGetLight(0, &light));
        char args[640];
        std::snprintf(args, sizeof args,
                      " world %u %u %.9g %.9g %.9g %.9g %.9g %.9g %.9g %.9g %.9g %.9g %.9g %.9g %.3f 1 %u %.9g %.9g "
                      "%.9g %.9g %u %u %u %.9g %u %u %u %.9g %s",
                      W, H, FOV, m_eye[0], m_eye[1], m_eye[2], m_target[0], m_target[1], m_target[2], at[0], at[1],
                      at[2], facing[0], facing[1], ticks, SUN, sun[0], sun[1], shadow.extentRadius,
                      shadow.extentHeight, light.ambient[2], light.ambient[1], light.ambient[0],
                      light.ambientIntensity, light.diffuse[2], light.diffuse[1], light.diffuse[0],
                      light.diffuseIntensity, mutation);
        EXPECT_EQ(std::system((WorldScript() + args).c_str()), 0);
        std::ifstream in(s_folder + "/shade.txt");
        shade->clear();
        int c = 0;
        while (in >> c)
            shade->push_back(c != 0);
        EXPECT_EQ(shade->size(), (size_t)W * H);
        return ModelGlReadExpected(s_folder + "/expected.txt");
    }
};

TEST_F(AvCharGlWorld, StandingWalkingAndSwingingOnTheWorldsTerrain) {
    // The flat test's camera, over the ground here.
    const float eye[3] = {50, -130, -100}, target[3] = {0, 20, -50};
    ASSERT_NO_FATAL_FAILURE(SettleAroundHalfHealthAgent(eye, target));
    ASSERT_TRUE(AvCharCreate(3, 5));
    AvSetCamera(m_eye, m_target);
    AvCharView* v = static_cast<AvCharView*>(ManagerFindCharView(3));
    ASSERT_NE(v, nullptr);
    // What each pose's comparison must see broken: the shadow's overlay not
    // drawn, the pose at double speed (the walk's 0.3 s played as 0.6 s),
    // the bar 10 units higher.
    enum Broken { NO_OVERLAY, DOUBLE_SPEED, BAR_RAISED };
    // `frames` steps of 0.1 s, then the pose `ticks` into the track.
    auto check = [&](const char* name, uint32_t frames, double ticks, Broken broken) {
        SCOPED_TRACE(name);
        Pose p;
        ASSERT_NO_FATAL_FAILURE(CheckPose(v, frames, ticks, 0xFFC87828, 0xFF3CA0DC, &p));
        EXPECT_TRUE(v->BarShown());
        uint32_t off = 0;
        std::vector<bool> shade2;
        if (broken == NO_OVERLAY) {
            off = ModelGlWrong(p.shot.unshaded, p.want, W, TOLERANCE, false);
        } else {
            const double played = ticks - (broken == DOUBLE_SPEED ? 200000 : 400000);
            const std::vector<ModelGlExpected> other =
                ComposedOnWorld(p.shot.ground, p.at, v->m_facing, broken == DOUBLE_SPEED ? ticks + played : ticks,
                                p.state, &shade2, broken == BAR_RAISED ? "bar" : "");
            off = ModelGlWrong(p.shot.frame, other, W, TOLERANCE, false);
        }
        std::printf("%s: %u pixels off the composition (%ld under the shadow); broken (%s): %u\n", name, p.wrong,
                    p.shaded,
                    broken == NO_OVERLAY ? "no overlay" : broken == DOUBLE_SPEED ? "double speed" : "bar raised", off);
        EXPECT_GT(off, 20u);
    };
    check("stand", 2, 20000, NO_OVERLAY);
    // North, towards a point short of the map's edge.
    Rec(41).U(3).F(WX).F(WY + 250).U(0).U(0).Send();
    check("walk", 3, 230000, DOUBLE_SPEED);
    v->PlayAnimationById(41);
    check("swing", 2, 420000, BAR_RAISED);
}

// The demo character as the program makes it: the character view's own
// model builder composes it through CompositePlayerCreate from the world's
// composite data file and its parts (avchardemo.py writes them as the
// world's build does, the skeleton combining the world's sequences), on the
// world's terrain with its shadow and bar, against avchardemo.py's
// composition of the same parts and poses.
class AvCharGlDemo : public AvCharGlWorld {
protected:
    // The demo character's appearance word: profession 3 (bits 20-23), sex 0.
    static constexpr uint32_t APPEARANCE = 3u << 20;

    static void SetUpTestSuite() {
        AvCharGlWorld::SetUpTestSuite();
        ASSERT_EQ(std::system((AvTestScript("gl/avchardemo.py", s_folder) + " files").c_str()), 0);
    }

    void SetUp() override {
        AvCharGlWorld::SetUp();
        if (!m_ready || HasFatalFailure())
            return;
        uint32_t files = 0;
        for (const auto& entry : std::filesystem::directory_iterator(s_folder + "/files")) {
            std::ifstream in(entry.path(), std::ios::binary);
            const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            int error = 0;
            HFile f = FileOpenArchive(m_archive, (uint32_t)std::stoul(entry.path().filename().string()), 0,
                                      FILE_OPEN_WRITE, &error);
            ASSERT_TRUE(f) << error;
            FileWrite(f, bytes.data(), (uint32_t)bytes.size());
            HandleClose(f);
            ++files;
        }
        ASSERT_GT(files, 10u);
        // The motions' files (avchardemo.py lists them) expanded before the
        // skeleton that combines them is loaded, as the start-up's fetch
        // leaves them.
        std::ifstream motions(s_folder + "/motions.txt");
        uint32_t motion = 0, expanded = 0;
        while (motions >> motion) {
            std::ifstream in(s_folder + "/files/" + std::to_string(motion), std::ios::binary);
            const std::vector<char> packed((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            ASSERT_TRUE(MdlBloat(motion, packed.data(), (uint32_t)packed.size(), nullptr)) << motion;
            ++expanded;
        }
        ASSERT_GT(expanded, 1u);
        CompositeStartup();
        m_composites = true;
        CharViewSetModelBuilder(nullptr);
        CharViewSource source = AvTestCharSource();
        source.appearance = [](AgentId) { return APPEARANCE; };
        CharViewSetSource(source);
    }
    void CloseModels() override {
        if (m_composites) {
            CompositeShutdown();
            CompositeDataClear();
        }
    }
    std::string WorldScript() const override { return AvTestScript("gl/avchardemo.py", s_folder); }
    // Models fade in on the model clock; the composites take their parts
    // and textures in the frame's own draw, as the game's does.
    void BeforeRender(float seconds) override { ModelAdvanceTime(seconds); }

    bool m_composites = false;
};

TEST_F(AvCharGlDemo, StandingWalkingAndSwingingOnTheWorldsTerrain) {
    // Further back than the test character's camera: the composite is
    // taller (72), and its bar hangs over its head.
    const float eye[3] = {27, -101, -78}, target[3] = {0, 13.5f, -46};
    ASSERT_NO_FATAL_FAILURE(SettleAroundHalfHealthAgent(eye, target));
    // A player (5): the program's builder composes its model.
    ASSERT_TRUE(AvCharCreatePlayer(3, 5, 5));
    AvSetCamera(m_eye, m_target);
    AvCharView* v = static_cast<AvCharView*>(ManagerFindCharView(3));
    ASSERT_NE(v, nullptr);
    ASSERT_NE(v->m_composite, nullptr);
    // Where the character's last walk began.
    float start[2] = {WX, WY};
    // `frames` steps of 0.1 s, then the pose `ticks` into the playing
    // sequence; the comparison must see `broken` ("nohead": the face and
    // hair left out, "double": the walk at double speed, "dye": the next
    // skin colour).
    auto check = [&](const char* name, uint32_t frames, double ticks, const char* broken) {
        SCOPED_TRACE(name);
        // The composition poses the motion the check is named after.
        setenv("AVCHARDEMO_MOTION", std::string(name) == "swing" ? "attack" : name, 1);
        Pose p;
        ASSERT_NO_FATAL_FAILURE(CheckPose(v, frames, ticks, 0, 0, &p));
        const float* at = p.at;
        // At double speed the character would have come twice as far from
        // where the walk began, in a pose twice as far along.
        const bool twice = std::string(broken) == "double";
        const float fast[3] = {start[0] + 2 * (at[0] - start[0]), start[1] + 2 * (at[1] - start[1]), at[2]};
        std::vector<bool> shade2;
        const std::vector<ModelGlExpected> other = ComposedOnWorld(p.shot.ground, twice ? fast : at, v->m_facing,
                                                                   twice ? 2 * ticks : ticks, p.state, &shade2,
                                                                   twice ? "" : broken);
        const uint32_t off = ModelGlWrong(p.shot.frame, other, W, TOLERANCE, false);
        std::printf("%s: %u pixels off the composition (%ld under the shadow); broken (%s): %u\n", name, p.wrong,
                    p.shaded, broken, off);
        EXPECT_GT(off, 20u);
    };
    // Two seconds: the composite has its parts and textures and has faded
    // in, and the one-second stand has come round to its first pose.
    check("stand", 20, 0, "nohead");
    start[0] = v->m_position.x, start[1] = v->m_position.y;
    // North-east: a panel's shadow seen edge-on from the sun (west) is a
    // line no composition can place to the pixel.
    Rec(41).U(3).F(WX + 200).F(WY + 200).U(0).U(0).Send();
    check("walk", 3, 30000, "double");
    v->PlayAnimationById(41);
    // Past the cross-fade from the walk: the motions differ now.
    check("swing", 4, 40000, "dye");
}

// The world's archive holds neither the bar's nor the pointer's picture:
// the bar still shows, in the white stand-in (the test's picture is white
// too, so the composition is the same).
class AvCharGlNoBarPicture : public AvCharGl {
protected:
    AvCharGlNoBarPicture() { m_barPicture = false; }
};

TEST_F(AvCharGlNoBarPicture, TheBarShowsInWhite) {
    AvCharView* v = nullptr;
    ASSERT_NO_FATAL_FAILURE(CreateHalfHealthCharacter(&v));
    HGrModel ground = Ground(0);
    std::vector<uint32_t> shot;
    for (int i = 0; i < 2; ++i)
        shot = Frame(100, ground);
    EXPECT_TRUE(v->BarShown());
    const float at[3] = {v->m_position.x, v->m_position.y, v->m_position.z};
    const std::vector<ModelGlExpected> want = Composed(at, v->m_facing, 20000, true);
    ASSERT_EQ(want.size(), (size_t)W * H);
    EXPECT_GT(Count(want, 0xFFFFFFFF), 5u) << "the bar";
    EXPECT_EQ(ModelGlWrong(shot, want, W, TOLERANCE, true), 0u);
}

}  // namespace avchargl
