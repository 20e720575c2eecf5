// An instance's two material sets, taken from the geometry's material sets
// for the instance's key, and the choice of the one its submodels show.
#include "base/rtl/handle.h"
#include "base/rtl/rtlassert.h"
#include "engine/gr/grmodel.h"
#include "engine/model/mdlinst.h"
#include "engine/model/mdlload.h"

// The result points into the instance (flags and m_mtl), so it must not outlive it. A graphics
// model is passed on only once the loaded flag is set. With three texture animations the transform
// base is 3, the same base MdlInstBuildMaterials uses.
ModelMtlTarget MdlInstMtlTarget(ModelInst* inst) {
    ModelMtlTarget t;
    t.geom = inst->m_geomData;
    t.flags = &inst->flags;
    t.mtl = &inst->m_mtl;
    t.grModel = (inst->flags & MODEL_FLAG_LOADED) ? inst->grModel : nullptr;
    t.texTransformBase = (uint32_t)inst->m_skelData->m_skel.texAnims.size();
    t.geosetCount = inst->m_meshParts;
    t.cloudCount = inst->m_fxCounts[0];
    t.clothCount = inst->m_fxCounts[1];
    t.lightningCount = inst->m_fxCounts[2];
    t.streakCount = inst->m_fxCounts[3];
    return t;
}

// Textures are loaded first because both sets are built from the same blitTexs.
void MdlInstBuildMaterials(ModelInst* inst) {
    ModelGeomData* geom = inst->m_geomData;
    ModelInstMaterials& m = inst->m_mtl;
    const uint32_t base = (uint32_t)inst->m_skelData->m_skel.texAnims.size();
    ModelLoadTextures(geom, m.blitTexs, inst->flags);
    // This build works on the instance's own flags. The scratch copy is taken afterwards, so the
    // fade build starts from whatever flags this one left.
    ModelBuildMaterialSet(geom, 0, m.blitTexs, base, &m.opaque, &inst->flags);
    // The fade set's result flags must not reach the instance.
    uint32_t scratch = inst->flags;
    ModelBuildMaterialSet(geom, MODEL_MTL_KEY_FADE, m.blitTexs, base, &m.fade, &scratch);
}

void MdlInstReleaseMaterials(ModelInst* inst) {
    ModelReleaseMaterials(inst->m_geomData, &inst->m_mtl);
}

void MdlInstApplyMaterials(ModelInst* inst) {
    if (!inst->grModel || !(inst->flags & MODEL_FLAG_LOADED))
        return;
    const ModelMtlSet* set = ModelMtlShownSet(MdlInstMtlTarget(inst), inst->currentAlpha);
    if (!set)
        return;
    // Each entry is an index into the shown set: m_partMtls of {2, 0} gives part 0 mtls[2] and
    // part 1 mtls[0]. m_partDrawn keeps what was set and needs a slot for every part.
    for (uint32_t part = 0; part < inst->m_partMtls.size(); ++part) {
        uint32_t index = inst->m_partMtls[part];
        ASSERTMSG(index < set->mtls.size() && set->mtls[index], "mtls[mtlIndex]");
        GrModelSetSubmodelMaterial(inst->grModel, part, set->mtls[index]);
        inst->m_partDrawn[part] = set->mtls[index];
    }
}
