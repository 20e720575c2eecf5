/*
 * Keeps at most one ghost per flag number in a table indexed by that number, with null where none
 * stands. Placing first goes through AvFlagRemove, then checks the views, the position and the
 * map, finds the ground point and creates the ghost. A ghost that ends by itself reports through
 * its destroy callback, which empties its slot; AvFlagRemove takes that callback off before it
 * destroys one.
 */
#include "agentview/avflag.h"

#include <cmath>
#include <vector>

#include "agentview/avghost.h"
#include "agentview/avmanager.h"
#include "agentview/avmap.h"
#include "base/rtl/file.h"
#include "base/rtl/log.h"
#include "base/rtl/rtlassert.h"
#include "engine/map/map.h"

namespace {

// Indexed by flag number; flags 1 and 4 to 7 share one file.
constexpr uint32_t kFlagFiles[AV_FLAGS] = {254690, 254695, 254696, 254697, 254695, 254695, 254695, 254695};
constexpr uint32_t kGhostFlags = GHOST_FLAG_NO_PRELOAD;

std::vector<AvGhost*> s_flagGhostArray;

// The slot is emptied, not erased, so the flags after it keep their index.
void AvFlagOnGhostGone(AvGhost* ghost) {
    const size_t count = s_flagGhostArray.size();
    size_t index = 0;
    while (index != count && s_flagGhostArray[index] != ghost)
        ++index;
    ASSERTMSG(index != count, "index != count");
    s_flagGhostArray[index] = nullptr;
}

}  // namespace

void AvFlagPlace(uint32_t flag, const AgentPoint& position) {
    ASSERTMSG(flag < AV_FLAGS, "flag < AV_FLAGS");
    // The old marker goes before the checks below, so a refused placement leaves the flag with
    // none.
    AvFlagRemove(flag);
    if (!ManagerIsActive())
        return;
    if (!std::isfinite(position.x) || !std::isfinite(position.y)) {
        LogMsg(LOG_ERROR, "Agent view: flag %u at (%f, %f) refused", flag, (double)position.x, (double)position.y);
        return;
    }
    // Between maps there is no ground to stand on.
    if (!MapIsCreated()) {
        LogMsg(LOG_ERROR, "Agent view: flag %u placed without a map, refused", flag);
        return;
    }
    // Grows only as far as needed: flag 5 on an empty table makes six null slots.
    if (s_flagGhostArray.size() <= flag)
        s_flagGhostArray.resize(flag + 1, nullptr);
    Coord3f ground;
    AvMapGroundPoint(&ground, position);
    const float point[3] = {ground.x, ground.y, ground.z};
    char16_t name[3];
    FileIdToName(kFlagFiles[flag], name);
    AvGhost* ghost = GhostCreate(name, 0, INFINITY, point, kGhostFlags);
    ASSERTMSG(ghost, "s_flagGhostArray[flag]");
    ghost->destroyCallback = AvFlagOnGhostGone;
    s_flagGhostArray[flag] = ghost;
}

void AvFlagPlace(uint32_t flag, const float vector[3], float x, float y) {
    (void)vector;
    // Checked here because the other overload asserts on a flag out of range.
    if (flag >= AV_FLAGS) {
        LogMsg(LOG_ERROR, "Agent view: flag %u has no marker, dropped", flag);
        return;
    }
    AvFlagPlace(flag, AgentPoint{x, y, 0, 0});
}

void AvFlagRemove(uint32_t flag) {
    if (flag >= s_flagGhostArray.size() || !s_flagGhostArray[flag])
        return;
    AvGhost* ghost = s_flagGhostArray[flag];
    s_flagGhostArray[flag] = nullptr;
    // Its end is ours: the ghost does not call back.
    ghost->destroyCallback = nullptr;
    GhostDestroy(ghost);
}

void AvFlagShutdown() {
    s_flagGhostArray.clear();
    s_flagGhostArray.shrink_to_fit();
}

AvGhost* AvFlagGetGhost(uint32_t flag) {
    return flag < s_flagGhostArray.size() ? s_flagGhostArray[flag] : nullptr;
}

uint32_t AvFlagGetFile(uint32_t flag) {
    ASSERTMSG(flag < AV_FLAGS, "flag < AV_FLAGS");
    return kFlagFiles[flag];
}
