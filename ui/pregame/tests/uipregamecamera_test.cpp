// The pregame camera: poses, view and projection against glm, framing,
// mouse turn, tilt and zoom, the login orbit, the screen span, and the
// update and drawing turns in their order.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>

#include "base/os/osinput.h"
#include "base/rtl/prop.h"
#include "engine/event/evtint.h"
#include "engine/event/evtos.h"
#include "engine/event/evtqueue.h"
#include "engine/frame/frmouse.h"
#include "engine/gr/grmatrix.h"
#include "tests/support/testinput.h"
#include "ui/pregame/tests/pregametest.h"

namespace {

using Lines = std::vector<std::string>;

// The reference projection puts its near plane at FAR / 1024, which is 46.875 units, so changing
// this value moves both planes.
constexpr float FAR = 48000.0f;
constexpr float ASPECT = 1024.0f / 768.0f;

glm::vec3 G(const Coord3f& v) {
    return {v.x, v.y, v.z};
}

// The vertical angle of a view whose diagonal angle is given for 4:3.
float VerticalFov(float diagonal) {
    // On a 4:3 screen height, width and diagonal are as 3:4:5, so the half height is 0.6 of the
    // half diagonal. The factor applies to the tangent, not the angle: a diagonal of 1.309 gives
    // tan 0.767, times 0.6 is 0.460, and so about 0.863 radians vertically.
    return 2.0f * std::atan(std::tan(diagonal / 2) * 0.6f);
}

glm::mat4 GlmView(const Coord3f& eye, const Coord3f& lookAt) {
    // The world's z axis points down, hence the up vector of (0, 0, -1). Heights above the anchor
    // are therefore subtracted from z throughout these tests.
    return glm::lookAtLH(G(eye), G(lookAt), glm::vec3(0, 0, -1));
}

glm::mat4 GlmProjection(float fov) {
    // The ZO variant maps depth to 0..1 from the near to the far plane. The -1..1 variant would
    // differ in the depth terms and fail the matrix comparison.
    return glm::perspectiveLH_ZO(VerticalFov(fov), ASPECT, FAR / 1024, FAR);
}

// The first index of a glm matrix selects a column, so g[r][c] pairs with ours[r * 4 + c] in plain
// memory order and no transpose is needed. The tolerance grows with the element: at 1e-4 an
// expected 100 may be off by 0.0101, an expected 0 by 0.0001.
void ExpectMatrix(const float* ours, const glm::mat4& g, float tolerance, const char* what) {
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(ours[r * 4 + c], g[r][c], tolerance * (1 + std::fabs(g[r][c]))) << what << " " << r << c;
    }
}

class PregameCameraTest : public PregameTest {
protected:
    // Writes target and current alike, so the springs have no distance to glide and a test can
    // read the pose at once, without ticking. The field of view is not touched; tests that depend
    // on it set it separately.
    void SetPose(float pitch, float yaw, float distance, float along, float height) {
        UiPregameScene* s = Scene();
        s->pitch.target = s->pitch.current = pitch;
        s->yaw.target = s->yaw.current = yaw;
        s->distance.target = s->distance.current = distance;
        s->frameOffset.targetA = s->frameOffset.currentA = along;
        s->frameOffset.targetB = s->frameOffset.currentB = height;
    }
    // The buttons go in as a mask of those held during the motion, not as the index of one button,
    // which is what the press message in MouseDownCapturesTheButton carries.
    void Drag(uint32_t buttons, float dx, float dy) {
        FrameMouseMsg m = {0, 0, dx, dy, 1, buttons, 0};
        Dispatch(FRAME_MSG_MOUSE_MOTION, (uintptr_t)&m);
    }
    // The signed delta travels in the unsigned first field. A negative value wraps there and has
    // to be read back as signed, which the -240 step of the wheel test depends on.
    void Wheel(int32_t delta) {
        FrameMouseMsg m = {(uint32_t)delta, 0, 0, 0, 1, 0, 0};
        Dispatch(FRAME_MSG_MOUSE_WHEEL, (uintptr_t)&m);
    }
    // The visible height at the anchor's distance, from glm's unprojection
    // of the bottom and top centre of the screen.
    float GlmVisibleHeight() {
        Coord3f eye, lookAt;
        PregamePose(Scene(), true, &eye, &lookAt);
        // The inverse of projection times view leads from clip space back to the world. The field
        // of view is the spring's target, so the result does not wait for a glide to end.
        glm::mat4 inverse = glm::inverse(GlmProjection(Scene()->fov.target) * GlmView(eye, lookAt));
        auto unproject = [&](float y) {
            // Depth 0 is the near plane in this projection, so the points found lie on that plane
            // and the rays through them start at the eye.
            glm::vec4 p = inverse * glm::vec4(0, y, 0, 1);
            return glm::vec3(p) / p.w;
        };
        glm::vec3 p1 = unproject(-1), p2 = unproject(1);
        glm::vec3 d1 = glm::normalize(p1 - G(eye)), d2 = glm::normalize(p2 - G(eye));
        const Coord3f& a = Scene()->anchorPos;
        // The horizontal distance from the lower point to the anchor serves as the length
        // travelled along both unit rays.
        float h = std::sqrt((p1.x - a.x) * (p1.x - a.x) + (p1.y - a.y) * (p1.y - a.y));
        // z grows downwards, so the lower point has the larger z and bottom minus top comes out
        // positive.
        return (p1.z + h * d1.z) - (p2.z + h * d2.z);
    }
};

// Checks the pose against its geometric definition first, then feeds that same pose to glm and to
// the engine and compares the matrices. An error in the pose thus shows apart from an error in the
// matrices.
TEST_F(PregameCameraTest, PosesViewsAndProjectionsAgreeWithGlm) {
    fake->anchorPositions = {{30, -20, 4}};
    Open(false);
    // A fixed seed repeats the same poses on every run with the same standard library, so a
    // failing case can be reproduced.
    std::mt19937 rng(55);
    // The pitch and distance ranges stay within the limits the mouse test expects, about -0.245 to
    // 0.942 and 85 to 250. Yaw stays inside half a turn either way, so atan2 can return it
    // unwrapped.
    std::uniform_real_distribution<float> pitch(-0.24f, 0.94f), yaw(-3.1f, 3.1f), dist(85, 250), along(-60, 10),
        height(0, 150), fov(0.5f, 1.4f);
    for (int n = 0; n < 40; ++n) {
        // Separate initialisers run from left to right. Drawing the numbers inside a call's
        // argument list would leave their order to the compiler.
        const float p = pitch(rng), y = yaw(rng), d = dist(rng), a = along(rng), h = height(rng), f = fov(rng);
        SetPose(p, y, d, a, h);
        Coord3f eye, lookAt;
        // The flag alternates between cases while the expectations stay the same, because SetPose
        // has made target and current equal.
        PregamePose(Scene(), n % 2 == 0, &eye, &lookAt);
        // The look-at point lies `along` from the anchor towards the eye and
        // `height` above it; the eye `distance` away, `pitch` above level.
        const glm::vec3 anchor(30, -20, 4);
        glm::vec3 offset = G(lookAt) - anchor;
        EXPECT_NEAR(offset.z, -h, 1e-3f);
        // A length has no sign, so a negative offset along the line is compared by its absolute
        // value.
        EXPECT_NEAR(std::hypot(offset.x, offset.y), std::fabs(a), 1e-3f);
        glm::vec3 back = G(eye) - G(lookAt);
        EXPECT_NEAR(glm::length(back), d, 1e-2f);
        // An eye above the look-at point has the smaller z, so the rise is -back.z, and rise over
        // distance is the sine of the pitch.
        EXPECT_NEAR(-back.z / d, std::sin(p), 1e-4f);
        // Horizontally the eye lies at the yaw's bearing (+y at yaw 0).
        if (std::cos(p) > 0.1f) {
            // x comes before y here, which measures the bearing from +y towards +x. With pitch
            // below 0.94 the cosine stays above about 0.58, so the guard lets every case through.
            EXPECT_NEAR(std::atan2(back.x, back.y), y, 1e-3f);
        }
        // The two setters write the top of the view and projection transforms, which the lines
        // below read back, so they must run before the conversions.
        PregameSetView(&eye, &lookAt);
        PregameSetProjection(Scene(), f);
        float view[16], projection[16];
        GrMatrixToDevice(view, GrTransformGetTop(GR_TRANSFORM_VIEW));
        GrProjectionToDevice(projection, GrTransformGetTop(GR_TRANSFORM_PROJECTION));
        ExpectMatrix(view, GlmView(eye, lookAt), 1e-4f, "view");
        ExpectMatrix(projection, GlmProjection(f), 1e-4f, "projection");
    }
}

TEST_F(PregameCameraTest, ScreenSpanAgreesWithGlm) {
    fake->anchorPositions = {{5, 8, 0}};
    Open(false);
    // Starting from -1 proves that the zeros expected below were written by the message and not
    // simply left in place.
    float span[2] = {-1, -1};
    FrameSendMsg(pregame, PREGAME_MSG_GET_MODEL_SCREEN_SPAN, 0, (uintptr_t)span);
    EXPECT_EQ(span[0], 0.0f);  // no creation model
    EXPECT_EQ(span[1], 0.0f);
    AddCharacter(u"Alda");
    Notify(PREGAME_CHILD_SELECT, PREGAME_SELECT_CREATE, 0);
    FrameSendMsg(pregame, PREGAME_MSG_CREATE_MODEL, 0, 0);
    CharModel* made = Scene()->m_charSlots[0].model;
    FrameSendMsg(pregame, PREGAME_MSG_GET_MODEL_SCREEN_SPAN, 0, (uintptr_t)span);
    EXPECT_EQ(span[0], 0.0f);  // not built yet
    // The two reference heights become the points at z -90 and -40 above the anchor at (5, 8, 0),
    // which glm projects below.
    made->refHeights[0] = 90;
    made->refHeights[1] = 40;
    for (uint32_t mode : {1u, 2u}) {
        FrameSendMsg(pregame, PREGAME_MSG_SET_CAMERA_MODE, mode, 0);
        // The pose is set after the mode message, because that message sets spring targets of its
        // own and would overwrite it.
        SetPose(0.2f, 0.5f, 120, 0, 50);
        Scene()->fov.target = mode == 2 ? 0.8726647f : 1.309f;
        FrameSendMsg(pregame, PREGAME_MSG_GET_MODEL_SCREEN_SPAN, 0, (uintptr_t)span);
        Coord3f eye, lookAt;
        PregamePose(Scene(), true, &eye, &lookAt);
        glm::mat4 m = GlmProjection(Scene()->fov.target) * GlmView(eye, lookAt);
        glm::vec4 a = m * glm::vec4(5, 8, -90, 1), b = m * glm::vec4(5, 8, -40, 1);
        float ya = a.y / a.w, yb = b.y / b.w;
        // The span runs from the lower to the higher screen position, whichever reference height
        // each comes from, hence the min and max.
        EXPECT_NEAR(span[0], std::min(ya, yb), 1e-4f) << mode;
        EXPECT_NEAR(span[1], std::max(ya, yb), 1e-4f) << mode;
        EXPECT_LT(span[0], span[1]);
    }
}

// Tall characters keep their heads at the top edge; short ones are aimed
// at their middle; unbuilt ones frame as 70 units.
TEST_F(PregameCameraTest, ReframingFitsTheCharacter) {
    Open(false);
    UiPregameScene* s = Scene();
    EXPECT_EQ(s->cameraMode, 3u);
    struct Case {
        float height, ref1, ref2;
        uint32_t mode;
        float framed;
    } cases[] = {{200, 150, 190, 3, 200}, {20, 15, 18, 3, 20}, {0, 0, 0, 3, 70}, {200, 150, 190, 2, 200}};
    for (const Case& c : cases) {
        CharModel* model = AddCharacter(u"Alda", c.height, c.ref1, c.ref2);
        FrameSendMsg(pregame, PREGAME_MSG_SET_CAMERA_MODE, c.mode, 0);
        // Picking the character is what frames it, so the mode has to be set beforehand for its
        // field of view to count.
        Notify(PREGAME_CHILD_SELECT, PREGAME_SELECT_PICK, (uintptr_t)u"Alda");
        EXPECT_EQ(s->framedHeight, c.framed);
        const float visible = GlmVisibleHeight();
        // Aiming half a view below the head puts the head on the top edge. If 100 units were
        // visible, a character of 200 would be aimed at 150 and the view would cover 100 to 200;
        // one of 20 would be aimed at 10.
        const float want = c.framed > visible ? c.framed - visible / 2 : c.framed / 2;
        EXPECT_NEAR(s->frameOffset.targetB, want, 1e-2f) << c.height << " visible " << visible;
        EXPECT_EQ(s->frameOffset.targetA, 0.0f);
        (void)model;
        // Clearing the selection lets the next case pick "Alda" afresh.
        Notify(PREGAME_CHILD_SELECT, PREGAME_SELECT_CLEAR, 0);
    }
    // Mode 1 frames the creation model by its second reference height
    // within 80% of the view.
    AddCharacter(u"Alda");
    Notify(PREGAME_CHILD_SELECT, PREGAME_SELECT_CREATE, 0);
    FrameSendMsg(pregame, PREGAME_MSG_CREATE_MODEL, 0, 0);
    CharModel* made = s->m_charSlots[0].model;
    // The three heights differ, so framing by the wrong one would give a different offset. They
    // are set before the mode message, since that message does the framing.
    made->height = 95;
    made->refHeights[0] = 80;
    made->refHeights[1] = 180;
    FrameSendMsg(pregame, PREGAME_MSG_SET_CAMERA_MODE, 1, 0);
    const float shown = 0.8f * GlmVisibleHeight();
    // If 100 units were shown, the aim would be 180 - 50 = 130; once 180 or more fit, it is half
    // of 180.
    EXPECT_NEAR(s->frameOffset.targetB, shown < 180 ? 180 - shown / 2 : 90, 1e-2f);
    // The login camera stands back from the anchor.
    FrameSendMsg(pregame, PREGAME_MSG_SET_CAMERA_MODE, 0, 0);
    EXPECT_EQ(s->frameOffset.targetA, -50.0f);
    EXPECT_EQ(s->frameOffset.targetB, 75.0f);
}

TEST_F(PregameCameraTest, ModesSetTheirTargets) {
    Open(true);
    UiPregameScene* s = Scene();
    // The rows form a sequence, not independent cases: each starts in the mode the row before
    // left, and mode 3 gives different results after mode 2 and after mode 0.
    struct Case {
        uint32_t mode;
        float pitch, distance, fov, yaw;
    } cases[] = {
        {1, 0.0190058f, 120.00001f, 1.309f, 0.7f},
        {2, 0.0190058f, 85.0f, 0.8726647f, 0.0f},
        {3, 0.0190058f, 85.0f, 1.309f, 0.7f},  // from mode 2: pitch, distance and yaw stay
        {0, 0.0f, 100.0f, 1.309f, 0.7f},
        {3, 0.0190058f, 100.0f, 1.309f, 0.0f},  // from mode 0: all of them
    };
    for (const Case& c : cases) {
        // A yaw of 0.7 before each change tells a mode that keeps the yaw, which leaves 0.7, from
        // one that resets it to 0.
        s->yaw.target = 0.7f;
        FrameSendMsg(pregame, PREGAME_MSG_SET_CAMERA_MODE, c.mode, 0);
        EXPECT_EQ(s->cameraMode, c.mode);
        EXPECT_EQ(s->pitch.target, c.pitch) << c.mode;
        EXPECT_EQ(s->distance.target, c.distance) << c.mode;
        EXPECT_EQ(s->fov.target, c.fov) << c.mode;
        EXPECT_EQ(s->yaw.target, c.yaw) << c.mode;
    }
    // A mode outside 0 to 3 is ignored and the last one set stays in force.
    FrameSendMsg(pregame, PREGAME_MSG_SET_CAMERA_MODE, 4, 0);
    EXPECT_EQ(s->cameraMode, 3u);
    // The float 0x42F00001, not 120.
    FrameSendMsg(pregame, PREGAME_MSG_SET_CAMERA_MODE, 1, 0);
    EXPECT_NE(s->distance.target, 120.0f);
}

TEST_F(PregameCameraTest, MouseTurnsTiltsAndZooms) {
    Open(false);
    UiPregameScene* s = Scene();
    constexpr uint32_t RIGHT = 4, MIDDLE = 2;
    // Radians turned per unit of mouse motion, equal to 0.08 degrees; 100 units turn the camera by
    // about 0.14.
    constexpr float K = 0.0013962634f;
    // Turning uses dx, tilting and zooming use dy. The zoom row loses 7.5 units of distance for a
    // dy of 0.01, so a dy of 1 would take 750 and runs into the limit of 85. A turn of 10000 units
    // gives 13.96, less one full turn 7.68, which is still beyond half a turn.
    struct Case {
        uint32_t mode, buttons;
        float startYaw, startPitch, startDistance, dx, dy;
        float yaw, pitch, distance;
    } cases[] = {
        {3, RIGHT, 0.5f, 0.1f, 100, 100, 0, 0.5f + 100 * K, 0.1f, 100},
        {3, RIGHT, 3.1f, 0.1f, 100, 100, 0, 3.1f + 100 * K - 6.2831853f, 0.1f, 100},  // wraps once
        {3, RIGHT, -3.1f, 0.1f, 100, -100, 0, -3.1f - 100 * K + 6.2831853f, 0.1f, 100},
        {3, RIGHT, 0, 0.1f, 100, 10000, 0, 10000 * K - 6.2831853f, 0.1f, 100},  // stays outside until next
        {3, RIGHT, 0, 0.1f, 100, 0, 100, 0, 0.1f - 100 * K, 100},
        {3, RIGHT, 0, 0.1f, 100, 0, -2000, 0, 0.9424779f, 100},  // clamped
        {3, RIGHT, 0, 0.1f, 100, 0, 2000, 0, -0.2450442f, 100},
        {3, MIDDLE, 0, 0.1f, 100, 50, 0.01f, 0, 0.1f, 92.5f},
        {3, MIDDLE, 0, 0.1f, 100, 0, 1, 0, 0.1f, 85},  // clamped
        {3, MIDDLE, 0, 0.1f, 100, 0, -1, 0, 0.1f, 250},
        {1, RIGHT, 0.5f, 0.1f, 100, 100, 100, 0.5f + 100 * K, 0.1f, 100},  // turn only
        {1, MIDDLE, 0, 0.1f, 100, 0, -1, 0, 0.1f, 100},
        {0, RIGHT, 0.5f, 0.1f, 100, 100, 100, 0.5f, 0.1f, 100},  // nothing
    };
    for (const Case& c : cases) {
        // Writing the mode directly avoids the mode message, which would also reset spring
        // targets.
        s->cameraMode = c.mode;
        SetPose(c.startPitch, c.startYaw, c.startDistance, 0, 35);
        Drag(c.buttons, c.dx, c.dy);
        EXPECT_NEAR(s->yaw.current, c.yaw, 1e-5f) << c.mode << " " << c.dx;
        // Dragging moves current and target together, so the camera follows the hand at once and
        // no glide pulls it back afterwards.
        EXPECT_EQ(s->yaw.target, s->yaw.current);
        EXPECT_NEAR(s->pitch.current, c.pitch, 1e-5f) << c.mode << " " << c.dy;
        EXPECT_EQ(s->pitch.target, s->pitch.current);
        EXPECT_NEAR(s->distance.current, c.distance, 1e-4f) << c.mode << " " << c.dy;
        EXPECT_EQ(s->distance.target, s->distance.current);
    }
}

TEST_F(PregameCameraTest, WheelZoomsOutsideLoginAndStore) {
    Open(false);
    UiPregameScene* s = Scene();
    SetPose(0, 0, 150, 0, 35);
    Wheel(120);
    // A wheel step of 120 shortens the distance by 13.75, and -240 lengthens it by 27.5: 150
    // becomes 136.25 and then 163.75.
    EXPECT_FLOAT_EQ(s->distance.current, 136.25f);
    Wheel(-240);
    EXPECT_FLOAT_EQ(s->distance.current, 163.75f);
    Wheel(0);
    EXPECT_FLOAT_EQ(s->distance.current, 163.75f);
    fake->uiState = 6;
    Wheel(120);
    EXPECT_FLOAT_EQ(s->distance.current, 163.75f);
    // The interface state goes back to 2 so that the refusals below can come only from the camera
    // mode.
    fake->uiState = 2;
    s->cameraMode = 0;
    Wheel(120);
    EXPECT_FLOAT_EQ(s->distance.current, 163.75f);
    s->cameraMode = 1;  // no zoom permission
    Wheel(120);
    EXPECT_FLOAT_EQ(s->distance.current, 163.75f);
}

// A right or middle press captures that button for relative motion unless
// the other one is held already; the left button and the store leave the
// mouse alone. The presses go through the input layer so that the event
// system knows the buttons held.
TEST_F(PregameCameraTest, MouseDownCapturesTheButton) {
    Open(false);
    constexpr uint32_t LEFT_DOWN = 0x201, RIGHT_DOWN = 0x204, MIDDLE_DOWN = 0x207;
    // The button is an index, with 0 left, 1 middle and 2 right, while buttonState is the mask of
    // those held, one bit per index: 1, 2 and 4, or 6 for middle and right together.
    struct Case {
        const char* name;
        std::vector<uint32_t> presses;
        uint32_t button, buttonState, uiState;
        bool captures;
    } cases[] = {
        {"right", {RIGHT_DOWN}, 2, 4, 2, true},
        {"middle", {MIDDLE_DOWN}, 1, 2, 2, true},
        {"middle with the right held", {RIGHT_DOWN, MIDDLE_DOWN}, 1, 6, 2, false},
        {"right with the middle held", {MIDDLE_DOWN, RIGHT_DOWN}, 2, 6, 2, false},
        {"left", {LEFT_DOWN}, 0, 1, 2, false},
        {"right in the store", {RIGHT_DOWN}, 2, 4, 6, false},
    };
    for (const Case& c : cases) {
        OsInputReset();
        OsInputApiSet(&s_testQuietInputApi);
        EvtOsReset();
        EvtContext context;
        context.flags = EVT_FLAG_INTERACTIVE;
        context.queue.flags = EVT_QUEUE_SOURCE;
        PropContext property{};
        property.slots[PROP_SLOT_EVENT] = &context;
        // Makes this case's context the current one, so that what the frame raises during the
        // dispatch lands in context.queue and can be read there.
        PropContextSet(&property);
        PlatWindow* window = reinterpret_cast<PlatWindow*>(0x10);
        OsInputQueueAdd(window, 0x0005, 0, TestPackPoint(800, 600));
        for (uint32_t press : c.presses)
            OsInputQueueAdd(window, press, 0, TestPackPoint(400, 300));
        // The pumped input goes into a queue of its own, so the presses are not counted among the
        // events the frame raises.
        EvtQueue pumped;
        pumped.flags = EVT_QUEUE_SOURCE;
        EvtOsPump(&pumped);
        EvtQueueReader reader;
        // The events read here only update the record of held buttons. The frame hears of the
        // press through the message dispatched further down, which must come after this loop.
        EvtQueueTake(&pumped, &reader);
        uint32_t id, bytes;
        bool source;
        const void* payload;
        while (EvtQueueRead(&pumped, &reader, &id, &bytes, &source, &payload))
            EvtUpdateInputState(id, payload, bytes);
        EvtQueueDestroy(&pumped);

        fake->uiState = c.uiState;
        FrameMouseMsg m = {c.button, 0, 0, 0, 1, c.buttonState, 0};
        Dispatch(FRAME_MSG_MOUSE_DOWN, (uintptr_t)&m);
        std::vector<uint32_t> events;
        EvtQueueTake(&context.queue, &reader);
        while (EvtQueueRead(&context.queue, &reader, &id, &bytes, &source, &payload))
            events.push_back(id);
        // Comparing the whole list also fails on a second capture or on an unrelated event.
        EXPECT_EQ(c.captures ? std::vector<uint32_t>{EVENT_MOUSE_RELATIVE} : std::vector<uint32_t>{}, events)
            << c.name;

        // The context and its queue are locals of this loop pass, so the property pointer is
        // dropped before the queue is destroyed and both go out of scope.
        PropContextSet(nullptr);
        EvtQueueDestroy(&context.queue);
        // A capturing case leaves relative motion on; ending it here keeps it from reaching the
        // next case.
        OsMouseRelativeEnd();
        OsInputApiSet(nullptr);
        OsInputReset();
        EvtOsReset();
    }
    fake->uiState = 2;
}

// A character not yet built measures 0 and is framed as 70 units tall; the
// update does not take that for a change of height on every tick, and
// reframes once the character is built.
TEST_F(PregameCameraTest, AnUnbuiltCharacterIsNotReframedEveryTick) {
    Open(false);
    CharModel* model = AddCharacter(u"Unbuilt", 0, 0, 0);
    Notify(PREGAME_CHILD_SELECT, PREGAME_SELECT_PICK, (uintptr_t)u"Unbuilt");
    EXPECT_EQ(Scene()->framedHeight, 70.0f);
    // Picking has just framed the character once, so the log is emptied to count only what the
    // ticks do.
    fake->calls.clear();
    for (int i = 0; i < 3; ++i)
        Tick(0.1f);
    // A reframing shows in the log as a search for attach points followed by pending composites
    // processed with 0 seconds. An ordinary tick passes its own 0.1, so the two can be told apart.
    EXPECT_EQ(fake->Count("charModelFindAttachPoints"), 0u);
    const Lines pending = fake->Calls("compositeProcessPending ");
    EXPECT_EQ(std::count(pending.begin(), pending.end(), "compositeProcessPending 0"), 0);
    EXPECT_EQ(Scene()->framedHeight, 70.0f);
    model->height = 90;
    model->refHeights[0] = 80;
    model->refHeights[1] = 90;
    // The second tick shows that the new height is remembered: two ticks, but one reframing.
    Tick(0.1f);
    Tick(0.1f);
    EXPECT_EQ(fake->Count("charModelFindAttachPoints"), 1u);
    EXPECT_EQ(Scene()->framedHeight, 90.0f);
}

// On login the camera circles at 0.01 rad/s and the springs glide to their
// targets.
TEST_F(PregameCameraTest, LoginOrbitAndGlide) {
    Open(true);
    UiPregameScene* s = Scene();
    SetPose(0, 3.14f, 100, -50, 75);
    Tick(0.5f);
    // Half a second adds 0.005, taking 3.14 to 3.145, just past half a turn, so one full turn is
    // subtracted and about -3.138 remains.
    EXPECT_NEAR(s->yaw.current, 3.145f - 6.2831853f, 1e-5f);
    EXPECT_EQ(s->yaw.target, s->yaw.current);
    s->distance.target = 200;
    // The copy is taken before the tick so that it holds the same starting state. Stepping it with
    // the same function and time must then give exactly the same value, hence the comparison
    // without tolerance.
    UiSpring model = s->distance;
    Tick(0.25f);
    UiSmoothDampStep(&model, 0.25f);
    EXPECT_EQ(s->distance.current, model.current);
    EXPECT_GT(s->distance.current, 100.0f);
    EXPECT_LT(s->distance.current, 200.0f);
}

TEST_F(PregameCameraTest, UpdateInItsOrder) {
    Open(false);
    CharModel* alda = AddCharacter(u"Alda", 70, 60, 70);
    alda->graphicsModels = 3;
    Notify(PREGAME_CHILD_SELECT, PREGAME_SELECT_PICK, (uintptr_t)u"Alda");
    fake->calls.clear();
    Tick(0.1f);
    // The sun's elevation in radians; its azimuth is 1. The direction is the unit vector of those
    // two angles, about (0.520, 0.809, 0.275).
    const double e = 0.2783089876;
    char sun[96];
    snprintf(sun, sizeof(sun), "lightSetDirection (%g, %g, %g)", (float)(std::cos(1.0) * std::cos(e)),
             (float)(std::sin(1.0) * std::cos(e)), (float)std::sin(e));
    // The complete log is compared, so an added, missing or moved call fails the test.
    EXPECT_EQ(fake->calls,
              (Lines{sun, "lightSetAmbient (99, 77, 52) 0.35",
                     "lightSetDiffuse (70, 73, 80) 0.8", "compositeProcessPending 0.1", "modelAdvanceTime 0.1",
                     "postProcSetBase 0.5 1", "postProcUpdate 0.1", "charModelRefreshVisibility #1",
                     "charModelAnimate #1 0.1", "modelsSetLightZone 3"}));
    // A character that grows by more than a unit is framed anew, with the
    // highlight moved to its attach point.
    alda->height = 72;
    alda->attachPositions = {{1, 2, 3}};
    alda->attachDirections = {{0, 0, 1}};
    fake->calls.clear();
    Tick(0.1f);
    // The reframing comes ahead of the regular calls of the tick, so its three calls open the log.
    EXPECT_EQ(fake->calls[0], "charModelFindAttachPoints #1 key 39456");
    EXPECT_EQ(fake->calls[1], "modelSetPositionForward 301072 (1, 2, 3) (0, 0, 0)");
    EXPECT_EQ(fake->calls[2], "compositeProcessPending 0");
    EXPECT_EQ(Scene()->framedHeight, 72.0f);
}

// The interface is drawn after the scene with the frame system's own
// projection and view.
TEST_F(PregameCameraTest, TheSceneLeavesTheTransformsAsItFoundThem) {
    Open(false);
    AddCharacter(u"Alda");
    const Coord3f eye = {1, 2, 3}, at = {4, 5, 6}, up = {0, 0, 1};
    GrTransformIdentity(GR_TRANSFORM_VIEW);
    // Any recognisable view and projection would do here, as long as they differ from what the
    // pregame camera sets.
    GrTransformLookAt(GR_TRANSFORM_VIEW, &eye, &at, &up);
    GrTransformIdentity(GR_TRANSFORM_PROJECTION);
    GrTransformSetPerspective(GR_TRANSFORM_PROJECTION, 0.5f, 10.0f, 1.0f, GR_PERSPECTIVE_VERTICAL);
    float view[16], projection[16], after[16];
    GrMatrixToDevice(view, GrTransformGetTop(GR_TRANSFORM_VIEW));
    GrProjectionToDevice(projection, GrTransformGetTop(GR_TRANSFORM_PROJECTION));
    Draw(0.1f);
    Notify(PREGAME_CHILD_SELECT, PREGAME_SELECT_PICK, (uintptr_t)u"Alda");
    // Marks slot 0 as the creation model directly, without the creation steps. The reference
    // height set next keeps the model from counting as unbuilt, for which the span query answers
    // with zeros.
    Scene()->m_charCreation = 0;
    Scene()->m_charSlots[0].model->refHeights[0] = 50;
    float span[2];
    FrameSendMsg(pregame, PREGAME_MSG_GET_MODEL_SCREEN_SPAN, 0, (uintptr_t)span);
    Scene()->m_charCreation = PREGAME_NONE;
    GrMatrixToDevice(after, GrTransformGetTop(GR_TRANSFORM_VIEW));
    // The comparison is exact, because transforms that are put back, not recomputed, carry no
    // rounding error.
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(after[i], view[i]) << i;
    GrProjectionToDevice(after, GrTransformGetTop(GR_TRANSFORM_PROJECTION));
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(after[i], projection[i]) << i;
}

TEST_F(PregameCameraTest, DrawingTurnInItsOrder) {
    Open(false);  // the set's pose at creation took graphics model 1
    fake->calls.clear();
    Draw(0.5f);
    const float t = 0.5f;
    // The wind has a fixed strength of 5.6 and a direction wandering with two sines of different
    // frequency. At 0.5 seconds it is about (3.77, 4.14, 0).
    glm::vec3 w = 5.6f * glm::normalize(glm::vec3(std::sin(2.223f * t), std::sin(3.223f * t + 0.1243123f), 0));
    Lines c = fake->calls;
    // An assertion that stops the test, because the indexing below would run past a shorter list.
    ASSERT_EQ(c.size(), 13u);
    EXPECT_EQ(c[0].substr(0, 13), "modelSetWind ");
    // wz starts at 1 so that the 0 expected later must have been read from the logged text.
    float wx = 0, wy = 0, wz = 1;
    ASSERT_EQ(sscanf(c[0].c_str(), "modelSetWind (%f, %f, %f)", &wx, &wy, &wz), 3);
    EXPECT_NEAR(wx, w.x, 1e-4f);
    EXPECT_NEAR(wy, w.y, 1e-4f);
    EXPECT_EQ(wz, 0.0f);
    EXPECT_EQ(c[1].substr(0, 14), "sndSetListener");
    // The entry c[4] is compared with itself, which fixes its place in the order but not its
    // numbers; its name is checked separately below.
    EXPECT_EQ((Lines{c.begin() + 2, c.end()}),
              (Lines{"deviceEndSubFrame", "postProcGetRenderTarget 3", c[4], "modelAnimate 301007 0.5",
                     "modelAnimate 301016 0.5", "modelAnimate 301026 0.5", "modelAnimate 300852 0.5",
                     "modelsSetFrustum 4 from 2", "modelAnimate 301069 0.5", "modelsSetFrustum 1 from 6",
                     "postProcRender 5 0 1 0xFF111523"}));
    EXPECT_EQ(c[4].substr(0, 12), "modelViewSet");
    EXPECT_EQ(Scene()->renderList.Count(), 0u);

    // A selected character with the rich ground and a render target: the
    // target is handed to model 4 once, which draws into the second list.
    CharModel* alda = AddCharacter(u"Alda");
    alda->graphicsModels = 2;
    Notify(PREGAME_CHILD_SELECT, PREGAME_SELECT_PICK, (uintptr_t)u"Alda");
    fake->deviceCaps = 0x10000;
    fake->shaderQuality = 2;
    fake->renderTarget = 77;
    fake->calls.clear();
    // Two draws with no time between them show what happens once and what happens on every draw.
    Draw(0.0f);
    Draw(0.0f);
    EXPECT_EQ(fake->Calls("modelSetBlitTexture"), Lines{"modelSetBlitTexture 229360 5 77"});
    Lines animated = fake->Calls("modelAnimate");
    // Eight models are animated per draw. Against the empty scene, 300851 replaces 300852, and
    // 229360, 164377 and 301072 are added.
    ASSERT_EQ(animated.size(), 16u);
    EXPECT_EQ((Lines{animated.begin(), animated.begin() + 8}),
              (Lines{"modelAnimate 301007 0", "modelAnimate 229360 0", "modelAnimate 301016 0",
                     "modelAnimate 301026 0", "modelAnimate 300851 0", "modelAnimate 164377 0",
                     "modelAnimate 301072 0", "modelAnimate 301069 0"}));
    EXPECT_EQ(fake->Calls("postProcRender").back(), "postProcRender 9 1 1 0xFF111523");
    EXPECT_EQ(fake->Count("charModelCollectModels #1"), 2u);
}

}  // namespace
