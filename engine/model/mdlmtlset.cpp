/*
 * Shares built materials between instances by counting references. A request either finds a
 * matching set on the geometry's list, reviving it if it was idle, or builds one; the last release
 * stamps the set with the clock and queues it to expire. A set stays on its geometry's list while
 * idle, so it can be on two lists at once and Destroy takes it off both. The clock, the idle
 * queue, the detail flag and the count of forced basic materials are shared by all geometries,
 * with no locking.
 */
#include "engine/model/mdlmtlset.h"

#include <algorithm>

#include "base/rtl/handle.h"
#include "base/rtl/rtlassert.h"
#include "engine/gr/grtypes.h"

namespace {

// Holds just the sets without references. They join at the back stamped with the current clock, so
// the front has waited longest and expiry can stop at the first one too young.
std::list<ModelMtlSet*> s_idle;  // oldest first
int32_t s_clock;
uint32_t s_detail;
int32_t s_forcedBasic;

void Destroy(ModelMtlSet* set) {
    ASSERTMSG(!set->refCount, "!refCount");
    s_idle.remove(set);
    if (set->owner)
        set->owner->sets.remove(set);
    for (HGrMaterial m : set->mtls)
        if (m)
            HandleClose(m);
    for (HGrTexture t : set->blitTexs)
        HandleCloseSafe(t);
    delete set;
}

// Blit textures match by the texture: a closed handle's record comes back
// for other textures, and another handle of the same texture is the same.
bool SameTexture(HGrTexture a, HGrTexture b) {
    return HandleLookup(a, GR_KEY_TEXTURE) == HandleLookup(b, GR_KEY_TEXTURE);
}

bool Matches(const ModelMtlSet* set, int32_t key, const HGrTexture* blitTexs, uint32_t creationFlags) {
    return set->key == key && set->creationFlags == creationFlags &&
           std::equal(blitTexs, blitTexs + MODEL_NUM_TEX_BLITIDS, set->blitTexs, SameTexture);
}

}  // namespace

ModelMtlSet* ModelFindMaterialSet(ModelMtlSetList* list, int32_t key, const HGrTexture* blitTexs,
                                  ModelMtlSet** slot, uint32_t* flagsWord, ModelMtlSetBuilder build,
                                  void* context) {
    ASSERTMSG(blitTexs, "blitTexs");
    // Worked out while the old set's result flags are still in the word, and with the forced
    // count, so forcing basic materials can lead to another set for the same key.
    const uint32_t creationFlags = ModelMtlCreationFlags(*flagsWord, s_forcedBasic);
    ModelMtlSet* found = nullptr;
    for (ModelMtlSet* set : list->sets)
        if (Matches(set, key, blitTexs, creationFlags)) {
            found = set;
            break;
        }
    if (found) {
        // A count of 0 means the set was waiting idle; left in that queue it would be destroyed
        // while in use.
        if (!found->refCount++)
            s_idle.remove(found);
    } else {
        // A new set starts with a count of 1, which is the caller's reference, so it is not raised
        // here.
        found = new ModelMtlSet;
        found->owner = list;
        found->key = key;
        // Its own handles keep the textures while it waits idle.
        for (uint32_t i = 0; i < MODEL_NUM_TEX_BLITIDS; ++i)
            found->blitTexs[i] = blitTexs[i] ? (HGrTexture)HandleDuplicate(blitTexs[i]) : nullptr;
        found->creationFlags = creationFlags;
        if (build)
            build(context, found);
        list->sets.push_back(found);
    }
    // Taken before the old one goes, so that asking again for the set one
    // holds keeps it.
    if (ModelMtlSet* old = *slot) {
        *flagsWord &= ~old->resultFlags;
        ModelReleaseMaterialSet(list, old);
    }
    *slot = found;
    *flagsWord |= found->resultFlags;
    return found;
}

void ModelReleaseMaterialSet(ModelMtlSetList* list, ModelMtlSet* set) {
    ASSERTMSG(set->refCount, "mtl->refCount");
    ASSERTMSG(set->owner == list, "m_lMtls.IsLinked(mtl)");
    // Moved to the front, where the next search looks first.
    list->sets.remove(set);
    list->sets.push_front(set);
    if (!--set->refCount) {
        set->idleSince = s_clock;
        s_idle.push_back(set);
    }
}

void ModelMtlSetListClear(ModelMtlSetList* list) {
    while (!list->sets.empty())
        Destroy(list->sets.front());
}

void ModelExpireMaterialSets(int32_t elapsedTicks) {
    // The clock is a signed count that starts again at 0 when it runs over.
    int64_t next = (int64_t)s_clock + elapsedTicks;
    if (next < 0 || next > INT32_MAX) {
        // Idle stamps from before the restart would lie ahead of the new clock and keep their sets
        // waiting far too long, so the idle sets go at once. Sets in use carry no stamp that
        // matters and stay.
        s_clock = 0;
        ModelDestroyIdleMaterialSets();
        return;
    }
    s_clock = (int32_t)next;
    while (!s_idle.empty() && (int64_t)s_clock - s_idle.front()->idleSince >= MODEL_MTL_SET_IDLE_TICKS)
        Destroy(s_idle.front());
}

void ModelDestroyIdleMaterialSets() {
    while (!s_idle.empty())
        Destroy(s_idle.front());
}

uint32_t ModelIdleMaterialSetCount() {
    return (uint32_t)s_idle.size();
}

int32_t ModelMaterialSetClock() {
    return s_clock;
}

void ModelSetMaterialDetail(uint32_t flag) {
    // The detail flag is no part of what Matches compares, so an idle set made under the old flag
    // would be found again. Sets in use are left as they are.
    if (flag != s_detail)
        ModelDestroyIdleMaterialSets();
    s_detail = flag;
}

uint32_t ModelGetMaterialDetail() {
    return s_detail;
}

void ModelForceBasicMaterials(bool push) {
    // A count, so that pushes can nest; each push needs its own pop.
    s_forcedBasic += push ? 1 : -1;
}

int32_t ModelForcedBasicMaterials() {
    return s_forcedBasic;
}
