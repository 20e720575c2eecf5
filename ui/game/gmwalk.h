// The walking input: the movement keys, the mouse buttons over the world
// and the analog stick become the controlled character's move, turn, stop
// and move-to-point requests, and the camera's walking modes follow them.
// It moves nothing itself: the character client predicts and sends.
#pragma once

#include <cstdint>

#include "base/rtl/rtlmath.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frkey.h"

// Key states (KEYSTATES).
enum GmWalkKeyState : uint32_t {
    GM_WALK_AUTO_RUN = 0,
    GM_WALK_FORWARD = 1,
    GM_WALK_BACKWARD = 2,
    GM_WALK_STRAFE_NEG = 3,
    GM_WALK_STRAFE_POS = 4,
    GM_WALK_TURN_POS = 5,
    GM_WALK_TURN_NEG = 6,
    KEYSTATES = 7,
};

// Key actions.
enum GmWalkKeyAction : uint32_t {
    GM_KEY_STRAFE_NEG = 145,
    GM_KEY_STRAFE_POS = 146,
    GM_KEY_TURN_POS = 162,
    GM_KEY_TURN_NEG = 163,
    GM_KEY_BACKWARD = 172,
    GM_KEY_CANCEL = 175,
    GM_KEY_FORWARD = 173,
    GM_KEY_TURN_AROUND = 177,
    GM_KEY_AUTO_RUN = 183,
};
constexpr uint32_t GM_WALK_KEY_FLAGS = FRAME_KEY_ANY_MODIFIERS;

// Flags.
constexpr uint32_t GM_WALK_FLAG_DOUBLE_TAP = 0x1;
constexpr uint32_t GM_WALK_FLAG_POINT_MOVE = 0x2;
// Mouse button bits as the game view numbers them: 0 primary, 1 middle,
// 2 secondary.
constexpr uint32_t GM_WALK_BUTTON_PRIMARY = 0x1;
constexpr uint32_t GM_WALK_BUTTON_MIDDLE = 0x2;
constexpr uint32_t GM_WALK_BUTTON_SECONDARY = 0x4;

constexpr float GM_WALK_DOUBLE_TAP_SECONDS = 0.2f;
constexpr uint32_t GM_WALK_HOLD_MS = 750;
constexpr uint32_t GM_WALK_HOLD_REPEAT_MS = 100;
constexpr uint32_t GM_WALK_STEER_MS = 16;
constexpr uint32_t GM_WALK_TURN_AROUND_MS = 500;
constexpr float GM_WALK_AHEAD = 768.0f;
constexpr float GM_WALK_TURN_AROUND_STEP = 2.0f;
constexpr float GM_WALK_TURN_RATE = 2.0943952f;

// The mission start points a game master's debug keys walk to.
constexpr uint32_t GM_WALK_START_TYPE = 1;

// Camera modes the walking input holds.
constexpr uint32_t GM_WALK_CAM_STEER = 3;
constexpr uint32_t GM_WALK_CAM_WALK = 4;
constexpr uint32_t GM_WALK_CAM_HOLD = 6;

// A point as the agent layer gives it: x, y, layer and a fourth word.
struct GmWalkPoint {
    float x, y;
    int32_t layer;
    uint32_t word;
};

// What the walking input asks of the game: the clock, the agents, the
// controlled character, the map, the camera and the keys. A missing call
// answers "nothing" (no agent, no hit, no key held).
struct GmWalkWorld {
    uint32_t (*now)() = nullptr;  // ms
    uint32_t (*playerAgent)(uint32_t player) = nullptr;
    // The agent view knows the agent.
    bool (*agentKnown)(uint32_t agent) = nullptr;
    bool (*position)(uint32_t agent, GmWalkPoint* out) = nullptr;
    bool (*agentStill)(uint32_t agent) = nullptr;
    // The controlled character's.
    Coord2f (*lookDirection)() = nullptr;
    void (*setLookDirection)(const Coord2f& direction) = nullptr;
    void (*moveInDirection)(const Coord2f& direction, float distance, int32_t forward, int32_t strafe,
                            bool send) = nullptr;
    void (*setRotation)(float rotation) = nullptr;
    void (*stopMoving)() = nullptr;
    bool (*moveFlag0)() = nullptr;
    // It exists and no flag holds it.
    bool (*canMove)() = nullptr;
    // Predicts the move to the point (on failure the movement is cleared
    // and, off the walkable map, every agent resynchronised) and sends it.
    void (*moveToPoint)(const GmWalkPoint& target) = nullptr;
    // A game master's move request (no prediction).
    void (*gmMoveToPoint)(const GmWalkPoint& target) = nullptr;
    // The current map's mission start point n of type 1.
    bool (*startPoint)(uint32_t n, Coord2f* out) = nullptr;
    bool (*mapRect)(MathRect* out) = nullptr;
    // The camera's.
    Coord3f (*viewDirection)() = nullptr;
    void (*camSetMode)(uint32_t mode, bool on) = nullptr;
    bool (*freeLook)() = nullptr;
    void (*camNoteTurnStart)() = nullptr;
    // The ground under a point of the view (-1..1 across, y up).
    bool (*cursorRay)(const Coord2f& cursor, GmWalkPoint* hit) = nullptr;
    void (*showTargetCursor)(const GmWalkPoint& point) = nullptr;
    // Some key bound to the action is down.
    bool (*keyHeld)(uint32_t action) = nullptr;
    // The double tap's timer of a key state (GmWalkTapExpired when it runs).
    void (*setTimer)(float seconds, uint32_t keyState) = nullptr;
    void (*killTimer)(uint32_t keyState) = nullptr;
};
void GmWalkSetWorld(const GmWalkWorld& world);

void GmWalkRegisterKeys(FrameId frame);
void GmWalkKeyDown(uint32_t action, uint32_t* consumed);
void GmWalkKeyUp(uint32_t action, uint32_t* consumed);
void GmWalkSetPlayer(uint32_t player);
void GmWalkReset();
void GmWalkSetDoubleTap(bool on);
void GmWalkStopAutoRun();
void GmWalkStopKeys();
void GmWalkSetSteer(const Coord2f& vector);
void GmWalkClickGround(const Coord2f& point);
void GmWalkPrimaryDownElsewhere();
void GmWalkMouseMove(const Coord2f& point);
void GmWalkSetButtons(uint32_t mask, bool force);
void GmWalkPrimaryUp();
void GmWalkUpdate(float dt);
void GmWalkMoveToPoint(const GmWalkPoint& target);
void GmWalkClickMove(const GmWalkPoint& target);
void GmWalkGmMoveToCursor(const Coord2f& cursor);
void GmWalkGmMoveToStart(uint32_t n);
void GmWalkTurnAround();
// The double tap's timer ran out (keyState below KEYSTATES, fatal
// otherwise).
void GmWalkTapExpired(uint32_t keyState);

// For tests and the game view: what the state holds.
struct GmWalkSnapshot {
    uint32_t player;
    uint32_t flags;
    uint32_t keys[KEYSTATES];
    uint32_t pending[KEYSTATES];
    uint32_t buttons;
    uint32_t pressTime;
    Coord2f cursor, steer;
    bool steering, walking, holding;
    float rampTime;
    GmWalkPoint lastDest;
};
GmWalkSnapshot GmWalkGetSnapshot();
