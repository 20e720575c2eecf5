// The game view's camera: one state for the whole process. Mode flags pick
// a controller kind; the controller moves the parameters' goals every frame
// and the shared solve turns them into an eye, a target and a field of
// view, which the camera shakes and hands to the game view.
#pragma once

#include <cstdint>
#include <vector>

#include "base/rtl/rtlmath.h"
#include "engine/frame/frapi.h"
#include "ui/game/gmcamsolve.h"

constexpr uint32_t GM_CAMMODE_CINEMATIC = 0;
constexpr uint32_t GM_CAMMODE_DEATH = 1;
constexpr uint32_t GM_CAMMODE_FREE_FLIGHT = 2;
constexpr uint32_t GM_CAMMODE_STEER = 3;
constexpr uint32_t GM_CAMMODE_WALK = 4;
constexpr uint32_t GM_CAMMODE_MOUSE_LOOK = 5;
constexpr uint32_t GM_CAMMODE_HOLD_WALK = 6;
constexpr uint32_t GM_CAMMODE_OBSERVE = 7;
constexpr uint32_t GM_CAMMODE_OVERVIEW = 8;
constexpr uint32_t GM_CAMMODE_OUTPOST = 9;
constexpr uint32_t GM_CAMMODE_PAIR = 10;
constexpr uint32_t GM_CAM_MODES = 11;

// Rotate flags.
constexpr uint32_t GM_CAM_ROTATE_DRAG_ZOOM = 1u << 1;
constexpr uint32_t GM_CAM_ROTATE = 1u << 2;

// Skills that change the camera while their buff lasts.
constexpr uint32_t GM_CAM_SKILL_HIGH_VIEW = 2504;
constexpr uint32_t GM_CAM_SKILL_LOW_FOCUS = 3401;
constexpr uint32_t GM_CAM_SKILL_NONE = 3433;

// What the camera asks of the agents, the controlled character and the
// game. A missing call answers "nothing": no agent is valid, no look
// direction, no randomness (0.5).
struct GmCamWorld {
    bool (*validate)(uint32_t agent) = nullptr;
    bool (*position)(uint32_t agent, Coord3f* out) = nullptr;
    bool (*facing)(uint32_t agent, Coord2f* out) = nullptr;
    float (*height)(uint32_t agent) = nullptr;
    uint32_t (*status)(uint32_t agent) = nullptr;       // character status bits
    uint32_t (*statsFlags)(uint32_t agent) = nullptr;   // character stats record flags
    uint32_t (*focusAgent)() = nullptr;
    void (*setAlpha)(uint32_t agent, uint8_t alpha) = nullptr;
    void (*setCameraInside)(bool inside) = nullptr;
    bool (*lookDirection)(Coord2f* out) = nullptr;
    void (*setLookDirection)(const Coord2f& direction) = nullptr;
    bool (*movedRecently)() = nullptr;
    bool (*holdViewPreference)() = nullptr;
    uint32_t (*mapId)() = nullptr;
    float (*random)() = nullptr;  // uniform in [0, 1)
    // Where a map marker stands on the ground.
    bool (*markerPosition)(uint32_t marker, Coord3f* out) = nullptr;
    // The paired skill camera's partner: the agent view's first agent of
    // the partner kind, 0 for none.
    uint32_t (*partner)() = nullptr;
    // This frame's cut-scene camera; flags bit 0 the cut-scene ended, bit 1
    // blend (else cut). False when there is none.
    bool (*cinematicStep)(float dt, Coord3f* eye, Coord3f* target, float* fov, uint32_t* flags) = nullptr;
    void (*setTerrainBudget)(uint32_t level) = nullptr;
    // The agent view's agents of a filter within a rectangle, and an
    // agent's team token.
    void (*agentsInRect)(const MathRect& rect, uint32_t filter, std::vector<uint32_t>* out) = nullptr;
    uint32_t (*teamToken)(uint32_t agent) = nullptr;
    // Shows a coded text on a chat channel.
    void (*chat)(uint32_t channel, const char16_t* coded) = nullptr;
};

void GmCamSetWorld(const GmCamWorld& world);
const GmCamWorld& GmCamGetWorld();

void GmCamConstruct();
void GmCamReset();

uint32_t GmCamGetMode(uint32_t mode);
void GmCamSetMode(uint32_t mode, uint32_t value);
// The controller kind (0..9) the mode flags chose last; -1 without a
// controller.
int GmCamGetControllerKind();

void GmCamSetAgent(uint32_t agent);
void GmCamSetMarker(uint32_t markerId);
void GmCamOnAgentRemoved(uint32_t agent);
void GmCamSetLookAtAgent(uint32_t agent);
uint32_t GmCamGetLookAtAgent();
void GmCamSetLookBack(bool on);
void GmCamSetFreeLook(bool on);
bool GmCamIsFreeLook();
void GmCamSetInvertY(bool on);
void GmCamSetRotateVelocity(float x, float y);
void GmCamRotate(uint32_t flags, float dx, float dy);
void GmCamZoom(float notches);
void GmCamNoteTurnStart();
void GmCamNoteSelect();
void GmCamNoteClickSelect();

// Preferences: degrees within (0, 180), otherwise refused; the rotation
// speed at least 0.001.
void GmCamSetFov(float degrees);
float GmCamGetFovTunable();
void GmCamSetRotationSpeed(float speed);
float GmCamGetRotationSpeed();

void GmCamShake(float amplitude, float period, float duration);
void GmCamJitter(float amplitude, float duration);

// Buffs on the controlled agent.
void GmCamOnBuffAdded(uint32_t skillId, uint32_t secondWord, uint32_t buffId);
void GmCamOnBuffRemoved(uint32_t buffId);
bool GmCamHasBuffSkill(uint32_t skillId);

// Advances one frame; the outputs stay as they were when no view came out.
void GmCamUpdate(float dt, Coord3f* eye, Coord3f* target, float* fov);
void GmCamGetView(Coord3f* position, Coord3f* target, float* fov);
Coord3f GmCamGetDirection(bool useLookBack);
Coord3f GmCamGetEyeForYaw(const Coord3f& point, float yaw, Coord3f* target);

// The faded focus agent and its alpha.
uint32_t GmCamGetFadedAgent();
uint8_t GmCamGetFadedAlpha();

// Free-flight keys (mode 2): true when the key is the camera's.
bool GmCamFreeKeyDown(uint32_t key);
bool GmCamFreeKeyUp(uint32_t key);
uint32_t GmCamGetFreeKeys();
// The free-flight keys as hotkeys of the frame (the game view), any
// modifiers.
void GmCamRegisterFreeKeys(FrameId frame);

// The chat's notice channel, where the camera reports its position.
constexpr uint32_t GM_CAM_REPORT_CHANNEL = 10;
// The target and eye points, heading and pitch of the view in degrees, its
// distance and field of view, as a line on the notice channel.
void GmCamReportPosition(const GmCamParams* params);
// The line itself (at most 255 characters).
void GmCamFormatPosition(const GmCamParams* params, char16_t out[256]);

// Shared with the controllers.
// A controller asks for a mode change it cannot make while it runs.
void GmCamRequestModeClear(uint32_t mode);
float GmCamGetFlySpeedFactor();
GmCamParams* GmCamGetParams();
struct GmCamFirstPerson {
    bool lock = false;
    float release = 0.0f;  // zoom-out notches while locked
};
GmCamFirstPerson* GmCamGetFirstPerson();
