// Objects and point events the game server names to the agent view
// (character messages 134, 135 and 160). The view keeps each object's
// values by its id until the server removes it or the view shuts down;
// neither has a presentation of its own yet.
#pragma once

#include <array>
#include <cstdint>

#include "engine/agent/agent.h"

constexpr uint32_t AV_OBJECT_FIELDS = 18;
// The id is the message's first field, one byte on the wire.
constexpr uint32_t AV_OBJECTS = 256;

using AvObjectFields = std::array<uint32_t, AV_OBJECT_FIELDS>;

// fields[0] is the object's id: one of AV_OBJECTS or more is logged and
// refused; an id held already takes the new values.
void AvObjectAdd(const uint32_t fields[AV_OBJECT_FIELDS]);
// An id the view does not hold is logged.
void AvObjectRemove(uint32_t object);
// The values of an object, null when the view holds none of that id.
const AvObjectFields* AvObjectGet(uint32_t object);
uint32_t AvObjectCount();
void AvObjectShutdown();

// A point that is not finite and an agent beyond the agents' ids are logged
// and refused; the view shows nothing for a point event yet and notes it in
// the log.
// A point event's place and agent as the server sent them: false (logged)
// when they can be neither.
bool AvPointEventValid(const AgentPoint& point, uint32_t agent);
