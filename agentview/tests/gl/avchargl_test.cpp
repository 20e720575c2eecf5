// A character view drawn through AvRender on the OpenGL device, standing,
// walking and swinging on a flat piece of ground with its overhead bar and
// its shadow's pool texture, beside the pictures avchargl.py composes with
// numpy from the same model file's keys, the bar's sizes and the sun's box.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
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
#include "agentview/tests/avtestscript.h"
#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "base/rtl/prop.h"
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
#include "engine/map/path/testmap/pathtestmap.h"
#include "agentview/avchardata.h"
#include "engine/model/mdlanim.h"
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

uint32_t KeyOf(uint32_t animation) {
    return AvSeqKey(AvCharAnimGetRow(animation).hash[0], AvSeqStanceLetter(0));
}

HComposite BuildModel(AgentId, uint32_t, uint32_t, const float position[3], HModel* model, float* scale) {
    const std::string p = s_folder + "/char.mdl";
    // Shown at once, without the fade-in.
    *model = ModelCreate(std::u16string(p.begin(), p.end()).c_str(), position, MODEL_FLAG_MATERIALS_TESTED, nullptr);
    *scale = 1;
    return nullptr;
}

class AvCharGl : public GlCoreTest {
protected:
    AvCharGl() : GlCoreTest(W, H) {}

    static void SetUpTestSuite() {
        s_folder = testing::TempDir() + "avchargl-" + std::to_string(getpid());
        std::filesystem::remove_all(s_folder);
        char keys[64];
        std::snprintf(keys, sizeof keys, " model %x %x %x", KeyOf(2), KeyOf(17), KeyOf(41));
        ASSERT_EQ(std::system((Script() + keys).c_str()), 0);
    }
    static void TearDownTestSuite() { std::filesystem::remove_all(s_folder); }
    static std::string Script() {
        return AvTestScript("gl/avchargl.py", s_folder);
    }

    void SetUp() override {
        m_archive = AvTestOpenArchive();
        ASSERT_TRUE(m_archive);
        GlCoreTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        m_ready = true;
        if (m_barPicture)
            PutBarPicture();
        ASSERT_TRUE(AvTestOpenWorld());
        CharViewSetModelBuilder(BuildModel);
        CharViewSource source{};
        source.localPlayerId = [] { return 77u; };
        source.allegiance = [](AgentId) { return 1u; };
        source.prefEnum = [](uint32_t) { return 3; };
        CharViewSetSource(source);
        GrDeviceSetModeMetric(device, GrDeviceGetMode(device), GR_METRIC_DEVICE_CAPS,
                              GrDeviceGetMetric(device, GR_METRIC_DEVICE_CAPS) | SHADOW_DEVICE_CAPS_RTT);
        // Nine pool textures of 128 texels: the character's shadow gets one.
        ShadowSetQuality(3);
        AvStartup();
    }
    void TearDown() override {
        if (m_ready) {
            AvShutdown();
            AgentRemoveAll(1);
            CharViewSetModelBuilder(nullptr);
            CharViewSetSource({});
            ShadowSetQuality(0);
            MapUnload();
            PathTestMapReset();
            ModelShutdown();
        }
        GlCoreTest::TearDown();
        AvTestCloseArchive(m_archive);
    }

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

    // One step of the server and the views on the test clock, then the
    // frame drawn and captured.
    std::vector<uint32_t> Frame(uint32_t ms, HGrModel ground) {
        Rec(30).U(ms).Send();
        AvStep(ms / 1000.0f);
        GrTransformIdentity(GR_TRANSFORM_PROJECTION);
        GrTransformIdentity(GR_TRANSFORM_VIEW);
        GrTransformSetPerspective(GR_TRANSFORM_PROJECTION, FOV, DEPTH, (float)W / (float)H,
                                  GR_PERSPECTIVE_HORIZONTAL);
        const Coord3f eye = {m_eye[0], m_eye[1], m_eye[2]}, target = {m_target[0], m_target[1], m_target[2]},
                      up = {0, 0, -1};
        GrTransformLookAt(GR_TRANSFORM_VIEW, &eye, &target, &up);
        GrTransformIdentity(GR_TRANSFORM_WORLD);
        std::vector<HGrModel> draw;
        AvRender(ms / 1000.0f, &draw, nullptr, nullptr);
        GrModelSetFrustum(ground);
        std::vector<HGrModel> all = {ground};
        all.insert(all.end(), draw.begin(), draw.end());
        GrDeviceClear(device, GR_CLEAR_TARGET | GR_CLEAR_DEPTH, &CLEAR);
        GrDeviceRenderModels(device, (uint32_t)all.size(), all.data(), 0);
        std::vector<uint32_t> pixels(W * H);
        const Coord2u size = {W, H};
        GrDeviceCapture(device, 0, &size, pixels.data());
        GrDeviceEndFrame(device);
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
        GrDeviceClear(device, GR_CLEAR_TARGET | GR_CLEAR_DEPTH, &CLEAR);
        GrDeviceRenderModels(device, 1, &model, 0);
        std::vector<uint32_t> pixels(W * H);
        const Coord2u size = {W, H};
        GrDeviceCapture(device, 0, &size, pixels.data());
        GrDeviceEndFrame(device);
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
    HArchive m_archive = nullptr;
    bool m_ready = false;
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
