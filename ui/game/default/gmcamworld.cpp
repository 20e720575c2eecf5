/*
 * Connects the camera to the running world: agents' positions and facing, the focus agent, the
 * look direction, the map and the character's fade. The helpers check an agent before asking about
 * it and answer false or 0 for one that is gone, so the camera can hold on to a stale id. Vectors
 * are handed out only when finite, which keeps broken numbers out of the camera's arithmetic.
 */
#include "ui/game/default/gmcamworld.h"

#include <cmath>

#include "agentview/avcharops.h"
#include "agentview/avfacade.h"
#include "base/rtl/random.h"
#include "char/charbase.h"
#include "char/charwalk.h"
#include "comm/commcli.h"
#include "engine/agent/agent.h"
#include "engine/map/map.h"
#include "engine/map/mapquery.h"
#include "mission/cli/mscliapi.h"

namespace {

bool Validate(uint32_t agent) {
    return agent && AgentIsValid(agent);
}

// The agent layer holds the point on its plane; the height is the map's
// under that point (a bridge's, a floor's), open ground without a map.
bool Position(uint32_t agent, Coord3f* out) {
    if (!Validate(agent))
        return false;
    AgentPoint point;
    AgentGetPosition(&point, agent);
    // The plane goes along with the point so that an agent on a bridge gets the bridge's height
    // and not that of the ground below.
    float z = MapIsCreated() ? MapGetAltitude(MapPos{point.x, point.y, point.plane, 0}, 0.0f) : 0.0f;
    // A failed check leaves out untouched, so the caller keeps its earlier value.
    if (!std::isfinite(point.x) || !std::isfinite(point.y) || !std::isfinite(z))
        return false;
    *out = Coord3f{point.x, point.y, z};
    return true;
}

bool Facing(uint32_t agent, Coord2f* out) {
    if (!Validate(agent))
        return false;
    float d[2];
    AgentGetDirection(d, agent);
    // A direction of (0, 0) has no angle, so it counts as no facing at all.
    if (!std::isfinite(d[0]) || !std::isfinite(d[1]) || (d[0] == 0.0f && d[1] == 0.0f))
        return false;
    *out = Coord2f{d[0], d[1]};
    return true;
}

float Height(uint32_t) {
    return GM_CAM_AGENT_HEIGHT;
}

uint32_t TeamToken(uint32_t agent) {
    return Validate(agent) ? AgentGetTeamToken(agent) : 0;
}

// Without a map the level is dropped and not kept for the next one.
void TerrainBudget(uint32_t level) {
    if (MapIsCreated())
        MapSetTerrainBudget(level);
}

uint32_t Status(uint32_t agent) {
    const CharBase* character = Validate(agent) ? CharBaseFind(agent) : nullptr;
    // 0 covers an invalid agent and one without a character as well as a status with no bits set.
    return character ? character->m_status : 0;
}

}  // namespace

bool GmWorldLookDirection(Coord2f* out) {
    float d[2];
    CharCliGetLookDirection(d);
    // The same test as for an agent's facing: a zero or broken vector means there is no look
    // direction, and out is not written.
    if (!std::isfinite(d[0]) || !std::isfinite(d[1]) || (d[0] == 0.0f && d[1] == 0.0f))
        return false;
    *out = Coord2f{d[0], d[1]};
    return true;
}

void GmWorldSetLookDirection(const Coord2f& direction) {
    const float d[2] = {direction.x, direction.y};
    CharCliSetLookDirection(d);
}

GmCamWorld GmCamProgramWorld() {
    GmCamWorld w;
    w.validate = Validate;
    w.position = Position;
    w.facing = Facing;
    w.height = Height;
    w.focusAgent = AvGetFocusAgent;
    w.mapId = MissionCliGetMapId;
    w.random = RandomFloat;
    w.setTerrainBudget = TerrainBudget;
    w.teamToken = TeamToken;
    w.status = Status;
    w.lookDirection = GmWorldLookDirection;
    w.setLookDirection = GmWorldSetLookDirection;
    // A cut-scene's fade and the camera's share the character's opacity.
    w.setAlpha = [](uint32_t agent, uint8_t alpha) { AvCharSetAlpha(agent, (float)alpha / 255.0f, 0); };
    w.movedRecently = CharCliPlayerMovedRecently;
    w.chat = CommCliDisplayText;
    return w;
}
