// An instance's two material sets by material index. Until material sets
// are built per key from the effects file, every material of a model is a
// plain white one, and its see-through form the same white blended by the
// model's alpha.
#include "base/rtl/handle.h"
#include "base/rtl/rtlassert.h"
#include "engine/gr/grbuild.h"
#include "engine/model/mdlinst.h"

namespace {

constexpr uint32_t WHITE = 0xFFFFFFFF;
constexpr uint32_t SEE_THROUGH = 0x80FFFFFF;

}  // namespace

void MdlInstBuildMaterials(ModelInst* inst) {
    MdlInstReleaseMaterials(inst);
    const ModelGeom& g = inst->m_geomData->m_geom;
    size_t count = g.layeredMtls.size() + g.binaryMtls.size();
    for (size_t i = 0; i < count; ++i) {
        inst->m_opaqueMtls.push_back(GrMaterialCreateSolidBasic(WHITE));
        inst->m_fadeMtls.push_back(GrMaterialCreateSolidBasic(SEE_THROUGH));
    }
}

void MdlInstReleaseMaterials(ModelInst* inst) {
    for (std::vector<HGrMaterial>* set : {&inst->m_opaqueMtls, &inst->m_fadeMtls}) {
        for (HGrMaterial m : *set)
            HandleCloseSafe(m);
        set->clear();
    }
}

void MdlInstApplyMaterials(ModelInst* inst) {
    if (!inst->grModel || !(inst->flags & MODEL_FLAG_LOADED))
        return;
    bool fade = inst->currentAlpha < 255 && !(inst->flags & MODEL_FLAG_COLOR);
    const std::vector<HGrMaterial>& set = fade ? inst->m_fadeMtls : inst->m_opaqueMtls;
    for (uint32_t part = 0; part < inst->m_meshParts; ++part) {
        uint32_t index = inst->m_partMtls[part];
        ASSERTMSG(index < set.size() && set[index], "mtls[mtlIndex]");
        GrModelSetSubmodelMaterial(inst->grModel, part, set[index]);
        inst->m_partDrawn[part] = set[index];
    }
}
