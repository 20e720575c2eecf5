// Composed model instances: a private copy of the skeleton and its
// component skeletons, and a geometry combined from part files each time
// the parts change.
#include <algorithm>
#include <iterator>
#include <memory>

#include "base/rtl/log.h"
#include "base/rtl/rtlassert.h"
#include "engine/model/mdlcombine.h"
#include "engine/model/mdldecompint.h"
#include "engine/model/mdlhandle.h"
#include "engine/model/mdlinst.h"

namespace {

constexpr uint32_t CREATE_COMPOSITE = 0x2;
// Clears bits 1, 2 and 28 to 30 of the detail word and keeps the rest.
constexpr uint32_t DETAIL_KEEP = 0x8FFFFFF9;

// The copy holds a reference on its parent for as long as it needs to be reset from it. The copy
// itself is returned without a reference; the caller takes one or passes it to code that does.
ModelSkelData* PrivateCopy(ModelSkelData* parent) {
    auto* copy = new ModelSkelData;
    copy->m_kind = MODEL_DATA_SKELETON;
    copy->m_name = parent->m_name;
    copy->m_private = true;
    copy->m_parent = parent;
    ModelDataAcquire(parent);
    copy->m_skel = parent->m_skel;
    return copy;
}

// Returned without a reference, as MdlInstCreate expects. A caller that stores it in a live
// instance must acquire it.
ModelGeomData* EmptyGeometry() {
    auto* g = new ModelGeomData;
    g->m_kind = MODEL_DATA_GEOMETRY;
    g->m_private = true;
    ModelGeomClear(&g->m_geom);
    return g;
}

bool HasDrawn(const ModelGeom& g) {
    return !g.meshes.empty() || !g.clouds.empty() || !g.cloths.empty() || !g.lightnings.empty() ||
           !g.streaks.empty();
}

}  // namespace

// Sets up the private skeletons and an empty geometry and leaves construction to MdlInstCreate.
// The parts come later through ModelSetGeometryFiles.
HModel ModelCreateComposite(const char16_t* skelFileName, const float position[3], uint32_t flags,
                            const HGrTexture* blitTextures) {
    ASSERTMSG(skelFileName, "skelFileName");
    ModelSkelData* shared = nullptr;
    ModelLoadFiles(skelFileName, nullptr, &shared, nullptr);
    // The skeleton loaded must itself be an original. Resets copy from m_parent, one level up, so
    // a copy of a copy would not return to the original state.
    ASSERTMSG(!shared->m_parent, "!m_parent");
    auto* inst = new ModelInst;
    inst->m_skelData = PrivateCopy(shared);
    for (ModelSkelData* member : shared->m_lineage) {
        // The loader keeps only complete lineages.
        ASSERTMSG(member && !member->m_parent, "m_lineage[i]");
        inst->m_skelData->m_lineage.push_back(PrivateCopy(member));
        // The lineage list holds its own reference on each component copy. The main copy is not
        // acquired here, because MdlInstCreate takes it unacquired.
        ModelDataAcquire(inst->m_skelData->m_lineage.back());
    }
    inst->m_geomData = EmptyGeometry();
    return MdlInstCreate(inst, skelFileName, position, flags | CREATE_COMPOSITE, blitTextures);
}

// Replaces the parts as a whole: graphics down, skeletons reset, parts loaded and combined, attach
// points carried over, graphics rebuilt, sequence resumed. The order matters, since what is to
// survive is saved before the skeleton is reset.
void ModelSetGeometryFiles(HModel model, uint32_t count, const char16_t* const* fileNames, uint32_t* out) {
    ASSERTMSG(count, "geomCount");
    ASSERTMSG(fileNames, "geomFileNames");
    ModelInst* inst = ModelInstFrom(model, "iModel");
    ModelSkelData* p = inst->m_skelData;
    ASSERTMSG(p->m_private && p->m_parent, "m_skel->m_parent");
    const std::u16string display = MdlDisplayName(p->m_name.c_str());
    // This refusal comes before anything is taken down, so the model keeps showing what it had. A
    // skeleton without sequences passes, but then nothing is combined below and the geometry stays
    // empty.
    if (!(p->m_parent->m_skel.skeletonFlags & MODEL_SKELETON_FLAG_COMPOSITED) &&
        !p->m_parent->m_skel.sequences.empty()) {
        LogMsg(LOG_ERROR, "Model %S: not a composited skeleton; its parts are not combined", display.c_str());
        if (out)
            std::fill(out, out + count, 0u);
        return;
    }

    // Take the graphics down; the children, the playing sequence and the
    // blit textures (the owner paints the parts into them) stay.
    HGrTexture blits[MODEL_NUM_TEX_BLITIDS];
    // The duplicates carry the textures across MdlInstReleaseMaterials. They are put back right
    // after it, because combining is handed blitTexs.
    for (uint32_t i = 0; i < MODEL_NUM_TEX_BLITIDS; ++i) {
        HGrTexture t = inst->m_mtl.blitTexs[i];
        blits[i] = t ? (HGrTexture)HandleDuplicate(t) : nullptr;
    }
    MdlInstReleaseMaterials(inst);
    std::copy(std::begin(blits), std::end(blits), inst->m_mtl.blitTexs);
    MdlInstCloseClouds(inst);
    MdlInstCloseFx(inst);
    MdlInstCloseSounds(inst);
    for (HGrLight light : inst->m_lights)
        HandleCloseSafe(light);
    inst->m_lights.clear();
    HandleCloseSafe(inst->grModel);
    inst->grModel = nullptr;
    HandleCloseSafe(inst->grSecond);
    inst->grSecond = nullptr;
    inst->m_parts.clear();
    inst->m_partMtls.clear();
    inst->m_partDrawn.clear();
    inst->m_meshParts = 0;
    inst->flags &= ~(MODEL_FLAG_LOADED | MODEL_FLAG_SECOND_FOLLOWS);
    std::vector<uint32_t> oldKeys;
    // Attach states are matched by key, and the keys are in the skeleton about to be overwritten.
    // Entry k here belongs to oldAttach[k].
    for (const ModelAttachPoint& a : p->m_skel.attachPoints)
        oldKeys.push_back(a.key);
    std::vector<ModelAttachState> oldAttach = std::move(inst->attach);
    // A moved-from vector has unspecified contents, so it is emptied explicitly.
    inst->attach.clear();
    const ModelSlot playing = inst->current;
    // Combining can change the sequence table, so the playing sequence is remembered by id and not
    // by index. An index out of range gives 0, which means nothing is resumed.
    const uint32_t playingId =
        playing.sequence < p->m_skel.sequences.size() ? p->m_skel.sequences[playing.sequence].animId : 0;

    // The private skeletons are handed to the combiner by writable pointer. Starting from the
    // shared originals each time keeps one set of parts from building on the last.
    p->m_skel = p->m_parent->m_skel;
    for (ModelSkelData* member : p->m_lineage)
        member->m_skel = member->m_parent->m_skel;
    ModelDataRelease(inst->m_geomData, true);
    inst->m_geomData = EmptyGeometry();
    ModelDataAcquire(inst->m_geomData);
    if (inst->detail & MODEL_DETAIL_FADE_PENDING)
        inst->flags &= ~MODEL_FLAG_MATERIALS_TESTED;
    inst->detail = (inst->detail & DETAIL_KEEP) | 1;
    ModelGeom& dest = inst->m_geomData->m_geom;
    if (inst->flags & MODEL_FLAG_NO_SHARED_BLIT)
        dest.geometryFlags |= MODEL_GEOMETRY_FLAG_COMPOSITED;

    // A part with nothing to draw (a file not there yet, an empty one) is
    // left out; the rest of the character still shows.
    std::vector<ModelGeomData*> loaded;
    std::vector<ModelCombinePart> parts;
    std::vector<uint32_t> partOf;  // combined part -> its index in the call
    uint32_t firstEmpty = count;
    for (uint32_t i = 0; i < count; ++i) {
        ASSERTMSG(fileNames[i], "geomFileNames[i]");
        ModelGeomData* g = nullptr;
        ModelLoadFiles(fileNames[i], &g, nullptr, nullptr);
        // parts keeps pointers into the loaded geometries, so each is held until the combining is
        // done.
        ModelDataAcquire(g);
        loaded.push_back(g);
        if (HasDrawn(g->m_geom)) {
            parts.push_back({&g->m_geom, fileNames[i]});
            // Words come back per combined part, and partOf leads them to the caller's order. With
            // three files of which the middle one draws nothing, partOf is 0, 2: words[1] goes to
            // out[2], and out[1] stays 0.
            partOf.push_back(i);
        } else if (firstEmpty == count) {
            firstEmpty = i;
        }
    }
    if (firstEmpty < count)
        LogMsg(LOG_WARNING, "Model %S: %u of %u parts draw nothing (the first: %S); the rest are combined",
               display.c_str(), count - (uint32_t)parts.size(), count, MdlDisplayName(fileNames[firstEmpty]).c_str());
    // Combining needs sequences in the main skeleton and in each component. If one has none, dest
    // stays empty.
    bool sequences = !p->m_skel.sequences.empty();
    for (ModelSkelData* member : p->m_lineage)
        sequences = sequences && !member->m_skel.sequences.empty();
    if (out)
        std::fill(out, out + count, 0u);
    if (sequences && !parts.empty()) {
        std::vector<ModelSkel*> lineage;
        for (ModelSkelData* member : p->m_lineage)
            lineage.push_back(&member->m_skel);
        std::vector<uint32_t> words(parts.size(), 0);
        MdlCombineGeometry(&dest, (uint32_t)parts.size(), parts.data(), &p->m_skel, lineage.data(),
                           (uint32_t)lineage.size(), p->m_name.c_str(), inst->m_mtl.blitTexs, words.data());
        if (out)
            for (size_t k = 0; k < partOf.size(); ++k)
                out[partOf[k]] = words[k];
    }
    for (ModelGeomData* g : loaded)
        ModelDataRelease(g, false);

    // Attach points: a new record each; an old one with a key moves whole
    // to the first new point of that key, children and all.
    const uint32_t keep = inst->flags;
    MdlAnimInit(inst, p, inst->m_geomData);
    // The instance's flags are restored after MdlAnimInit; of those it leaves set, only
    // MODEL_FLAG_ANIMATED is added.
    inst->flags = keep | (inst->flags & MODEL_FLAG_ANIMATED);
    const std::vector<ModelAttachPoint>& points = p->m_skel.attachPoints;
    std::vector<bool> taken(oldAttach.size(), false);
    std::vector<bool> filled(points.size(), false);
    for (size_t k = 0; k < oldAttach.size(); ++k) {
        // A key of 0 never matches, so children on such a point are dropped below.
        if (k >= oldKeys.size() || !oldKeys[k])
            continue;
        for (size_t n = 0; n < points.size(); ++n)
            if (!filled[n] && points[n].key == oldKeys[k]) {
                inst->attach[n] = std::move(oldAttach[k]);
                inst->attach[n].enabled = true;
                filled[n] = taken[k] = true;
                break;
            }
    }
    for (size_t k = oldAttach.size(); k-- > 0;) {
        if (taken[k])
            continue;
        for (ModelAnim* child : oldAttach[k].children) {
            ModelInst* c = ModelInstOf(child);
            // The child's emitters let go of the parent's surface before the drop, because the
            // drop may destroy the child.
            MdlInstBindEmitters(c, nullptr);
            if (inst->m_linkedCount)
                --inst->m_linkedCount;
            MdlInstDropChild(c);
        }
    }
    MdlInstRebuild(inst, model);
    if (playingId) {
        uint32_t found = 0;
        // The sequence may now stand at another index; it continues there from the time it had
        // reached.
        int32_t index = MdlSkelFindSequence(&p->m_skel, playingId, &found);
        if (index >= 0) {
            inst->current.sequence = (uint32_t)index;
            inst->current.flags = playing.flags;
            inst->current.time = playing.time;
        }
    }
    inst->m_visibility = 0xFFFFFFFF;
    inst->flags |= MODEL_FLAG_CHANGED;
    // Asks MdlInstCurveColors to colour the parts again, because the rebuilt graphics model has
    // not been given the current fade.
    if (inst->currentAlpha != 255)
        inst->flags |= MODEL_FLAG_FADE_SET;
}

void ModelSetGeometryFileIds(HModel model, uint32_t count, const uint32_t* fileIds, uint32_t* out) {
    ASSERTMSG(count, "geomCount");
    ASSERTMSG(fileIds, "geomFileNames");
    // Sized up front because pointers into these strings are collected. Growing the vector would
    // move short strings and leave their pointers dangling.
    std::vector<std::u16string> names(count);
    std::vector<const char16_t*> pointers;
    for (uint32_t i = 0; i < count; ++i) {
        // Room for two characters and the terminator, which the zero fill provides.
        char16_t name[3] = {};
        // An id past the named range names no file: that part loads nothing.
        if (fileIds[i] && fileIds[i] <= FILE_ID_MAX_NAMED)
            FileIdToName(fileIds[i], name);
        names[i] = name;
        pointers.push_back(names[i].c_str());
    }
    ModelSetGeometryFiles(model, count, pointers.data(), out);
}
