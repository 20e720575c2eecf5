// The effect parts of an instance (particle clouds, cloth, lightning and
// streaks), built from the geometry after its meshes.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/gr/grcloth.h"
#include "engine/gr/grcloud.h"
#include "engine/gr/grlightning.h"
#include "engine/gr/grstreak.h"
#include "engine/model/mdlfile.h"

class ModelInst;

// A cloud and whether the visibility tracks have it on.
struct ModelInstCloud {
    uint32_t on = 1;
    HGrCloud cloud = nullptr;
};

// Per lightning: the graphics core's index of each start and end point of
// the record ((uint32_t)-1 for one it refused).
struct ModelLightningPoints {
    std::vector<uint32_t> starts, ends;
};

// Per streak segment: its emitter in its streak ((uint32_t)-1 when the
// graphics core refused it), the 1-based scalar curve of its colour (0 for
// none) and the two vectors the effect step keeps.
struct ModelStreakPoint {
    uint32_t emitter = (uint32_t)-1;
    uint32_t curve = 0;
    float point[3] = {};
    float direction[3] = {};
};

// The first rule the geometry's effect records break against the skeleton
// they are built with (attach points they name, cloth materials and
// transform groups), or null.
const char* MdlInstFxCheck(const ModelGeom& g, const ModelSkel& s);
// Appends the effect parts and their material indices to the instance's
// parts; false (the graphics core logged why) when a part is refused.
bool MdlInstBuildFx(ModelInst* inst);
void MdlInstCloseClouds(ModelInst* inst);
void MdlInstCloseFx(ModelInst* inst);

// The colour of a scalar curve at its track time (the sequence's when
// bound, else the model clock's), its alpha scaled by the current alpha.
uint32_t MdlInstCurveColor(const ModelInst* inst, const ModelCurve& c, bool bound);
// A binary material constant's four floats from the curve its flags and
// 1-based number choose (0: none, all four 0); false, with out all 0, when
// the number lies past its table or the curve holds too few values.
bool MdlCurveConstant(const ModelSkel& s, uint32_t flags, uint32_t curve, int32_t sequenceTime, int32_t clock,
                      float out[4]);
// The submodel colours the scalar curves give (and the model colour, when
// it must be refreshed), then the binary materials' constants of the set
// shown.
void MdlInstCurveColors(ModelInst* inst);
void MdlInstBinaryConstants(ModelInst* inst);
