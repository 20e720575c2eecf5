/*
 * Builds, lights, moves and draws the pregame stage and its camera. Mode changes and reframing
 * write spring targets, PregameUpdate steps the current values towards them, and PregameDraw turns
 * the current values into an eye and a look-at point through PregamePose. Dragging and zooming
 * write current and target together and so take effect at once. Up is negative z throughout, which
 * is why heights are subtracted from the anchor's z. The scene's render lists are shared scratch
 * space, and each function that fills one empties it before returning.
 */
#include <cmath>

#include "engine/frame/frmouse.h"
#include "engine/frame/frrect.h"
#include "engine/gr/grmatrix.h"
#include "engine/gr/grtransform.h"
#include "ui/pregame/uipregamescene.h"

namespace {

constexpr float PI = 3.14159265358979f;
constexpr float TWO_PI = 6.28318530717959f;
// Radians per unit of drag, equal to 0.08 degrees: a drag of 100 units turns the camera by 8
// degrees.
constexpr float TURN_PER_UNIT = 0.0013962634f;
// Pitch limits in radians, about -14 and 54 degrees.
constexpr float PITCH_MIN = -0.2450442f;
constexpr float PITCH_MAX = 0.9424779f;
constexpr float DISTANCE_MIN = 85.0f;
constexpr float DISTANCE_MAX = 250.0f;
constexpr uint32_t UI_STATE_STORE = 6;

// Drag permissions of the modes.
constexpr uint32_t CAN_TILT = 1, CAN_TURN = 2, CAN_ZOOM = 4;
// Indexed by camera mode: mode 0 allows nothing, mode 1 only turning, modes 2 and 3 tilt, turn and
// zoom.
constexpr uint32_t MODE_PERMISSIONS[PREGAME_CAMERA_MODES] = {0, CAN_TURN, CAN_TILT | CAN_TURN | CAN_ZOOM,
                                                             CAN_TILT | CAN_TURN | CAN_ZOOM};

struct StageModel {
    uint32_t fileId;
    uint32_t flags;
};
constexpr StageModel STAGE[PREGAME_STAGE_MODELS] = {
    {301007, 0x22}, {301072, 0x22}, {300852, 0x22}, {300851, 0x22}, {229360, 0x22},
    {164377, 0x22}, {301069, 0xA2}, {301016, 0x22}, {301026, 0x22},
};
// Indices into STAGE and into scene->models, which PregameStageCreate fills in the same order, so
// table and names must be changed together. Entries 7 and 8 have no name and are drawn by number
// in PregameDraw.
enum : uint32_t {
    STAGE_SET = 0,
    STAGE_HIGHLIGHT = 1,
    STAGE_GROUND = 2,
    STAGE_GROUND_RICH = 3,
    STAGE_POSTPROC = 4,
    STAGE_PLATE = 5,
    STAGE_BACKDROP = 6,
};

const uint8_t MAIN_DIFFUSE[3] = {70, 73, 80};
const uint8_t MAIN_AMBIENT[3] = {99, 77, 52};
const uint8_t ZONE_A_DIFFUSE[3] = {87, 146, 183};
const uint8_t ZONE_A_AMBIENT[3] = {139, 85, 43};
const Coord3f ZONE_A_DIRECTION = {-0.2632630f, -0.8018020f, -0.1771770f};
const Coord3f UP = {0, 0, -1};

// Turns two angles, 1 radian around and about 0.278 radian in height, into a unit vector of
// roughly (0.52, 0.81, 0.27).
Coord3f SunDirection() {
    const double e = 0.2783089876;
    return {(float)(std::cos(1.0) * std::cos(e)), (float)(std::sin(1.0) * std::cos(e)), (float)std::sin(e)};
}

// A mode outside the table gets no permissions instead of a read past its end.
uint32_t Permissions(const UiPregameScene* scene) {
    return scene->cameraMode < PREGAME_CAMERA_MODES ? MODE_PERMISSIONS[scene->cameraMode] : 0;
}

// With current and target equal there is no distance left to glide, so the value holds at once.
void Set(UiSpring* spring, float value) {
    spring->current = value;
    spring->target = value;
}

// The first attach point, with its direction flattened onto the ground.
void FirstAttachPoint(const TArray<Coord3f>& positions, const TArray<Coord3f>& directions, Coord3f* position,
                      Coord3f* direction, const Coord3f& noPosition, const Coord3f& noDirection) {
    *position = positions.Count() ? positions[0] : noPosition;
    // Positions and directions fall back separately, so a model may supply one and take the
    // caller's default for the other.
    if (directions.Count()) {
        Coord3f flat = {directions[0].x, directions[0].y, 0.0f};
        MathVecNormalize(direction, &flat);
    } else {
        *direction = noDirection;
    }
}

// Decides between the two ground models in PregameDraw. Without the metric service the answer is
// false and the plain ground is used.
bool DeviceIsRich() {
    const UiPregameServices& s = PregameServices();
    if (!s.deviceGetMetric)
        return false;
    return (s.deviceGetMetric(19) & 0x10000) && s.deviceGetMetric(9) > 1;
}

// Advances one stage model and lets it add to the list; a stage model that was not created is
// passed over.
void Animate(UiPregameScene* scene, uint32_t model, float seconds, UiPregameModelList* list) {
    if (scene->models[model])
        PREGAME_CALL(modelAnimate, scene->models[model], seconds, list);
}

// The stage's projection and view stay within the scene's own calls: the
// frame system draws the interface over it with its own.
struct TransformScope {
    TransformScope() {
        GrTransformPush(GR_TRANSFORM_PROJECTION);
        GrTransformPush(GR_TRANSFORM_VIEW);
    }
    // Popped in the reverse order of the pushes. Running in the destructor, this also covers early
    // returns.
    ~TransformScope() {
        GrTransformPop(GR_TRANSFORM_VIEW, 1);
        GrTransformPop(GR_TRANSFORM_PROJECTION, 1);
    }
    // A copy would pop the same two transforms a second time.
    TransformScope(const TransformScope&) = delete;
    TransformScope& operator=(const TransformScope&) = delete;
};

void ApplyMainLight(UiPregameScene* scene) {
    const Coord3f sun = SunDirection();
    PREGAME_CALL(lightSetDirection, scene->light, &sun);
    PREGAME_CALL(lightSetAmbient, scene->light, MAIN_AMBIENT, 0.35f);
    PREGAME_CALL(lightSetDiffuse, scene->light, MAIN_DIFFUSE, 0.8f);
}

}  // namespace

// An index past the end and a slot without a model both give null, so callers can pass a selection
// or creation index unchecked.
CharModel* PregameSlotModel(const UiPregameScene* scene, uint32_t slot) {
    return slot < scene->m_charSlots.Count() ? scene->m_charSlots[slot].model : nullptr;
}

// The selected character takes precedence over the one being created; the result may be
// PREGAME_NONE when there is neither.
uint32_t PregameFramedSlot(const UiPregameScene* scene) {
    return scene->selected != PREGAME_NONE ? scene->selected : scene->m_charCreation;
}

// Creates models first, then lights, then reads the anchor from the posed set and stands the plate
// on it. The camera orbits that anchor, so framing has no meaning before this has run.
void PregameStageCreate(UiPregameScene* scene) {
    const Coord3f origin = {0, 0, 0}, ahead = {0, 1, 0};
    PREGAME_CALL(modelViewSet, &origin, &ahead);
    if (PregameServices().modelCreate) {
        for (uint32_t i = 0; i < PREGAME_STAGE_MODELS; ++i)
            scene->models[i] = PregameServices().modelCreate(STAGE[i].fileId, &origin, STAGE[i].flags);
    }
    const Coord3f sun = SunDirection();
    if (PregameServices().lightCreate) {
        scene->light = PregameServices().lightCreate(nullptr, 0, MAIN_DIFFUSE, 0.8f);
        PREGAME_CALL(lightSetDirection, scene->light, &sun);
        PREGAME_CALL(lightSetAmbient, scene->light, MAIN_AMBIENT, 0.35f);
    }
    // Needs both services, since the zone's two lights are created inside the zone.
    if (PregameServices().lightZoneCreate && PregameServices().lightCreate) {
        scene->zone = PregameServices().lightZoneCreate(1);
        scene->zoneLights[0] = PregameServices().lightCreate(scene->zone, 0, ZONE_A_DIFFUSE, 0.5535540f);
        PREGAME_CALL(lightSetDirection, scene->zoneLights[0], &ZONE_A_DIRECTION);
        PREGAME_CALL(lightSetAmbient, scene->zoneLights[0], ZONE_A_AMBIENT, 0.5035040f);
        scene->zoneLights[1] = PregameServices().lightCreate(scene->zone, 0, MAIN_DIFFUSE, 0.6182184f);
        PREGAME_CALL(lightSetDirection, scene->zoneLights[1], &sun);
    }
    PREGAME_CALL(postProcReset);
    PREGAME_CALL(postProcSetBase, 0.5f, 1u);
    // The set must be posed before its attach points are read.
    Animate(scene, STAGE_SET, 0.0f, &scene->renderList);
    // The zero-second step was only for the pose; what it put in the list is not meant to be
    // drawn.
    scene->renderList.Clear();
    TArray<Coord3f> positions, directions;
    if (scene->models[STAGE_SET])
        PREGAME_CALL(modelFindAttachPoints, scene->models[STAGE_SET], PREGAME_ANCHOR_KEY, &positions, &directions);
    const Coord3f zero = {0, 0, 0};
    // A set without the attach point leaves the anchor at the origin.
    FirstAttachPoint(positions, directions, &scene->anchorPos, &scene->anchorDir, zero, zero);
    if (scene->models[STAGE_PLATE])
        PREGAME_CALL(modelSetPositionForward, scene->models[STAGE_PLATE], &scene->anchorPos, &scene->anchorDir);
    PREGAME_CALL(deviceSetHaze, PREGAME_CLEAR_ARGB, 1190.0f, 13503.0f);
    PREGAME_CALL(deviceSetHazeHeight, 4999.0f, 5000.0f);
}

// Zone lights are released before the zone that holds them. Handles are set to null on the way, so
// a second call finds nothing to release.
void PregameStageDestroy(UiPregameScene* scene) {
    for (HStageModel& model : scene->models) {
        if (model)
            PREGAME_CALL(modelRelease, model);
        model = nullptr;
    }
    for (HGrLight& light : scene->zoneLights) {
        if (light)
            PREGAME_CALL(lightRelease, light);
        light = nullptr;
    }
    if (scene->light)
        PREGAME_CALL(lightRelease, scene->light);
    scene->light = nullptr;
    if (scene->zone)
        PREGAME_CALL(lightZoneRelease, scene->zone);
    scene->zone = nullptr;
}

// Places the eye on a sphere around a look-at point. The first frame offset shifts that point
// along the yaw direction, the second raises it. With the anchor at the origin, yaw and pitch 0,
// distance 100 and offsets -50 and 75, it looks at (0, -50, -75) from (0, 50, -75). A positive
// pitch lifts the eye. With targets set, the result is where the camera will come to rest.
void PregamePose(const UiPregameScene* scene, bool targets, Coord3f* eye, Coord3f* lookAt) {
    const float p = targets ? scene->pitch.target : scene->pitch.current;
    const float y = targets ? scene->yaw.target : scene->yaw.current;
    const float d = targets ? scene->distance.target : scene->distance.current;
    const float a = targets ? scene->frameOffset.targetA : scene->frameOffset.currentA;
    const float h = targets ? scene->frameOffset.targetB : scene->frameOffset.currentB;
    const float sy = std::sin(y), cy = std::cos(y), sp = std::sin(p), cp = std::cos(p);
    *lookAt = {scene->anchorPos.x + a * sy, scene->anchorPos.y + a * cy, scene->anchorPos.z - h};
    *eye = {lookAt->x + d * cp * sy, lookAt->y + d * cp * cy, lookAt->z - d * sp};
}

void PregameSetProjection(const UiPregameScene* scene, float fov) {
    // The same angle is applied across the diagonal or the height of the view, depending on this
    // setting.
    const bool oldFov = PregameServices().oldFov && PregameServices().oldFov();
    FrameSetProjection(scene->frame, fov, PREGAME_FAR, oldFov ? GR_PERSPECTIVE_DIAGONAL : GR_PERSPECTIVE_VERTICAL);
}

void PregameSetView(const Coord3f* eye, const Coord3f* lookAt) {
    GrTransformIdentity(GR_TRANSFORM_VIEW);
    GrTransformLookAt(GR_TRANSFORM_VIEW, eye, lookAt, &UP);
}

// Chooses how high the camera aims so that the framed character fits. It writes targets only, and
// the springs carry the camera there. Mode 0 ignores the characters and uses a fixed offset.
void PregameReframe(UiPregameScene* scene, bool composite) {
    if (scene->cameraMode == 0) {
        scene->frameOffset.targetA = -50.0f;
        scene->frameOffset.targetB = 75.0f;
        return;
    }
    // A fixed starting aim, so that the measurement below does not depend on the aim left by the
    // previous call.
    scene->frameOffset.targetA = 0.0f;
    scene->frameOffset.targetB = 35.0f;
    TransformScope scope;
    Coord3f eye, lookAt;
    // Uses target values: the fit must hold where the camera arrives, not at some point along its
    // glide.
    PregamePose(scene, true, &eye, &lookAt);
    PregameSetProjection(scene, scene->fov.target);
    PregameSetView(&eye, &lookAt);
    Coord3f p1, p2, d1, d2, v;
    // Points on the lower and upper edge of the view; the rays from the eye through them bound
    // what can be seen.
    GrTransformUnprojectPoint(&p1, 0.0f, -1.0f, 0);
    GrTransformUnprojectPoint(&p2, 0.0f, 1.0f, 0);
    MathVecNormalize(&d1, MathVecSub(&v, &p1, &eye));
    MathVecNormalize(&d2, MathVecSub(&v, &p2, &eye));
    // Both edge rays are followed for the horizontal distance to the anchor. The difference of
    // their z there approximates how many units of height fit in view at the character.
    const float dx = p1.x - scene->anchorPos.x, dy = p1.y - scene->anchorPos.y;
    const float h = std::sqrt(dx * dx + dy * dy);
    const float visible = (p1.z + h * d1.z) - (p2.z + h * d2.z);

    // With no character to measure, the heights of the last one stay in use.
    if (CharModel* model = PregameSlotModel(scene, PregameFramedSlot(scene))) {
        // Pending composites are finished first so that the measurement sees the character's new
        // shape.
        if (composite)
            PREGAME_CALL(compositeProcessPending, 0.0f);
        float heights[2] = {0, 0}, height = 0;
        PREGAME_CALL(charModelMeasure, model, heights, &height);
        scene->framedHeight = height;
        scene->refHeight1 = heights[0];
        scene->refHeight2 = heights[1];
        // A character not built yet counts as 70 units high. PregameUpdate assumes the same
        // number; were the two to differ by more than 1, it would ask for a new framing on each
        // update.
        if (heights[0] == 0.0f && heights[1] == 0.0f)
            scene->framedHeight = scene->refHeight1 = scene->refHeight2 = 70.0f;
    }
    float aim;
    if (scene->cameraMode == 1) {
        // Uses four fifths of the visible height. For a height of 70 and 60 visible, 48 is shown
        // and the aim is 70 - 24 = 46, so the top stays in view and the feet may not. With 100
        // visible the character fits and the aim is its middle, 35.
        const float shown = 0.8f * visible;
        aim = shown < scene->refHeight2 ? scene->refHeight2 - shown / 2 : scene->refHeight2 / 2;
    } else {
        // The same choice with the full visible height: 70 high with 60 visible aims at 40, which
        // puts the top at the upper edge.
        aim = scene->framedHeight > visible ? scene->framedHeight - visible / 2 : scene->framedHeight / 2;
    }
    scene->frameOffset.targetA = 0.0f;
    scene->frameOffset.targetB = aim;
}

// Sets spring targets, so the camera glides to the new mode. Modes 0 and 1 keep the present yaw,
// and an unknown mode returns before anything is changed.
void PregameSetCameraMode(UiPregameScene* scene, uint32_t mode) {
    const uint32_t previous = scene->cameraMode;
    switch (mode) {
        case 0:
            scene->pitch.target = 0.0f;
            scene->distance.target = 100.0f;
            scene->fov.target = PREGAME_FOV;
            break;
        case 1:
            scene->pitch.target = PREGAME_SELECT_PITCH;
            scene->distance.target = 120.00001f;
            scene->fov.target = PREGAME_FOV;
            break;
        case 2:
            scene->pitch.target = PREGAME_SELECT_PITCH;
            scene->distance.target = 85.0f;
            scene->fov.target = 0.8726647f;
            scene->yaw.target = 0.0f;
            break;
        case 3:
            scene->fov.target = PREGAME_FOV;
            // Pitch, distance and yaw are reset only when coming from mode 0. Entering from
            // another mode, or asking for mode 3 again, keeps the view the user has set.
            if (previous == 0) {
                scene->pitch.target = PREGAME_SELECT_PITCH;
                scene->distance.target = 100.0f;
                scene->yaw.target = 0.0f;
            }
            break;
        default:
            return;
    }
    // Stored before the reframe, which branches on the mode.
    scene->cameraMode = mode;
    PregameReframe(scene, true);
}

void PregameCameraToLogin(UiPregameScene* scene) {
    PregameSetCameraMode(scene, 0);
}

void PregameCameraToSelect(UiPregameScene* scene) {
    PregameSetCameraMode(scene, 3);
}

// A positive amount moves the eye away. It starts from the current distance, so a zoom during a
// glide takes over from where the camera is: 245 plus 13.75 is held at 250.
void PregameZoom(UiPregameScene* scene, float amount) {
    if (!(Permissions(scene) & CAN_ZOOM))
        return;
    float distance = scene->distance.current + amount;
    distance = distance < DISTANCE_MIN ? DISTANCE_MIN : distance > DISTANCE_MAX ? DISTANCE_MAX : distance;
    // NaN passes through both comparisons of the clamp and is caught here; an infinite value has
    // already become one of the limits.
    if (!std::isfinite(distance))
        return;
    Set(&scene->distance, distance);
}

static bool InStore() {
    return PregameServices().uiGetState && PregameServices().uiGetState() == UI_STATE_STORE;
}

// Only starts the capture; the camera moves in PregameMouseDrag, which reads x and y as relative
// amounts. In the store state no capture is started.
void PregameMouseDown(UiPregameScene*, const void* msg) {
    const FrameMouseMsg* mouse = static_cast<const FrameMouseMsg*>(msg);
    if (InStore())
        return;
    if ((mouse->button == 1 && !(mouse->buttonState & 4)) || (mouse->button == 2 && !(mouse->buttonState & 2)))
        FrameMouseCaptureRelative(mouse->button);
}

void PregameMouseDrag(UiPregameScene* scene, const void* msg) {
    const FrameMouseMsg* mouse = static_cast<const FrameMouseMsg*>(msg);
    const float dx = mouse->x, dy = mouse->y;
    if (!std::isfinite(dx) || !std::isfinite(dy))
        return;
    // State bit 4 turns and tilts and takes precedence; bit 2 zooms only when bit 4 is clear.
    if (mouse->buttonState & 4) {
        if (dx != 0.0f && (Permissions(scene) & CAN_TURN)) {
            float yaw = scene->yaw.current + dx * TURN_PER_UNIT;
            // Keeps yaw between -PI and PI: 3.10 + 0.14 gives 3.24, which becomes about -3.04. One
            // correction is enough for a step shorter than a full turn.
            if (yaw > PI)
                yaw -= TWO_PI;
            else if (yaw < -PI)
                yaw += TWO_PI;
            Set(&scene->yaw, yaw);
        }
        if (dy != 0.0f && (Permissions(scene) & CAN_TILT)) {
            float pitch = scene->pitch.current - dy * TURN_PER_UNIT;
            pitch = pitch < PITCH_MIN ? PITCH_MIN : pitch > PITCH_MAX ? PITCH_MAX : pitch;
            Set(&scene->pitch, pitch);
        }
    } else if (mouse->buttonState & 2) {
        if (dy != 0.0f)
            PregameZoom(scene, -750.0f * dy);
    }
}

void PregameMouseWheel(UiPregameScene* scene, const void* msg) {
    const FrameMouseMsg* mouse = static_cast<const FrameMouseMsg*>(msg);
    // For wheel messages the button field carries the signed wheel movement.
    const int32_t delta = (int32_t)mouse->button;
    if (InStore() || scene->cameraMode == 0 || delta == 0)
        return;
    // A notch of 120 brings the eye 13.75 units nearer, and -120 takes it as far away.
    PregameZoom(scene, (float)delta / -120.0f * 13.75f);
}

void PregameMoveHighlight(UiPregameScene* scene, CharModel* model) {
    TArray<Coord3f> positions, directions;
    PREGAME_CALL(charModelFindAttachPoints, model, PREGAME_HIGHLIGHT_KEY, &positions, &directions);
    Coord3f position, direction;
    // Without an attach point the highlight goes 60 units above the origin, facing along y.
    FirstAttachPoint(positions, directions, &position, &direction, {0, 0, -60}, {0, 1, 0});
    if (scene->models[STAGE_HIGHLIGHT])
        PREGAME_CALL(modelSetPositionForward, scene->models[STAGE_HIGHLIGHT], &position, &direction);
}

// Moves everything on by one time step without drawing. Reframing comes before the spring steps,
// so a new aim already counts in the same update.
void PregameUpdate(UiPregameScene* scene, float seconds) {
    // A negative or non-finite step becomes 0; a single NaN would otherwise spread through the
    // springs and stay there.
    if (!std::isfinite(seconds) || seconds < 0.0f)
        seconds = 0.0f;
    if (CharModel* model = PregameSlotModel(scene, PregameFramedSlot(scene))) {
        float heights[2] = {0, 0}, height = 0;
        PREGAME_CALL(charModelMeasure, model, heights, &height);
        // Framing stands in 70 units for a character not built yet; its
        // measured 0 is no change of height.
        if (heights[0] == 0.0f && heights[1] == 0.0f)
            height = 70.0f;
        // Differences of up to 1 unit are ignored: from 70, a measured 70.8 changes nothing, while
        // 71.5 moves the highlight and reframes.
        if (std::fabs(height - scene->framedHeight) > 1.0f) {
            PregameMoveHighlight(scene, model);
            PregameReframe(scene, true);
        }
    }
    ApplyMainLight(scene);
    if (scene->cameraMode == 0) {
        // Behind the login screen the camera drifts round the stage at 0.01 radian per second, a
        // full turn in about 628 seconds. Yaw only grows here, so one upper bound is enough.
        float yaw = scene->yaw.current + 0.01f * seconds;
        if (yaw > PI)
            yaw -= TWO_PI;
        Set(&scene->yaw, yaw);
    }
    UiSmoothDampStep(&scene->pitch, seconds);
    UiSmoothDampStep2(&scene->frameOffset, seconds);
    UiSmoothDampStep(&scene->distance, seconds);
    UiSmoothDampStep(&scene->fov, seconds);
    UiSmoothDampStep(&scene->yaw, seconds);
    PREGAME_CALL(compositeProcessPending, seconds);
    PREGAME_CALL(modelAdvanceTime, seconds);
    PREGAME_CALL(postProcSetBase, 0.5f, 1u);
    PREGAME_CALL(postProcUpdate, seconds);
    for (UiPregameCharSlot& slot : scene->m_charSlots) {
        if (!slot.model)
            continue;
        PREGAME_CALL(charModelRefreshVisibility, slot.model);
        PREGAME_CALL(charModelAnimate, slot.model, seconds, &scene->renderList);
    }
    // The list gathered the animated characters only to put them in the light zone. It is emptied
    // afterwards, and PregameDraw collects again what it shows.
    if (scene->renderList.Count())
        PREGAME_CALL(modelsSetLightZone, scene->renderList.Count(), scene->renderList.Ptr(), scene->zone);
    scene->renderList.Clear();
}

// Draws one frame from the current spring values. Camera and view must be in place before the
// models are animated and given their frustum; the backdrop comes last because it needs a view of
// its own.
void PregameDraw(UiPregameScene* scene, float seconds) {
    if (!std::isfinite(seconds) || seconds < 0.0f)
        seconds = 0.0f;
    scene->windTime += seconds;
    // Two sines of different speed make the direction wander. Normalising and scaling keep the
    // strength at 5.6, and z stays 0 so that the wind is level.
    const Coord3f gust = {std::sin(2.223f * scene->windTime), std::sin(3.223f * scene->windTime + 0.1243123f), 0};
    Coord3f wind;
    MathVecNormalize(&wind, &gust);
    MathVecScale(&wind, &wind, 5.6f);
    PREGAME_CALL(modelSetWind, &wind);

    TransformScope scope;
    PregamePose(scene, false, &scene->eye, &scene->lookAt);
    Coord3f toward, facing;
    MathVecNormalize(&facing, MathVecSub(&toward, &scene->lookAt, &scene->eye));
    PREGAME_CALL(sndSetListener, &scene->eye, &facing);
    PREGAME_CALL(deviceEndSubFrame);
    PregameSetProjection(scene, scene->fov.current);

    HGrTexture target = PregameServices().postProcGetRenderTarget ? PregameServices().postProcGetRenderTarget(3)
                                                                  : nullptr;
    // The texture is bound again only when the render target has changed.
    if (target != scene->renderTarget) {
        scene->renderTarget = target;
        if (scene->models[STAGE_POSTPROC])
            PREGAME_CALL(modelSetBlitTexture, scene->models[STAGE_POSTPROC], 5u, target);
    }
    PregameSetView(&scene->eye, &scene->lookAt);
    Coord3f viewPos, viewDir;
    // Reads position and direction back from the view that was just set, so this has to follow
    // PregameSetView.
    GrTransformUnprojectPoint(&viewPos, 0.0f, 0.0f, 0);
    GrTransformUnprojectDirection(&viewDir, 0.0f, 0.0f);
    PREGAME_CALL(modelViewSet, &viewPos, &viewDir);

    Animate(scene, STAGE_SET, seconds, &scene->renderList);
    if (scene->renderTarget)
        Animate(scene, STAGE_POSTPROC, seconds, &scene->secondList);
    Animate(scene, 7, seconds, &scene->renderList);
    Animate(scene, 8, seconds, &scene->renderList);
    Animate(scene, DeviceIsRich() ? STAGE_GROUND_RICH : STAGE_GROUND, seconds, &scene->renderList);
    // Only the selected character is drawn, together with its plate and highlight; the others are
    // animated in PregameUpdate but not collected here.
    if (scene->selected != PREGAME_NONE) {
        if (CharModel* model = PregameSlotModel(scene, scene->selected)) {
            Animate(scene, STAGE_PLATE, seconds, &scene->renderList);
            Animate(scene, STAGE_HIGHLIGHT, seconds, &scene->renderList);
            PREGAME_CALL(charModelCollectModels, model, &scene->renderList);
        }
    }
    // Done while the stage view is still set; further down the view is replaced for the backdrop.
    if (scene->renderList.Count())
        PREGAME_CALL(modelsSetFrustum, scene->renderList.Count(), scene->renderList.Ptr());
    if (scene->secondList.Count())
        PREGAME_CALL(modelsSetFrustum, scene->secondList.Count(), scene->secondList.Ptr());

    // The backdrop keeps its centre on the camera.
    const uint32_t n = scene->renderList.Count();
    Animate(scene, STAGE_BACKDROP, seconds, &scene->renderList);
    // Eye and look-at point are shifted by the same x and y, which leaves the direction unchanged.
    // Eye (10, 50, -75) looking at (0, -50, -75) becomes eye (0, 0, -75) looking at (-10, -100,
    // -75).
    const Coord3f eye2 = {0, 0, scene->eye.z};
    const Coord3f lookAt2 = {scene->lookAt.x - scene->eye.x, scene->lookAt.y - scene->eye.y, scene->lookAt.z};
    PregameSetView(&eye2, &lookAt2);
    if (scene->renderList.Count() > n)
        PREGAME_CALL(modelsSetFrustum, scene->renderList.Count() - n, scene->renderList.Ptr() + n);

    const uint32_t clear = PREGAME_CLEAR_ARGB;
    PREGAME_CALL(postProcRender, &scene->renderList, &scene->secondList, 1u, &clear);
    // Entries left behind would be drawn again in the next frame.
    scene->renderList.Clear();
    scene->secondList.Clear();
}

// Projects the creation character's two measured heights at the anchor and returns their vertical
// screen positions, smaller first. The span is 0, 0 when there is no model or it is not built yet.
void PregameScreenSpan(UiPregameScene* scene, float span[2]) {
    span[0] = span[1] = 0.0f;
    CharModel* model = PregameSlotModel(scene, scene->m_charCreation);
    if (!model)
        return;
    float heights[2] = {0, 0}, height = 0;
    PREGAME_CALL(charModelMeasure, model, heights, &height);
    if (heights[0] == 0.0f && heights[1] == 0.0f)
        return;
    Coord3f points[2] = {{scene->anchorPos.x, scene->anchorPos.y, scene->anchorPos.z - heights[0]},
                         {scene->anchorPos.x, scene->anchorPos.y, scene->anchorPos.z - heights[1]}};
    TransformScope scope;
    Coord3f eye, lookAt;
    // The target pose gives a span that does not slide about while the camera glides.
    PregamePose(scene, true, &eye, &lookAt);
    PregameSetProjection(scene, scene->fov.target);
    PregameSetView(&eye, &lookAt);
    GrTransformPoints(GR_TRANSFORM_VIEW, 0, 2, points);
    float d[16];
    GrProjectionToDevice(d, GrTransformGetTop(GR_TRANSFORM_PROJECTION));
    float y[2];
    for (int i = 0; i < 2; ++i) {
        const float v[4] = {points[i].x, points[i].y, points[i].z, 1.0f};
        float clipY = 0, clipW = 0;
        for (int k = 0; k < 4; ++k) {
            // The point is multiplied as a row vector, so column 1 of the matrix gives y and
            // column 3 gives w.
            clipY += v[k] * d[k * 4 + 1];
            clipW += v[k] * d[k * 4 + 3];
        }
        // A point at the eye's depth has no image.
        y[i] = clipW != 0.0f ? clipY / clipW : 0.0f;
    }
    // Sorted because which height lands higher on the screen is not fixed in advance.
    span[0] = y[0] < y[1] ? y[0] : y[1];
    span[1] = y[0] < y[1] ? y[1] : y[0];
}
