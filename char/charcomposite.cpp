#include "char/charquery.h"
#include "composite/composite.h"
#include "mission/cli/mscliapi.h"

namespace {

uint32_t DataFlags(uint32_t agent) {
    return CharCliGetCharData(agent)->charFlags;
}

bool Geometry(uint32_t agent, uint32_t* index, uint32_t* fileId) {
    return CharCliCharacterEnumCompositeData(agent, index, fileId) != 0;
}

bool Outpost() {
    return MissionCliGetMap() == MISSION_MAP_OUTPOST;
}

// The client keeps no variation word or class model files yet: the
// composites then use none.
const CompositeCharacterSource s_source = {nullptr, nullptr, DataFlags, Geometry, Outpost};

}  // namespace

const CompositeCharacterSource* CharCliGetCompositeSource() {
    return &s_source;
}
