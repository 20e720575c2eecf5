/*
 * Gives the walking code its access to the program through a table of calls: it reads positions,
 * keys and the cursor's ground point, and sends movement requests and timers back. The helpers
 * test for a map, agent or character before asking about it, and those with a success result leave
 * their output alone on failure. A tap timer started through the table returns through
 * WalkTapExpired, which passes its key state on to GmWalkTapExpired.
 */
#include "ui/game/default/gmwalkworld.h"

#include <cmath>

#include "agentview/avmanager.h"
#include "agentview/avselect.h"
#include "base/rtl/time.h"
#include "char/charbase.h"
#include "char/charcontext.h"
#include "char/charwalk.h"
#include "engine/agent/agent.h"
#include "engine/event/evtapi.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frkey.h"
#include "engine/map/map.h"
#include "engine/map/mapquery.h"
#include "ui/game/default/gmcamworld.h"
#include "ui/game/gmcamera.h"
#include "ui/game/gmview.h"

namespace {

// Layer carries the agent's plane and word its reserved value, the reverse of the copy in
// WalkPosition, so a position read there can be sent back unchanged.
AgentPoint WalkToAgent(const GmWalkPoint& p) {
    return {p.x, p.y, p.layer, p.word};
}

uint32_t WalkPlayerAgent(uint32_t player) {
    // A player id with class bits is no player's (the character client
    // would assert on it).
    return player & CHAR_CLASS_BASE_MASK ? 0 : CharCliPlayerGetAgentId(player);
}

bool WalkPosition(uint32_t agent, GmWalkPoint* out) {
    if (!AgentIsValid(agent))
        return false;
    AgentPoint p;
    AgentGetPosition(&p, agent);
    // Turns away NaN and infinite coordinates, which would spread into each distance or direction
    // worked out from them.
    if (!std::isfinite(p.x) || !std::isfinite(p.y))
        return false;
    *out = {p.x, p.y, p.plane, p.reserved};
    return true;
}

bool WalkAgentStill(uint32_t agent) {
    // Starting from zero makes an invalid agent count as still. The comparison is exact, so even a
    // velocity of 0.001 counts as moving.
    float v[2] = {0, 0};
    if (AgentIsValid(agent))
        AgentGetVelocity(v, agent);
    return v[0] == 0 && v[1] == 0;
}

Coord2f WalkLookDirection() {
    Coord2f d = {0, 0};
    GmWorldLookDirection(&d);
    return d;
}

bool WalkCanMove() {
    const CharCliContext* context = CharCliContextGet();
    const CharBase* character = context ? context->playerControlledChar : nullptr;
    return character && !(character->m_flags & CHAR_BASE_FLAG_NPC_20);
}

bool WalkMapRect(MathRect* out) {
    if (!MapIsCreated())
        return false;
    MapGetRect(out);
    return true;
}

bool WalkCursorRay(const Coord2f& cursor, GmWalkPoint* hit) {
    Coord3f nearPoint, farPoint;
    if (!MapIsCreated() || !GmViewUnproject(cursor.x, cursor.y, &nearPoint, &farPoint))
        return false;
    Coord3f d = {farPoint.x - nearPoint.x, farPoint.y - nearPoint.y, farPoint.z - nearPoint.z};
    const float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    // Near and far points that coincide, or a NaN among them, give no direction to divide out.
    if (!(length > 0))
        return false;
    d = {d.x / length, d.y / length, d.z / length};
    Coord3f point;
    uint32_t plane = 0;
    // The ray starts at the near point with a unit direction; near (0, 0, 0) and far (0, 0, 200)
    // give (0, 0, 1). The plane it hits becomes the point's layer, so a move goes to that plane.
    if (!MapQueryRay(nearPoint, d, &point, &plane))
        return false;
    *hit = {point.x, point.y, (int32_t)plane, 0};
    return true;
}

// Any key the remap table delivers as the action (the enumeration moves
// its index past each key it answers).
bool WalkKeyHeld(uint32_t action) {
    uint32_t index = 0, key = 0;
    // With two keys bound and just the second down, the first pass finds nothing and the second
    // answers true.
    while (FrameEnumKeyMap(action, &index, &key))
        if (FrameIsKeyDown(key))
            return true;
    return false;
}

void WalkTapExpired(const EventInfo*, const void* payload) {
    // The parameter is the key state that setTimer registered, which tells the walking code whose
    // tap ran out.
    if (const auto* data = static_cast<const EvtTimerData*>(payload))
        GmWalkTapExpired(data->param);
}

}  // namespace

GmWalkWorld GmWalkProgramWorld() {
    GmWalkWorld w;
    w.now = TimeGet;
    w.playerAgent = WalkPlayerAgent;
    w.agentKnown = [](uint32_t agent) { return ManagerFindAgent(agent) != nullptr; };
    w.position = WalkPosition;
    w.agentStill = WalkAgentStill;
    w.lookDirection = WalkLookDirection;
    w.setLookDirection = GmWorldSetLookDirection;
    w.moveInDirection = [](const Coord2f& d, float distance, int32_t forward, int32_t strafe, bool send) {
        const float v[2] = {d.x, d.y};
        CharCliMoveInDirection(v, distance, (float)forward, (float)strafe, send ? 1u : 0u);
    };
    w.setRotation = CharCliSetRotation;
    w.stopMoving = CharCliStopMoving;
    w.moveFlag0 = [] { return CharCliPlayerGetMoveFlag0() != 0; };
    w.canMove = WalkCanMove;
    // Predicted, recovered when no path is found, and sent in one.
    w.moveToPoint = [](const GmWalkPoint& p) { CharCliMoveToPointKey(WalkToAgent(p)); };
    w.gmMoveToPoint = [](const GmWalkPoint& p) { CharCliMoveToPoint(WalkToAgent(p)); };
    // Uses the start type that the view's mapStartCount counts.
    w.startPoint = [](uint32_t n, Coord2f* out) { return MapMissionGetStartPoint(GM_WALK_START_TYPE, n, out); };
    w.mapRect = WalkMapRect;
    w.viewDirection = [] { return GmCamGetDirection(false); };
    w.camSetMode = [](uint32_t mode, bool on) { GmCamSetMode(mode, on ? 1u : 0u); };
    w.freeLook = GmCamIsFreeLook;
    w.camNoteTurnStart = GmCamNoteTurnStart;
    w.cursorRay = WalkCursorRay;
    w.showTargetCursor = [](const GmWalkPoint& p) { SelectShowTargetCursor(WalkToAgent(p)); };
    w.keyHeld = WalkKeyHeld;
    w.setTimer = [](float seconds, uint32_t keyState) { EvtSetTimer(seconds, WalkTapExpired, keyState); };
    // Names the same callback and key state as setTimer; both have to match for the pending timer
    // to be the one cancelled.
    w.killTimer = [](uint32_t keyState) { EvtKillTimer(WalkTapExpired, keyState); };
    return w;
}
