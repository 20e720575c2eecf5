// The effect steps of a model's animation on the test clock, with the
// effects' generator seeded: clouds stepped in batches with their emitters
// on the attach points, visibility tracks, lights on bones and animated
// lights, cloth, texture animation on the clock, and the sounds and models
// the sequences' events start (the sound system's recording stand-in).
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>

#include "engine/gr/grclothint.h"
#include "engine/gr/grcloudint.h"
#include "engine/gr/grfx.h"
#include "engine/gr/grlightint.h"
#include "engine/gr/grlightningint.h"
#include "engine/gr/grmatrix.h"
#include "engine/gr/grmodelint.h"
#include "engine/gr/grtransform.h"
#include "engine/model/mdlhandle.h"
#include "engine/model/mdlinst.h"
#include "engine/model/mdlload.h"
#include "engine/model/tests/mdlinstfxfixture.h"
#include "engine/model/tests/mdltestlog.h"
#include "engine/sound/fake/sndfake.h"

namespace {

constexpr uint32_t ATTACH_TARGET = 3, CLOUD_TARGET = 2;

class ModelFxStepTest : public ModelInstFxFiles {
protected:
    static void SetUpTestSuite() { WriteFiles("model_fxstep_files"); }
    void TearDown() override {
        ModelInstFxFiles::TearDown();
        EXPECT_EQ(SndFakeOpenSounds(), 0u);
    }

    static std::u16string Path(const std::string& name) {
        std::string p = s_folder + "/" + name;
        return std::u16string(p.begin(), p.end());
    }
    HModel Make(const std::string& name, uint32_t flags = 0) {
        const float at[3] = {0, 0, 0};
        HModel m = ModelCreate(Path(name).c_str(), at, flags, nullptr);
        m_models.push_back(m);
        return m;
    }
    static void Animate(HModel m, float seconds) {
        std::vector<HGrModel> queue;
        ModelAnimate(m, seconds, &queue, 0);
    }
    static std::vector<SndFakePlay> Calls(SndFakePlay::Kind kind) {
        std::vector<SndFakePlay> out;
        for (const SndFakePlay& p : SndFakePlays())
            if (p.kind == kind)
                out.push_back(p);
        return out;
    }
    // The geometry's disc emitter (on attach point 0) in its cloud.
    static CloudEmitter* DiscEmitter(ModelInst* inst) {
        const ModelGeom& g = inst->m_geomData->m_geom;
        for (size_t i = 0; i < g.emitters.size(); ++i)
            if (g.emitters[i].grMode == GR_CLOUD_EMITTER_DISC)
                return &IGrCloudFromHandle(inst->m_clouds[g.emitters[i].cloud].cloud)
                            ->m_emitters[inst->m_emitterIndex[i]];
        return nullptr;
    }
};

TEST_F(ModelFxStepTest, CloudsStepEveryThirdFrameAt2MsWithTheSummedTime) {
    HModel m = Make("fx.mdl");
    ModelInst* inst = ModelInstFrom(m);
    ASSERT_EQ(inst->m_clouds.size(), 1u);
    ASSERT_TRUE(DiscEmitter(inst));
    // Counted from 0: an emitter starts due.
    DiscEmitter(inst)->timer = 0;
    float last = 0;
    for (int frame = 1; frame <= 9; ++frame) {
        Animate(m, 0.002f);
        const float now = DiscEmitter(inst)->timer;
        if (frame % 3) {
            EXPECT_EQ(now, last) << frame;
            EXPECT_EQ(inst->m_cloudTicks, 200 * (frame % 3)) << frame;
            // Between batches the clouds count as active.
            EXPECT_TRUE(inst->flags & MODEL_FLAG_PARTICLES) << frame;
        } else {
            EXPECT_NEAR(now - last, 0.006f, 1e-6f) << frame;
            EXPECT_EQ(inst->m_cloudTicks, 0) << frame;
        }
        last = now;
    }
}

TEST_F(ModelFxStepTest, EmittersSitOnTheirAttachPointsUntilStopped) {
    HModel m = Make("fx.mdl");
    ModelInst* inst = ModelInstFrom(m);
    const float at[3] = {100, 200, 0}, forward[3] = {1, 0, 0}, up[3] = {0, 0, -1};
    ModelSetPosition(m, at, forward, up);
    for (int frame = 0; frame < 10; ++frame)
        Animate(m, 0.05f);
    // The cloud hangs on the root, drawn in world space: the emitter is the
    // attach point's world place, 50 below the bone, which has sunk 20.
    const GrMatrix& e = DiscEmitter(inst)->matrix;
    const float* p = inst->attach[0].position;
    EXPECT_NEAR(p[0], 100, 1e-3);
    EXPECT_NEAR(p[1], 200, 1e-3);
    EXPECT_NEAR(p[2], -70, 1e-3);
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(e.m[c][3], p[c], 1e-3) << c;
    // The attach point's direction is the model's forward.
    EXPECT_NEAR(inst->attach[0].direction[0], 1, 1e-5);
    EXPECT_NEAR(inst->attach[0].direction[1], 0, 1e-5);
    CIGrCloud* cloud = IGrCloudFromHandle(inst->m_clouds[0].cloud);
    ASSERT_GT(cloud->m_particleArray.Count(), 0u);
    // Released on the emitters' attach points (0 and 1), then moved by at
    // most 20 a second for half a second.
    for (const CloudParticle& particle : cloud->m_particleArray) {
        float nearest = INFINITY;
        for (int a = 0; a < 2; ++a) {
            const float* q = inst->attach[a].position;
            const float dx = particle.position.x - q[0], dy = particle.position.y - q[1],
                        dz = particle.position.z - q[2];
            nearest = std::min(nearest, std::sqrt(dx * dx + dy * dy + dz * dz));
        }
        EXPECT_LT(nearest, 40.0f);
    }

    const float left = ModelStopEffects(m, true);
    EXPECT_GT(left, 0.0f);
    EXPECT_LE(left, 2.0f);
    EXPECT_EQ(cloud->m_emitters.Count(), 0u);
    EXPECT_TRUE(inst->flags & MODEL_FLAG_STOPPING);
    for (int frame = 0; frame < 30; ++frame)
        Animate(m, 0.1f);
    EXPECT_EQ(cloud->m_particleArray.Count(), 0u);
    EXPECT_FALSE(inst->flags & MODEL_FLAG_PARTICLES);
    EXPECT_EQ(ModelStopEffects(m, false), 0.0f);
}

// A cloud on a bone is drawn by that bone's transform as the bones left it:
// its emitters, taken into that space, must land on their attach points
// once drawn, wherever the model stands and however far the bone has moved.
TEST_F(ModelFxStepTest, EmittersOfABoneCloudAreDrawnOnTheirAttachPoints) {
    HModel m = Make("fxbonecloud.mdl");
    ModelInst* inst = ModelInstFrom(m);
    ASSERT_EQ(inst->m_geomData->m_geom.clouds[0].boneIndex, 0);
    const float at[3] = {100, 200, 0}, forward[3] = {1, 0, 0}, up[3] = {0, 0, -1};
    ModelSetPosition(m, at, forward, up);
    for (int frame = 0; frame < 10; ++frame)
        Animate(m, 0.05f);
    ASSERT_FALSE(inst->transforms.empty());
    const GrMatrix* drawnBy = IGrModelGetTransform(IGrModelFromHandle(inst->grModel), 0);
    const Coord3f origin = {0, 0, 0};
    const Coord3f e = GrMatrixApplyPoint(&DiscEmitter(inst)->matrix, &origin);
    const Coord3f drawn = GrMatrixApplyPoint(drawnBy, &e);
    const float* p = inst->attach[0].position;
    EXPECT_NEAR(p[2], -70, 1e-3);
    EXPECT_NEAR(drawn.x, p[0], 1e-3);
    EXPECT_NEAR(drawn.y, p[1], 1e-3);
    EXPECT_NEAR(drawn.z, p[2], 1e-3);
}

TEST_F(ModelFxStepTest, EmittersOfADisabledAttachPointOrAnOffCloudRest) {
    for (int which = 0; which < 2; ++which) {
        HModel m = Make("fx.mdl");
        ModelInst* inst = ModelInstFrom(m);
        if (which)
            inst->m_clouds[0].on = 0;
        else
            inst->attach[0].enabled = false;
        const float due = DiscEmitter(inst)->timer;
        Animate(m, 0.05f);
        EXPECT_EQ(DiscEmitter(inst)->timer, due) << which;
    }
}

// A one-shot child whose sequence has ended stays linked while its
// particles live, its emitters stopped, and is let go once they are gone.
TEST_F(ModelFxStepTest, AOneShotChildStaysWhileItsParticlesLive) {
    HModel parent = Make("parent.mdl"), child = Make("fx.mdl");
    ModelInst* p = ModelInstFrom(parent);
    ModelInst* c = ModelInstFrom(child);
    ASSERT_EQ(ModelLink(parent, 0xA1, child, MODEL_LINK_ONE_SHOT), 1u);
    CIGrCloud* cloud = IGrCloudFromHandle(c->m_clouds[0].cloud);
    int frame = 0;
    bool heldWithParticles = false;
    for (; frame < 60 && p->m_linkedCount; ++frame) {
        Animate(parent, 0.1f);
        if (p->m_linkedCount && (c->flags & MODEL_FLAG_STOPPING)) {
            EXPECT_EQ(cloud->m_emitters.Count(), 0u);
            heldWithParticles |= cloud->m_particleArray.Count() > 0;
        }
    }
    EXPECT_TRUE(heldWithParticles);
    EXPECT_EQ(p->m_linkedCount, 0u);
    // Its sequence lasts 1 s, its particles at most 2 s more.
    EXPECT_GT(frame, 10);
    EXPECT_LE(frame, 32);
    EXPECT_EQ(cloud->m_particleArray.Count(), 0u);
}

struct VisCase {
    const char* name;
    std::vector<ModelVisTrack> tracks;
    std::vector<std::vector<ModelVisTarget>> targets;
    uint32_t word;
    bool startOn;
    float seconds;
    bool on;
    uint32_t wordAfter;
};

TEST_F(ModelFxStepTest, VisibilityTracksSwitchTheirTargets) {
    const std::vector<ModelVisTarget> both = {{ATTACH_TARGET, 0}, {CLOUD_TARGET, 0}};
    const uint32_t all = 0xFFFFFFFF;
    std::vector<ModelVisTrack> many(33, ModelVisTrack{0, 0, {}});
    std::vector<std::vector<ModelVisTarget>> manyTargets(33);
    manyTargets[32] = both;
    const VisCase cases[] = {
        {"a track at its initial state switches off on the first step", {{0, 0, {}}}, {both}, all, true, 0.1f, false,
         all & ~1u},
        {"a key that changes the state switches on", {{5, 0, {0, 30000}}}, {both}, all & ~1u, false, 0.4f, true, all},
        {"a changed state already on stays", {{5, 0, {0, 30000}}}, {both}, all, true, 0.4f, true, all},
        {"before the changing key: off", {{5, 0, {0, 30000}}}, {both}, all, true, 0.1f, false, all & ~1u},
        {"a clear controlling bit: off", {{5, 0, {0, 30000}}}, {both}, all & ~0x20u, true, 0.4f, false,
         all & ~0x21u},
        {"initial state 1 and no keys: off", {{5, 1, {}}}, {both}, all, true, 0.1f, false, all & ~1u},
        {"a controlling bit of 40 is ignored", {{40, 0, {}}}, {both}, all, true, 0.1f, true, all},
        {"track 32 is ignored", many, manyTargets, all, true, 0.1f, true, 0},
        {"a track without a target list switches nothing", {{0, 0, {}}, {0, 0, {}}}, {{}}, all, true, 0.1f, true,
         all & ~3u},
        {"targets past the model's parts are passed over",
         {{0, 0, {}}},
         {{{0, 99}, {1, 99}, {CLOUD_TARGET, 99}, {ATTACH_TARGET, 99}, {4, 99}, {5, 99}}},
         all,
         true,
         0.1f,
         true,
         all & ~1u},
    };
    for (const VisCase& c : cases) {
        SCOPED_TRACE(c.name);
        HModel m = Make("fx.mdl");
        ModelInst* inst = ModelInstFrom(m);
        ModelSkel& s = inst->m_skelData->m_skel;
        ModelGeom& g = inst->m_geomData->m_geom;
        s.visTracks = c.tracks;
        g.visTargets = c.targets;
        inst->m_visibility = c.word;
        inst->attach[0].enabled = c.startOn;
        inst->m_clouds[0].on = c.startOn;
        Animate(m, c.seconds);
        EXPECT_EQ(inst->attach[0].enabled, c.on);
        EXPECT_EQ(inst->m_clouds[0].on != 0, c.on);
        EXPECT_EQ(inst->m_visibility, c.wordAfter);
        s.visTracks.clear();
        g.visTargets.clear();
    }
}

// The same from a file's tracks and target lists.
TEST_F(ModelFxStepTest, AFilesVisibilityTracksDriveTheWord) {
    HModel m = Make("fxvis.mdl");
    ModelInst* inst = ModelInstFrom(m);
    ASSERT_TRUE(ModelIsLoaded(m)) << LoggedAll();
    ASSERT_EQ(inst->m_skelData->m_skel.visTracks.size(), 2u);
    ASSERT_EQ(inst->m_geomData->m_geom.visTargets.size(), 2u);
    Animate(m, 0.1f);
    EXPECT_EQ(inst->m_visibility, ~3u);
    EXPECT_FALSE(inst->attach[0].enabled);
    EXPECT_EQ(inst->m_clouds[0].on, 0u);
    Animate(m, 0.3f);
    EXPECT_EQ(inst->m_visibility, ~1u);
    EXPECT_FALSE(inst->attach[0].enabled);
}

TEST_F(ModelFxStepTest, LightsFollowTheirBoneAndTheirKeys) {
    HModel first = Make("fx.mdl");
    ModelGeom& g = ModelInstFrom(first)->m_geomData->m_geom;
    ModelSkel& s = ModelInstFrom(first)->m_skelData->m_skel;
    // An omni light at (1, 2, 3) of the bone and a directional one along
    // the model's +y; the omni light animated.
    g.lights = {{GR_LIGHT_OMNI, {1, 1, 1}, 10, 500, {1, 2, 3}, {255, 255, 255}, 1},
                {GR_LIGHT_DIRECTIONAL, {1, 1, 1}, 0, 0, {0, 1, 0}, {255, 255, 255}, 1}};
    ModelAnimLight anim{};
    anim.lightId = 1;
    anim.colorTimes = {0, 100000};
    anim.colors = {0, 0, 0, 200, 100, 50};
    anim.intensityTimes = {0, 100000};
    anim.intensities = {1.0f, 3.0f};
    anim.nearTimes = {0, 100000};
    anim.nears = {20.0f, 40.0f};
    g.animLights = {anim};
    s.tracks[0].boneFlags |= MODEL_BONE_LIGHT;
    HModel m = Make("fx.mdl");
    ModelInst* inst = ModelInstFrom(m);
    ASSERT_EQ(inst->m_lights.size(), 2u);
    const float at[3] = {100, 200, 0}, forward[3] = {1, 0, 0}, up[3] = {0, 0, -1};
    ModelSetPosition(m, at, forward, up);
    CIGrLight* omni = static_cast<CIGrLight*>(HandleLookup(inst->m_lights[0], GR_KEY_LIGHT));
    CIGrLight* sun = static_cast<CIGrLight*>(HandleLookup(inst->m_lights[1], GR_KEY_LIGHT));
    const Coord3f sunBefore = sun->m_position;
    Animate(m, 0.5f);
    // Turned to +x: the bone's (1, 2, 3), sunk 20, lies at (+2, -1, 3 - 20)
    // from the model.
    EXPECT_NEAR(omni->m_position.x, 102, 1e-3);
    EXPECT_NEAR(omni->m_position.y, 199, 1e-3);
    EXPECT_NEAR(omni->m_position.z, -17, 1e-3);
    // Only the next light of the geometry hangs on the one flagged bone.
    EXPECT_EQ(sun->m_position.x, sunBefore.x);
    EXPECT_EQ(sun->m_position.y, sunBefore.y);
    // Half-way: colour (100, 50, 25) at intensity 2, ranges 30 and 500.
    EXPECT_NEAR(omni->m_diffuse[0], 100 * 2 / 255.0, 1e-5);
    EXPECT_NEAR(omni->m_diffuse[1], 50 * 2 / 255.0, 1e-5);
    EXPECT_NEAR(omni->m_diffuse[2], 25 * 2 / 255.0, 1e-5);
    EXPECT_FLOAT_EQ(omni->m_nearRange, 30);
    EXPECT_FLOAT_EQ(omni->m_farRange, 500);

    // A visibility track switches a light.
    s.visTracks = {{0, 0, {}}};
    g.visTargets = {{{1, 1}}};
    Animate(m, 0.01f);
    EXPECT_EQ(sun->m_enabled, 0u);
    EXPECT_EQ(omni->m_enabled, 1u);
    s.visTracks.clear();
    g.visTargets.clear();
    g.lights.clear();
    g.animLights.clear();
    s.tracks[0].boneFlags &= ~MODEL_BONE_LIGHT;
}

// A light is made with its own colour bytes and intensity, which may pass
// 1 together, and an animated light's missing tracks keep them: a track of
// the colour alone is still scaled by the light's intensity, a track of the
// intensity alone scales the light's own bytes once.
TEST_F(ModelFxStepTest, LightsKeepTheirOwnColourAndIntensity) {
    HModel first = Make("fx.mdl");
    ModelGeom& g = ModelInstFrom(first)->m_geomData->m_geom;
    struct Case {
        const char* name;
        float intensity;
        bool colorTrack, intensityTrack;
        float want[3];
    } cases[] = {
        {"made", 2, false, false, {400 / 255.0f, 200 / 255.0f, 100 / 255.0f}},
        {"intensity track", 2, false, true, {600 / 255.0f, 300 / 255.0f, 150 / 255.0f}},
        {"colour track", 2, true, false, {100 / 255.0f, 50 / 255.0f, 24 / 255.0f}},
    };
    for (const Case& c : cases) {
        const float i = c.intensity / 255;
        ModelLight light{GR_LIGHT_OMNI, {200 * i, 100 * i, 50 * i}, 10, 500, {0, 0, 0}, {200, 100, 50}, c.intensity};
        g.lights = {light};
        g.animLights.clear();
        if (c.colorTrack || c.intensityTrack) {
            ModelAnimLight anim{};
            anim.lightId = 1;
            if (c.colorTrack) {
                anim.colorTimes = {0, 100000};
                anim.colors = {0, 0, 0, 100, 50, 24};
            }
            if (c.intensityTrack) {
                anim.intensityTimes = {0, 100000};
                anim.intensities = {2.0f, 4.0f};
            }
            g.animLights = {anim};
        }
        HModel m = Make("fx.mdl");
        ModelInst* inst = ModelInstFrom(m);
        ASSERT_EQ(inst->m_lights.size(), 1u) << c.name;
        // Half-way: colour (50, 25, 12), intensity 3.
        Animate(m, 0.5f);
        const CIGrLight* l = static_cast<CIGrLight*>(HandleLookup(inst->m_lights[0], GR_KEY_LIGHT));
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(l->m_diffuse[k], c.want[k], 1e-5) << c.name << " " << k;
    }
    g.lights.clear();
    g.animLights.clear();
}

// Lightning points are set by the graphics core's numbers: an end point it
// refused at build leaves the others where they belong.
TEST_F(ModelFxStepTest, LightningPointsFollowTheirAttachPointsPastARefusedEnd) {
    HModel first = Make("fx.mdl");
    ModelLightning& l = ModelInstFrom(first)->m_geomData->m_geom.lightnings[0];
    const std::vector<uint8_t> kept = l.ends;
    ASSERT_EQ(l.ends.size(), 32u);
    const float bad[2] = {5, 1};
    memcpy(&l.ends[8], bad, 8);
    LogCapture log;
    HModel m = Make("fx.mdl");
    ModelInst* inst = ModelInstFrom(m);
    ASSERT_EQ(inst->m_lightningPoints.size(), 1u);
    EXPECT_EQ(inst->m_lightningPoints[0].ends, (std::vector<uint32_t>{(uint32_t)-1, 0}));
    const float at[3] = {100, 200, 0};
    ModelSetTranslation(m, at);
    for (int frame = 0; frame < 3; ++frame)
        Animate(m, 0.1f);
    CIGrLightning* bolt = IGrLightningFromHandle(inst->m_lightnings[0]);
    ASSERT_EQ(bolt->m_targets.Count(), 1u);
    ASSERT_EQ(bolt->m_sources.Count(), 1u);
    for (int c = 0; c < 3; ++c) {
        EXPECT_NEAR((&bolt->m_targets[0].position.x)[c], inst->attach[2].position[c], 1e-4) << c;
        EXPECT_NEAR((&bolt->m_sources[0].position.x)[c], inst->attach[0].position[c], 1e-4) << c;
    }
    EXPECT_FALSE(LoggedContaining("no target")) << LoggedAll();
    l.ends = kept;
}

// The anchor points are world positions, and the lightning is drawn in
// world space (by the root transform): a placed model's bolt reaches them
// as given, all of it with flag 2, the end points' height with flag 1.
TEST_F(ModelFxStepTest, LightningFollowsItsAnchorsInTheWorld) {
    HModel m = Make("fx.mdl");
    ModelInst* inst = ModelInstFrom(m);
    ModelLightning& l = inst->m_geomData->m_geom.lightnings[0];
    const uint32_t kept = l.flags;
    const float at[3] = {100, 200, 0}, forward[3] = {1, 0, 0}, up[3] = {0, 0, -1};
    ModelSetPosition(m, at, forward, up);
    const float first[4] = {7, 8, 9, 0}, second[4] = {-5, 6, 30, 0};
    ModelSetShaderParam(m, 1, first);
    ModelSetShaderParam(m, 2, second);
    const uint32_t root = (uint32_t)inst->m_skelData->m_skel.tracks.size();
    struct Case {
        uint32_t flags;
        bool startOnAnchor, endOnAnchor, endHeightOnly;
    } cases[] = {
        {0x6, true, true, false},
        {0x5, false, false, true},
        {0x4, false, false, false},
    };
    for (const Case& c : cases) {
        l.flags = c.flags;
        for (int frame = 0; frame < 3; ++frame)
            Animate(m, 0.1f);
        const GrMatrix* drawnBy = IGrModelGetTransform(IGrModelFromHandle(inst->grModel), root);
        CIGrLightning* bolt = IGrLightningFromHandle(inst->m_lightnings[0]);
        ASSERT_EQ(bolt->m_sources.Count(), 1u);
        ASSERT_EQ(bolt->m_targets.Count(), 2u);
        const Coord3f source = GrMatrixApplyPoint(drawnBy, &bolt->m_sources[0].position);
        const float* a0 = inst->attach[0].position;
        const float* wantStart = c.startOnAnchor ? first : a0;
        EXPECT_NEAR(source.x, wantStart[0], 1e-3) << c.flags;
        EXPECT_NEAR(source.y, wantStart[1], 1e-3) << c.flags;
        EXPECT_NEAR(source.z, wantStart[2], 1e-3) << c.flags;
        const float* a1 = inst->attach[1].position;
        const Coord3f target = GrMatrixApplyPoint(drawnBy, &bolt->m_targets[0].position);
        const float* wantEnd = c.endOnAnchor ? second : a1;
        EXPECT_NEAR(target.x, wantEnd[0], 1e-3) << c.flags;
        EXPECT_NEAR(target.y, wantEnd[1], 1e-3) << c.flags;
        EXPECT_NEAR(target.z, c.endHeightOnly ? second[2] : wantEnd[2], 1e-3) << c.flags;
    }
    l.flags = kept;
}

TEST(ModelClothStep, RigidnessIsClampedAndAWeightlessClothRests) {
    struct Case {
        uint32_t rigidness;
        float weight;
        uint32_t rigidnessOverride;
        float weightOverride;
        bool steps;
        uint32_t rigidnessOut;
        float weightOut;
    } cases[] = {
        {8, 1.5f, 0, 0, true, 8, 1.5f},
        {0, 1.5f, 0, 0, true, 1, 1.5f},
        {31, 1.5f, 0, 0, true, 31, 1.5f},
        {32, 1.5f, 0, 0, true, 31, 1.5f},
        {255, 1.5f, 0, 0, true, 31, 1.5f},
        {8, 0.0f, 0, 0, false, 0, 0},
        {8, -2.0f, 0, 0, false, 0, 0},
        {8, std::numeric_limits<float>::quiet_NaN(), 0, 0, false, 0, 0},
        {8, std::numeric_limits<float>::infinity(), 0, 0, false, 0, 0},
        {8, 1.5f, 40, 0.5f, true, 31, 0.5f},
        {8, 0.0f, 3, 2.0f, true, 3, 2.0f},
        {8, 1.5f, 0, -1.0f, false, 0, 0},
    };
    for (const Case& c : cases) {
        uint32_t rigidness = 0;
        float weight = 0;
        SCOPED_TRACE(testing::Message() << c.rigidness << " " << c.weight << " " << c.rigidnessOverride << " "
                                        << c.weightOverride);
        ASSERT_EQ(MdlClothStepValues(c.rigidness, c.weight, c.rigidnessOverride, c.weightOverride, &rigidness, &weight),
                  c.steps);
        if (c.steps) {
            EXPECT_EQ(rigidness, c.rigidnessOut);
            EXPECT_EQ(weight, c.weightOut);
        }
    }
}

TEST_F(ModelFxStepTest, ClothFallsUnderItsWeightAndAWeightlessOneRests) {
    for (float weight : {1.5f, 0.0f}) {
        HModel m = Make("fx.mdl");
        ModelInst* inst = ModelInstFrom(m);
        ModelCloth& cloth = inst->m_geomData->m_geom.cloths[0];
        const float kept = [&] {
            float f;
            memcpy(&f, &cloth.record[13], 4);
            return f;
        }();
        memcpy(&cloth.record[13], &weight, 4);
        CIGrCloth* c = IGrClothFromHandle(inst->m_cloths[0]);
        Animate(m, 0.1f);
        const Coord3f before = c->m_cps[c->m_lodLevel].current[3];
        for (int frame = 0; frame < 5; ++frame)
            Animate(m, 0.1f);
        const Coord3f after = c->m_cps[c->m_lodLevel].current[3];
        if (weight > 0)
            EXPECT_GT(after.z, before.z + 1.0f);  // z grows downwards
        else
            EXPECT_EQ(after.z, before.z);
        memcpy(&cloth.record[13], &kept, 4);
    }
}

TEST_F(ModelFxStepTest, AClockTextureAnimationOfNoLengthHoldsItsFirstKeys) {
    HModel m = Make("fx.mdl");
    ModelInst* inst = ModelInstFrom(m);
    ModelTexAnim t{};
    t.base[0] = 0.5f;
    t.flags = 0x8000000;
    t.translationTimes = {0};
    t.translations = {0.25f, 0.125f, 0};
    inst->m_skelData->m_skel.texAnims = {t};
    ModelAdvanceTime(1.2345f);
    Animate(m, 0.01f);
    uint32_t count = 0;
    const GrMatrix* transforms = nullptr;
    GrModelGetTexTransforms(IGrModelFromHandle(inst->grModel), &count, &transforms);
    ASSERT_GE(count, 1u);
    // Moved by the base and the first key, less the half of the centre.
    EXPECT_NEAR(transforms[0].m[0][3], 0.5f + 0.25f - 0.5f, 1e-6);
    EXPECT_NEAR(transforms[0].m[1][3], 0.125f - 0.5f, 1e-6);
    EXPECT_NEAR(transforms[0].m[0][0], 1, 1e-6);
    inst->m_skelData->m_skel.texAnims.clear();
}

TEST_F(ModelFxStepTest, SoundEventsPlayInTheirWindowWithTheModelsVariables) {
    HModel m = Make("sounds.mdl");
    ModelInst* inst = ModelInstFrom(m);
    const float at[3] = {100, 200, -30};
    ModelSetTranslation(m, at);
    ModelSetSoundVar(m, 7, 3);
    const size_t ambient = Calls(SndFakePlay::PLAY_3D).size();
    ASSERT_EQ(ambient, 2u);
    // Both ambient sounds take the variable.
    EXPECT_EQ(Calls(SndFakePlay::SCRIPT_VAR).size(), 2u);

    // The event of sequence 0 lies at 500 ticks: not in [0, 400).
    Animate(m, 0.004f);
    EXPECT_EQ(Calls(SndFakePlay::PLAY_3D).size(), ambient);
    SndFakePlaysReset();
    Animate(m, 0.002f);
    std::vector<SndFakePlay> calls = SndFakePlays();
    // The ambient sounds are moved first.
    while (!calls.empty() && calls[0].kind == SndFakePlay::SET_POSITION)
        calls.erase(calls.begin());
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls[0].kind, SndFakePlay::PLAY_3D);
    EXPECT_EQ(calls[0].path.substr(calls[0].path.size() - 8), u"step.wav");
    EXPECT_EQ(calls[0].flags, 2049u);
    EXPECT_FLOAT_EQ(calls[0].rangeFactor, 1.0f);
    EXPECT_FLOAT_EQ(calls[0].position[0], 100);
    EXPECT_FLOAT_EQ(calls[0].position[1], 200);
    EXPECT_FLOAT_EQ(calls[0].position[2], -30);
    // The remembered variable goes to the new sound at once.
    EXPECT_EQ(calls[1].kind, SndFakePlay::SCRIPT_VAR);
    EXPECT_EQ(calls[1].sound, calls[0].sound);
    EXPECT_EQ(calls[1].key, 7u);
    EXPECT_EQ(calls[1].value, 3);
    EXPECT_EQ(inst->m_eventSounds.size(), 1u);
    EXPECT_TRUE(inst->flags & MODEL_FLAG_SOUNDS_FOLLOW);

    // The same value again changes nothing; a new one reaches all three.
    SndFakePlaysReset();
    ModelSetSoundVar(m, 7, 3);
    EXPECT_TRUE(SndFakePlays().empty());
    ModelSetSoundVar(m, 2, -1);
    EXPECT_EQ(Calls(SndFakePlay::SCRIPT_VAR).size(), 3u);
    EXPECT_EQ(inst->m_soundVars.size(), 2u);
    EXPECT_EQ(inst->m_soundVars[0].first, 2u);

    // Once round the loop, the event plays once more; an ended sound goes.
    SndFakePlaysReset();
    SndFakeEndSound(calls[0].sound);
    Animate(m, 1.0f);
    EXPECT_EQ(Calls(SndFakePlay::PLAY_3D).size(), 1u);
    EXPECT_EQ(inst->m_eventSounds.size(), 1u);
}

TEST_F(ModelFxStepTest, SoundEventsHonourTheModelFlagsAndCheckTheirNames) {
    struct Case {
        uint32_t flags;
        uint32_t nameIndex;
        size_t plays;
        uint32_t soundFlags;
    } cases[] = {
        {0, 2, 1, 2049},
        {MODEL_FLAG_SOUND_FLAGS_ALT, 2, 1, 10241},
        {MODEL_FLAG_NO_SOUNDS, 2, 0, 0},
        {0, 4, 0, 0},
        {0, 0xFFFFFFFF, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.flags << " " << c.nameIndex);
        HModel m = Make("sounds.mdl", c.flags);
        ModelSkel& s = ModelInstFrom(m)->m_skelData->m_skel;
        ASSERT_EQ(s.sounds[0].sequence, 0u);
        const uint32_t kept = s.sounds[0].nameIndex;
        s.sounds[0].nameIndex = c.nameIndex;
        SndFakePlaysReset();
        Animate(m, 0.006f);
        std::vector<SndFakePlay> plays = Calls(SndFakePlay::PLAY_3D);
        ASSERT_EQ(plays.size(), c.plays);
        if (c.plays) {
            EXPECT_EQ(plays[0].flags, c.soundFlags);
        }
        s.sounds[0].nameIndex = kept;
    }
}

TEST_F(ModelFxStepTest, SpawnEventsLinkTheirModelsOnce) {
    HModel m = Make("spawntimed.mdl");
    ModelInst* inst = ModelInstFrom(m);
    EXPECT_EQ(ModelLiveInstanceCount(), 1u);
    Animate(m, 0.04f);
    EXPECT_EQ(inst->m_linkedCount, 0u);
    // At 5000 ticks: the child links below its attach key (0xA1) as a
    // one-shot; the loose model has no attach id and goes at once; the
    // skipped key at 2000 fires nothing.
    Animate(m, 0.02f);
    EXPECT_EQ(inst->m_linkedCount, 1u);
    ASSERT_EQ(inst->attach[0].children.size(), 1u);
    ModelInst* child = ModelInstOf(inst->attach[0].children[0]);
    EXPECT_TRUE(child->flags & MODEL_FLAG_ONE_SHOT);
    EXPECT_EQ(ModelLiveInstanceCount(), 2u);
    // The rest of the pass spawns nothing more.
    for (int frame = 0; frame < 9; ++frame)
        Animate(m, 0.1f);
    EXPECT_EQ(inst->m_linkedCount, 1u);
    EXPECT_EQ(ModelLiveInstanceCount(), 2u);
}

TEST_F(ModelFxStepTest, ASpawnChainNeverRepeatsAFile) {
    for (const char* name : {"selfspawn.mdl", "chaina.mdl"}) {
        SCOPED_TRACE(name);
        HModel m = Make(name);
        for (int frame = 0; frame < 20; ++frame)
            Animate(m, 0.01f);
        // selfspawn spawns nothing; chaina spawns chainb, which does not
        // spawn chaina below itself.
        const uint32_t expected = std::string(name) == "selfspawn.mdl" ? 1u : 2u;
        EXPECT_EQ(ModelLiveInstanceCount(), expected);
        ModelInst* inst = ModelInstFrom(m);
        EXPECT_EQ(inst->m_linkedCount, expected - 1);
        HandleClose(m);
        m_models.pop_back();
    }
}

}  // namespace
