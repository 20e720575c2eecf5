/*
 * Gives the composite code its access to character data through one constant table of functions,
 * covering variation, definition files, flags, geometry and the outpost test. The table has static
 * storage, so the returned pointer stays valid and is not the caller's to free.
 */
#include "char/chardef.h"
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

bool Definition(uint32_t definition, uint32_t* modelFile, uint32_t* skinFile) {
    CharCliCharDef def;
    const bool known = CharCliGetCharDef(definition, &def);
    *modelFile = def.modelFile;
    *skinFile = def.skinFile;
    return known;
}

// Filled by position, so the order must match the fields of CompositeCharacterSource.
const CompositeCharacterSource s_source = {CharCliCharacterGetVariation, Definition, DataFlags, Geometry, Outpost};

}  // namespace

const CompositeCharacterSource* CharCliGetCompositeSource() {
    return &s_source;
}
