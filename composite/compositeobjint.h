// The objects behind composite handles.
#pragma once

#include <cstdint>

#include "base/rtl/handle.h"
#include "composite/compositecomponent.h"
#include "composite/compositeobj.h"

constexpr uint32_t COMPOSITE_KEY = HandleKey("comp");
constexpr uint32_t COMPOSITE_ALL_BITS = 0xFFFF;
constexpr uint32_t COMPOSITE_NO_CLASS = 255;

class CICompositeBase : public HandleObject {
public:
    CICompositeBase();
    ~CICompositeBase() override;

    virtual uint32_t GetItemClassFlags(uint32_t slot);
    virtual void ItemAdded(uint32_t slot);
    virtual void RefreshSlot(uint32_t slot);
    virtual void RemoveItem(uint32_t slot);
    // True when no further updates are needed.
    virtual bool Update();
    virtual bool AcceptLinkModel(HModel model);
    virtual uint32_t GetProfession();

    void SetSlotItem(uint32_t slot, uint32_t item, uint16_t dye);
    void SetLinkSlot(int32_t link, uint32_t slot);
    void UpdateLinks();
    void ScheduleUpdate();
    // The link an item type shows in: 0..3, -1 for links 0 and 1, -2 none.
    static int32_t LinkOfType(uint32_t type);

    HModel m_model = nullptr;
    uint32_t m_linkInvalid = 0;
    HModel m_linkModels[COMPOSITE_LINKS] = {};
    uint8_t m_linkSlot[COMPOSITE_LINKS] = {COMPOSITE_SLOT_NONE, COMPOSITE_SLOT_NONE, COMPOSITE_SLOT_NONE,
                                           COMPOSITE_SLOT_NONE};
    CompositeItemData m_slotItemData[COMPOSITE_EQUIP_SLOTS] = {};
    uint32_t m_slotItemId[COMPOSITE_EQUIP_SLOTS] = {};
    uint32_t m_slotOverrideId[COMPOSITE_EQUIP_SLOTS] = {};
    bool m_scheduled = false;

private:
    void CostumeRefresh(uint32_t slot);
};

class CICompositeMonster : public CICompositeBase {};

class CICompositePlayer : public CICompositeBase {
public:
    CICompositePlayer();
    ~CICompositePlayer() override;

    uint32_t GetItemClassFlags(uint32_t slot) override;
    void ItemAdded(uint32_t slot) override;
    void RefreshSlot(uint32_t slot) override;
    void RemoveItem(uint32_t slot) override;
    bool Update() override;
    bool AcceptLinkModel(HModel model) override;
    uint32_t GetProfession() override { return m_profession; }

    void SetItem(uint32_t id, uint16_t dye, uint32_t flags, uint8_t tint);
    bool SetAppearance(uint32_t appearance, float* scale);
    void SetEmblem(uint32_t teamColor, const CompositeTabard* tabard);
    void SetMasks(uint32_t setBase, uint32_t clearBase, uint32_t setItem, uint32_t clearItem);
    void ApplyCostumeMasks();
    void ClearItem(uint32_t component);

    uint32_t m_appearance = 0;
    CICompositeComponent m_componentBase[COMPOSITE_PART_COMPONENTS];
    uint32_t m_geomClassFlags[16] = {};
    uint8_t m_componentClassIndex[COMPOSITE_PART_COMPONENTS] = {};
    CICompositeComponent m_componentItem[COMPOSITE_PART_COMPONENTS];
    uint16_t m_dirtyGeometry = COMPOSITE_ALL_BITS;
    uint16_t m_dirtyTexture = COMPOSITE_ALL_BITS;
    uint32_t m_pendingTextures = 0;
    uint16_t m_showBase = COMPOSITE_ALL_BITS;
    uint16_t m_showItem = COMPOSITE_ALL_BITS;
    uint32_t m_flags = 0;
    // No combination in the composite data had its assets: the model is the
    // model library's placeholder and the parts stay empty.
    bool m_placeholder = false;
    uint32_t m_profession = 0, m_resolution = 0, m_race = 0, m_sex = 0;
};

CICompositeBase* CompositeFromHandle(const void* handle);
// The composite a call names, or the controlled player for null; null when
// neither is there.
CICompositeBase* CompositeOrControlled(const void* handle);
CICompositePlayer* CompositePlayerOrControlled(const void* handle);
// Creates a composite model with the blit textures of the given ids at the
// resolution.
HModel CompositeCreateModel(uint32_t skeletonFile, const float position[3], uint32_t modelFlags,
                            uint32_t resolution, uint32_t blitMask);
// The geometry a composite item shows on its own, for a player (the
// controlled one when null); 0 with a log when there is none.
uint32_t CompositeItemGeometry(uint32_t id, CICompositePlayer* player);
CICompositePlayer* CompositeControlledPlayer();
// An item's data from the item source; zeros and false without one.
bool CompositeReadItem(uint32_t item, CompositeItemData* data);
