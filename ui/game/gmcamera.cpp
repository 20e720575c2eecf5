/*
 * Runs the game camera from one shared state. Mode values pick a controller kind, and events such
 * as a new subject, marker or mode rebuild the controller. Each frame, GmCamUpdate advances the
 * shake, feeds held rotation to the controller and lets it move the shared parameters. It then
 * applies mode clears requested meanwhile, computes the final view and fades the focus agent when
 * the eye is close to the target. The world callbacks must be set through GmCamSetWorld before
 * agents can validate or fade.
 */
#include "ui/game/gmcamera.h"

#include <cmath>
#include <cstdio>
#include <memory>
#include <unordered_map>

#include "base/rtl/log.h"
#include "base/rtl/rtlassert.h"
#include "engine/frame/frkey.h"
#include "engine/text/textapi.h"
#include "ui/game/gmcamctrl.h"

namespace {

constexpr float PI = 3.14159265f;
constexpr int NO_KIND = -1;

struct BuffNode {
    uint32_t buffId;
    uint32_t skillId;
    uint32_t secondWord;
};

// Holds one of two effects, both ended by timeLeft. With a non-zero period the view follows a
// spline through the three offsets; with period 0 it takes a fresh random jitter at each computed
// view.
struct Shake {
    float timeLeft = 0.0f;
    float jitter = 0.0f;
    float period = 0.0f;
    float amplitude = 0.0f;
    float phase = 0.0f;
    Coord3f offsets[3] = {};
};

// The single camera's state. The subject and the marker exclude each other: setting either one
// clears the other.
struct GmCamState {
    uint32_t subject = 0;
    GmCamParams params;
    std::unique_ptr<GmCamController> m_controller;
    float rotateX = 0.0f, rotateY = 0.0f;
    uint32_t fadedAgent = 0;
    uint8_t fadedAlpha = 255;
    uint32_t lookAt = 0;
    // The start values differ in x and y, so the fallback view has a usable yaw even before a real
    // one is stored.
    Coord3f lastEye{1, 1, 1}, lastTarget{0, 0, 0};
    uint32_t marker = 0;
    bool lookBack = false;
    Shake shake;
    // The kind chosen from the modes. It can differ from the running controller when an invalid
    // subject forces the kind 0 fallback.
    int kind = 0;
    std::unordered_map<uint32_t, BuffNode> buffs;  // by buff id
    GmCamFirstPerson firstPerson;
    uint32_t s_mode[GM_CAM_MODES] = {};
};

GmCamState s_cam;
GmCamWorld s_world;
// Held in radians, although GmCamSetFov takes degrees. Like the rotation speed and fly speed
// factor below, it survives a camera reset.
float s_fovTunable = GM_CAM_DEFAULT_FOV;
float s_rotationSpeed = 1.0f;
float s_flySpeedFactor = 1.0f;
uint32_t s_freeKeys = 0;
// Filled by GmCamRequestModeClear and drained by GmCamUpdate once the controller's Update has
// returned.
uint32_t s_pendingModeClear = 0;  // bit per mode

struct FreeKey {
    uint32_t key, bit, partner;
};
// Each row gives a key, its bit in s_freeKeys and the bit of the opposite key, which a press
// clears. Opposite rows must name each other's bits; a partner of 0 means there is no opposite.
constexpr FreeKey FREE_KEYS[] = {
    {87, 0x1, 0x2},    {83, 0x2, 0x1},    {65, 0x4, 0x8},     {68, 0x8, 0x4},     {27, 0x10, 0x20},
    {26, 0x20, 0x10},  {81, 0x80, 0x100}, {69, 0x100, 0x80},  {50, 0x200, 0x400}, {90, 0x400, 0x200},
    {0, 0x40, 0},
};
constexpr uint32_t FREE_KEY_SLOWER = 7;
// The string that shows its one literal as it stands.
constexpr uint32_t kCodedLiteral = 8;
constexpr uint32_t FREE_KEY_FASTER = 8;

// Guarantees a result from 0 up to but not including 1. A missing source or an out-of-range or NaN
// result becomes 0.5, which RandomOffset turns into no displacement.
float Random() {
    float r = s_world.random ? s_world.random() : 0.5f;
    return (r >= 0.0f && r < 1.0f) ? r : 0.5f;
}

// Amplitude is the full width of the spread on each axis, so 10 gives offsets from -5 up to 5.
Coord3f RandomOffset(float amplitude) {
    return Coord3f{(Random() - 0.5f) * amplitude, (Random() - 0.5f) * amplitude, (Random() - 0.5f) * amplitude};
}

// Without a validate callback no agent counts as valid, so subject-bound kinds fall back to kind 0
// and nothing is faded.
bool Valid(uint32_t agent) {
    return agent && s_world.validate && s_world.validate(agent);
}

// The first mode in the table that is set wins, so the row order is the priority. With modes 0 and
// 7 both set, the row for mode 7 comes first and kind 7 is chosen. Kind 0 is the default when no
// listed mode is set.
int ChooseKind() {
    static const struct {
        uint32_t mode;
        int kind;
    } order[] = {{2, 3}, {8, 8}, {7, 7}, {0, 1}, {1, 2}, {10, 9}, {6, 6}, {3, 4}, {4, 5}};
    for (const auto& o : order) {
        if (s_cam.s_mode[o.mode])
            return o.kind;
    }
    return 0;
}

// Detaches and deletes the old controller before creating the next, so the old kind's parameter
// changes are undone before the new kind's setup reads or writes them.
void ReplaceController() {
    if (s_cam.m_controller) {
        s_cam.m_controller->Detach(&s_cam.params);
        s_cam.m_controller.reset();
    }
    uint32_t kind = (uint32_t)s_cam.kind;
    // Kinds 7 and 8 can work from a marker alone. With neither subject nor marker the camera is
    // left without a controller, and GmCamUpdate then produces no view.
    if (kind == 7 || kind == 8) {
        if (!s_cam.subject && !s_cam.marker)
            return;
    } else if (kind != 3 && !Valid(s_cam.subject)) {
        // Kind 3 needs no subject, but the remaining kinds do. The fallback leaves s_cam.kind as
        // chosen, so the wanted kind returns when a valid subject triggers another replacement.
        s_cam.m_controller = GmCamCreateController(0, &s_cam.params, s_cam.subject, s_cam.lookAt, 0);
        return;
    }
    s_cam.m_controller = GmCamCreateController(kind, &s_cam.params, s_cam.subject, s_cam.lookAt, s_cam.marker);
    if (s_cam.m_controller && GmCamControllerTakesBuffs(kind)) {
        // A new controller has missed the earlier buff events, so the stored buffs are replayed to
        // it.
        for (const auto& [id, node] : s_cam.buffs)
            s_cam.m_controller->OnBuffAdded(node.skillId);
    }
}

// Clears only the free-look bit, so the inverted Y preference survives. The field of view restarts
// from the current preference.
void ResetParams(GmCamParams* p) {
    p->flags &= ~GM_CAM_FLAG_FREE_LOOK;
    p->yaw = GM_CAM_UNSET;
    p->m_persistentAngle = GM_CAM_UNSET;
    p->tension = 6.0f;
    p->resetTimer = 0.0f;
    p->goalHeightOffset = 0.0f;
    p->fov = p->goalFov = s_fovTunable;
    p->eye = p->backEye = p->target = GmCamPoint{};
}

void ResetState() {
    // Detach must run before ResetParams, or its undo would write over the freshly reset values.
    if (s_cam.m_controller) {
        s_cam.m_controller->Detach(&s_cam.params);
        s_cam.m_controller.reset();
    }
    s_cam.subject = 0;
    s_cam.buffs.clear();
    ResetParams(&s_cam.params);
    s_cam.rotateX = s_cam.rotateY = 0.0f;
    s_cam.lastEye = Coord3f{1, 1, 1};
    s_cam.lastTarget = Coord3f{0, 0, 0};
    s_cam.fadedAgent = 0;
    s_cam.fadedAlpha = 255;
    s_cam.lookAt = 0;
    s_cam.marker = 0;
    s_cam.lookBack = false;
    s_cam.shake = Shake{};
    s_cam.kind = 0;
    s_freeKeys = 0;
    s_pendingModeClear = 0;
}

// Paired skills only change the camera on the three arena maps.
bool IsPairSkill(uint32_t skill) {
    // Without a map callback the id is 0, which fails the range test below.
    uint32_t map = s_world.mapId ? s_world.mapId() : 0;
    if (map < 686 || map > 688)
        return false;
    return (skill >= 2310 && skill <= 2327) || (skill >= 2401 && skill <= 2408) || skill == 2410;
}

// Builds the view from the controller's parameters plus the shake. Eye and target move by the same
// offset, so a shake shifts the view without turning it. It also stores the last good view, even
// when called from a getter.
void ComputeView(bool useLookBack, Coord3f* eye, Coord3f* target, float* fov) {
    const GmCamParams& p = s_cam.params;
    *eye = (useLookBack && s_cam.lookBack) ? p.backEye.current : p.eye.current;
    *target = p.target.current;
    *fov = p.fov != 0.0f ? p.fov : s_fovTunable;
    const Shake& sh = s_cam.shake;
    if (sh.timeLeft > 0.0f) {
        Coord3f off;
        if (sh.period != 0.0f)
            MathVecSpline3(sh.phase, &sh.offsets[0], &sh.offsets[1], &sh.offsets[2], &off);
        else
            off = RandomOffset(sh.jitter);
        *eye = Coord3f{eye->x + off.x, eye->y + off.y, eye->z + off.z};
        *target = Coord3f{target->x + off.x, target->y + off.y, target->z + off.z};
    }
    // Straight up or down has no yaw: repeat the last good view.
    if (target->x == eye->x && target->y == eye->y) {
        *eye = s_cam.lastEye;
        *target = s_cam.lastTarget;
    } else {
        s_cam.lastEye = *eye;
        s_cam.lastTarget = *target;
    }
}

void AdvanceShake(float dt) {
    Shake& sh = s_cam.shake;
    // The exact comparison works because the countdown below clamps to 0. The spline data is
    // cleared on the first call after the time ran out.
    if (sh.timeLeft == 0.0f) {
        if (sh.period != 0.0f) {
            sh.period = sh.amplitude = sh.phase = 0.0f;
            sh.offsets[0] = sh.offsets[1] = sh.offsets[2] = Coord3f{};
        }
        return;
    }
    sh.timeLeft = std::fmax(0.0f, sh.timeLeft - dt);
    if (sh.period == 0.0f)
        return;
    // Phase counts in periods. At phase 0.9, a frame of 0.025 with period 0.1 gives 1.15; the loop
    // then drops the oldest offset, draws a new one and leaves 0.15.
    sh.phase += dt / sh.period;
    // Bounded: a period far shorter than the frame must not spin here.
    for (int i = 0; sh.phase > 1.0f && i < 3; ++i) {
        sh.offsets[0] = sh.offsets[1];
        sh.offsets[1] = sh.offsets[2];
        sh.offsets[2] = RandomOffset(sh.amplitude);
        sh.phase -= 1.0f;
    }
    // A step that overflowed to infinity has no remainder: start over.
    if (!std::isfinite(sh.phase))
        sh.phase = 0.0f;
    else if (sh.phase > 1.0f)
        sh.phase = std::fmod(sh.phase, 1.0f);
}

// Fades the focus agent by the eye's distance to the target: hidden up to 55, opaque from 65,
// linear between. At distance 60 the alpha is 5 / 10 * 255 = 127.5, rounded to 128. The limits
// 3025 and 4225 are the squares of 55 and 65.
void Fade(const Coord3f& eye, const Coord3f& target) {
    float dx = eye.x - target.x, dy = eye.y - target.y, dz = eye.z - target.z;
    float d2 = dx * dx + dy * dy + dz * dz;
    if (std::isnan(d2))
        d2 = GM_CAM_UNSET;
    uint32_t agent = 0;
    if (d2 < 4225.0f && s_world.focusAgent)
        agent = s_world.focusAgent();
    uint8_t alpha = 255;
    if (d2 <= 3025.0f) {
        alpha = 0;
    } else if (d2 < 4225.0f) {
        float a = std::round((std::sqrt(d2) - 55.0f) / 10.0f * 255.0f);
        alpha = (uint8_t)std::fmin(255.0f, a);
    }
    // The callbacks run only when the agent or its alpha changes, not on every frame.
    if (agent == s_cam.fadedAgent && alpha == s_cam.fadedAlpha)
        return;
    // The previous agent gets its full alpha back before the new one is faded. This also covers
    // the eye moving out of range, where the agent becomes 0.
    if (s_cam.fadedAgent != agent && Valid(s_cam.fadedAgent)) {
        if (s_world.setAlpha)
            s_world.setAlpha(s_cam.fadedAgent, 255);
        if (s_world.setCameraInside)
            s_world.setCameraInside(false);
    }
    if (Valid(agent)) {
        if (s_world.setAlpha)
            s_world.setAlpha(agent, alpha);
        if (s_world.setCameraInside)
            s_world.setCameraInside(alpha == 0);
    }
    s_cam.fadedAgent = agent;
    s_cam.fadedAlpha = alpha;
}

}  // namespace

void GmCamSetWorld(const GmCamWorld& world) {
    s_world = world;
}

const GmCamWorld& GmCamGetWorld() {
    return s_world;
}

void GmCamConstruct() {
    s_cam.params = GmCamParams{};
    s_cam.firstPerson = GmCamFirstPerson{};
    ResetState();
}

void GmCamReset() {
    // The modes are zeroed directly, because GmCamSetMode could build controllers along the way.
    // Kind 0 in ResetState matches having no modes set, and no controller exists until the next
    // replacement.
    for (uint32_t& m : s_cam.s_mode)
        m = 0;
    ResetState();
}

uint32_t GmCamGetMode(uint32_t mode) {
    ASSERTMSG(mode < GM_CAM_MODES, "mode < arrsize(s_mode)");
    return s_cam.s_mode[mode];
}

// Rebuilds the controller only when the winning kind changes. Setting a mode outranked by another
// set mode just stores the value.
void GmCamSetMode(uint32_t mode, uint32_t value) {
    ASSERTMSG(mode < GM_CAM_MODES, "mode < arrsize(s_mode)");
    s_cam.s_mode[mode] = value;
    // Keys still held when flight ends never see their release here.
    if (mode == GM_CAMMODE_FREE_FLIGHT && !value)
        s_freeKeys = 0;
    int kind = ChooseKind();
    if (kind != s_cam.kind) {
        s_cam.kind = kind;
        ReplaceController();
    }
}

int GmCamGetControllerKind() {
    return s_cam.m_controller ? s_cam.kind : NO_KIND;
}

void GmCamSetAgent(uint32_t agent) {
    s_cam.subject = agent;
    s_cam.marker = 0;
    ReplaceController();
}

void GmCamSetMarker(uint32_t markerId) {
    s_cam.subject = 0;
    s_cam.marker = markerId;
    ReplaceController();
}

void GmCamOnAgentRemoved(uint32_t agent) {
    if (!agent || agent != s_cam.subject)
        return;
    s_cam.subject = 0;
    // Kind 1 keeps its running controller, whose next Update receives subject 0.
    if (s_cam.kind != 1)
        ReplaceController();
}

// Works as a toggle: a new agent is taken, while 0, the subject or the current look-at agent
// clears the setting. If there is nothing to clear, the controller is left alone.
void GmCamSetLookAtAgent(uint32_t agent) {
    if (agent && agent != s_cam.subject && agent != s_cam.lookAt) {
        s_cam.lookAt = agent;
    } else if (s_cam.lookAt) {
        s_cam.lookAt = 0;
    } else {
        return;
    }
    ReplaceController();
}

uint32_t GmCamGetLookAtAgent() {
    return s_cam.lookAt;
}

void GmCamSetLookBack(bool on) {
    // Only switching on is refused in free flight; switching off works in every mode.
    if (on && s_cam.s_mode[GM_CAMMODE_FREE_FLIGHT])
        return;
    s_cam.lookBack = on;
}

void GmCamSetFreeLook(bool on) {
    if (on)
        s_cam.params.flags |= GM_CAM_FLAG_FREE_LOOK;
    else
        s_cam.params.flags &= ~GM_CAM_FLAG_FREE_LOOK;
}

bool GmCamIsFreeLook() {
    return s_cam.params.flags & GM_CAM_FLAG_FREE_LOOK;
}

void GmCamSetInvertY(bool on) {
    if (on)
        s_cam.params.flags |= GM_CAM_FLAG_INVERT_Y;
    else
        s_cam.params.flags &= ~GM_CAM_FLAG_INVERT_Y;
}

// Sets a held rotation that GmCamUpdate applies each frame until it is changed. Y is inverted
// here, when stored, so a later change of the invert flag does not affect a velocity already set.
void GmCamSetRotateVelocity(float x, float y) {
    if (!std::isfinite(x) || !std::isfinite(y))
        x = y = 0.0f;
    s_cam.rotateX = x;
    s_cam.rotateY = (s_cam.params.flags & GM_CAM_FLAG_INVERT_Y) ? -y : y;
}

void GmCamRotate(uint32_t flags, float dx, float dy) {
    if (!std::isfinite(dx) || !std::isfinite(dy))
        return;
    if (s_cam.m_controller)
        s_cam.m_controller->Rotate(&s_cam.params, flags, dx,
                                   (s_cam.params.flags & GM_CAM_FLAG_INVERT_Y) ? -dy : dy);
    s_cam.params.cameraInputTimer = 0.0f;
}

void GmCamZoom(float notches) {
    if (!std::isfinite(notches))
        return;
    if (s_cam.m_controller)
        s_cam.m_controller->Zoom(&s_cam.params, notches);
    s_cam.params.cameraInputTimer = 0.0f;
}

void GmCamNoteTurnStart() {
    s_cam.params.turnStartTimer = 0.0f;
}

void GmCamNoteSelect() {
    s_cam.params.selectTimer = 0.0f;
}

void GmCamNoteClickSelect() {
    s_cam.params.clickSelectTimer = 0.0f;
}

void GmCamSetFov(float degrees) {
    // A preference: a value the view cannot use keeps the last good one.
    if (!(degrees > 0.0f && degrees < 180.0f)) {
        LogMsg(LOG_WARNING, "Camera: field of view %f degrees refused", (double)degrees);
        return;
    }
    // Only the preference changes here. It reaches the parameters at the next reset, and
    // ComputeView uses it whenever the parameters hold a field of view of 0.
    s_fovTunable = degrees * PI / 180.0f;
}

float GmCamGetFovTunable() {
    return s_fovTunable;
}

void GmCamSetRotationSpeed(float speed) {
    if (std::isnan(speed))
        return;
    // Infinite speeds are clamped to the nearest limit as well; only NaN is ignored.
    s_rotationSpeed = std::fmin(std::fmax(speed, 0.001f), 100.0f);
}

float GmCamGetRotationSpeed() {
    return s_rotationSpeed;
}

void GmCamShake(float amplitude, float period, float duration) {
    if (!std::isfinite(amplitude) || !std::isfinite(period) || !std::isfinite(duration) || period < 0.0f ||
        duration < 0.0f)
        return;
    Shake& sh = s_cam.shake;
    sh.phase = 0.0f;
    sh.amplitude = amplitude;
    sh.period = period;
    // The spline needs all three offsets from the first frame, so they are drawn up front.
    for (Coord3f& o : sh.offsets)
        o = RandomOffset(amplitude);
    sh.jitter = 0.0f;
    sh.timeLeft = duration;
}

void GmCamJitter(float amplitude, float duration) {
    if (!std::isfinite(amplitude) || !std::isfinite(duration) || duration < 0.0f)
        return;
    s_cam.shake.jitter = amplitude;
    s_cam.shake.timeLeft = duration;
}

void GmCamOnBuffAdded(uint32_t skillId, uint32_t secondWord, uint32_t buffId) {
    // The mode is set before the buff is stored. A controller created by this change therefore
    // does not get the buff in its replay and hears of it once, through the call below.
    if (IsPairSkill(skillId))
        GmCamSetMode(GM_CAMMODE_PAIR, 1);
    s_cam.buffs[buffId] = BuffNode{buffId, skillId, secondWord};
    if (s_cam.m_controller)
        s_cam.m_controller->OnBuffAdded(skillId);
}

void GmCamOnBuffRemoved(uint32_t buffId) {
    uint32_t skill = GM_CAM_SKILL_NONE;
    auto it = s_cam.buffs.find(buffId);
    if (it != s_cam.buffs.end()) {
        // The skill is copied because erasing invalidates the iterator and the mode check comes
        // afterwards. Erasing first also keeps the removed buff out of the replay to a controller
        // built by the mode change.
        skill = it->second.skillId;
        if (s_cam.m_controller)
            s_cam.m_controller->OnBuffRemoved(skill);
        s_cam.buffs.erase(it);
    }
    if (IsPairSkill(skill))
        GmCamSetMode(GM_CAMMODE_PAIR, 0);
}

bool GmCamHasBuffSkill(uint32_t skillId) {
    // The map is keyed by buff id, so finding a skill takes a scan.
    for (const auto& [id, node] : s_cam.buffs) {
        if (node.skillId == skillId)
            return true;
    }
    return false;
}

// Leaves the outputs untouched when dt is negative or not finite, when there is no controller, or
// when the controller produces no view.
void GmCamUpdate(float dt, Coord3f* eye, Coord3f* target, float* fov) {
    if (!std::isfinite(dt) || dt < 0.0f)
        return;
    AdvanceShake(dt);
    if (!s_cam.m_controller)
        return;
    if (s_cam.rotateX != 0.0f || s_cam.rotateY != 0.0f) {
        // Scaled by dt so the turn does not depend on the frame rate: a velocity of 0.5 over 0.02
        // seconds gives 0.5 * 0.02 * 1600 = 16.
        s_cam.m_controller->Rotate(&s_cam.params, GM_CAM_ROTATE, s_cam.rotateX * dt * 1600.0f,
                                   s_cam.rotateY * dt * 1600.0f);
        s_cam.params.cameraInputTimer = 0.0f;
    }
    // The controller may replace itself through a mode change: hold it.
    GmCamController* controller = s_cam.m_controller.get();
    int produced = controller->Update(&s_cam.params, dt, s_cam.subject);
    // Runs only after Update has returned, since GmCamSetMode may delete the controller. Each bit
    // is cleared before its mode, and the loop ends when no bits are left.
    for (uint32_t mode = 0; s_pendingModeClear; ++mode) {
        if (s_pendingModeClear & (1u << mode)) {
            s_pendingModeClear &= ~(1u << mode);
            GmCamSetMode(mode, 0);
        }
    }
    if (!produced)
        return;
    Coord3f e, t;
    float f;
    ComputeView(true, &e, &t, &f);
    *eye = e;
    *target = t;
    *fov = f;
    if (GmCamHasBuffSkill(GM_CAM_SKILL_HIGH_VIEW))
        return;
    Fade(e, t);
}

void GmCamGetView(Coord3f* position, Coord3f* target, float* fov) {
    ASSERTMSG(position, "position");
    ASSERTMSG(target, "target");
    ASSERTMSG(fov, "fov");
    *position = Coord3f{};
    *target = Coord3f{};
    *fov = 0.0f;
    ComputeView(false, position, target, fov);
}

// The result is not normalized; its length is the distance from eye to target.
Coord3f GmCamGetDirection(bool useLookBack) {
    Coord3f e, t;
    float f;
    ComputeView(useLookBack, &e, &t, &f);
    return Coord3f{t.x - e.x, t.y - e.y, t.z - e.z};
}

Coord3f GmCamGetEyeForYaw(const Coord3f& point, float yaw, Coord3f* target) {
    const GmCamGround& ground = GmCamGetGround();
    // The terrain itself: a bridge over the point must not lift the eye.
    float altitude = ground.terrainAltitude ? ground.terrainAltitude(point.x, point.y) : 0.0f;
    if (!std::isfinite(altitude))
        altitude = 0.0f;
    Coord3f t{point.x, point.y, altitude - 80.0f};
    if (target)
        *target = t;
    float cp = std::cos(0.224f);
    // Places the eye 400 units from the target at a fixed pitch of 0.224 radians. For yaw 0 that
    // is about 390 less in x and 89 less in z.
    return Coord3f{t.x - 400.0f * cp * std::cos(yaw), t.y - 400.0f * cp * std::sin(yaw),
                   t.z - 400.0f * std::sin(0.224f)};
}

uint32_t GmCamGetFadedAgent() {
    return s_cam.fadedAgent;
}

uint8_t GmCamGetFadedAlpha() {
    return s_cam.fadedAlpha;
}

bool GmCamFreeKeyDown(uint32_t key) {
    if (!s_cam.s_mode[GM_CAMMODE_FREE_FLIGHT])
        return false;
    if (key == FREE_KEY_SLOWER || key == FREE_KEY_FASTER) {
        // The two steps are inverses, so one press of each restores the factor. A step that would
        // leave the range is dropped, not clamped.
        float f = key == FREE_KEY_SLOWER ? s_flySpeedFactor * 0.75f : s_flySpeedFactor / 0.75f;
        // Kept within a range where the ramps stay finite.
        if (f > 1e-3f && f < 1e3f)
            s_flySpeedFactor = f;
        return true;
    }
    for (const FreeKey& k : FREE_KEYS) {
        if (k.key == key) {
            // The latest press wins over its opposite. Releasing it does not bring the opposite
            // back, even if that key is still held.
            s_freeKeys = (s_freeKeys & ~k.partner) | k.bit;
            return true;
        }
    }
    return false;
}

bool GmCamFreeKeyUp(uint32_t key) {
    if (!s_cam.s_mode[GM_CAMMODE_FREE_FLIGHT])
        return false;
    if (key == FREE_KEY_SLOWER || key == FREE_KEY_FASTER)
        return true;
    for (const FreeKey& k : FREE_KEYS) {
        if (k.key == key) {
            s_freeKeys &= ~k.bit;
            return true;
        }
    }
    return false;
}

uint32_t GmCamGetFreeKeys() {
    return s_freeKeys;
}

void GmCamRegisterFreeKeys(FrameId frame) {
    for (const FreeKey& k : FREE_KEYS)
        FrameRegisterKey(frame, k.key, FRAME_KEY_ANY_MODIFIERS);
    FrameRegisterKey(frame, FREE_KEY_SLOWER, FRAME_KEY_ANY_MODIFIERS);
    FrameRegisterKey(frame, FREE_KEY_FASTER, FRAME_KEY_ANY_MODIFIERS);
}

// Writes a terminated line with angles in degrees. snprintf truncates to 256 characters including
// the terminator, so the copy fits in out.
void GmCamFormatPosition(const GmCamParams* p, char16_t out[256]) {
    const Coord3f& t = p->target.current;
    const Coord3f& e = p->eye.current;
    const float dx = t.x - e.x, dy = t.y - e.y, dz = t.z - e.z;
    const float distance = std::sqrt(dx * dx + dy * dy + dz * dz);
    constexpr float kDegrees = 57.29578f;
    // Half a turn is subtracted, so the heading points from target to eye. A target straight along
    // +x gives 0 - 180 = -180, shown as 180.
    float heading = (std::atan2(dy, dx) - 3.14159265f) * kDegrees;
    if (heading < 0)
        heading += 360.0f;
    // A view without length has no pitch: 0 rather than a division by 0.
    const float pitch = distance > 0 ? std::asin(std::fmax(-1.0f, std::fmin(1.0f, dz / distance))) * kDegrees : 0.0f;
    char text[256];
    std::snprintf(text, sizeof text,
                  "TargetPos: (%.0f, %.0f, %.0f)    CameraPos: (%.0f, %0.f, %0.f)    Angle: (%.0f, %.0f)    "
                  "ViewDistance: (%.0f)    Fov: (%.0f)",
                  t.x, t.y, t.z, e.x, e.y, e.z, heading, pitch, distance, p->fov * kDegrees);
    size_t i = 0;
    for (; text[i]; ++i)
        out[i] = (char16_t)(unsigned char)text[i];
    out[i] = 0;
}

void GmCamReportPosition(const GmCamParams* params) {
    if (!s_world.chat)
        return;
    char16_t text[256];
    GmCamFormatPosition(params, text);
    s_world.chat(GM_CAM_REPORT_CHANNEL, TextMakeCodedV(kCodedLiteral, TEXT_PARAM_STR1, text, TEXT_PARAM_END));
}

// Lets a controller end a mode from inside its own Update without being deleted while it runs.
// Modes out of range are ignored.
void GmCamRequestModeClear(uint32_t mode) {
    if (mode < GM_CAM_MODES)
        s_pendingModeClear |= 1u << mode;
}

float GmCamGetFlySpeedFactor() {
    return s_flySpeedFactor;
}

GmCamParams* GmCamGetParams() {
    return &s_cam.params;
}

GmCamFirstPerson* GmCamGetFirstPerson() {
    return &s_cam.firstPerson;
}
