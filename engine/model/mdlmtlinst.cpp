// What an instance does to its materials: effect ids, blit textures, shader
// parameters, the display mode and the effects' fixed constants.
#include "base/rtl/handle.h"
#include "base/rtl/rtlassert.h"
#include "engine/gr/grid.h"
#include "engine/gr/grmodel.h"
#include "engine/gr/grtex.h"
#include "engine/gr/grtransform.h"
#include "engine/model/mdlload.h"
#include "engine/model/mdltex.h"

namespace {

// Submodels lie in the graphics model as geosets, clouds, cloths, lightnings and streaks, and only
// geosets and cloths are coloured here. With 3 geosets, 2 clouds and 1 cloth, submodels 0 to 2 and
// 5 take the colour and the clouds at 3 and 4 are stepped over.
void ColorSubmodels(const ModelMtlTarget& t, uint32_t color) {
    if (!t.grModel)
        return;
    for (uint32_t i = 0; i < t.geosetCount; ++i)
        GrModelSetSubmodelColor(t.grModel, i, color);
    const uint32_t firstCloth = t.geosetCount + t.cloudCount;
    for (uint32_t i = 0; i < t.clothCount; ++i)
        GrModelSetSubmodelColor(t.grModel, firstCloth + i, color);
}

void ApplyColor(const ModelMtlTarget& t) {
    ColorSubmodels(t, ModelColorFromParam(t.mtl->shaderParams[0]));
}

// Modes 1 and 2 have keys of their own, so while one is shown a change of effect ids does not
// change which set is asked for.
int32_t OpaqueKey(const ModelInstMaterials* m) {
    return m->displayMode == 1   ? MODEL_MTL_KEY_MIP_TINT
           : m->displayMode == 2 ? MODEL_MTL_KEY_FLAT
                                 : (int32_t)ModelEffectIdsKey(m->effectIds);
}

void RebuildOpaque(const ModelMtlTarget& t, int32_t key) {
    ModelBuildMaterialSet(t.geom, key, t.mtl->blitTexs, t.texTransformBase, &t.mtl->opaque, t.flags);
}

uint32_t DrawnParts(const ModelMtlTarget& t) {
    return t.geosetCount + t.cloudCount + t.clothCount + t.lightningCount + t.streakCount;
}

// The count takes in clouds, lightnings and streaks although they are not painted. The flag also
// keeps ModelMtlShownSet on the opaque set at any alpha.
void ShowComplexity(const ModelMtlTarget& t) {
    ColorSubmodels(t, ModelComplexityColor(DrawnParts(t)));
    *t.flags |= MODEL_FLAG_COLOR;
}

// Effect ids and blit textures change the materials under a display mode,
// not the mode: its set is rebuilt and the flat mode keeps its colours.
void RebuildOpaqueShown(const ModelMtlTarget& t) {
    RebuildOpaque(t, OpaqueKey(t.mtl));
    if (t.mtl->displayMode == 2)
        ShowComplexity(t);
}

// The material index each drawn submodel shows, in graphics-model order;
// cloths take no effect constants.
uint32_t SubmodelMaterial(const ModelMtlTarget& t, uint32_t index, bool* has) {
    // Each kind's count is taken off in turn, which leaves an index within the kind: with 3
    // geosets and 2 clouds, index 4 is cloud 1. Where the geometry's list is shorter than the
    // count, has is false and nothing is read.
    const ModelGeom& g = t.geom->m_geom;
    *has = true;
    if (index < t.geosetCount)
        return index < g.meshes.size() ? g.meshes[index].materialIndex : (*has = false, 0);
    index -= t.geosetCount;
    if (index < t.cloudCount)
        return index < g.clouds.size() ? g.clouds[index].materialIndex : (*has = false, 0);
    index -= t.cloudCount;
    if (index < t.clothCount)
        return *has = false, 0;
    index -= t.clothCount;
    if (index < t.lightningCount)
        return index < g.lightnings.size() ? g.lightnings[index].materialIndex : (*has = false, 0);
    index -= t.lightningCount;
    if (index < t.streakCount)
        return index < g.streaks.size() ? g.streaks[index].materialIndex : (*has = false, 0);
    return *has = false, 0;
}

}  // namespace

void ModelMtlApplyEffectConstants(const ModelMtlTarget& t, const ModelMtlSet* set) {
    ASSERTMSG(set && t.mtl->opaque, "iMtls&&m_iOpaqueMtls");
    if (!t.grModel || !set->table)
        return;
    const ModelEffectTable* table = set->table;
    const uint32_t total = DrawnParts(t);
    for (uint32_t i = 0; i < total; ++i) {
        bool has;
        const uint32_t mtl = SubmodelMaterial(t, i, &has);
        if (!has || mtl >= set->effects.size() || !set->effects[mtl])
            continue;
        for (const ModelEffectConst& c : set->effects[mtl]->consts) {
            // A value index counts groups of four: index 2 reads values 8 to 11 and needs a table
            // of at least 12. The sum is made in 64 bits so that a huge index cannot wrap round
            // and pass.
            if (c.kind != MODEL_EFFECT_CONST_FIXED || c.nameIndex >= table->constNames.size() ||
                4ull * c.valueIndex + 4 > table->constValues.size())
                continue;
            uint32_t words[4];
            for (uint32_t k = 0; k < 4; ++k)
                memcpy(&words[k], &table->constValues[4 * c.valueIndex + k], 4);
            GrModelSetSubmodelConstant(t.grModel, i, GrMatConstGetIndex(table->constNames[c.nameIndex].c_str()),
                                       words);
        }
    }
}

void ModelMtlAddTextureId(const ModelMtlTarget& t, uint32_t id) {
    ASSERTMSG(id <= 255, "id<=255");
    if (!(*t.flags & MODEL_FLAG_LOADED) || !id)
        return;
    if (!ModelEffectIdsAdd(t.mtl->effectIds, (uint8_t)id))
        return;
    RebuildOpaqueShown(t);
    ModelMtlApplyEffectConstants(t, t.mtl->opaque);
    // The colour is looked at after the rebuild, which may have changed the flag. In mode 2
    // ShowComplexity has just painted the parts, and shader parameter 0 would paint over them.
    if ((*t.flags & MODEL_FLAG_COLOR) && t.mtl->displayMode != 2)
        ApplyColor(t);
    const uint32_t geomFlags = t.geom->m_geom.geometryFlags;
    if ((*t.flags & MODEL_FLAG_PROJECTION) && !(geomFlags & MODEL_GEOMETRY_FLAG_RESERVE_TEX_PROJECTION_TRANSFORM) &&
        t.grModel) {
        GrTransformIdentity(GR_TRANSFORM_TEXTURE);
        // With the scale acting before the offset, x from -1 to 1 becomes 0 to 1, and y is turned
        // over, 1 becoming 0.
        const Coord3f offset = {0.5f, 0.5f, 0.0f}, scale = {0.5f, -0.5f, 1.0f};
        GrTransformTranslate(GR_TRANSFORM_TEXTURE, &offset);
        GrTransformScale(GR_TRANSFORM_TEXTURE, &scale);
        GrModelSetTexTransform(t.grModel, t.texTransformBase +
                                              ((geomFlags & MODEL_GEOMETRY_FLAG_RESERVE_TEX_IDENTITY_TRANSFORM) ? 1 : 0));
    }
}

void ModelMtlRemoveTextureId(const ModelMtlTarget& t, uint32_t id) {
    ASSERTMSG(id <= 255, "id<=255");
    if (!(*t.flags & MODEL_FLAG_LOADED) || !id)
        return;
    // An id that is not held leaves the key as it was, so there is nothing to rebuild.
    if (!ModelEffectIdsRemove(t.mtl->effectIds, (uint8_t)id))
        return;
    RebuildOpaqueShown(t);
    ModelMtlApplyEffectConstants(t, t.mtl->opaque);
}

void ModelMtlSetBlitTexture(const ModelMtlTarget& t, uint32_t blitTexId, HGrTexture texture) {
    ASSERTMSG(blitTexId < MODEL_NUM_TEX_BLITIDS, "blitTexId<MODEL_NUM_TEX_BLITIDS");
    ModelInstMaterials* m = t.mtl;
    ModelMtlSetList* sets = &t.geom->m_materials.sets;
    // Both sets are let go before the textures they were built with change. The result flags are
    // cleared by hand because ModelReleaseMaterialSet does not touch the flags word, and the slots
    // are nulled so that they no longer name a set whose reference was given up.
    if (m->opaque) {
        *t.flags &= ~m->opaque->resultFlags;
        ModelReleaseMaterialSet(sets, m->opaque);
        m->opaque = nullptr;
    }
    if (m->fade) {
        ModelReleaseMaterialSet(sets, m->fade);
        m->fade = nullptr;
    }
    HandleCloseSafe(m->blitTexs[blitTexId]);
    m->blitTexs[blitTexId] = texture ? GrTextureDuplicate(texture) : nullptr;
    ModelLoadTextures(t.geom, m->blitTexs, *t.flags);
    RebuildOpaqueShown(t);
    // The fade set's result flags go to a word that is dropped, so the instance's flags keep to
    // the opaque set's; that is why releasing the fade set above clears none.
    uint32_t scratch = 0;
    ModelBuildMaterialSet(t.geom, MODEL_MTL_KEY_FADE, m->blitTexs, t.texTransformBase, &m->fade, &scratch);
}

void ModelMtlSetShaderParam(const ModelMtlTarget& t, uint32_t index, const float value[4]) {
    ASSERTMSG(index < 4, "No valid case for switch variable 'param'");
    // Stored before the loaded test, so a value given to a model still loading is kept for later.
    for (uint32_t k = 0; k < 4; ++k)
        t.mtl->shaderParams[index][k] = value[k];
    if (!(*t.flags & MODEL_FLAG_LOADED))
        return;
    if (index == 0 && (*t.flags & MODEL_FLAG_COLOR))
        ApplyColor(t);
    else if (index == 3)
        *t.flags |= MODEL_FLAG_FADE_SET;
}

uint32_t ModelMtlSetMaterialDisplay(const ModelMtlTarget& t, uint32_t mode) {
    if (mode > 2)
        return 0;
    ModelInstMaterials* m = t.mtl;
    const uint32_t old = m->displayMode;
    // The complexity display's colour flag is its own, not a set's: leaving
    // it, only the new set may bring the flag back, and the parts it painted
    // take their colours again.
    const bool leaving = old == 2 && mode != 2;
    // This must come before the rebuild: cleared afterwards, a colour flag brought by the new set
    // would be lost.
    if (mode == 2 || leaving)
        *t.flags &= ~MODEL_FLAG_COLOR;
    // OpaqueKey reads the mode from the instance, so the new mode has to be in place while the key
    // is taken.
    m->displayMode = mode;
    RebuildOpaque(t, OpaqueKey(m));
    m->displayMode = old;
    if (mode == 2)
        ShowComplexity(t);
    m->displayMode = mode;
    if (leaving) {
        *t.flags |= MODEL_FLAG_FADE_SET;
        if (*t.flags & MODEL_FLAG_COLOR)
            ApplyColor(t);
    }
    return 1;
}

// The fade set is shown only below full alpha, without the colour flag and when it was built; in
// all other cases the opaque set is answered, which can be null.
const ModelMtlSet* ModelMtlShownSet(const ModelMtlTarget& t, uint32_t alpha) {
    if (alpha < 255 && !(*t.flags & MODEL_FLAG_COLOR) && t.mtl->fade)
        return t.mtl->fade;
    return t.mtl->opaque;
}

// Only the geosets' materials are waited for, not those of clouds, lightnings or streaks. Forced
// basic materials, or no opaque set at all, count as ready, so 1 does not promise that a set
// exists.
uint32_t ModelMtlMaterialsReady(const ModelMtlTarget& t) {
    if (ModelForcedBasicMaterials())
        return 1;
    const ModelMtlSet* set = t.mtl->opaque;
    if (!set)
        return 1;
    const ModelGeom& g = t.geom->m_geom;
    for (uint32_t i = 0; i < t.geosetCount && i < g.meshes.size(); ++i) {
        const uint32_t mtlIndex = g.meshes[i].materialIndex;
        if (mtlIndex >= set->mtls.size())
            continue;
        ASSERTMSG(set->mtls[mtlIndex], "mtls[mtlIndex]");
        if (!GrMaterialIsReady(set->mtls[mtlIndex]))
            return 0;
    }
    return 1;
}
