// What a geometry names by id in its skeleton, turned into numbers once, by
// the first instance built: material curves, binary constant curves and the
// texture animations that stages project through.
#include "engine/model/mdlinst.h"

namespace {

constexpr uint32_t STAGE_TEX_ANIM = 0x800;
constexpr uint32_t CONST_CURVE_BYTE = 0x2;
constexpr uint32_t CONST_CURVE_COLOR = 0x4;

// 1-based number of the curve with the id, 0 when none has it.
uint32_t CurveNumber(const std::vector<ModelCurve>& curves, uint32_t id) {
    if (!id)
        return 0;
    for (size_t i = 0; i < curves.size(); ++i)
        if (curves[i].id == id)
            return (uint32_t)i + 1;
    return 0;
}

const std::vector<ModelCurve>& ConstCurves(const ModelSkel& s, uint32_t flags) {
    switch (flags & (CONST_CURVE_BYTE | CONST_CURVE_COLOR)) {
        case CONST_CURVE_BYTE | CONST_CURVE_COLOR:
            return s.curves5;
        case CONST_CURVE_BYTE:
            return s.curves8;
        case CONST_CURVE_COLOR:
            return s.scalarCurves;
        default:
            return s.curves20;
    }
}

}  // namespace

void MdlInstResolveCurves(ModelGeom* g, ModelSkel* s) {
    for (ModelMtl& m : g->layeredMtls)
        m.animIndex = CurveNumber(s->scalarCurves, m.animId);
    for (ModelBinMtl& m : g->binaryMtls)
        m.animIndex = CurveNumber(s->scalarCurves, m.animId);
    for (ModelBinConst& c : g->binaryConsts)
        c.curveIndex = CurveNumber(ConstCurves(*s, c.flags), c.curveId);
    // A stage of no texture array that takes its coordinates from a texture
    // animation marks that animation projected: the one its id names, else
    // the first, which is the transform such a stage then uses. Stages
    // without one are given the projection transform later.
    for (const std::vector<ModelStage>* stages : {&g->layeredStages, &g->binaryStages})
        for (const ModelStage& st : *stages) {
            if (st.texArray >= 0 || !(st.flags & STAGE_TEX_ANIM) || s->texAnims.empty())
                continue;
            // An id of 0 names no animation: such a stage takes transform 0,
            // even when some animation carries the id 0.
            size_t index = 0;
            for (size_t i = 0; st.texTransformId && i < s->texAnims.size(); ++i)
                if (s->texAnims[i].id == st.texTransformId) {
                    index = i;
                    break;
                }
            s->texAnims[index].flags |= MODEL_TEX_ANIM_PROJECTED;
        }
}
