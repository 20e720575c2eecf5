// Material sets: the graphics materials of one model geometry for one
// request (key, blit textures, creation flags), shared by the instances that
// ask the same. A released set waits on the idle list for 10 seconds of the
// model clock, where the same request revives it, then it is destroyed.
#pragma once

#include <cstdint>
#include <list>
#include <vector>

#include "engine/gr/grmat.h"
#include "engine/gr/grtypes.h"
#include "engine/model/amet/mdleffects.h"
#include "engine/model/mdlmtlkey.h"

constexpr int32_t MODEL_MTL_SET_IDLE_TICKS = 1000000;

struct ModelMtlSetList;

struct ModelMtlSet {
    ModelMtlSetList* owner = nullptr;
    int32_t key = 0;
    // The set's own handles of the blit textures it was built with.
    HGrTexture blitTexs[MODEL_NUM_TEX_BLITIDS] = {};
    uint32_t creationFlags = 0;
    uint32_t resultFlags = 0;
    std::vector<HGrMaterial> mtls;  // layered first, then binary
    std::vector<uint32_t> constFirst, constEnd;
    std::vector<const ModelEffectBinary*> effects;
    const ModelEffectTable* table = nullptr;
    std::vector<uint32_t> consts;
    uint32_t refCount = 1;
    int32_t idleSince = 0;
};

// A geometry's sets, the most recently released first.
struct ModelMtlSetList {
    std::list<ModelMtlSet*> sets;
};

// Fills a new set's materials (and result flags) for its key.
using ModelMtlSetBuilder = void (*)(void* context, ModelMtlSet* set);

// Finds or builds the set for (key, blit textures, the creation flags of
// *flagsWord) on the list; the set *slot held is released and its result
// flags cleared from *flagsWord, the new set stored in *slot and its result
// flags ORed in.
ModelMtlSet* ModelFindMaterialSet(ModelMtlSetList* list, int32_t key, const HGrTexture* blitTexs,
                                  ModelMtlSet** slot, uint32_t* flagsWord, ModelMtlSetBuilder build,
                                  void* context);
void ModelReleaseMaterialSet(ModelMtlSetList* list, ModelMtlSet* set);
// Destroys every set of a geometry that is going; none may be held.
void ModelMtlSetListClear(ModelMtlSetList* list);

// The model clock of the sets gains the ticks; idle sets of 10 seconds or
// more go, and all of them when the clock overflows.
void ModelExpireMaterialSets(int32_t elapsedTicks);
void ModelDestroyIdleMaterialSets();
uint32_t ModelIdleMaterialSetCount();
int32_t ModelMaterialSetClock();

void ModelSetMaterialDetail(uint32_t flag);
uint32_t ModelGetMaterialDetail();
void ModelForceBasicMaterials(bool push);
int32_t ModelForcedBasicMaterials();
