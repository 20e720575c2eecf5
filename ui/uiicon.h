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
