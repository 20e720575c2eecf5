/*
 * Loads the icon textures of skills, items, PvP items and unlocks through caches that drop the
 * least recently used entry, and composes skill icons into image lists. UiIconCache does the
 * lookup and eviction, and each derived cache supplies the Create that runs on a miss. The item,
 * PvP item and unlock getters hand out new references, while UiIconSetSkill uses the skill cache's
 * own. Overlays appear only after UiIconInitSkillOverlays has loaded them; UiIconShutdown releases
 * them and empties the caches.
 */
#include "ui/uiicon.h"

#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "base/rtl/rtlassert.h"
#include "composite/compositeobj.h"
#include "const/constgame.h"
#include "engine/frame/frapi.h"
#include "engine/gr/grtex.h"

UiIconCache::UiIconCache(uint32_t maxCount) : m_maxCount(maxCount) {
    ASSERTMSG(maxCount, "maxCount");
}

UiIconCache::~UiIconCache() {
    // The entries own their textures, so they are closed and deleted before the index goes.
    Empty();
    m_index.Destroy();
}

HGrTexture UiIconCache::Create(uint32_t key) {
    char16_t name[3];
    FileIdToName(key, name);
    return GrTextureCreateFromFile(name, UI_ICON_TEXTURE_FLAGS);
}

bool UiIconCache::Holds(uint32_t key) const {
    // Leaves the order of use alone, unlike Get.
    return HashTableFindUint32(&m_index, key) != nullptr;
}

// Does not touch m_count; the caller settles it. Free subtracts one, Empty sets zero, and an
// eviction in Get leaves it as is because the new entry takes the place.
void UiIconCache::Destroy(Entry* entry) {
    HandleCloseSafe(entry->texture);
    m_index.Remove(entry);
    delete entry;
}

HGrTexture UiIconCache::Get(uint32_t key) {
    ASSERTMSG(key, "id");
    Entry* entry = HashTableFindUint32(&m_index, key);
    if (!entry) {
        // A null texture is stored too, so a key whose icon could not be made is not tried again
        // until its entry is evicted or freed.
        entry = new Entry{key, {}, Create(key)};
        // The least recent goes before the new one joins the order.
        if (m_count < m_maxCount)
            ++m_count;
        else if (Entry* oldest = m_index.Head())
            Destroy(oldest);
        m_index.Add(entry, HashKey32(key));
    }
    // Moves the entry to the tail on a hit as well as a miss, which keeps the least recently used
    // one at the head. The returned reference belongs to the cache and lasts only as long as the
    // entry.
    m_index.Reorder(entry, LIST_LINK_BEFORE, nullptr);
    return entry->texture;
}

void UiIconCache::Free(uint32_t key) {
    if (Entry* entry = HashTableFindUint32(&m_index, key)) {
        Destroy(entry);
        --m_count;
    }
}

void UiIconCache::Empty() {
    while (Entry* entry = m_index.Head())
        Destroy(entry);
    m_count = 0;
}

UiIconPvpCache::UiIconPvpCache() : UiIconCache(UI_ICON_PVP_CACHE) {}

namespace {

// Words of a PvP item row the icon reads: the file, the tint and the item
// flags (words 4 and 5 are the row's profession and chapter, no looks).
constexpr uint32_t PVP_ITEM_FILE = 0;
constexpr uint32_t PVP_ITEM_TINT = 3;
constexpr uint32_t PVP_ITEM_FLAGS = 6;
constexpr uint32_t ICON_ITEM_FLAGS = 0x20000000;

}  // namespace

// Does not check index; Get2 has already limited it to the table.
HGrTexture UiIconPvpCache::Create2(uint32_t index, uint32_t colour) {
    const uint32_t* row = ConstItemPvpGetItem(index);
    return Load(row[PVP_ITEM_FILE], row[PVP_ITEM_FLAGS] | ICON_ITEM_FLAGS, (uint16_t)colour,
                (uint8_t)row[PVP_ITEM_TINT]);
}

HGrTexture UiIconPvpCache::Load(uint32_t fileId, uint32_t itemFlags, uint16_t dye, uint8_t tint) {
    return CompositeLoadDyedUiTexture(fileId, itemFlags, dye, tint);
}

HGrTexture UiIconPvpCache::Get2(uint32_t index, uint32_t colour) {
    ASSERTMSG(index, "id");
    if (index >= UI_ICON_PVP_ITEMS) {
        LogMsgOnce(LOG_WARNING, __FILE__, __LINE__, "Icons: no PvP item %u", index);
        return nullptr;
    }
    // Index 2 with colour 340 would get key 2 * 340 + 340 = 1020, the key of index 3 with colour
    // 0. The texture made here is already the caller's own, so it is not duplicated.
    if (colour >= UI_ICON_PVP_KEY_SCALE)
        return Create2(index, colour);
    // Must be set before Get: on a miss Get calls Create, which ignores its key and reads this
    // pair. An index of at least 1 also keeps the key non-zero, as Get requires.
    m_pending = {index, colour};
    HGrTexture texture = Get(index * UI_ICON_PVP_KEY_SCALE + colour);
    // The caller's own reference, so a later eviction does not take the icon from it.
    return texture ? static_cast<HGrTexture>(HandleDuplicate(texture)) : nullptr;
}

HGrTexture UiIconPvpCache::Create(uint32_t) {
    return Create2(m_pending.index, m_pending.colour);
}

namespace {

class ItemIconCache final : public UiIconCache {
public:
    ItemIconCache() : UiIconCache(UI_ICON_ITEM_CACHE) {}

protected:
    HGrTexture Create(uint32_t item) override { return CompositeLoadItemUiTexture(item); }
};

class UnlockIconCache final : public UiIconCache {
public:
    UnlockIconCache() : UiIconCache(UI_ICON_UNLOCK_CACHE) {}

protected:
    // Row words: 0 the file, 4 the item flags.
    HGrTexture Create(uint32_t unlock) override {
        // UiIconGetUnlockTexture checks the id against the table before it gets here; a direct Get
        // on this cache must keep to the same limit.
        const uint32_t* row = ConstItemPvpGetUnlock(unlock);
        return CompositeLoadFileUiTexture(row[0], row[4] | ICON_ITEM_FLAGS);
    }
};

ItemIconCache& Items() {
    // Made on first use and not deleted, so no destructor runs at exit; UiIconShutdown is what
    // closes the textures. The PvP item and unlock caches below work the same way.
    static ItemIconCache* s_cache = new ItemIconCache;
    return *s_cache;
}

UiIconPvpCache& PvpItems() {
    static UiIconPvpCache* s_cache = new UiIconPvpCache;
    return *s_cache;
}

UnlockIconCache& Unlocks() {
    static UnlockIconCache* s_cache = new UnlockIconCache;
    return *s_cache;
}

HGrTexture Duplicate(HGrTexture texture) {
    return texture ? static_cast<HGrTexture>(HandleDuplicate(texture)) : nullptr;
}

class SkillIconCache final : public UiIconCache {
public:
    SkillIconCache() : UiIconCache(UI_ICON_SKILL_CACHE) {}

protected:
    HGrTexture Create(uint32_t skill) override {
        const uint32_t file = UiSkillGetIconFileId(skill);
        // Checked before the base class turns the id into a file name. The null result is cached,
        // so this warning does not repeat while the entry lasts.
        if (!file || file > FILE_ID_MAX_NAMED) {
            LogMsg(LOG_WARNING, "Icons: skill %u has no icon file", skill);
            return nullptr;
        }
        return UiIconCache::Create(file);
    }
};

// Lives for the whole run; the screens empty it when they close.
SkillIconCache& Skills() {
    static SkillIconCache* s_cache = new SkillIconCache;
    return *s_cache;
}

// Null until UiIconInitSkillOverlays; CopyOverlay then does nothing, and icons are set without
// frame or marks.
HFrameImageList s_overlaysSkills;
// Loaded by the first locked icon that needs it and shared by later ones; a failed load is tried
// again next time.
HGrTexture s_lockedTexture;

constexpr uint32_t OVERLAY_FRAME = 0, OVERLAY_EMPTY = 1, OVERLAY_ELITE = 2, OVERLAY_MARK_3 = 3, OVERLAY_MARK_4 = 4;
constexpr uint32_t OVERLAY_COUNT = 5;
constexpr uint32_t LAYER_1 = 0x2;  // image-list flags: the second layer
constexpr uint32_t BLEND = 0x1;
constexpr uint32_t SKILL_FLAG_ELITE = 0x4;

void CopyOverlay(HFrameImageList list, uint32_t index, uint32_t overlay, bool blend) {
    if (s_overlaysSkills)
        FrameImageListCopy(list, index, s_overlaysSkills, overlay, LAYER_1 | (blend ? BLEND : 0));
}

}  // namespace

uint32_t UiSkillGetIconFileId(uint32_t skill) {
    // The table keeps one icon per skill: no alternative for any territory.
    return skill < SKILLS ? ConstSkillGetData(skill)[SKILL_WORD_ICON] : 0;
}

UiIconCache& UiIconSkillCache() {
    return Skills();
}

UiIconCache& UiIconItemCache() {
    return Items();
}

UiIconPvpCache& UiIconPvpItemCache() {
    return PvpItems();
}

UiIconCache& UiIconUnlockCache() {
    return Unlocks();
}

HGrTexture UiIconGetItemTexture(uint32_t itemId) {
    ASSERTMSG(itemId, "itemId");
    return Duplicate(Items().Get(itemId));
}

HGrTexture UiIconGetPvpItemTexture(uint32_t pvpIndex, uint32_t colour) {
    ASSERTMSG(pvpIndex, "pvpIndex");
    return PvpItems().Get2(pvpIndex, colour);
}

HGrTexture UiIconGetUnlockTexture(uint32_t unlockIndex) {
    ASSERTMSG(unlockIndex, "unlockIndex");
    if (unlockIndex >= UI_ICON_UNLOCKS) {
        LogMsgOnce(LOG_WARNING, __FILE__, __LINE__, "Icons: no unlock %u", unlockIndex);
        return nullptr;
    }
    return Duplicate(Unlocks().Get(unlockIndex));
}

void UiIconFreeCached(uint32_t itemId) {
    if (itemId)
        Items().Free(itemId);
}

void UiIconRefreshItem(uint32_t itemId) {
    // Freed before the broadcast, since a frame that reloads during it would otherwise get the old
    // icon from the cache.
    UiIconFreeCached(itemId);
    FrameBroadcastMsg(UI_ICON_UI_ITEM_REFRESH, itemId, 0);
}

HFrameImageList UiIconCreateImageList(uint32_t count, uint32_t flags) {
    const Coord2u dims = {UI_ICON_SIZE, UI_ICON_SIZE};
    HFrameImageList list = (flags & 1) ? FrameImageListCreateEmpty(15, 7, 18, &dims)
                                       : FrameImageListCreateEmpty(21, 0, 0x100000, &dims);
    if (!list)
        return nullptr;
    // Adds the second layer, the one CopyOverlay writes the frame and marks to.
    if (flags & 1)
        FrameImageListAdd(list, 0, 7, 18);
    else
        FrameImageListAdd(list, 0, 7, 0);
    // Allocates the images up front, so that callers can fill them by index.
    for (uint32_t i = 0; i < count; ++i)
        FrameImageListAllocIndex(list);
    FrameImageListSetParams(list, 2, 0);
    return list;
}

void UiIconInitSkillOverlays() {
    // The handle would be overwritten by a second call, so UiIconShutdown has to come between two
    // calls.
    ASSERTMSG(!s_overlaysSkills, "!s_overlaysSkills");
    char16_t name[3];
    FileIdToName(UI_ICON_OVERLAY_ART, name);
    const Coord2u image = {UI_ICON_SIZE, UI_ICON_SIZE}, art = {256, 128};
    s_overlaysSkills = FrameImageListCreate(0, 7, 18, &image, &art, name, OVERLAY_COUNT);
}

void UiIconSetSkill(HFrameImageList list, uint32_t index, uint32_t skill, uint32_t flags) {
    const Coord2u origin = {0, 0};
    // Locked wins over the skill: the locked art is shown whatever skill is passed, and no elite
    // overlay is added.
    if (flags & UI_ICON_LOCKED) {
        if (!s_lockedTexture) {
            char16_t name[3];
            FileIdToName(UI_ICON_LOCKED_ART, name);
            s_lockedTexture = GrTextureCreateFromFile(name, 0);
        }
        if (s_lockedTexture)
            FrameImageListSetImage(list, index, s_lockedTexture, &origin, 0, 0);
        CopyOverlay(list, index, OVERLAY_FRAME, false);
    } else if (skill) {
        // The 56 x 56 middle of the 64 x 64 art.
        const Coord2u centre = {4, 4};
        // The cache keeps this reference, so it is not closed here. An id past the table skips the
        // cache and logs, but still gets its frame.
        if (HGrTexture icon = skill < SKILLS ? Skills().Get(skill) : nullptr)
            FrameImageListSetImage(list, index, icon, &centre, 0, 0);
        else
            LogMsg(LOG_WARNING, "Icons: no icon for skill %u", skill);
        // The frame is copied unblended first; the elite overlay and the marks are blended in
        // after it, so this order matters.
        CopyOverlay(list, index, OVERLAY_FRAME, false);
        if (skill < SKILLS && (ConstSkillGetData(skill)[SKILL_WORD_FLAGS] & SKILL_FLAG_ELITE))
            CopyOverlay(list, index, OVERLAY_ELITE, true);
    } else {
        CopyOverlay(list, index, OVERLAY_EMPTY, false);
    }
    // With both flags set, mark 3 goes in after mark 4.
    if (flags & UI_ICON_MARK_4)
        CopyOverlay(list, index, OVERLAY_MARK_4, true);
    if (flags & UI_ICON_MARK_3)
        CopyOverlay(list, index, OVERLAY_MARK_3, true);
    if (flags & UI_ICON_HIGHLIGHTED) {
        Coord2f texDims, texPos;
        // Unlike the cached icon above, this image is a reference of its own and must be closed
        // once the adjusted version has been set.
        if (HGrTexture image = FrameImageListGetImageBits(list, index, &texDims, &texPos)) {
            GrTextureAdjust(image, 0, 1, 0, 0.25f, 1);
            FrameImageListSetImage(list, index, image, &origin, 0, 0);
            HandleClose(image);
        }
    }
}

void UiIconSetFile(HFrameImageList list, uint32_t index, const char16_t* filename) {
    ASSERTMSG(filename && filename[0], "filename && filename[0]");
    // Loaded afresh on each call and closed below, without going through a cache. If the load
    // fails, the image still gets its frame.
    HGrTexture texture = GrTextureCreateFromFile(filename, UI_ICON_TEXTURE_FLAGS);
    const Coord2u origin = {0, 0};
    if (texture)
        FrameImageListSetImage(list, index, texture, &origin, 0, 0);
    HandleCloseSafe(texture);
    CopyOverlay(list, index, OVERLAY_FRAME, false);
}

void UiIconShutdown() {
    HandleCloseSafe(s_overlaysSkills);
    // Cleared so that the next screen can call UiIconInitSkillOverlays again. The emptied caches
    // stay usable, and references already handed out remain for their callers to close.
    s_overlaysSkills = nullptr;
    HandleCloseSafe(s_lockedTexture);
    s_lockedTexture = nullptr;
    Skills().Empty();
    Items().Empty();
    PvpItems().Empty();
    Unlocks().Empty();
}
