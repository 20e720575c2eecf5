// The icons the game screens share: a bounded cache of skill icon textures
// that drops the least recently used icon, and the 56 x 56 images of image
// lists filled with a skill's icon and its overlays (frame, empty slot,
// elite and the callers' marks).
#pragma once

#include <cstdint>

#include "base/rtl/hash.h"
#include "engine/frame/frimglist.h"
#include "engine/gr/grtypes.h"

// A cache of textures by a non-zero key, holding at most its capacity; a
// miss makes the texture with the cache's own operation.
class UiIconCache {
public:
    explicit UiIconCache(uint32_t maxCount);
    virtual ~UiIconCache();
    UiIconCache(const UiIconCache&) = delete;
    UiIconCache& operator=(const UiIconCache&) = delete;

    // The key's texture, the cache's own reference (null when it has none).
    HGrTexture Get(uint32_t key);
    void Free(uint32_t key);
    void Empty();
    uint32_t Count() const { return m_count; }
    bool Holds(uint32_t key) const;

protected:
    // The base makes the texture of an archive file id.
    virtual HGrTexture Create(uint32_t key);

private:
    struct Entry {
        uint32_t key;
        THashLink link;
        HGrTexture texture;
    };
    void Destroy(Entry* entry);

    uint32_t m_maxCount;
    uint32_t m_count = 0;
    THashTableDeclare<Entry, &Entry::link> m_index;
};

// Icons of PvP items by index and colour, keyed index x 340 + colour.
class UiIconPvpCache : public UiIconCache {
public:
    UiIconPvpCache();
    // A new reference to the icon (the caller closes it); null for an index
    // past the table. A colour of 340 or more would share its key with the
    // next index's icons: that icon is made for the caller and not kept.
    HGrTexture Get2(uint32_t index, uint32_t colour);

protected:
    virtual HGrTexture Create2(uint32_t index, uint32_t colour);
    // The composites' interface texture of the row's art.
    virtual HGrTexture Load(uint32_t fileId, uint32_t itemFlags, uint16_t dye, uint8_t tint);

private:
    // The one-argument making takes the pair being looked up.
    HGrTexture Create(uint32_t key) final;
    struct Pending {
        uint32_t index, colour;
    } m_pending = {};
};

constexpr uint32_t UI_ICON_ITEM_CACHE = 54;
constexpr uint32_t UI_ICON_PVP_CACHE = 54;
constexpr uint32_t UI_ICON_UNLOCK_CACHE = 54;
constexpr uint32_t UI_ICON_PVP_KEY_SCALE = 340;
constexpr uint32_t UI_ICON_PVP_ITEMS = 340;
constexpr uint32_t UI_ICON_UNLOCKS = 390;
// The frames that show an item's icon reload it (first: the item id
// itself).
constexpr uint32_t UI_ICON_UI_ITEM_REFRESH = 0x10000172;
constexpr uint32_t UI_ICON_SKILL_CACHE = 64;
constexpr uint32_t UI_ICON_SIZE = 56;
constexpr uint32_t UI_ICON_OVERLAY_ART = 104946;
constexpr uint32_t UI_ICON_LOCKED_ART = 122685;
constexpr uint32_t UI_ICON_TEXTURE_FLAGS = 80;

// UiIconSetSkill flags.
constexpr uint32_t UI_ICON_HIGHLIGHTED = 0x1;
constexpr uint32_t UI_ICON_LOCKED = 0x4;
constexpr uint32_t UI_ICON_MARK_3 = 0x8;
constexpr uint32_t UI_ICON_MARK_4 = 0x10;

// New references to item, PvP item and unlock icons (the caller closes
// them); ids are non-zero. A PvP item or unlock past its table has none.
HGrTexture UiIconGetItemTexture(uint32_t itemId);
HGrTexture UiIconGetPvpItemTexture(uint32_t pvpIndex, uint32_t colour);
HGrTexture UiIconGetUnlockTexture(uint32_t unlockIndex);
// An item changed: its cached icon goes (and, refreshed, the frames hear).
void UiIconFreeCached(uint32_t itemId);
void UiIconRefreshItem(uint32_t itemId);
// The item, PvP item and unlock caches, for tests.
UiIconCache& UiIconItemCache();
UiIconPvpCache& UiIconPvpItemCache();
UiIconCache& UiIconUnlockCache();

// The archive file of a skill's icon; 0 for an id past the table.
uint32_t UiSkillGetIconFileId(uint32_t skill);
// The skill icon cache, for tests.
UiIconCache& UiIconSkillCache();

// A two-layer list of count 56 x 56 images (flag bit 0: the interface's
// blended layers); the caller owns it.
HFrameImageList UiIconCreateImageList(uint32_t count, uint32_t flags);
void UiIconSetSkill(HFrameImageList list, uint32_t index, uint32_t skill, uint32_t flags);
void UiIconSetFile(HFrameImageList list, uint32_t index, const char16_t* filename);
// The overlays of an open screen; once per screen until UiIconShutdown.
void UiIconInitSkillOverlays();
void UiIconShutdown();
