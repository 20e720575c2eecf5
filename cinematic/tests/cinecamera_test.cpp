// The cinematic camera: capture, angle, field-of-view and look-at events,
// blends and eases, against closed forms.
#include <glm/glm.hpp>

#include "cinematic/tests/cinetest.h"

namespace {

using CineCamera = CineTest;

// Appends a camera angle event: distance, then yaw in 16 bits and pitch in 8, both as two's
// complement, so yaw -170 goes in as 0xFF56. Bits of v as the tests below show them: 1 blends from
// the angle before, 2 turns yaw downwards, 4 upwards, 8 and 0x10 pick an ease.
ScriptBytes& Angle(ScriptBytes& b, int32_t ms, uint32_t distance, int32_t yaw, int32_t pitch, uint32_t v) {
    return b.Head(23, 1, ms).U16(distance).U16((uint16_t)yaw).U8((uint8_t)pitch).U8(v);
}

struct Frame {
    float position[3];
    float lookAt[3];
    float fov;
    uint32_t flags;
};

Frame GetFrame(CineScript* script) {
    // Zeroed first, so a field the call leaves alone reads as 0 and not as stack garbage.
    Frame f{};
    CineScriptGetCamera(script, f.position, f.lookAt, &f.fov, &f.flags);
    return f;
}

// The captured eye and point are turned into distance, yaw and pitch, and the frame rebuilds the
// eye from those. For the first camera the offset is (100, 0, -100), which makes distance 141.42,
// yaw 0 and pitch 45 degrees, as z falls going up. The fourth eye is almost straight above its
// point, where yaw rests on a very short offset.
TEST_F(CineCamera, CaptureRoundTripsTheGameCamera) {
    const float cameras[][6] = {
        {110, 20, -70, 10, 20, 30}, {-5, 40, 12, 3, -4, 8}, {0, -300, -50, 0, 0, 0}, {7, 7, 7, 6, 6.5f, 100}};
    for (const auto& c : cameras) {
        std::memcpy(m_camera, c, sizeof(m_camera));
        std::memcpy(m_cameraLook, c + 3, sizeof(m_cameraLook));
        Start(ScriptBytes(false));
        CineScriptAdvance(m_script, 0);
        const Frame f = GetFrame(m_script);
        const glm::vec3 eye(c[0], c[1], c[2]);
        const glm::vec3 look(c[3], c[4], c[5]);
        EXPECT_NEAR(glm::distance(glm::vec3(f.position[0], f.position[1], f.position[2]), eye), 0, 1e-3);
        EXPECT_NEAR(glm::distance(glm::vec3(f.lookAt[0], f.lookAt[1], f.lookAt[2]), look), 0, 1e-6);
        EXPECT_NEAR(m_script->startAngle.distance, glm::distance(eye, look), 1e-3);
        // 75 degrees in radians.
        EXPECT_FLOAT_EQ(f.fov, 1.308997f);
        EXPECT_EQ(f.flags, 0u);
    }
}

// With the capture message unanswered there is no eye or point to measure between, so the start
// distance stays 0 and the failure is logged.
TEST_F(CineCamera, CaptureWithoutAUsableCameraKeepsTheStart) {
    m_answerCapture = false;
    LogCapture log;
    Start(ScriptBytes(false));
    EXPECT_TRUE(LogCapture::Has("2:Cinematic camera: no game camera to capture"));
    EXPECT_EQ(m_script->startAngle.distance, 0);
}

// With no offset in x and y there is no direction to take a yaw from. Distance and pitch alone
// must then rebuild the eye: at plus or minus 90 degrees the cosine is about 0, so x and y fall
// back on the point.
TEST_F(CineCamera, CaptureStraightAboveItsPointTakesYawZero) {
    // Above and below the point: the game camera comes back unchanged and finite.
    for (float dz : {-100.0f, 40.0f}) {
        SCOPED_TRACE(dz);
        m_camera[0] = m_cameraLook[0];
        m_camera[1] = m_cameraLook[1];
        m_camera[2] = m_cameraLook[2] + dz;
        LogCapture log;
        Start(ScriptBytes(false));
        EXPECT_TRUE(LogCapture::Has("1:Cinematic camera: game camera straight above its point, yaw 0"));
        EXPECT_FALSE(LogCapture::Has("2:Cinematic camera: no game camera to capture"));
        EXPECT_FLOAT_EQ(m_script->startAngle.distance, std::fabs(dz));
        EXPECT_EQ(m_script->startAngle.yaw, 0);
        CineScriptAdvance(m_script, 0);
        const Frame f = GetFrame(m_script);
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(f.position[i], m_camera[i], 1e-3) << i;
            EXPECT_EQ(f.lookAt[i], m_cameraLook[i]) << i;
        }
    }
}

// The events go from yaw 170 to -170, which is 20 degrees upwards through 180 or 340 downwards
// through 0. The stored yaw is not wrapped: going up it ends at 190, not at -170.
TEST_F(CineCamera, YawTurnsTheWayTheFlagsSay) {
    const struct {
        uint32_t v;
        float halfway;  // degrees
        float end;
    } cases[] = {
        {1, 180, 190},  // the shorter way, upwards through 180
        {5, 180, 190},  // upwards
        {3, 0, -170},  // downwards by 340
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.v);
        ScriptBytes bytes(false);
        Angle(bytes, 0, 100, 170, 10, 0);
        Angle(bytes, 1000, 200, -170, 30, c.v);
        Start(bytes);
        CineScriptAdvance(m_script, 0.5f);
        EXPECT_NEAR(m_script->angle.yaw, c.halfway * kDeg, 1e-5);
        EXPECT_NEAR(m_script->angle.distance, 150, 1e-4);
        EXPECT_NEAR(m_script->angle.pitch, 20 * kDeg, 1e-5);
        EXPECT_EQ(m_script->angle.flags, c.v);
        CineScriptAdvance(m_script, 0.25f);
        // Three quarters of the way: 185 degrees for the upward turns and -85 for the downward
        // one.
        EXPECT_NEAR(m_script->angle.yaw, (c.halfway + (c.end - c.halfway) / 2) * kDeg, 1e-5);
        CineScriptAdvance(m_script, 0.25f);
        EXPECT_NEAR(m_script->angle.distance, 200, 1e-4);
        const Frame f = GetFrame(m_script);
        // Closed form of the orbit at the end: yaw -170, pitch 30, distance 200.
        const double yaw = -170 * kDeg, pitch = 30 * kDeg;
        // Yaw 190 and -170 have the same sine and cosine, so one closed form serves all three
        // cases. The 10, 20, 30 are the captured look-at point, and pitch is subtracted because z
        // falls going up.
        EXPECT_NEAR(f.position[0], 10 + cos(yaw) * cos(pitch) * 200, 1e-3);
        EXPECT_NEAR(f.position[1], 20 + sin(yaw) * cos(pitch) * 200, 1e-3);
        EXPECT_NEAR(f.position[2], 30 - sin(pitch) * 200, 1e-3);
    }
}

// One second into a two-second blend the plain fraction is 0.5. Bit 8 cubes it (distance 112.5),
// bit 0x10 raises it to the power 0.333 (about 179.4), and with both bits set 0x10 wins.
TEST_F(CineCamera, EasesShapeTheBlend) {
    const struct {
        uint32_t v;
        double fraction;
    } cases[] = {{1, 0.5}, {9, 0.125}, {0x11, std::pow(0.5, 0.333)}, {0x19, std::pow(0.5, 0.333)}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.v);
        ScriptBytes bytes(false);
        Angle(bytes, 0, 100, 0, 0, 0);
        Angle(bytes, 2000, 200, 0, 0, c.v);
        Start(bytes);
        CineScriptAdvance(m_script, 1);
        EXPECT_NEAR(m_script->angle.distance, 100 + 100 * c.fraction, 1e-3);
    }
}

// Event 24 carries no angle of its own, just the blend byte. Its target is the startAngle taken at
// capture, so halfway the distance is the mean of 300 and the captured one.
TEST_F(CineCamera, BackToTheStartAngle) {
    ScriptBytes bytes(false);
    Angle(bytes, 0, 300, 90, 0, 0);
    bytes.Head(24, 1, 1000).U8(1);
    Start(bytes);
    CineScriptAdvance(m_script, 0.5f);
    EXPECT_NEAR(m_script->angle.distance, (300 + m_script->startAngle.distance) / 2, 1e-3);
    CineScriptAdvance(m_script, 0.5f);
    EXPECT_NEAR(m_script->angle.distance, m_script->startAngle.distance, 1e-3);
    EXPECT_NEAR(m_script->angle.pitch, m_script->startAngle.pitch, 1e-5);
}

// An event below 30 degrees falls back to 75 instead of being clamped to 30: 29 gives 75, while 30
// is kept.
TEST_F(CineCamera, FieldOfViewLimits) {
    const struct {
        int32_t degrees;
        float script;  // degrees after the event
        float frame;
    } cases[] = {{20, 75, 75}, {-20, 75, 75}, {29, 75, 75}, {30, 30, 30}, {90, 90, 90}, {127, 127, 127}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.degrees);
        ScriptBytes bytes(false);
        bytes.Head(25, 1, 0).U8((uint8_t)c.degrees).U8(0);
        Start(bytes);
        CineScriptAdvance(m_script, 0);
        EXPECT_NEAR(m_script->fov, c.script * kDeg, 1e-5);
        EXPECT_NEAR(GetFrame(m_script).fov, c.frame * kDeg, 1e-5);
    }
    // Between 135 and 180 degrees the events keep the value but the frame
    // shows 75.
    Create(ScriptBytes(false));
    // Written straight into the script, with no event involved, so it is the frame's own limit
    // that turns 150 into 75.
    m_script->fov = 150 * kDeg;
    EXPECT_NEAR(GetFrame(m_script).fov, 75 * kDeg, 1e-5);
}

// From 45 to 105 degrees the middle is 75 at 0.5 s. Event 26 then leads back to the starting 75 by
// 2 s, so 1.5 s shows 90, the mean of 105 and 75.
TEST_F(CineCamera, FieldOfViewBlendsAndReturns) {
    ScriptBytes bytes(false);
    bytes.Head(25, 1, 0).U8(45).U8(0).Head(25, 1, 1000).U8(105).U8(1).Head(26, 1, 2000).U8(1);
    Start(bytes);
    CineScriptAdvance(m_script, 0.5f);
    EXPECT_NEAR(m_script->fov, 75 * kDeg, 1e-5);
    CineScriptAdvance(m_script, 1.0f);
    EXPECT_NEAR(m_script->fov, 90 * kDeg, 1e-5);
    CineScriptAdvance(m_script, 0.5f);
    EXPECT_NEAR(m_script->fov, 75 * kDeg, 1e-5);
}

TEST_F(CineCamera, LookAtPositionsBlendAndFlagMovement) {
    ScriptBytes bytes(false);
    // Statement 8 defines a position token: its number, then three signed 32-bit coordinates. The
    // events of kind 30 below name tokens 4 and 5 and hold no coordinates themselves.
    bytes.U8(8).U8(4).U32(100).U32(0).U32(0).U8(8).U8(5).U32(200).U32(100).U32((uint32_t)-50);
    bytes.Head(30, 1, 0).U8(4).U8(0).Head(30, 1, 1000).U8(5).U8(1);
    Start(bytes);
    CineScriptAdvance(m_script, 0.5f);
    Frame f = GetFrame(m_script);
    EXPECT_EQ(std::vector<float>(f.lookAt, f.lookAt + 3), (std::vector<float>{150, 50, -25}));
    // Flag 2 is set while the look-at point is on its way between two positions and is gone once
    // the blend has arrived.
    EXPECT_EQ(f.flags, 2u);
    CineScriptAdvance(m_script, 0.5f);
    f = GetFrame(m_script);
    EXPECT_EQ(std::vector<float>(f.lookAt, f.lookAt + 3), (std::vector<float>{200, 100, -50}));
    EXPECT_EQ(f.flags, 0u);
}

// Kind 29 takes the character's place when the event is reached and keeps it; kind 33 reads it
// again every frame. The point lies 60 above the feet of an agent 80 high, so feet at z 0 give -60
// and feet at -5 give -65.
TEST_F(CineCamera, LookAtCharactersFollowedOrFixed) {
    for (uint32_t kind : {29u, 33u}) {
        SCOPED_TRACE(kind);
        AvCineFakeSetAgent(30, 10, 10, 0, 80);
        ScriptBytes bytes(false);
        // Both kinds name the character token, but 29 has one more byte after it, and leaving that
        // out would shift whatever is read next.
        bytes.Head(kind, 1, 0).U8(3);
        if (kind == 29)
            bytes.U8(0);
        Start(bytes);
        CineScriptBindToken(m_script, 3, 30, u"\x105");
        CineScriptAdvance(m_script, 0.1f);
        EXPECT_EQ(std::vector<float>(m_script->lookAt, m_script->lookAt + 3), (std::vector<float>{10, 10, -60}));
        AvCineFakeSetAgent(30, 20, 30, -5, 80);  // walks on
        CineScriptAdvance(m_script, 0.1f);
        const std::vector<float> expected = kind == 33 ? std::vector<float>{20, 30, -65} : std::vector<float>{10, 10, -60};
        EXPECT_EQ(std::vector<float>(m_script->lookAt, m_script->lookAt + 3), expected);
    }
}

TEST_F(CineCamera, UnresolvableTokensLogEveryFrameAndKeepThePoint) {
    ScriptBytes bytes(false);
    bytes.Head(29, 1, 0).U8(9).U8(0).Head(30, 1, 1000).U8(6).U8(0).Head(31, 1, 2000).U8(7).U8(0).U8(8);
    // Position token 7 is defined after the event that uses it, and still resolves. Tokens 6 and 9
    // are never defined or bound.
    bytes.U8(8).U8(7).U32(1).U32(2).U32(3);
    Start(bytes);
    LogCapture log;
    for (int i = 0; i < 3; ++i)
        CineScriptAdvance(m_script, 0.25f);
    // The frame that reaches an event tries it twice (on arrival and as the
    // current event), every later frame once.
    EXPECT_EQ(LogCapture::Count("2:Character token 9 unavailable for resolution"), 4);
    EXPECT_EQ(std::vector<float>(m_script->lookAt, m_script->lookAt + 3), (std::vector<float>{10, 20, 30}));
    CineScriptAdvance(m_script, 0.5f);
    // Time is now 1.25 s, so this frame is the one that reaches the second event, hence two tries.
    EXPECT_EQ(LogCapture::Count("2:Position token 6 unavailable for resolution"), 2);
    EXPECT_EQ(std::vector<float>(m_script->lookAt, m_script->lookAt + 3), (std::vector<float>{10, 20, 30}));
    // 31: the position is found, the relative character is not.
    CineScriptAdvance(m_script, 1);
    CineScriptAdvance(m_script, 0.1f);
    EXPECT_EQ(LogCapture::Count("2:Relative token 8 unavailable for resolution"), 3);
    EXPECT_EQ(std::vector<float>(m_script->lookAt, m_script->lookAt + 3), (std::vector<float>{1, 2, 3}));
    // Once bound, the character raises the point by its full height.
    AvCineFakeSetAgent(80, 0, 0, 0, 50);
    CineScriptBindToken(m_script, 8, 80, u"\x105");
    CineScriptAdvance(m_script, 0.1f);
    // The height of 50 comes off z, as up is negative: 3 - 50 = -47.
    EXPECT_EQ(std::vector<float>(m_script->lookAt, m_script->lookAt + 3), (std::vector<float>{1, 2, -47}));
}

TEST_F(CineCamera, LookAtBackToTheStart) {
    ScriptBytes bytes(false);
    bytes.U8(8).U8(4).U32(100).U32(0).U32(0);
    bytes.Head(30, 1, 0).U8(4).U8(0).Head(32, 1, 1000).U8(1);
    Start(bytes);
    CineScriptAdvance(m_script, 0.5f);
    // Halfway between token 4 at (100, 0, 0) and the captured point (10, 20, 30).
    EXPECT_EQ(std::vector<float>(m_script->lookAt, m_script->lookAt + 3), (std::vector<float>{55, 10, 15}));
    CineScriptAdvance(m_script, 0.5f);
    EXPECT_EQ(std::vector<float>(m_script->lookAt, m_script->lookAt + 3), (std::vector<float>{10, 20, 30}));
}

// At distance 0 the eye would sit on the point it looks at and have no direction to look in. The
// frame then keeps the position it had before and logs the angle it refused; 0.785398 is 45
// degrees in radians.
TEST_F(CineCamera, ZeroDistanceKeepsTheLastCamera) {
    ScriptBytes bytes(false);
    Angle(bytes, 1000, 0, 45, 0, 0);
    Start(bytes);
    CineScriptAdvance(m_script, 0.5f);
    const Frame before = GetFrame(m_script);
    LogCapture log;
    CineScriptAdvance(m_script, 0.5f);
    const Frame after = GetFrame(m_script);
    EXPECT_EQ(std::vector<float>(after.position, after.position + 3),
              std::vector<float>(before.position, before.position + 3));
    ASSERT_EQ(s_logged.size(), 1u);
    // Searching backwards from position 0 can match just at the start, so this checks a prefix and
    // leaves the rest of the line free.
    EXPECT_EQ(s_logged[0].rfind("2:Cinematic Camera: mission=42, t=1, lookAt=(10,20,30) cam=(0.785398,0,0)", 0), 0u)
        << s_logged[0];
}

}  // namespace
