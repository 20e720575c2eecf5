// Character composites: models assembled at run time from a skeleton,
// body-part and item geometry, part textures painted into the model's blit
// textures, and separate item models at attach points. Player composites
// follow an appearance word and nine equipment slots; monster composites
// show one model file.
#pragma once

#include <cstdint>

#include "base/rtl/array.h"
#include "base/rtl/handle.h"
#include "engine/gr/grtypes.h"

DECLARE_HANDLE(HModel);
DECLARE_HANDLE(HComposite);
DECLARE_HANDLE(HCompositePlayer);

constexpr uint32_t COMPOSITE_EQUIP_SLOTS = 9;
constexpr uint32_t COMPOSITE_LINKS = 4;
constexpr uint32_t COMPOSITE_SLOT_NONE = 9;
constexpr uint32_t COMPOSITE_SUMMARY_WORDS = 17;
// Item flags.
constexpr uint32_t COMPOSITE_ITEM_FLAG_COMPOSITE = 0x4;
constexpr uint32_t COMPOSITE_ITEM_FLAG_DYE_MIX = 0x20000000;
// Player creation flags: the alternative skeleton, model flags 0x110, link
// models only once loaded.
constexpr uint32_t COMPOSITE_CREATE_ALT_SKELETON = 0x1;
constexpr uint32_t COMPOSITE_CREATE_MODEL_FLAGS = 0x2;
constexpr uint32_t COMPOSITE_CREATE_LOADED_LINKS = 0x4;

// The leading fields of an item's data record.
struct CompositeItemData {
    uint32_t fileId;  // a composite id with COMPOSITE_ITEM_FLAG_COMPOSITE
    uint8_t type;
    uint8_t tint;
    uint16_t dye;
    uint32_t extra;
    uint32_t flags;
};
// Where the composites read item data: false for an item the source does
// not hold. Set by the item client at start-up.
using CompositeItemSource = bool (*)(uint32_t item, CompositeItemData* data);
void CompositeSetItemSource(CompositeItemSource source);

// What the composites read of a non-player character, from the character
// client: the variation word (bytes 0..2 hue, saturation and brightness
// shifts, byte 3 the scale in percent), the class's model and skin files,
// the data flags and the composite geometry entries (index from 0; false at
// the end).
struct CompositeCharacterSource {
    uint32_t (*variation)(uint32_t agent);
    bool (*definition)(uint32_t definition, uint32_t* modelFile, uint32_t* skinFile);
    uint32_t (*dataFlags)(uint32_t agent);
    bool (*enumGeometry)(uint32_t agent, uint32_t* index, uint32_t* fileId);
    // Whether the current map is an outpost.
    bool (*outpost)();
};
void CompositeSetCharacterSource(const CompositeCharacterSource* source);

// Tabard: a guild's cape.
struct CompositeTabard {
    uint32_t backgroundColor, patternColor, emblemColor;
    uint32_t capeStyle, detailStyle, emblem, patternStyle;
};

void CompositeInitialize();
void CompositeShutdown();
void CompositeUpdate();

// A null composite argument stands for the controlled player where the
// call says so.
HCompositePlayer CompositePlayerCreate(uint32_t flags, uint32_t resolution, uint32_t appearance,
                                       const float position[3], HModel* model, float* scale);
HComposite CompositeCreate(uint32_t modelFileId, uint32_t geometryFileId, const float position[3], HModel* model,
                           float* scale);
HComposite CompositeCreateForAgent(uint32_t agent, uint32_t definition, const float position[3], HModel* model,
                                   float* scale);
void CompositeAddAgentGeometry(HComposite composite, uint32_t agent);
// The model of a non-player character, its class's skin hue-shifted once.
HModel CompositeCacheCreateMonsterModel(uint32_t agent, uint32_t definition, const float position[3]);
void CompositeSetControlledPlayer(HCompositePlayer composite);
bool CompositeSetAppearance(HCompositePlayer composite, uint32_t appearance, float* scale);
void CompositeSetItem(HCompositePlayer composite, uint32_t compositeId, uint16_t dye, uint8_t tint);
void CompositeSetSlotItem(HComposite composite, uint32_t slot, uint32_t item, uint16_t dye);
void CompositeClearItems(HCompositePlayer composite);
void CompositeSetVisibility(HComposite composite, uint32_t setBase, uint32_t clearBase, uint32_t setItem,
                            uint32_t clearItem);
void CompositeSetTabard(HComposite composite, const CompositeTabard* tabard, uint32_t teamColor);
void CompositeSetTeamColor(HComposite composite, uint32_t teamColor);
void CompositeClearEmblem(HComposite composite);
HModel CompositeGetModel(HComposite composite);
HModel CompositeGetSlotModel(HComposite composite, uint32_t slot);
uint32_t CompositeGetSlotItem(HComposite composite, uint32_t slot);
uint32_t CompositeGetSlotItemClassFlags(HComposite composite, uint32_t slot);
bool CompositeGetSummary(HComposite composite, uint32_t summary[COMPOSITE_SUMMARY_WORDS]);
void CompositeRefreshItem(uint32_t item);
uint32_t CompositeGetType(uint32_t compositeId);
bool CompositeIsItem(uint32_t compositeId);
bool CompositeMatchesClass(uint32_t compositeId, uint32_t profession, uint32_t type);
uint32_t CompositeGetItemGeometry(uint32_t compositeId);
// A model of a composite item on its own (the controlled player's sex):
// null when the item is not a composite item; a model of no file, logged,
// when the item's parts are missing.
HModel CompositeCreateItemModel(uint32_t item, const float position[3]);
void CompositeGetManifest(uint32_t count, const uint32_t* compositeIds, TArray<uint32_t>* files);
void CompositeGetFullManifest(TArray<uint32_t>* files);
// The files of the base composites (every composite that is not an item:
// skeletons, faces, hair, bodies, emblems), which any player needs.
void CompositeAddBaseFiles(TArray<uint32_t>* files);

// Paints the emblem blit texture: the cape's base texture in the team or
// background colour, with the tabard's detail, pattern and emblem.
void CompositeBuildTeamTexture(HGrTexture texture, uint32_t resolution, uint32_t teamColor,
                               const CompositeTabard* tabard);
// The interface picture of an item model, dyed.
HGrTexture LoadUiTexture(uint32_t fileId, uint32_t itemFlags, uint16_t dye, uint8_t tint);
HGrTexture CompositeLoadUiTexture(uint32_t fileId);
HGrTexture CompositeLoadFileUiTexture(uint32_t fileId, uint32_t itemFlags);
HGrTexture CompositeLoadDyedUiTexture(uint32_t fileId, uint32_t itemFlags, uint16_t dye, uint8_t tint);
HGrTexture CompositeLoadItemUiTexture(uint32_t item);

// Composites alive, for tests and leak checks.
uint32_t CompositeLiveCount();
