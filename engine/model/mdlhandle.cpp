// The handle calls on a model instance: links, attach points, header
// values, textures, alpha, layers, placement and the frame.
#include "engine/model/mdlhandle.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "base/rtl/log.h"
#include "base/rtl/rtlassert.h"
#include "engine/model/mdldecompint.h"

namespace {

constexpr uint32_t MARKER_KIND = 2;
constexpr uint32_t MARKER_KEY = 0x64B0B3FA;
constexpr uint32_t MARKER_CYLINDER = 2;
constexpr uint32_t LINK_PLAY_FLAGS = 2;
constexpr uint32_t LINK_ONE_SHOT_PLAY_FLAGS = 6;

ModelInst* Loaded(HModel model) {
    ModelInst* inst = ModelInstFrom(model);
    return (inst->flags & MODEL_FLAG_LOADED) ? inst : nullptr;
}

int32_t FirstAttach(const ModelInst* inst, uint32_t key) {
    const auto& points = inst->m_skelData->m_skel.attachPoints;
    for (size_t i = 0; i < points.size() && i < inst->attach.size(); ++i)
        if (points[i].key == key)
            return (int32_t)i;
    return -1;
}

void SetAlpha(ModelInst* inst, uint32_t value, bool isTarget) {
    if (!(inst->flags & MODEL_FLAG_LOADED))
        return;
    value &= 0xFF;
    if (isTarget) {
        if (inst->targetAlpha == value)
            return;
        inst->targetAlpha = value;
    } else {
        uint32_t old = inst->currentAlpha;
        inst->currentAlpha = value;
        if (old != value && inst->alphaChanged)
            inst->alphaChanged(inst, old);
    }
    inst->flags |= MODEL_FLAG_CHANGED | MODEL_FLAG_FADE_SET;
    for (ModelAttachState& at : inst->attach)
        for (ModelAnim* child : at.children)
            if (child->flags & MODEL_FLAG_FOLLOWS_ALPHA)
                SetAlpha(ModelInstOf(child), value, isTarget);
}

void CheckBlitId(uint32_t blitTexId) {
    ASSERTMSG(blitTexId < MODEL_NUM_TEX_BLITIDS, "blitTexId < MODEL_NUM_TEX_BLITIDS");
}

Coord3f Point(const float p[3]) {
    return Coord3f{p[0], p[1], p[2]};
}

}  // namespace

// ---------------------------------------------------------------------------
// Linking

uint32_t ModelLink(HModel parent, uint32_t attachKey, HModel child, uint32_t linkFlags) {
    ModelInst* p = ModelInstFrom(parent, "iModel");
    ModelInst* c = ModelInstFrom(child, "iLink");
    if (c->flags & MODEL_FLAG_LINKED) {
        LogMsg(LOG_ERROR, "ModelLink(): Trying to link model that is already linked");
        return 0;
    }
    // A model linked below itself would hold itself and be animated without
    // end.
    for (const ModelInst* up = p; up; up = up->m_parent)
        if (up == c) {
            LogMsg(LOG_ERROR, "ModelLink(): Trying to link a model below itself");
            return 0;
        }
    int32_t index = FirstAttach(p, attachKey);
    if (index < 0)
        return 0;
    // Refused before the child joins the list, so that nothing of the link
    // is left behind.
    if ((linkFlags & MODEL_LINK_ONE_SHOT) && !(c->flags & MODEL_FLAG_LOADED)) {
        LogMsg(LOG_ERROR, "Model %S: invalid model file cannot be linked",
               MdlDisplayName(c->m_skelData->m_name.c_str()).c_str());
        return 0;
    }
    MdlAnimLinkChild(p, (uint32_t)index, c);
    c->flags |= MODEL_FLAG_LINKED;
    c->m_parent = p;
    if (linkFlags & MODEL_LINK_ONE_SHOT)
        c->flags |= MODEL_FLAG_ONE_SHOT;
    ++p->m_linkedCount;
    c->AddRef();
    if (linkFlags & MODEL_LINK_ANIMATE_DISABLED)
        c->flags |= MODEL_FLAG_ANIMATE_DISABLED;
    if (!(linkFlags & MODEL_LINK_OWN_ALPHA)) {
        c->flags |= MODEL_FLAG_FOLLOWS_ALPHA;
        SetAlpha(c, p->targetAlpha, true);
    }
    if (!(linkFlags & MODEL_LINK_OWN_ANIMATION)) {
        c->flags |= MODEL_FLAG_FOLLOWS_PARENT;
        const auto& sequences = p->m_skelData->m_skel.sequences;
        if (p->current.sequence < sequences.size() && !c->m_skelData->m_skel.sequences.empty())
            MdlAnimPlayAnim(c, sequences[p->current.sequence].animId,
                            (linkFlags & MODEL_LINK_ONE_SHOT) ? LINK_ONE_SHOT_PLAY_FLAGS : LINK_PLAY_FLAGS);
    }
    if (linkFlags & MODEL_LINK_IMPOSTOR)
        c->flags |= MODEL_FLAG_IMPOSTOR_LINK;
    MdlInstBindEmitters(c, p);
    p->flags |= MODEL_FLAG_CHANGED;
    return 1;
}

void ModelUnlink(HModel parent, uint32_t attachKey, HModel child) {
    ModelInst* p = ModelInstFrom(parent, "iModel");
    ModelInst* c = ModelInstFrom(child, "iLink");
    int32_t index = FirstAttach(p, attachKey);
    if (!(c->flags & MODEL_FLAG_LINKED) || index < 0)
        return;
    std::vector<ModelAnim*>& children = p->attach[(size_t)index].children;
    auto it = std::find(children.begin(), children.end(), static_cast<ModelAnim*>(c));
    if (it == children.end())
        return;
    MdlInstBindEmitters(c, nullptr);
    *it = children.back();
    children.pop_back();
    c->flags &= ~(MODEL_FLAG_LINKED | MODEL_FLAG_ONE_SHOT | MODEL_FLAG_IMPOSTOR_LINK | MODEL_FLAG_FOLLOWS_PARENT |
                  MODEL_FLAG_FOLLOWS_ALPHA);
    c->flags |= MODEL_FLAG_CHANGED;
    --p->m_linkedCount;
    p->flags |= MODEL_FLAG_CHANGED;
    MdlInstDropChild(c);
}

// ---------------------------------------------------------------------------
// Attach points and header values

void ModelFindAttachPoints(HModel model, uint32_t attachKey, TArray<Coord3f>* positions, TArray<Coord3f>* directions) {
    ModelInst* inst = Loaded(model);
    if (!inst)
        return;
    const auto& points = inst->m_skelData->m_skel.attachPoints;
    bool posed = (inst->flags & MODEL_FLAG_POSED) != 0;
    for (size_t i = 0; i < points.size() && i < inst->attach.size(); ++i) {
        if (points[i].key != attachKey)
            continue;
        const ModelAttachState& at = inst->attach[i];
        if (posed) {
            positions->Add(Point(at.position));
            // The attach point faces along its transform's second axis, as
            // the model faces along its forward vector.
            if (directions)
                directions->Add(Coord3f{at.transform.m[0][1], at.transform.m[1][1], at.transform.m[2][1]});
        } else {
            positions->Add(Point(inst->position));
            if (directions)
                directions->Add(Point(inst->forward));
        }
    }
}

void ModelGetAttachKeys(HModel model, TArray<uint32_t>* keys) {
    ModelInst* inst = ModelInstFrom(model);
    for (const ModelAttachPoint& p : inst->m_skelData->m_skel.attachPoints)
        keys->Add(p.key);
}

uint32_t ModelGetMarkerPoint(HModel model, uint32_t kind, Coord3f* pointOut, float* radiusOut) {
    ASSERTMSG(radiusOut, "radius");
    ModelInst* inst = Loaded(model);
    if (!inst || kind != MARKER_KIND)
        return 0;
    static TArray<Coord3f> s_found;
    s_found.Clear();
    ModelFindAttachPoints(model, MARKER_KEY, &s_found, nullptr);
    if (s_found.Count() != 1)
        return 0;
    *pointOut = s_found[0];
    *radiusOut = inst->m_skelData->m_skel.cylinders[MARKER_CYLINDER].radius;
    return 1;
}

uint32_t ModelGetAttachId(HModel model) {
    ModelInst* inst = Loaded(model);
    return inst ? inst->m_skelData->m_skel.attachId : 0;
}

void ModelGetBoundingCylinder(HModel model, uint32_t slot, float* radius, float* top, float* bottom) {
    ModelInst* inst = ModelInstFrom(model);
    ASSERTMSG(slot < 3, "slot < 3");
    const ModelCylinder& c = inst->m_skelData->m_skel.cylinders[slot];
    *radius = c.radius;
    *top = c.top;
    *bottom = c.bottom;
}

uint32_t ModelGetFileFlags(HModel model) {
    ModelInst* inst = Loaded(model);
    return inst ? inst->m_geomData->m_geom.classFlags : 0;
}

uint32_t ModelGetSkeletonFlags(HModel model) {
    ModelInst* inst = Loaded(model);
    return inst ? inst->m_skelData->m_skel.classFlags : 0;
}

float ModelGetFileScale(HModel model) {
    ModelInst* inst = Loaded(model);
    float scale = inst ? inst->m_skelData->m_skel.fileScale : 0;
    return scale == 0 ? 1.0f : scale;
}

void ModelGetFileName(HModel model, uint32_t size, char16_t* buffer) {
    ASSERTMSG(buffer, "filename");
    ModelInst* inst = ModelInstFrom(model);
    if (!size)
        return;
    const std::u16string& name = inst->m_skelData->m_name;
    size_t n = std::min<size_t>(name.size(), size - 1);
    std::copy(name.begin(), name.begin() + (ptrdiff_t)n, buffer);
    buffer[n] = 0;
}

uint32_t ModelIsLoaded(HModel model) {
    return (ModelInstFrom(model)->flags & MODEL_FLAG_LOADED) ? 1 : 0;
}

uint32_t ModelHasPosedAttachPoints(HModel model) {
    return (ModelInstFrom(model)->flags & MODEL_FLAG_POSED) ? 1 : 0;
}

void ModelGetSoundFiles(HModel model, uint32_t sequenceIndex, TArray<const char16_t*>* files) {
    ASSERTMSG(files, "files");
    ModelInst* inst = Loaded(model);
    if (!inst)
        return;
    const ModelSkel& s = inst->m_skelData->m_skel;
    // Every record is looked at: files need not keep them in order.
    for (const ModelSequenceSound& r : s.sequenceSounds)
        if (r.sequence == sequenceIndex && r.nameIndex < s.soundNames.size())
            files->Add(s.soundNames[r.nameIndex].c_str());
}

// ---------------------------------------------------------------------------
// Textures, alpha and display

void ModelGetTexture(HModel model, uint32_t blitTexId, HGrTexture* blitOut, HGrTexture* sourceOut) {
    ModelInst* inst = ModelInstFrom(model);
    CheckBlitId(blitTexId);
    if (blitOut) {
        HGrTexture t = inst->m_mtl.blitTexs[blitTexId];
        *blitOut = t ? (HGrTexture)HandleDuplicate(t) : nullptr;
    }
    if (sourceOut) {
        HGrTexture t = inst->m_geomData->m_materials.slotSourceTexs[blitTexId];
        *sourceOut = t ? (HGrTexture)HandleDuplicate(t) : nullptr;
    }
}

void ModelSetBlitTexture(HModel model, uint32_t blitTexId, HGrTexture texture) {
    ModelInst* inst = ModelInstFrom(model);
    CheckBlitId(blitTexId);
    if (!(inst->flags & MODEL_FLAG_LOADED)) {
        HGrTexture held = texture ? (HGrTexture)HandleDuplicate(texture) : nullptr;
        HandleCloseSafe(inst->m_mtl.blitTexs[blitTexId]);
        inst->m_mtl.blitTexs[blitTexId] = held;
        return;
    }
    ModelMtlSetBlitTexture(MdlInstMtlTarget(inst), blitTexId, texture);
    MdlInstApplyMaterials(inst);
}

void ModelRestoreBlitTexture(HModel model, uint32_t blitTexId) {
    ModelInst* inst = ModelInstFrom(model);
    CheckBlitId(blitTexId);
    HGrTexture blit = inst->m_mtl.blitTexs[blitTexId];
    HGrTexture source = inst->m_geomData->m_materials.slotSourceTexs[blitTexId];
    if (blit && source)
        GrTextureCopy(blit, nullptr, source, 0);
}

void ModelAddTextureId(HModel model, uint32_t id) {
    ModelInst* inst = ModelInstFrom(model);
    ModelMtlAddTextureId(MdlInstMtlTarget(inst), id);
    MdlInstApplyMaterials(inst);
}

void ModelRemoveTextureId(HModel model, uint32_t id) {
    ModelInst* inst = ModelInstFrom(model);
    ModelMtlRemoveTextureId(MdlInstMtlTarget(inst), id);
    MdlInstApplyMaterials(inst);
}

void ModelSetTargetAlpha(HModel model, uint32_t targetAlpha) {
    SetAlpha(ModelInstFrom(model), targetAlpha, true);
}

void ModelSetAlphaValue(HModel model, uint32_t value, uint32_t isTarget) {
    SetAlpha(ModelInstFrom(model), value, isTarget != 0);
}

void ModelApplyMaterials(HModel model) {
    MdlInstApplyMaterials(ModelInstFrom(model));
}

void ModelSetShaderParam(HModel model, uint32_t index, const float value[4]) {
    ModelInst* inst = ModelInstFrom(model);
    ModelMtlSetShaderParam(MdlInstMtlTarget(inst), index, value);
    inst->flags |= MODEL_FLAG_CHANGED;
}

uint32_t ModelSetMaterialDisplay(HModel model, uint32_t mode) {
    ModelInst* inst = ModelInstFrom(model);
    uint32_t done = ModelMtlSetMaterialDisplay(MdlInstMtlTarget(inst), mode);
    MdlInstApplyMaterials(inst);
    return done;
}

void ModelSetLayer(HModel model, uint32_t layer) {
    ModelInst* inst = ModelInstFrom(model);
    if (inst->grModel)
        GrModelSetLayer(inst->grModel, layer);
    if (inst->grSecond)
        GrModelSetLayer(inst->grSecond, layer);
}

void ModelSetImpostorDistance(HModel model, float distance) {
    ModelInst* inst = Loaded(model);
    if (!inst)
        return;
    const ModelSkel& s = inst->m_skelData->m_skel;
    if (!(s.skeletonFlags & MODEL_SKELETON_FLAG_IMPOSTOR))
        return;
    if (distance == 0)
        distance = s.impostorDistance;
    inst->m_impostorDistance = distance * std::fabs(distance);
    if (distance >= std::numeric_limits<float>::infinity()) {
        inst->flags = (inst->flags & ~MODEL_FLAG_IMPOSTOR) | MODEL_FLAG_CHANGED;
    } else if (inst->m_impostorId) {
        inst->flags |= MODEL_FLAG_IMPOSTOR;
    }
}

float ModelGetImpostorDistance(HModel model) {
    return ModelInstFrom(model)->m_impostorDistance;
}

// ---------------------------------------------------------------------------
// Placement and the frame

void ModelSetPosition(HModel model, const float position[3], const float forward[3], const float up[3]) {
    MdlAnimSetPosition(ModelInstFrom(model), position, forward, up);
}

void ModelSetPositionForward(HModel model, const float position[3], const float forward[3]) {
    MdlAnimSetPositionForward(ModelInstFrom(model), position, forward);
}

void ModelSetTranslation(HModel model, const float position[3]) {
    MdlAnimSetTranslation(ModelInstFrom(model), position);
}

void ModelSetScale(HModel model, float scale) {
    MdlAnimSetScale(ModelInstFrom(model), scale);
}

float ModelGetScale(HModel model) {
    return ModelInstFrom(model)->scale;
}

void ModelAnimate(HModel model, float seconds, std::vector<HGrModel>* queue, uint32_t animateFlags) {
    MdlAnimAnimate(ModelInstFrom(model), seconds, queue, animateFlags);
}

void ModelPlaySequence(HModel model, uint32_t sequenceIndex, uint32_t playFlags) {
    ModelInst* inst = ModelInstFrom(model);
    if (inst->m_skelData->m_skel.sequences.empty())
        return;
    MdlAnimPlaySequence(inst, sequenceIndex, playFlags);
}

void ModelPlayAnim(HModel model, uint32_t animationId, uint32_t playFlags) {
    ModelInst* inst = ModelInstFrom(model);
    if (inst->m_skelData->m_skel.sequences.empty())
        return;
    MdlAnimPlayAnim(inst, animationId, playFlags);
}

HGrModel ModelGetGrModel(HModel model) {
    return ModelInstFrom(model)->grModel;
}
