// Building an instance's debug display model.
#include "engine/model/mdldebug.h"

#include <algorithm>

#include "base/rtl/file.h"
#include "base/rtl/log.h"
#include "base/rtl/rtlassert.h"
#include "engine/gr/gralias.h"
#include "engine/gr/grbuild.h"
#include "engine/gr/grtransform.h"
#include "engine/model/mdlload.h"

namespace {

constexpr uint32_t CYLINDER_RINGS = 30;
constexpr uint32_t CYLINDER_COLOR = 0x80808080;
constexpr float LIGHT_REACH_RADIUS = 100.0f;
constexpr float LIGHT_REACH_HALF_HEIGHT = 5000.0f;
constexpr uint32_t LIGHT_REACH_COLOR = 0xa8ffff00;
constexpr uint32_t LIGHT_REACH_FLAGS = 0x100;
constexpr uint32_t COMBINE_DEBUG = 0xd0000000;

HGrModel Cylinder(const ModelCylinder& c) {
    const float range[2] = {c.top >= 0 ? -c.top : 0.0f, c.top >= 0 ? -std::max(c.bottom, 0.0f) : -c.top};
    HGrMaterial material = GrMaterialCreateSolidBasic(CYLINDER_COLOR);
    const Coord3f center = {0, 0, 0};
    HGrModel model = GrBuildCylinderModel(center, c.radius, range, CYLINDER_RINGS, material);
    HandleClose(material);
    if (model) {
        GrTransformPush(GR_TRANSFORM_WORLD);
        GrTransformIdentity(GR_TRANSFORM_WORLD);
        GrModelSetTransform(model, 0);
        GrTransformPop(GR_TRANSFORM_WORLD, 1);
    }
    return model;
}

HGrModel LightReach() {
    HGrMaterial material = GrMaterialCreateSolid(LIGHT_REACH_COLOR, LIGHT_REACH_FLAGS, 0);
    const Coord3f center = {0, 0, 0};
    const float range[2] = {-LIGHT_REACH_HALF_HEIGHT, LIGHT_REACH_HALF_HEIGHT};
    HGrModel model = GrBuildCylinderModel(center, LIGHT_REACH_RADIUS, range, CYLINDER_RINGS, material);
    HandleClose(material);
    return model;
}

void Build(ModelInst* inst) {
    ASSERTMSG(!inst->grSecond, "!m_grEffectModel");
    const ModelSkel& s = inst->m_skelData->m_skel;
    HGrModel model = nullptr;
    switch (inst->m_debugType) {
        case 7:
            model = Cylinder(s.cylinders[0]);
            break;
        case 8:
            // A skeleton without cylinder records has nothing to show.
            if (!s.cylinderRecords.empty())
                model = Cylinder(s.cylinderRecords[0]);
            break;
        case 9:
            if (!inst->m_geomData->m_geom.lights.empty())
                model = LightReach();
            break;
        default:
            break;
    }
    if (!model)
        return;
    inst->grSecond = model;
    inst->flags |= MODEL_FLAG_CHANGED;
    GrModelSetCombineMask(model, FileIdFromName(inst->m_skelData->m_name.c_str()) | COMBINE_DEBUG);
}

void Close(ModelInst* inst) {
    HandleCloseSafe(inst->grSecond);
    inst->grSecond = nullptr;
    inst->flags &= ~MODEL_FLAG_SECOND_FOLLOWS;
}

}  // namespace

uint32_t ModelSetDebugDisplay(HModel model, uint32_t type) {
    ModelInst* inst = ModelInstFrom(model);
    if (inst->m_debugType)
        Close(inst);
    inst->m_debugType = type;
    if (type < 1 || type > MODEL_DEBUG_TYPE_COUNT) {
        inst->m_debugType = 0;
        return 0;
    }
    Build(inst);
    return 1;
}

uint32_t ModelRebuildDebugDisplay(HModel model) {
    ModelInst* inst = ModelInstFrom(model);
    if (!inst->m_debugType)
        return 0;
    Close(inst);
    Build(inst);
    return 1;
}
