/*
 * Keeps the latest values of each object in a table indexed by the object's id, and checks the
 * values of point events. A slot is allocated at the first add and freed by the remove or the
 * shutdown; s_count follows the filled slots.
 */
#include "agentview/avobject.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "base/rtl/log.h"

namespace {

std::unique_ptr<AvObjectFields> s_objects[AV_OBJECTS];
uint32_t s_count;

}  // namespace

void AvObjectAdd(const uint32_t fields[AV_OBJECT_FIELDS]) {
    const uint32_t id = fields[0];
    if (id >= AV_OBJECTS) {
        LogMsg(LOG_ERROR, "Agent view: object %u refused", id);
        return;
    }
    std::unique_ptr<AvObjectFields>& slot = s_objects[id];
    // Only a new id raises the count; a repeated one overwrites the same allocation, so a pointer
    // from AvObjectGet then shows the new values. It dangles once the object is removed.
    if (!slot) {
        slot = std::make_unique<AvObjectFields>();
        ++s_count;
    }
    std::copy(fields, fields + AV_OBJECT_FIELDS, slot->begin());
}

void AvObjectRemove(uint32_t object) {
    if (object >= AV_OBJECTS || !s_objects[object]) {
        LogMsg(LOG_WARNING, "Agent view: object %u to remove is not held", object);
        return;
    }
    s_objects[object].reset();
    --s_count;
}

const AvObjectFields* AvObjectGet(uint32_t object) {
    return object < AV_OBJECTS ? s_objects[object].get() : nullptr;
}

uint32_t AvObjectCount() {
    return s_count;
}

void AvObjectShutdown() {
    for (auto& o : s_objects)
        o.reset();
    s_count = 0;
}

bool AvPointEventValid(const AgentPoint& point, uint32_t agent) {
    if (std::isfinite(point.x) && std::isfinite(point.y) && agent < AGENT_MAX_ID)
        return true;
    LogMsg(LOG_ERROR, "Agent view: point event (%f, %f) of agent %u refused", (double)point.x, (double)point.y, agent);
    return false;
}
