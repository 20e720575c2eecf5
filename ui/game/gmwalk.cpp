/*
 * Turns held keys, mouse buttons and a stick vector into move, turn and stop requests made through
 * the callbacks in s_world, and keeps what was last asked in s_walk so that repeats are dropped.
 * The input functions mainly record state. GmWalkUpdate then runs one step per frame, trying
 * hold-to-walk first, then a requested turn-around, then the stick, then the keys. Ground clicks
 * go to GmWalkClickMove right after an update made with the point-move flag on. Until
 * GmWalkSetWorld has supplied the callbacks and GmWalkSetPlayer a player, GmWalkUpdate returns
 * without running a step.
 */
#include "ui/game/gmwalk.h"

#include <cmath>
#include <limits>

#include "base/rtl/rtlassert.h"
#include "engine/frame/frkey.h"

namespace {

// Infinity equals no finite point, so a lastDest holding it matches no real target and DestKnown
// can tell it apart. KeyStep also stores it in rampTime, where it selects the full turning rate.
constexpr float WALK_UNSET = std::numeric_limits<float>::infinity();
constexpr float WALK_PI = 3.14159265f;
// 256 squared, compared with a squared distance. A walk request aims 768 ahead, so a straight walk
// is renewed after about 512 of it.
constexpr float RESEND_DISTANCE_SQ = 65536.0f;
// Drift is the squared gap between two unit vectors, 2 - 2cos(a) for an angle a between them.
// 0.0003 is therefore about 1 degree and 0.268 about 30 degrees.
constexpr float DRIFT_SMALL = 0.0003f;
constexpr float DRIFT_LARGE = 0.268f;
constexpr uint32_t DRIFT_SMALL_MS = 500;
constexpr uint32_t DRIFT_LARGE_MS = 250;
constexpr uint32_t CORRECT_MS = 50;

// A zero pressTime, turnAroundTime or lastSteerTime means that nothing is being timed. steering,
// walking and holding mirror the camera modes this code has switched on, so ClearState can release
// just those.
struct GmWalkState {
    uint32_t player = 0;
    uint32_t flags = 0;
    uint32_t keys[KEYSTATES] = {};
    // Set from the first tap until the second tap or the end of the timer.
    uint32_t pending[KEYSTATES] = {};
    Coord2f steer = {0, 0};
    Coord2f cursor = {0, 0};
    uint32_t buttons = 0;
    uint32_t pressTime = 0;
    bool turnAroundRequest = false;
    uint32_t turnAroundTime = 0;
    Coord2f lastDest = {WALK_UNSET, WALK_UNSET};
    // SendMove stores -1 here to mark a request by direction; GmWalkClickMove stores the target's
    // own layer.
    int32_t lastLayer = 0;
    uint32_t lastWord = 0;
    float lastRotation = 0;
    float rampTime = 0;
    uint32_t lastSendTime = 0;
    int32_t lastForward = 0, lastStrafe = 0;
    // The turn of the last key step. It can differ from lastRotation, the turn last sent, because
    // a point move holds sending back.
    float lastTurn = 0;
    bool steering = false, walking = false, holding = false;
    uint32_t lastSteerTime = 0;
};

GmWalkState s_walk;
GmWalkWorld s_world;

// Times are compared by their signed difference: the clock wraps.
int32_t Since(uint32_t now, uint32_t then) {
    // With now = 5 and then = 0xFFFFFFFB the result is 10, right across the wrap. The sign is
    // correct for gaps below 2^31 ms, about 24 days.
    return (int32_t)(now - then);
}

uint32_t Now() {
    return s_world.now ? s_world.now() : 0;
}

// 0 marks "no time": a time taken is at least 1.
uint32_t Stamp() {
    const uint32_t now = Now();
    return now ? now : 1;
}

bool Held(uint32_t action) {
    return s_world.keyHeld && s_world.keyHeld(action);
}

void CamMode(uint32_t mode, bool on) {
    if (s_world.camSetMode)
        s_world.camSetMode(mode, on);
}

bool FreeLook() {
    return s_world.freeLook && s_world.freeLook();
}

// A zero or broken vector normalises to (0, 0).
Coord2f Normalise(Coord2f v) {
    const float length = std::sqrt(v.x * v.x + v.y * v.y);
    // The negated test also catches a NaN length, and isfinite catches squares that overflowed.
    if (!(length > 0) || !std::isfinite(length))
        return {0, 0};
    return {v.x / length, v.y / length};
}

// The camera's view direction on the ground, normalised.
Coord2f ViewDirection() {
    if (!s_world.viewDirection)
        return {0, 0};
    const Coord3f d = s_world.viewDirection();
    return Normalise({d.x, d.y});
}

void SetLook(const Coord2f& direction) {
    if (s_world.setLookDirection)
        s_world.setLookDirection(direction);
}

bool CursorRay(const Coord2f& cursor, GmWalkPoint* hit) {
    return s_world.cursorRay && s_world.cursorRay(cursor, hit) && std::isfinite(hit->x) && std::isfinite(hit->y);
}

// Only the heading of `direction` counts, not its length. With send off the call is still made,
// but lastDest keeps the last sent point, so Drift and Renew go on measuring against that one.
void SendMove(const GmWalkPoint& position, Coord2f direction, float distance, int32_t forward, int32_t strafe,
              bool send) {
    const Coord2f n = Normalise(direction);
    // No direction (a hit at the character's feet): nothing to ask for.
    if (n.x == 0 && n.y == 0)
        return;
    const Coord2f dest = {position.x + n.x * distance, position.y + n.y * distance};
    if (dest.x == s_walk.lastDest.x && dest.y == s_walk.lastDest.y && s_walk.lastLayer == -1)
        return;
    if (send) {
        s_walk.lastDest = dest;
        s_walk.lastLayer = -1;
    }
    if (s_world.moveInDirection)
        s_world.moveInDirection(n, distance, forward, strafe, send);
}

void SendTurn(float rotation) {
    if (rotation == s_walk.lastRotation)
        return;
    s_walk.lastRotation = rotation;
    if (s_world.setRotation)
        s_world.setRotation(rotation);
}

void Stop() {
    // Forgetting the destination lets the same point be asked for again; otherwise SendMove or
    // GmWalkClickMove would drop it as a repeat.
    s_walk.lastDest = {WALK_UNSET, WALK_UNSET};
    s_walk.lastLayer = 0;
    s_walk.lastWord = 0;
    if (s_world.stopMoving)
        s_world.stopMoving();
}

void StopHold() {
    s_walk.holding = false;
    SetLook(ViewDirection());
    CamMode(GM_WALK_CAM_HOLD, false);
    Stop();
}

// Drops the input but keeps the player, the flags and the last request, and sends no stop. Each
// mode flag has to be tested before it is cleared.
void ClearState() {
    for (uint32_t i = 0; i < KEYSTATES; ++i)
        s_walk.keys[i] = s_walk.pending[i] = 0;
    s_walk.turnAroundRequest = false;
    s_walk.turnAroundTime = 0;
    if (s_walk.walking)
        CamMode(GM_WALK_CAM_WALK, false);
    s_walk.walking = false;
    s_walk.cursor = {0, 0};
    s_walk.buttons = 0;
    s_walk.pressTime = 0;
    if (s_walk.holding)
        CamMode(GM_WALK_CAM_HOLD, false);
    s_walk.holding = false;
    s_walk.steer = {0, 0};
    s_walk.lastSteerTime = 0;
    if (s_walk.steering)
        CamMode(GM_WALK_CAM_STEER, false);
    s_walk.steering = false;
}

// A first press of forward or backward arms the tap timer; true when this
// press is the second tap.
bool DoubleTap(uint32_t keyState) {
    if (!(s_walk.flags & GM_WALK_FLAG_DOUBLE_TAP))
        return false;
    // pending stays set here, so the caller has to end the tap with EndTap.
    if (s_walk.pending[keyState])
        return true;
    s_walk.pending[keyState] = 1;
    if (s_world.setTimer)
        s_world.setTimer(GM_WALK_DOUBLE_TAP_SECONDS, keyState);
    return false;
}

void EndTap(uint32_t keyState) {
    s_walk.pending[keyState] = 0;
    if (s_world.killTimer)
        s_world.killTimer(keyState);
}

// One of a pair on, the other off.
void PairDown(uint32_t on, uint32_t off) {
    s_walk.keys[on] = 1;
    s_walk.keys[off] = 0;
}

// One of a pair off; the other on again when a key of its action is held.
void PairUp(uint32_t off, uint32_t other, uint32_t otherAction) {
    s_walk.keys[off] = 0;
    // With both strafe keys down, the later press has switched the earlier one off. Releasing the
    // later one brings the earlier back, and the binding has to be asked because keys[] reads 0
    // for it by then.
    if (Held(otherAction))
        s_walk.keys[other] = 1;
}

bool DestKnown() {
    return std::isfinite(s_walk.lastDest.x) && std::isfinite(s_walk.lastDest.y);
}

// How far a walk along `move` turned from the last request: the squared
// difference of the unit directions, 0 without a request.
float Drift(const GmWalkPoint& position, Coord2f move) {
    if (!DestKnown())
        return 0;
    const Coord2f toDest = Normalise({s_walk.lastDest.x - position.x, s_walk.lastDest.y - position.y});
    // Walking straight at the destination gives about 0, a right angle gives 2.
    return (move.x - toDest.x) * (move.x - toDest.x) + (move.y - toDest.y) * (move.y - toDest.y);
}

// Whether a standing request `age` ms old is renewed: near its point, or
// drifted from it (a little once it is old, much sooner).
bool Renew(const GmWalkPoint& position, float drift, int32_t age) {
    const float dx = s_walk.lastDest.x - position.x, dy = s_walk.lastDest.y - position.y;
    // An unknown destination comes with a drift of 0 and so is not renewed here; callers test for
    // it themselves or rely on a changed direction.
    return (DestKnown() && dx * dx + dy * dy < RESEND_DISTANCE_SQ) ||
           (drift >= DRIFT_SMALL && age >= (int32_t)DRIFT_SMALL_MS) ||
           (drift >= DRIFT_LARGE && age >= (int32_t)DRIFT_LARGE_MS);
}

// The hold-to-walk, turn-around and steering steps; true when one of them
// took the frame.
bool HoldStep(const GmWalkPoint& position, bool pointMove, uint32_t now) {
    // Only the primary button on its own counts: with the secondary added, KeyStep reads the pair
    // as forward.
    if ((s_walk.buttons & 7) != GM_WALK_BUTTON_PRIMARY || !s_walk.pressTime)
        return false;
    const int32_t held = Since(now, s_walk.pressTime);
    // Pressed at 1000, the first request goes out at 1750. pressTime is then restamped, and with
    // holding on the next request is due at 1850.
    if (held >= (int32_t)GM_WALK_HOLD_MS || (s_walk.holding && held >= (int32_t)GM_WALK_HOLD_REPEAT_MS)) {
        GmWalkPoint hit;
        if (!pointMove && CursorRay(s_walk.cursor, &hit))
            SendMove(position, {hit.x - position.x, hit.y - position.y}, GM_WALK_AHEAD, 1, 0, true);
        if (!s_walk.holding)
            CamMode(GM_WALK_CAM_HOLD, true);
        s_walk.holding = true;
        s_walk.pressTime = now ? now : 1;
    }
    // The frame is taken even before the hold time is up, so the keys and the stick wait while the
    // button is down.
    return true;
}

// Runs once per request: the rotation is zeroed, a short step is asked for opposite to the
// camera's view, and the look follows it.
void TurnAroundStep(const GmWalkPoint& position) {
    s_walk.turnAroundRequest = false;
    const Coord2f d = ViewDirection();
    const Coord2f back = {-d.x, -d.y};
    SendTurn(0);
    SendMove(position, back, GM_WALK_TURN_AROUND_STEP, 1, 0, true);
    SetLook(back);
}

void SteerStep(const GmWalkPoint& position, bool pointMove, uint32_t now) {
    const bool any = s_walk.steer.x != 0 || s_walk.steer.y != 0;
    // A zero lastSteerTime lets the first push through at once; later ones wait 16 ms.
    if (!pointMove && any && (!s_walk.lastSteerTime || Since(now, s_walk.lastSteerTime) >= (int32_t)GM_WALK_STEER_MS)) {
        const Coord2f view = ViewDirection();
        // The quarter turn makes stick up mean the view direction: (0, 1) has the angle 90
        // degrees, which cancels it, while (1, 0) gives the view turned 90 degrees clockwise. The
        // stick's length is not used.
        const float yaw = std::atan2(view.y, view.x) - WALK_PI / 2 + std::atan2(s_walk.steer.y, s_walk.steer.x);
        const Coord2f move = {std::cos(yaw), std::sin(yaw)};
        // A held stick is renewed as held keys are; in between the
        // character follows it here only.
        const float drift = Drift(position, move);
        const int32_t age = Since(now, s_walk.lastSendTime);
        if (!s_walk.lastSteerTime || !DestKnown() || Renew(position, drift, age)) {
            SendMove(position, move, GM_WALK_AHEAD, 1, 0, true);
            s_walk.lastSendTime = now;
        } else if (age >= (int32_t)CORRECT_MS && drift >= DRIFT_SMALL) {
            // lastSendTime is left alone, so the age that Renew tests keeps growing until a real
            // request is sent.
            SendMove(position, move, GM_WALK_AHEAD, 1, 0, false);
        }
        s_walk.lastSteerTime = now ? now : 1;
    }
    // The caller comes here with the stick at rest only while steering is on. The first branch is
    // thus a fresh push, the second a release, which must end the walk and zero lastSteerTime for
    // the next push.
    if (!s_walk.steering) {
        CamMode(GM_WALK_CAM_STEER, true);
        s_walk.steering = true;
    } else if (!any) {
        SetLook(ViewDirection());
        CamMode(GM_WALK_CAM_STEER, false);
        Stop();
        s_walk.steering = false;
        s_walk.lastSteerTime = 0;
    }
}

// Slows turning while walking by the seconds r already spent at it; infinity falls through to the
// full rate.
float RampFactor(float r) {
    if (r < 0.5f)
        return 0.425f;
    if (r < 0.75f)
        return 0.565f;
    if (r < 1.0f)
        return 0.752f;
    return 1.0f;
}

// The keys' step; false when nothing is or was held (the frame ends there).
bool KeyStep(uint32_t agent, const GmWalkPoint& position, Coord2f look, bool pointMove, float dt, uint32_t now, bool* moving) {
    const uint32_t* k = s_walk.keys;
    const bool mouseSteer = (s_walk.buttons & GM_WALK_BUTTON_SECONDARY) && !FreeLook();
    int32_t forward = (k[GM_WALK_AUTO_RUN] || k[GM_WALK_FORWARD] ||
                       (s_walk.buttons & (GM_WALK_BUTTON_PRIMARY | GM_WALK_BUTTON_SECONDARY)) ==
                           (GM_WALK_BUTTON_PRIMARY | GM_WALK_BUTTON_SECONDARY))
                          ? 1
                          : 0;
    // Backward cancels forward to 0 when both count, for example both mouse buttons together with
    // the backward key.
    if (k[GM_WALK_BACKWARD])
        forward -= 1;
    int32_t strafe = (int32_t)k[GM_WALK_STRAFE_POS] - (int32_t)k[GM_WALK_STRAFE_NEG];
    float turn = 0;
    if (mouseSteer) {
        // While the mouse steers, the turn keys strafe instead and turn stays 0.
        strafe += (int32_t)k[GM_WALK_TURN_NEG] - (int32_t)k[GM_WALK_TURN_POS];
    } else {
        // Turning keys wait while something else moves the character.
        const bool still = s_world.agentStill && s_world.agentStill(agent) && !(s_world.moveFlag0 && s_world.moveFlag0());
        if (forward || strafe || still)
            turn = (float)((int32_t)k[GM_WALK_TURN_POS] - (int32_t)k[GM_WALK_TURN_NEG]);
    }
    // When the last step had something and this one has nothing, the step goes on, so that the
    // release gets its stop or zero turn.
    if (!forward && !strafe && turn == 0 && !s_walk.lastForward && !s_walk.lastStrafe && s_walk.lastTurn == 0)
        return false;
    if (turn != 0 && s_walk.lastTurn == 0 && s_world.camNoteTurnStart)
        s_world.camNoteTurnStart();
    *moving = forward || strafe || turn != 0;
    // walking still holds the last frame's value, since GmWalkUpdate writes it at the end. The
    // look therefore snaps to the camera as a walk starts, but not when the character was already
    // turning on the spot.
    if (!pointMove && (forward || strafe) && !s_walk.walking && !FreeLook()) {
        look = ViewDirection();
        SetLook(look);
    }
    if (turn == 0) {
        s_walk.rampTime = 0;
    } else if (!forward && !strafe) {
        // Turning on the spot marks the ramp as finished. Setting off with the turn key still down
        // keeps the full rate, as infinity plus dt stays infinity until turn returns to 0.
        s_walk.rampTime = WALK_UNSET;
    } else {
        turn *= RampFactor(s_walk.rampTime);
        s_walk.rampTime += dt;
    }
    if (!pointMove && turn != 0) {
        // The full rate is 120 degrees a second, about 1.9 degrees for dt = 0.016; the ramp's
        // first factor makes it 51 a second.
        const float a = std::atan2(look.y, look.x) + turn * dt * GM_WALK_TURN_RATE;
        look = {std::cos(a), std::sin(a)};
        SetLook(look);
    }
    const Coord2f fwd = {look.x * (float)forward, look.y * (float)forward};
    // The look turned a quarter clockwise: look (0, 1) with strafe 1 gives (1, 0).
    const Coord2f side = {look.y * (float)strafe, -look.x * (float)strafe};
    Coord2f move;
    // Forward weighs twice the strafe: look (0, 1) with both at 1 gives (1, 2), normalised (0.447,
    // 0.894), some 27 degrees off the look. Backward weighs the same as the strafe, which gives 45
    // degrees.
    if (!forward)
        move = side;
    else if (!strafe)
        move = fwd;
    else if (forward > 0)
        move = Normalise({2 * fwd.x + side.x, 2 * fwd.y + side.y});
    else
        move = Normalise({fwd.x + side.x, fwd.y + side.y});

    // During a point move the keys are only recorded below; a request sent here would replace that
    // move.
    if (!pointMove) {
        const bool turnChanged = turn != s_walk.lastRotation;
        const int32_t age = Since(now, s_walk.lastSendTime);
        const float drift = Drift(position, move);
        // A changed direction or the end of a turn forces a request. Otherwise turning on the spot
        // needs just the new rotation, and a steady walk is renewed when the turn value changed,
        // which a step of the ramp also does, or when Renew says so.
        bool resend = forward != s_walk.lastForward || strafe != s_walk.lastStrafe || (s_walk.lastTurn != 0 && turn == 0);
        if (!resend && !forward && !strafe)
            SendTurn(turn);
        else if (!resend)
            resend = turnChanged || Renew(position, drift, age);
        if (resend) {
            if (turnChanged)
                SendTurn(turn);
            if (!forward && !strafe)
                Stop();
            else
                SendMove(position, move, GM_WALK_AHEAD, forward, strafe, true);
        } else if ((forward || strafe) && age >= (int32_t)CORRECT_MS && drift >= DRIFT_SMALL) {
            SendMove(position, move, GM_WALK_AHEAD, forward, strafe, false);
        }
        if (turnChanged || resend)
            s_walk.lastSendTime = now;
    }
    s_walk.lastForward = forward;
    s_walk.lastStrafe = strafe;
    s_walk.lastTurn = turn;
    return true;
}

}  // namespace

void GmWalkSetWorld(const GmWalkWorld& world) {
    s_world = world;
}

void GmWalkRegisterKeys(FrameId frame) {
    static constexpr uint32_t keys[] = {GM_KEY_FORWARD,  GM_KEY_BACKWARD, GM_KEY_STRAFE_NEG, GM_KEY_STRAFE_POS,
                                        GM_KEY_TURN_POS, GM_KEY_TURN_NEG, GM_KEY_AUTO_RUN,   GM_KEY_TURN_AROUND};
    for (uint32_t key : keys)
        FrameRegisterKey(frame, key, GM_WALK_KEY_FLAGS);
}

// A handled press takes control back from a point move by clearing its flag; an unknown action
// changes nothing. consumed may be null.
void GmWalkKeyDown(uint32_t action, uint32_t* consumed) {
    uint32_t* k = s_walk.keys;
    switch (action) {
        case GM_KEY_FORWARD:
            if (DoubleTap(GM_WALK_FORWARD)) {
                EndTap(GM_WALK_FORWARD);
                // Auto run replaces the held key, so releasing forward does not stop the
                // character.
                k[GM_WALK_AUTO_RUN] = 1;
                k[GM_WALK_FORWARD] = 0;
                k[GM_WALK_BACKWARD] = 0;
                break;
            }
            k[GM_WALK_FORWARD] = 1;
            k[GM_WALK_BACKWARD] = k[GM_WALK_AUTO_RUN] = 0;
            break;
        case GM_KEY_BACKWARD:
            if (DoubleTap(GM_WALK_BACKWARD)) {
                // This ends the tap itself. The backward state is not set here, so the second tap
                // does not also walk backward.
                GmWalkTurnAround();
                break;
            }
            k[GM_WALK_BACKWARD] = 1;
            k[GM_WALK_FORWARD] = k[GM_WALK_AUTO_RUN] = 0;
            break;
        case GM_KEY_STRAFE_NEG: PairDown(GM_WALK_STRAFE_NEG, GM_WALK_STRAFE_POS); break;
        case GM_KEY_STRAFE_POS: PairDown(GM_WALK_STRAFE_POS, GM_WALK_STRAFE_NEG); break;
        case GM_KEY_TURN_POS: PairDown(GM_WALK_TURN_POS, GM_WALK_TURN_NEG); break;
        case GM_KEY_TURN_NEG: PairDown(GM_WALK_TURN_NEG, GM_WALK_TURN_POS); break;
        case GM_KEY_AUTO_RUN:
            k[GM_WALK_AUTO_RUN] = !k[GM_WALK_AUTO_RUN];
            k[GM_WALK_FORWARD] = k[GM_WALK_BACKWARD] = 0;
            break;
        case GM_KEY_TURN_AROUND: GmWalkTurnAround(); break;
        default:
            if (consumed)
                *consumed = 0;
            return;
    }
    s_walk.flags &= ~GM_WALK_FLAG_POINT_MOVE;
    if (consumed)
        *consumed = 1;
}

// Auto run and turn-around act on the press, so their release is consumed without any effect.
void GmWalkKeyUp(uint32_t action, uint32_t* consumed) {
    switch (action) {
        case GM_KEY_FORWARD: PairUp(GM_WALK_FORWARD, GM_WALK_BACKWARD, GM_KEY_BACKWARD); break;
        case GM_KEY_BACKWARD: PairUp(GM_WALK_BACKWARD, GM_WALK_FORWARD, GM_KEY_FORWARD); break;
        case GM_KEY_STRAFE_NEG: PairUp(GM_WALK_STRAFE_NEG, GM_WALK_STRAFE_POS, GM_KEY_STRAFE_POS); break;
        case GM_KEY_STRAFE_POS: PairUp(GM_WALK_STRAFE_POS, GM_WALK_STRAFE_NEG, GM_KEY_STRAFE_NEG); break;
        case GM_KEY_TURN_POS: PairUp(GM_WALK_TURN_POS, GM_WALK_TURN_NEG, GM_KEY_TURN_NEG); break;
        case GM_KEY_TURN_NEG: PairUp(GM_WALK_TURN_NEG, GM_WALK_TURN_POS, GM_KEY_TURN_POS); break;
        case GM_KEY_AUTO_RUN:
        case GM_KEY_TURN_AROUND: break;
        default:
            if (consumed)
                *consumed = 0;
            return;
    }
    if (consumed)
        *consumed = 1;
}

void GmWalkSetPlayer(uint32_t player) {
    ClearState();
    s_walk.player = player;
}

void GmWalkReset() {
    // Has to run while the mode flags still say which camera modes are on. The assignment that
    // follows also drops the player and the double-tap setting, so both must be set again.
    ClearState();
    // What was last asked of the previous map's character: a move to the
    // same point there must not pass for one already sent here.
    s_walk = GmWalkState{};
}

void GmWalkSetDoubleTap(bool on) {
    if (on) {
        s_walk.flags |= GM_WALK_FLAG_DOUBLE_TAP;
        return;
    }
    s_walk.flags &= ~GM_WALK_FLAG_DOUBLE_TAP;
    // Taps in progress are ended here because GmWalkTapExpired clears nothing once the flag is
    // off.
    for (uint32_t i = 0; i < KEYSTATES; ++i)
        if (s_walk.pending[i])
            EndTap(i);
}

void GmWalkStopAutoRun() {
    s_walk.keys[GM_WALK_AUTO_RUN] = 0;
}

void GmWalkStopKeys() {
    // Set before the update, so that KeyStep records the released auto run without sending a stop.
    s_walk.flags |= GM_WALK_FLAG_POINT_MOVE;
    s_walk.keys[GM_WALK_AUTO_RUN] = 0;
    GmWalkUpdate(0);
}

void GmWalkSetSteer(const Coord2f& vector) {
    s_walk.flags &= ~GM_WALK_FLAG_POINT_MOVE;
    // A broken axis reads as the stick at rest.
    s_walk.steer = std::isfinite(vector.x) && std::isfinite(vector.y) ? vector : Coord2f{0, 0};
}

void GmWalkClickGround(const Coord2f& point) {
    s_walk.flags |= GM_WALK_FLAG_POINT_MOVE;
    s_walk.keys[GM_WALK_AUTO_RUN] = 0;
    // With auto run cleared and the flag on, this brings lastForward to 0 without a request.
    // Otherwise a later key step would see the drop from 1 to 0 and stop the walk that the click
    // starts.
    GmWalkUpdate(0);
    s_walk.flags &= ~GM_WALK_FLAG_POINT_MOVE;
    s_walk.buttons |= GM_WALK_BUTTON_PRIMARY;
    s_walk.cursor = point;
    // Stamped before the ray test, so a press that misses the ground can still become a
    // hold-to-walk.
    s_walk.pressTime = Stamp();
    s_walk.keys[GM_WALK_AUTO_RUN] = 0;
    s_walk.turnAroundRequest = false;
    s_walk.turnAroundTime = 0;
    GmWalkPoint hit;
    if (!CursorRay(point, &hit))
        return;
    const GmWalkPoint target = {hit.x, hit.y, hit.layer, 0};
    if (s_world.showTargetCursor)
        s_world.showTargetCursor(target);
    GmWalkClickMove(target);
}

void GmWalkPrimaryDownElsewhere() {
    s_walk.flags &= ~GM_WALK_FLAG_POINT_MOVE;
    s_walk.buttons |= GM_WALK_BUTTON_PRIMARY;
    s_walk.cursor = {0, 0};
    // With no press time HoldStep passes the frame on, yet the button bit still counts for running
    // with both buttons. GmWalkMouseMove starts the timing once the cursor moves.
    s_walk.pressTime = 0;
    s_walk.turnAroundRequest = false;
    s_walk.turnAroundTime = 0;
    s_walk.keys[GM_WALK_AUTO_RUN] = 0;
}

void GmWalkMouseMove(const Coord2f& point) {
    if (!std::isfinite(point.x) || !std::isfinite(point.y))
        return;
    const float dx = point.x - s_walk.cursor.x, dy = point.y - s_walk.cursor.y;
    // The stored cursor is left as it was, so slow movement adds up against it until it exceeds
    // about 0.03.
    if (dx * dx + dy * dy < 0.001f)
        return;
    s_walk.cursor = point;
    if (!(s_walk.buttons & GM_WALK_BUTTON_PRIMARY))
        return;
    if (!s_walk.pressTime)
        s_walk.pressTime = Stamp();
    s_walk.flags &= ~GM_WALK_FLAG_POINT_MOVE;
    s_walk.keys[GM_WALK_AUTO_RUN] = 0;
}

void GmWalkSetButtons(uint32_t mask, bool force) {
    const uint32_t others = GM_WALK_BUTTON_MIDDLE | GM_WALK_BUTTON_SECONDARY;
    // The primary bit comes from this code's own press and release functions: 0x1 stored and a
    // mask of 0x4 give 0x5, while a primary bit in mask is ignored.
    s_walk.buttons = (s_walk.buttons & GM_WALK_BUTTON_PRIMARY) | (mask & others);
    if (force)
        s_walk.flags &= ~GM_WALK_FLAG_POINT_MOVE;
    else if (s_walk.flags & GM_WALK_FLAG_POINT_MOVE)
        return;
    if ((mask & others) && s_walk.holding)
        StopHold();
}

void GmWalkPrimaryUp() {
    s_walk.buttons &= ~GM_WALK_BUTTON_PRIMARY;
    s_walk.cursor = {0, 0};
    s_walk.pressTime = 0;
    // A short click has not reached holding, so its walk goes on after the release.
    if (!(s_walk.flags & GM_WALK_FLAG_POINT_MOVE) && s_walk.holding)
        StopHold();
}

void GmWalkUpdate(float dt) {
    if (!s_walk.player || !s_world.playerAgent)
        return;
    const uint32_t agent = s_world.playerAgent(s_walk.player);
    GmWalkPoint position;
    if (!agent || !s_world.agentKnown || !s_world.agentKnown(agent) || !s_world.position ||
        !s_world.position(agent, &position))
        return;
    const Coord2f look = s_world.lookDirection ? s_world.lookDirection() : Coord2f{0, 0};
    const bool pointMove = (s_walk.flags & GM_WALK_FLAG_POINT_MOVE) != 0;
    const uint32_t now = Now();
    bool moving = false;
    // The first step that applies takes the frame, and only KeyStep can set moving. The hold and
    // the stick thus leave the walk mode off and use their own camera modes.
    if (HoldStep(position, pointMove, now)) {
    } else if (s_walk.turnAroundRequest) {
        TurnAroundStep(position);
    } else if (s_walk.steering || s_walk.steer.x != 0 || s_walk.steer.y != 0) {
        SteerStep(position, pointMove, now);
    } else if (!KeyStep(agent, position, look, pointMove, dt, now, &moving) && !s_walk.turnAroundTime) {
        // Idle. A turn around's walking mode still ends on time.
        return;
    }
    // The turn-around's step is sent in one frame, but the walk mode is kept on for 500 ms after
    // the request.
    if (s_walk.turnAroundTime) {
        if (Since(now, s_walk.turnAroundTime) >= (int32_t)GM_WALK_TURN_AROUND_MS)
            s_walk.turnAroundTime = 0;
        else
            moving = true;
    }
    if (moving && !s_walk.walking)
        CamMode(GM_WALK_CAM_WALK, true);
    else if (!moving && s_walk.walking)
        CamMode(GM_WALK_CAM_WALK, false);
    s_walk.walking = moving;
}

void GmWalkTurnAround() {
    // The tap ends even if a held mouse button rejects the request below. The turn itself is left
    // to GmWalkUpdate.
    if (s_walk.pending[GM_WALK_BACKWARD])
        EndTap(GM_WALK_BACKWARD);
    if (s_walk.buttons & 7)
        return;
    s_walk.turnAroundRequest = true;
    s_walk.turnAroundTime = Stamp();
}

void GmWalkTapExpired(uint32_t keyState) {
    ASSERTMSG(keyState < KEYSTATES, "evt.code < KEYSTATES");
    if (s_walk.flags & GM_WALK_FLAG_DOUBLE_TAP)
        s_walk.pending[keyState] = 0;
}

void GmWalkMoveToPoint(const GmWalkPoint& target) {
    if (!s_walk.player)
        return;
    // Set before the update for the same reason as in GmWalkClickGround, but here the flag stays
    // on until later input clears it.
    s_walk.flags |= GM_WALK_FLAG_POINT_MOVE;
    s_walk.keys[GM_WALK_AUTO_RUN] = 0;
    GmWalkUpdate(0);
    GmWalkClickMove(target);
}

void GmWalkClickMove(const GmWalkPoint& target) {
    // The layer is compared too, so the same x and y on another layer is a new request.
    if (target.x == s_walk.lastDest.x && target.y == s_walk.lastDest.y && target.layer == s_walk.lastLayer)
        return;
    s_walk.lastDest = {target.x, target.y};
    s_walk.lastLayer = target.layer;
    s_walk.lastWord = target.word;
    MathRect rect;
    if (!s_world.mapRect || !s_world.mapRect(&rect))
        return;
    // The negated range test rejects NaN coordinates as well; points on the edge count as inside.
    if (!(target.x >= rect.x0 && target.x <= rect.x1 && target.y >= rect.y0 && target.y <= rect.y1))
        return;
    if (!s_world.canMove || !s_world.canMove() || !s_world.moveToPoint)
        return;
    s_world.moveToPoint(target);
}

void GmWalkGmMoveToCursor(const Coord2f& cursor) {
    GmWalkPoint hit;
    if (!s_walk.player || !CursorRay(cursor, &hit) || !s_world.gmMoveToPoint)
        return;
    s_world.gmMoveToPoint({hit.x, hit.y, hit.layer, 0});
}

void GmWalkGmMoveToStart(uint32_t n) {
    Coord2f start;
    if (!s_walk.player || !s_world.startPoint || !s_world.startPoint(n, &start) || !s_world.gmMoveToPoint)
        return;
    s_world.gmMoveToPoint({start.x, start.y, 0, 0});
}

GmWalkSnapshot GmWalkGetSnapshot() {
    GmWalkSnapshot s = {};
    s.player = s_walk.player;
    s.flags = s_walk.flags;
    for (uint32_t i = 0; i < KEYSTATES; ++i) {
        s.keys[i] = s_walk.keys[i];
        s.pending[i] = s_walk.pending[i];
    }
    s.buttons = s_walk.buttons;
    s.pressTime = s_walk.pressTime;
    s.cursor = s_walk.cursor;
    s.steer = s_walk.steer;
    s.steering = s_walk.steering;
    s.walking = s_walk.walking;
    s.holding = s_walk.holding;
    s.rampTime = s_walk.rampTime;
    // Infinite x and y mean that no request stands.
    s.lastDest = {s_walk.lastDest.x, s_walk.lastDest.y, s_walk.lastLayer, s_walk.lastWord};
    return s;
}
