// An NPC hit, dying and rising, drawn through AvRender on the OpenGL device
// from the server's calls of the facade: its aura linked at its own point
// and the hurt effect at the effect's attach point, its death sequence and
// its resurrection, beside the pictures avcharfxgl.py composes with numpy
// from the same model files' keys and attach points.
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
#include "agentview/avchardata.h"
#include "agentview/avcharequip.h"
#include "agentview/avcharfx.h"
#include "agentview/avcharops.h"
#include "agentview/avcharview.h"
#include "agentview/avfacade.h"
#include "agentview/avmanager.h"
#include "agentview/avseq.h"
#include "agentview/tests/avtestagents.h"
#include "agentview/tests/avtestgl.h"
#include "agentview/tests/avtestscript.h"
#include "agentview/tests/avtestchargl.h"
#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "const/constgame.h"
#include "engine/agent/agentint.h"
#include "engine/gr/grbuild.h"
#include "engine/gr/grgeo.h"
#include "engine/gr/grmat.h"
#include "engine/gr/grmodel.h"
#include "engine/gr/grpendingint.h"
#include "engine/gr/grtex.h"
#include "engine/gr/grtransform.h"
#include "engine/map/map.h"
#include "engine/map/path/testmap/pathtestmap.h"
#include "engine/model/mdlpreload.h"
#include "engine/model/mdlanim.h"
#include "engine/model/model.h"
#include "engine/model/tests/mdlglpicture.h"

namespace avcharfxgl {

constexpr uint32_t W = 160, H = 160;
constexpr float FOV = 0.9f, DEPTH = 5000.0f;
constexpr int TOLERANCE = 3;  // per channel, in steps of 1/255
constexpr uint32_t CLEAR = 0xFF102030, GROUND = 0xFF406020;
constexpr uint32_t SKIN = 0xFFC87828, AURA = 0xFF9040C0, HURT = 0xFFE0E020;
constexpr float GROUND_HALF = 100;
constexpr float X = 1000, Y = 1000;
constexpr AgentId NPC = 3;
// The track times of avcharfxgl.py's sequences, in 1e-5 s.
constexpr double STAND = 0, DEATH = 200000, RISE = 400000, LENGTH = 100000;

std::string s_folder;

HComposite BuildModel(AgentId, uint32_t, uint32_t, const float position[3], HModel* model, float* scale) {
    AvTestCharModel(s_folder, position, model, scale);
    return nullptr;
}

std::vector<char> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<char>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class AvCharFxGl : public AvGlTest {
protected:
    AvCharFxGl() : AvGlTest(W, H) {}

    static void SetUpTestSuite() {
        s_folder = AvTestCharFolder("avcharfxgl");
        // The stand, the death and the resurrection.
        ASSERT_EQ(std::system((Script() + AvTestCharModelArgs(2, 62, 34)).c_str()), 0);
    }
    static void TearDownTestSuite() { std::filesystem::remove_all(s_folder); }
    static std::string Script() { return AvTestScript("gl/avcharfxgl.py", s_folder); }

    void SetUp() override {
        AvGlTest::SetUp();
        if (!m_ready)
            return;
        ASSERT_TRUE(AvTestOpenWorld());
        // The first aura row with a model: its file, and the hurt effect's,
        // packed in the archive as the game ships them.
        for (uint32_t aura = 0; !m_auraFile && aura < 64; ++aura)
            if (AvFxAuraFile(aura, &m_auraFile))
                m_aura = aura;
        ASSERT_NE(m_auraFile, 0u);
        ASSERT_NE(m_auraFile, AV_FX_HURT_FILE);
        PutModel(m_auraFile, "aura.mdl");
        PutModel(AV_FX_HURT_FILE, "hurt.mdl");
        // Their textures are read in the background and come in at the
        // frames' ends: held in memory here, so the linked models show at
        // once rather than in whichever frame a read ends.
        for (const char* name : {"aura.dds", "hurt.dds"}) {
            const std::string p = s_folder + "/" + name;
            HGrTexture t = Keep(GrTextureCreateFromFile(std::u16string(p.begin(), p.end()).c_str(), 0));
            ASSERT_TRUE(t);
            for (int frame = 0; frame < 100 && !GrTextureIsReady(t); ++frame) {
                GrDeviceEndFrame(device);
                GrTextureEndFrame();
            }
            ASSERT_TRUE(GrTextureIsReady(t)) << name;
        }
        CharViewSetModelBuilder(BuildModel);
        CharViewSetSource(AvTestCharSource());
        AvStartup();
    }
    void TearDown() override {
        if (m_ready) {
            AvShutdown();
            AgentRemoveAll(1);
            CharViewSetModelBuilder(nullptr);
            CharViewSetSource({});
            MapUnload();
            PathTestMapReset();
            ModelPreloadShutdown();
            ModelShutdown();
        }
        AvGlTest::TearDown();
    }

    void PutModel(uint32_t id, const char* name) {
        const std::vector<char> bytes = ReadFile(s_folder + "/" + name);
        ASSERT_FALSE(bytes.empty());
        int error = 0;
        HFile f = FileOpenArchive(m_archive, id, 0, FILE_OPEN_WRITE, &error);
        ASSERT_TRUE(f) << error;
        FileWrite(f, bytes.data(), (uint32_t)bytes.size());
        HandleClose(f);
    }

    // The game has the aura's model in memory before the server shows it
    // (an aura's model that is not is skipped).
    void PreloadAura() {
        char16_t name[3];
        FileIdToName(m_auraFile, name);
        for (int i = 0; i < 100 && !ModelPreload(name); ++i)
            ModelPreloadUpdate();
        ASSERT_NE(ModelPreload(name), 0u);
    }

    // The ground: one flat quad of one colour under the NPC.
    void Ground() {
        const float g = GROUND_HALF;
        const float v[12] = {X - g, Y - g, 0, X + g, Y - g, 0, X + g, Y + g, 0, X - g, Y + g, 0};
        const uint16_t indices[12] = {0, 1, 2, 0, 2, 3, 0, 2, 1, 0, 3, 2};
        HGrGeoset geoset = Keep(GrGeosetCreate(4, GR_FVF_POSITION, v, 12, indices, 0));
        HGrTexture t = Keep(GrTextureCreateSolid(GROUND));
        const uint32_t op = GR_TEXOP_LOAD;
        HGrMaterial m = Keep(GrMaterialCreate(1, &t, &op, nullptr, nullptr, nullptr, 0, 1));
        HGrGeometry geometry = (HGrGeometry)geoset;
        GrTransformIdentity(GR_TRANSFORM_WORLD);
        m_ground = Keep(GrModelCreate(1, &geometry, &m, nullptr, nullptr));
        GrModelSetTransform(m_ground, 0);
    }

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

    // `frames` steps of 0.1 s of the server and the views on the test clock;
    // the last frame drawn and captured.
    std::vector<uint32_t> Frames(uint32_t frames) {
        std::vector<uint32_t> pixels;
        for (uint32_t i = 0; i < frames; ++i) {
            Rec(30).U(100).Send();
            AvStep(0.1f);
            // Models fade in on the model clock, which the game's frame moves.
            ModelAdvanceTime(0.1f);
            LookThrough();
            std::vector<HGrModel> draw;
            AvRender(0.1f, &draw, nullptr, nullptr);
            GrModelSetFrustum(m_ground);
            std::vector<HGrModel> all = {m_ground};
            all.insert(all.end(), draw.begin(), draw.end());
            pixels = Picture(all, CLEAR);
            for (HGrModel h : draw)
                HandleClose(h);
        }
        return pixels;
    }

    // avcharfxgl.py's picture of the NPC where its view stands, posed
    // `ticks` into its track, with what the flags say is shown.
    std::vector<ModelGlExpected> Composed(double ticks, bool bar, bool aura, bool hurt, const char* mutation = "") {
        const AvCharView* v = m_view;
        char args[512];
        std::snprintf(args, sizeof args,
                      " frame %u %u %.9g %.9g %.9g %.9g %.9g %.9g %.9g %.9g %.9g %.9g %.9g %.9g %.3f %d %d %d %s", W,
                      H, FOV, m_eye[0], m_eye[1], m_eye[2], m_target[0], m_target[1], m_target[2], v->m_position.x,
                      v->m_position.y, v->m_position.z, v->m_facing[0], v->m_facing[1], ticks, bar ? 1 : 0,
                      aura ? 1 : 0, hurt ? 1 : 0, mutation);
        EXPECT_EQ(std::system((Script() + args).c_str()), 0);
        return ModelGlReadExpected(s_folder + "/expected.txt");
    }

    static uint32_t Count(const std::vector<ModelGlExpected>& want, uint32_t argb) {
        return (uint32_t)std::count_if(want.begin(), want.end(),
                                       [&](const ModelGlExpected& e) { return !e.edge && e.argb == argb; });
    }

    // The NPC at (X, Y) at half health (its bar shown) with its view.
    void CreateNpc() {
        CharDataGet(NPC)->stat[AV_CHAR_STAT_HEALTH].value = 0.5f;
        CharDataGet(NPC)->stat[AV_CHAR_STAT_HEALTH].shown = 0.5f;
        AvTestCreateAgent(NPC, X, Y);
        ASSERT_TRUE(AvCharCreate(NPC, 5));
        AvSetCamera(m_eye, m_target);
        m_view = static_cast<AvCharView*>(ManagerFindCharView(NPC));
        ASSERT_NE(m_view, nullptr);
        Ground();
    }

    using Rec = AvTestRecord;
    uint32_t m_aura = 0, m_auraFile = 0;
    AvCharView* m_view = nullptr;
    HGrModel m_ground = nullptr;
    float m_eye[3] = {X + 60, Y - 140, -110}, m_target[3] = {X - 10, Y + 10, -45};
};

TEST_F(AvCharFxGl, AHitShowsTheAuraAtTheNpcsPointAndTheHurtEffectAtItsOwn) {
    if (!m_ready)
        GTEST_SKIP();
    ASSERT_NO_FATAL_FAILURE(CreateNpc());
    ASSERT_NO_FATAL_FAILURE(PreloadAura());
    Frames(2);
    // The server's aura, then a blow of a quarter of the NPC's health.
    AvCharQueueEffect0(NPC, m_aura, 1);
    AvCharChangeStat(NPC, 0, AV_CHAR_STAT_HEALTH, -0.25f, 0, 0);
    // 0.3 s on: the stand (still) with both models; the hurt effect plays
    // for a second.
    std::vector<uint32_t> shot = Frames(3);
    std::vector<ModelGlExpected> want = Composed(STAND, true, true, true);
    ASSERT_EQ(want.size(), (size_t)W * H);
    EXPECT_GT(Count(want, SKIN), 300u);
    EXPECT_GT(Count(want, AURA), 40u) << "the aura";
    EXPECT_GT(Count(want, HURT), 30u) << "the hurt effect";
    EXPECT_TRUE(m_view->BarShown());
    EXPECT_EQ(ModelGlWrong(shot, want, W, TOLERANCE, true), 0u);
    // What the comparison must see: the aura at the model's origin,
    // unscaled; the aura at its point, unscaled; the hurt effect not drawn;
    // the hurt effect at the NPC's own point.
    const uint32_t atRoot = ModelGlWrong(shot, Composed(STAND, true, true, true, "root"), W, TOLERANCE, false);
    const uint32_t unscaled = ModelGlWrong(shot, Composed(STAND, true, true, true, "unscaled"), W, TOLERANCE, false);
    const uint32_t noHurt = ModelGlWrong(shot, Composed(STAND, true, true, false), W, TOLERANCE, false);
    const uint32_t hurtOwn = ModelGlWrong(shot, Composed(STAND, true, true, true, "hurtown"), W, TOLERANCE, false);
    std::printf("hit: broken (aura at the origin): %u, (aura unscaled): %u, (no hurt effect): %u, (hurt effect at "
                "the NPC's point): %u\n",
                atRoot, unscaled, noHurt, hurtOwn);
    EXPECT_GT(atRoot, 20u);
    EXPECT_GT(unscaled, 20u);
    EXPECT_GT(noHurt, 20u);
    EXPECT_GT(hurtOwn, 20u);

    // Two seconds on the hurt effect has played out; the aura stays.
    shot = Frames(20);
    want = Composed(STAND, true, true, false);
    EXPECT_EQ(ModelGlWrong(shot, want, W, TOLERANCE, true), 0u);
    // The aura off: its model has nothing to fade out, so it is taken off
    // the NPC's model at once.
    AvCharQueueEffect0(NPC, m_aura, 0);
    shot = Frames(2);
    want = Composed(STAND, true, false, false);
    EXPECT_EQ(ModelGlWrong(shot, want, W, TOLERANCE, true), 0u);
}

TEST_F(AvCharFxGl, DyingAndRising) {
    if (!m_ready)
        GTEST_SKIP();
    ASSERT_NO_FATAL_FAILURE(CreateNpc());
    ASSERT_NO_FATAL_FAILURE(PreloadAura());
    AvCharQueueEffect0(NPC, m_aura, 1);
    Frames(2);
    // The server's death: the death sequence plays, the aura stays and the
    // bar goes.
    AvCharSetStatusB(NPC, CHAR_STATUS_DEAD);
    std::vector<uint32_t> shot = Frames(5);
    std::vector<ModelGlExpected> want = Composed(DEATH + 50000, false, true, false);
    EXPECT_GT(Count(want, SKIN), 200u);
    EXPECT_GT(Count(want, AURA), 30u);
    EXPECT_FALSE(m_view->BarShown());
    EXPECT_EQ(ModelGlWrong(shot, want, W, TOLERANCE, true), 0u);
    const uint32_t fast = ModelGlWrong(shot, Composed(DEATH + 100000, false, true, false), W, TOLERANCE, false);
    const uint32_t noAura = ModelGlWrong(shot, Composed(DEATH + 50000, false, false, false), W, TOLERANCE, false);
    std::printf("dying: broken (double speed): %u, (no aura): %u\n", fast, noAura);
    EXPECT_GT(fast, 20u);
    EXPECT_GT(noAura, 20u);

    // Lying: the death's last pose held.
    shot = Frames(15);
    want = Composed(DEATH + LENGTH, false, true, false);
    EXPECT_EQ(ModelGlWrong(shot, want, W, TOLERANCE, true), 0u);

    // The resurrection: it rises, its bar back.
    AvCharSetStatusB(NPC, 0);
    shot = Frames(4);
    want = Composed(RISE + 40000, true, true, false);
    EXPECT_TRUE(m_view->BarShown());
    EXPECT_EQ(ModelGlWrong(shot, want, W, TOLERANCE, true), 0u);
    const uint32_t lying = ModelGlWrong(shot, Composed(DEATH + LENGTH, true, true, false), W, TOLERANCE, false);
    std::printf("rising: broken (still lying): %u\n", lying);
    EXPECT_GT(lying, 20u);

    // Standing again once the rising has played.
    shot = Frames(10);
    want = Composed(STAND, true, true, false);
    EXPECT_EQ(ModelGlWrong(shot, want, W, TOLERANCE, true), 0u);
}

}  // namespace avcharfxgl
