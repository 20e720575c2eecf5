// The cinematic camera: an orbit around a look-at point, moved by angle,
// field-of-view and look-at keyframes.
#include <bit>
#include <cmath>
#include <cstring>

#include "agentview/fake/avcinefake.h"
#include "base/rtl/log.h"
#include "cinematic/cinescriptint.h"
#include "engine/frame/frapi.h"
#include "engine/map/map.h"

namespace {

// Gives the share of the way from current to next, shaped by the ease flag of next. With events at
// 2 and 6 and the script at 3 the share is 0.25; easing in makes it about 0.016, a slow start, and
// easing out about 0.63, a fast one. Events at the same time give 1, which avoids a division by
// zero.
template <typename Event>
float Blend(const CineScript* script, const Event& current, const Event& next) {
    float e = next.time == current.time ? 1.0f : (script->time - current.time) / (next.time - current.time);
    if (next.flags & CINE_EVENT_EASE_IN)
        e = e * e * e;
    else if (next.flags & CINE_EVENT_EASE_OUT)
        e = std::pow(e, 0.333f);
    return e;
}

// Replaces a type 24 event by a type 23 one holding the captured start angle. The changed type
// makes a second call harmless.
void ResolveAngleStart(const CineScript* script, CineAngleEvent* event) {
    if (event->type == 24) {
        event->type = 23;
        event->angle = script->startAngle;
    }
}

// Prepares two yaws so that a plain linear blend between them turns the right way. Without a turn
// flag the shorter way is chosen: from 170 to -170 degrees the gap is 340, so the turn is up and
// next becomes 190. With the down flag, 10 to 20 degrees becomes 10 to -340, the long way round.
void ResolveAnglePair(const CineScript* script, CineAngleEvent* curr, CineAngleEvent* next) {
    ResolveAngleStart(script, curr);
    ResolveAngleStart(script, next);
    CineAngleReduce(&curr->angle.yaw);
    CineAngleReduce(&next->angle.yaw);
    if (!(next->flags & (CINE_EVENT_TURN_DOWN | CINE_EVENT_TURN_UP))) {
        if (next->angle.yaw < curr->angle.yaw)
            next->flags |= curr->angle.yaw - next->angle.yaw > CINE_PI ? CINE_EVENT_TURN_UP : CINE_EVENT_TURN_DOWN;
        else
            next->flags |= next->angle.yaw - curr->angle.yaw > CINE_PI ? CINE_EVENT_TURN_DOWN : CINE_EVENT_TURN_UP;
    }
    if (next->flags & CINE_EVENT_TURN_UP) {
        // Adds or takes off a full turn on next alone, so its yaw may lie outside -pi to pi. It is
        // reduced again when it serves as curr in a later pair.
        if (curr->angle.yaw > next->angle.yaw)
            next->angle.yaw += CINE_TWO_PI;
    } else if (curr->angle.yaw < next->angle.yaw) {
        next->angle.yaw -= CINE_TWO_PI;
    }
    curr->flags |= CINE_EVENT_RESOLVED;
    next->flags |= CINE_EVENT_RESOLVED;
}

void ResolveFov(const CineScript* script, CineFovEvent* event) {
    if (event->flags & CINE_EVENT_RESOLVED)
        return;
    if (event->type == 26)
        event->fov = script->startFov;
    event->flags |= CINE_EVENT_RESOLVED;
}

// Tells two failures apart: tokenFound is false when the script has no such token, and true when
// the token's agent is not valid. Callers log the first and pass over the second quietly. On
// failure point and height are left as they were; point may be null when just the height is
// wanted.
bool AgentPlace(uint32_t key, const CineScript* script, float point[3], float* height, bool* tokenFound) {
    const CineToken* token = CineScriptFindToken(script, key);
    *tokenFound = token != nullptr;
    if (!token || !AvValidate(token->agentId))
        return false;
    if (point)
        AvGetPosition(token->agentId, point);
    *height = AvGetHeight(token->agentId);
    return true;
}

void ResolveLookAt(const CineScript* script, CineLookAtEvent* event) {
    // Starting from the present look-at point means an event that can't be resolved holds the view
    // where it is. Without the resolved flag it is tried again at a later update.
    std::memcpy(event->point, script->lookAt, sizeof(event->point));
    float height = 0;
    bool found = false;
    switch (event->type) {
    case 29:
    case 33:
        if (AgentPlace(event->valueA, script, event->point, &height, &found)) {
            // Aims at a part of the body rather than the agent's position: a height of 80 shifts
            // the point by 60 towards negative z.
            event->point[2] -= 0.75f * height;
            event->flags |= CINE_EVENT_RESOLVED;
        } else if (!found) {
            LogMsg(LOG_ERROR, "Character token %d unavailable for resolution", (int32_t)event->valueA);
        }
        break;
    case 30:
    case 31: {
        const CinePosition* position = CineScriptFindPosition(script, event->valueA);
        if (position)
            std::memcpy(event->point, position->position, sizeof(event->point));
        else
            LogMsg(LOG_ERROR, "Position token %d unavailable for resolution", (int32_t)event->valueA);
        // Type 30 is finished with the bare position. Type 31 goes on to shift it by the full
        // height of the agent under valueC, whose own position is not used, hence the null point.
        if (event->type == 30) {
            if (position)
                event->flags |= CINE_EVENT_RESOLVED;
            break;
        }
        if (AgentPlace(event->valueC, script, nullptr, &height, &found)) {
            event->point[2] -= height;
            event->flags |= CINE_EVENT_RESOLVED;
        } else if (!found) {
            LogMsg(LOG_ERROR, "Relative token %d unavailable for resolution", (int32_t)event->valueC);
        }
        break;
    }
    case 32:
        std::memcpy(event->point, script->startLookAt, sizeof(event->point));
        event->flags |= CINE_EVENT_RESOLVED;
        break;
    default:
        break;
    }
}

}  // namespace

// Brings an angle into -pi to pi. fmod keeps the sign and leaves less than a full turn, so one
// correction is enough: 270 degrees becomes -90, and 810 becomes 90.
void CineAngleReduce(float* angle) {
    float a = std::fmod(*angle, CINE_TWO_PI);
    if (a > CINE_PI)
        a -= CINE_TWO_PI;
    else if (a < -CINE_PI)
        a += CINE_TWO_PI;
    *angle = a;
}

float CineAngleFromDegrees(int32_t degrees) {
    float radians = (float)degrees * CINE_PI / 180.0f;
    CineAngleReduce(&radians);
    return radians;
}

// A zero low byte means a cut, with no blend into the event. Otherwise bits 0x18 choose the curve:
// 1 gives a linear blend, 9 eases in, and 0x11 or 0x19 eases out.
uint32_t CineCameraEaseFlags(uint32_t value) {
    if (!(value & 0xff))
        return 0;
    switch (value & 0x18) {
    case 0:
        return CINE_EVENT_BLEND;
    case 8:
        return CINE_EVENT_BLEND | CINE_EVENT_EASE_IN;
    default:
        return CINE_EVENT_BLEND | CINE_EVENT_EASE_OUT;
    }
}

// Reads the curve as CineCameraEaseFlags does and adds the turn direction from bits 2 and 4, where
// 4 wins if both are set. With neither set, ResolveAnglePair picks the shorter way. For example,
// 0x0b blends with a downward turn and eases in.
uint32_t CineCameraAngleFlags(uint32_t value) {
    if (!(value & 0xff))
        return 0;
    uint32_t flags = CINE_EVENT_BLEND;
    if ((value & 6) == 2)
        flags |= CINE_EVENT_TURN_DOWN;
    else if (value & 4)
        flags |= CINE_EVENT_TURN_UP;
    if ((value & 0x18) == 8)
        flags |= CINE_EVENT_EASE_IN;
    else if (value & 0x10)
        flags |= CINE_EVENT_EASE_OUT;
    return flags;
}

// Turns the game camera into an orbit, the inverse of CineScriptGetCamera apart from heightOffset.
// A camera offset of (3, 0, -4) from its point gives distance 5, yaw 0 and a pitch whose sine is
// 0.8. On failure the outputs and the script stay unchanged.
bool CineCameraCapture(CineScript* script, CineAngle* angle, float* fov, float lookAt[3]) {
    // Infinity marks values nobody filled in. Receivers write through the pointers in msg, so the
    // broadcast has to finish before these locals are read.
    float position[3] = {HUGE_VALF, HUGE_VALF, HUGE_VALF};
    float look[3] = {HUGE_VALF, HUGE_VALF, HUGE_VALF};
    float viewFov = HUGE_VALF;
    CineCameraCaptureMsg msg{position, look, &viewFov};
    FrameBroadcastMsg(CINE_UI_CAMERA_CAPTURE, (uintptr_t)&msg, 0);
    // The game view answers; without one there is no orbit to start from.
    const float v[3] = {position[0] - look[0], position[1] - look[1], position[2] - look[2]};
    const float distance = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (position[0] == HUGE_VALF || !std::isfinite(distance) || distance == 0) {
        LogMsg(LOG_ERROR, "Cinematic camera: no game camera to capture");
        return false;
    }
    // Straight above (or below) its point the yaw is free: 0 gives the same
    // camera back, where refusing would leave no camera at all.
    if (v[0] == 0 && v[1] == 0)
        LogMsg(LOG_WARNING, "Cinematic camera: game camera straight above its point, yaw 0");
    angle->distance = distance;
    angle->pitch = std::asin(-v[2] / distance);
    angle->yaw = std::atan2(v[1] / distance, v[0] / distance);
    CineAngleReduce(&angle->yaw);
    CineAngleReduce(&angle->pitch);
    angle->flags = 0;
    *fov = viewFov;
    std::memcpy(lookAt, look, sizeof(look));
    // CineScriptGetCamera falls back on this position when the orbit has no distance.
    std::memcpy(script->lastPosition, position, sizeof(position));
    return true;
}

void CineCameraCaptureStart(CineScript* script) {
    float fov = 0;
    CineCameraCapture(script, &script->startAngle, &fov, script->startLookAt);
    // The captured field of view is dropped: a script starts from the default one, and type 26
    // events return to it.
    script->startFov = CINE_FOV_DEFAULT;
    script->fov = CINE_FOV_DEFAULT;
    script->angle = script->startAngle;
    std::memcpy(script->lookAt, script->startLookAt, sizeof(script->lookAt));
}

// Appends a keyframe to the list for its kind. The update functions walk a list from the front and
// stop at the first later event, so calls must come in time order.
void CineCameraAddEvent(CineScript* script, const CineStatement& statement, float time) {
    switch (statement.type) {
    case 23:
        // The arguments are raw 32-bit words, so the float is taken from their bits; a numeric
        // cast would turn 0x3f800000 into about a billion instead of 1.
        script->angleEvents.push_back(CineAngleEvent{time, 23, CineCameraAngleFlags(statement.argD),
                                                     CineAngle{std::bit_cast<float>(statement.argA),
                                                               std::bit_cast<float>(statement.argB),
                                                               std::bit_cast<float>(statement.argC), statement.argD}});
        break;
    case 24:
        script->angleEvents.push_back(
            CineAngleEvent{time, 24, CineCameraAngleFlags(statement.argD), CineAngle{0, 0, 0, statement.argD}});
        break;
    case 25:
        script->fovEvents.push_back(CineFovEvent{time, 25, CineCameraEaseFlags(statement.argB),
                                                 std::bit_cast<float>(statement.argA), statement.argB});
        break;
    case 26:
        script->fovEvents.push_back(CineFovEvent{time, 26, CineCameraEaseFlags(statement.argB), 0, statement.argB});
        break;
    case 29:
    case 30:
    case 31:
    case 32:
    case 33: {
        uint32_t flags = CineCameraEaseFlags(statement.argB);
        // Type 33 throws away the ease flags. Lacking the blend flag, it is cut to, and its pair
        // of flags makes CineCameraUpdateLookAt follow the agent for as long as it is current.
        if (statement.type == 29)
            flags |= CINE_EVENT_CHARACTER;
        else if (statement.type == 33)
            flags = CINE_EVENT_CHARACTER | CINE_EVENT_NO_BLEND;
        script->lookAtEvents.push_back(
            CineLookAtEvent{time, statement.type, flags, statement.argA, statement.argB, statement.argC, {}});
        break;
    }
    default:
        break;
    }
}

// Moves on to the last event already due, then blends towards the one after it or holds.
// eventAngle must point at an element, never the end, as it is read without a test.
void CineCameraUpdateAngle(CineScript* script) {
    auto& list = script->angleEvents;
    auto current = script->eventAngle;
    // Drops events that have been passed, so the script time can't run backwards. With events at
    // 0, 2 and 5 and the time at 5, only the last is left. next is taken before the erase and has
    // to stay valid across it.
    for (auto next = std::next(current); next != list.end() && !(next->time > script->time); next = std::next(current)) {
        list.erase(current);
        current = next;
        script->angle = current->angle;
    }
    script->eventAngle = current;
    if (!(current->flags & CINE_EVENT_RESOLVED)) {
        ResolveAngleStart(script, &*current);
        // Assigning rather than adding drops the blend and turn flags, which matter just on the
        // way into an event.
        current->flags = CINE_EVENT_RESOLVED;
    }
    auto next = std::next(current);
    if (next != list.end() && (next->flags & CINE_EVENT_BLEND)) {
        if (!(next->flags & CINE_EVENT_RESOLVED))
            ResolveAnglePair(script, &*current, &*next);
        const float e = Blend(script, *current, *next);
        const CineAngle& c = current->angle;
        const CineAngle& n = next->angle;
        script->angle.distance = c.distance + e * (n.distance - c.distance);
        script->angle.yaw = c.yaw + e * (n.yaw - c.yaw);
        script->angle.pitch = c.pitch + e * (n.pitch - c.pitch);
        script->angle.flags = n.flags;
    } else {
        script->angle = current->angle;
    }
}

// Works like CineCameraUpdateAngle, with the same need for a valid current event, but a field of
// view needs no pairing, so the two ends are resolved separately.
void CineCameraUpdateFov(CineScript* script) {
    auto& list = script->fovEvents;
    auto current = script->eventFov;
    for (auto next = std::next(current); next != list.end() && !(next->time > script->time); next = std::next(current)) {
        list.erase(current);
        current = next;
        script->fov = current->fov;
    }
    script->eventFov = current;
    ResolveFov(script, &*current);
    auto next = std::next(current);
    float fov;
    if (next != list.end() && (next->flags & CINE_EVENT_BLEND)) {
        ResolveFov(script, &*next);
        fov = current->fov + Blend(script, *current, *next) * (next->fov - current->fov);
    } else {
        fov = current->fov;
    }
    // Also catches NaN.
    if (!(fov >= CINE_FOV_MIN && fov <= CINE_FOV_EVENT_MAX))
        fov = CINE_FOV_DEFAULT;
    script->fov = fov;
}

void CineCameraUpdateLookAt(CineScript* script) {
    auto& list = script->lookAtEvents;
    auto current = script->eventLookAt;
    for (auto next = std::next(current); next != list.end() && !(next->time > script->time); next = std::next(current)) {
        list.erase(current);
        current = next;
        // Events skipped in one long step are still resolved in order. ResolveLookAt starts from
        // script->lookAt, so the copy below lets an unresolvable event inherit the point of the
        // one before it.
        if (!(current->flags & CINE_EVENT_RESOLVED))
            ResolveLookAt(script, &*current);
        std::memcpy(script->lookAt, current->point, sizeof(script->lookAt));
    }
    script->eventLookAt = current;
    constexpr uint32_t FOLLOWED = CINE_EVENT_CHARACTER | CINE_EVENT_NO_BLEND;
    // Both flags together mark type 33, whose agent is looked up again at each update. Type 29 has
    // just the character flag, so once it is current and resolved its point stays put.
    if (!(current->flags & CINE_EVENT_RESOLVED) || (current->flags & FOLLOWED) == FOLLOWED)
        ResolveLookAt(script, &*current);
    auto next = std::next(current);
    // A current type 33 event is not blended out of: it holds the agent until the next event falls
    // due.
    if (next == list.end() || (current->flags & CINE_EVENT_NO_BLEND) || !(next->flags & CINE_EVENT_BLEND)) {
        std::memcpy(script->lookAt, current->point, sizeof(script->lookAt));
    } else {
        // A character target may move during the blend, so its point is refreshed even when
        // already resolved.
        if (!(next->flags & CINE_EVENT_RESOLVED) || (next->flags & CINE_EVENT_CHARACTER))
            ResolveLookAt(script, &*next);
        const float e = Blend(script, *current, *next);
        for (int i = 0; i < 3; ++i)
            script->lookAt[i] = current->point[i] + e * (next->point[i] - current->point[i]);
    }
    if (next != list.end() && (next->flags & CINE_EVENT_BLEND))
        script->flags |= CINE_SCRIPT_LOOKAT_MOVING;
    else
        script->flags &= ~CINE_SCRIPT_LOOKAT_MOVING;
}

// Computes the view from the state the three update functions leave in the script, so they should
// run first. flags is only added to, so the caller must set it beforehand.
void CineScriptGetCamera(CineScript* script, float position[3], float lookAt[3], float* fov, uint32_t* flags) {
    std::memcpy(lookAt, script->lookAt, sizeof(script->lookAt));
    const CineAngle& angle = script->angle;
    const float d = angle.distance;
    if (d == 0) {
        LogMsg(LOG_ERROR,
               "Cinematic Camera: mission=%d, t=%g, lookAt=(%g,%g,%g) cam=(%g,%g,%d) lookAtStart=(%g,%g,%g), flags=%x",
               MapGetId(), script->time, script->lookAt[0], script->lookAt[1], script->lookAt[2], angle.yaw, angle.pitch,
               (int32_t)angle.flags, script->startLookAt[0], script->startLookAt[1], script->startLookAt[2],
               script->flags);
        // No orbit without a distance: the camera stays where it last was.
        std::memcpy(position, script->lastPosition, sizeof(script->lastPosition));
    } else {
        // With the look-at point at the origin, distance 10, yaw 0, pitch 30 degrees and no height
        // offset, the camera stands at about (8.66, 0, -5).
        position[0] = script->lookAt[0] + std::cos(angle.yaw) * std::cos(angle.pitch) * d;
        position[1] = script->lookAt[1] + std::sin(angle.yaw) * std::cos(angle.pitch) * d;
        position[2] = script->lookAt[2] - std::sin(angle.pitch) * d - script->heightOffset;
        std::memcpy(script->lastPosition, position, sizeof(script->lastPosition));
    }
    // Checked against the frame limit, which is separate from the event limit in
    // CineCameraUpdateFov. NaN fails the comparison and gives the default; script->fov itself is
    // not changed.
    const float f = script->fov;
    *fov = f >= CINE_FOV_MIN && f <= CINE_FOV_FRAME_MAX ? f : CINE_FOV_DEFAULT;
    if (script->flags & CINE_SCRIPT_LOOKAT_MOVING)
        *flags |= 2;
}
