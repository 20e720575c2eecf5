/*
 * Keeps composites dressed. An object holds its slot items, a base model and up to four linked
 * models shown at attach points. Changing a slot records the item, marks the affected links
 * invalid and schedules the object; CompositeUpdate later rebuilds, scales and dyes those links.
 * Costumes in slots 7 and 8 override what the slots they cover show, while those slots remember
 * their own items. The free functions resolve handles and forward to the objects, or answer from
 * the composite records, so the data must be loaded and an item source set first.
 */
#include "composite/compositeobj.h"

#include <cmath>
#include <cstring>
#include <list>
#include <vector>

#include "base/rtl/file.h"
#include "base/rtl/log.h"
#include "base/rtl/rtlassert.h"
#include "composite/compositeconst.h"
#include "composite/compositeobjint.h"
#include "composite/compositeteam.h"
#include "composite/data/compositecache.h"
#include "composite/data/compositedata.h"
#include "engine/gr/grtex.h"
#include "engine/gr/grtexcube.h"
#include "engine/map/map.h"
#include "engine/model/mdlhandle.h"
#include "engine/model/mdlinst.h"

namespace {

// The attach points the four links show their models at.
constexpr uint32_t s_actionPoint[COMPOSITE_LINKS] = {0x0932B878, 0x5F19EA9B, 0x00009A20, 0x002AE38F};
constexpr uint32_t LINK_MODEL_FLAGS = 2;
constexpr uint32_t MONSTER_LAYER = 1;
constexpr uint32_t CUBE_FILE_ID = 296939;
constexpr uint32_t BLIT_TEXTURES = 6;
constexpr uint32_t BLIT_ENVIRONMENT = 4;

// Every live composite: the constructor adds it and the destructor removes it. The pointers own
// nothing.
std::list<CICompositeBase*> s_all;
// Composites waiting for CompositeUpdate, each listed at most once because ScheduleUpdate removes
// an old entry before adding the new one.
std::list<CICompositeBase*> s_update;
// Holds a counted reference, taken and released in CompositeSetControlledPlayer. Null handles
// passed to the player functions fall back to it.
CICompositePlayer* s_controlledPlayer = nullptr;
CompositeItemSource s_itemSource = nullptr;

bool ReadItem(uint32_t item, CompositeItemData* data) {
    return CompositeReadItem(item, data);
}

bool IsCompositeItem(const CompositeItemData& d) {
    return (d.flags & COMPOSITE_ITEM_FLAG_COMPOSITE) != 0;
}

void FileName(uint32_t fileId, char16_t name[3]) {
    name[0] = name[1] = name[2] = 0;
    if (fileId && fileId <= FILE_ID_MAX_NAMED)
        FileIdToName(fileId, name);
}

// The record of a composite id, or null past the table.
const CompositeRecord* Record(uint32_t id) {
    uint32_t count = 0;
    CompositeDataGetRecords(&count);
    // Index 0 counts as no composite, so a table of 10 entries has the valid ids 1 to 9.
    return id && id < count ? &CompositeDataGetRecord(id) : nullptr;
}

void CloseSafe(HModel& model) {
    if (model)
        HandleClose(model);
    model = nullptr;
}

}  // namespace

CICompositeBase::CICompositeBase() {
    s_all.push_back(this);
}

CICompositeBase::~CICompositeBase() {
    ASSERTMSG(!GetRefCount(), "!m_refCount");
    for (uint32_t l = 0; l < COMPOSITE_LINKS; ++l) {
        // Unlinking comes first, while both handles are still open; the base model is closed only
        // after the loop.
        if (m_linkModels[l] && m_model)
            ModelUnlink(m_model, s_actionPoint[l], m_linkModels[l]);
        CloseSafe(m_linkModels[l]);
    }
    CloseSafe(m_model);
    s_all.remove(this);
    s_update.remove(this);
    // The last composite to go empties the shared caches.
    if (s_all.empty())
        CompositeCacheFlush();
}

// Maps an item type to the link that shows it: 0 to 3 name one link, -1 means links 0 and 1
// together, and -2 means the type is not shown through a link.
int32_t CICompositeBase::LinkOfType(uint32_t type) {
    switch (type) {
    case 5: case 12: case 15: case 35:
        return 0;
    case 1: case 2: case 6: case 22: case 26: case 27: case 28: case 36: case 42:
        return 1;
    case 16:
        return 2;
    case 24:
        return 3;
    case 32:
        return -1;
    default:
        return -2;
    }
}

// Reads the flags from the linked model, not from the item, so the answer is 0 until an update has
// built that model. For an item on both links 0 and 1, link 0 answers.
uint32_t CICompositeBase::GetItemClassFlags(uint32_t slot) {
    ASSERT(slot < COMPOSITE_EQUIP_SLOTS);
    if (!m_slotItemId[slot])
        return 0;
    int32_t link = LinkOfType(m_slotItemData[slot].type);
    if (link == -2)
        return 0;
    if (link == -1)
        link = 0;
    return m_linkModels[link] ? ModelGetFileFlags(m_linkModels[link]) : 0;
}

void CICompositeBase::ItemAdded(uint32_t slot) {
    const int32_t link = LinkOfType(m_slotItemData[slot].type);
    if (link != -2)
        SetLinkSlot(link, slot);
}

// Searches by slot, not by item type, so an item shown on two links gets both rebuilt. The update
// is scheduled even if no link shows the slot.
void CICompositeBase::RefreshSlot(uint32_t slot) {
    for (uint32_t l = 0; l < COMPOSITE_LINKS; ++l) {
        if (m_linkSlot[l] == slot)
            m_linkInvalid |= 1u << l;
    }
    ScheduleUpdate();
}

// Must run before the slot's data is overwritten, because the type of the outgoing item decides
// which link is released.
void CICompositeBase::RemoveItem(uint32_t slot) {
    const int32_t link = LinkOfType(m_slotItemData[slot].type);
    if (link != -2)
        SetLinkSlot(link, COMPOSITE_SLOT_NONE);
}

// The result tells CompositeUpdate whether the work is finished; false would keep the object
// scheduled for the next call.
bool CICompositeBase::Update() {
    UpdateLinks();
    return true;
}

// Hook for derived classes. On false, UpdateLinks closes the new model and leaves the link empty.
bool CICompositeBase::AcceptLinkModel(HModel) {
    return true;
}

// Lies outside the 1 to 10 that SetSlotItem accepts for costumes, so a class that does not
// override this gets no costume pieces.
uint32_t CICompositeBase::GetProfession() {
    return 11;
}

// Scheduling again moves the object to the back of the list and does not add it twice.
void CICompositeBase::ScheduleUpdate() {
    if (m_scheduled)
        s_update.remove(this);
    s_update.push_back(this);
    m_scheduled = true;
}

void CICompositeBase::SetLinkSlot(int32_t link, uint32_t slot) {
    if (link == -1) {
        SetLinkSlot(0, slot);
        SetLinkSlot(1, slot);
        return;
    }
    ASSERTMSG(link >= 0 && link < (int32_t)COMPOSITE_LINKS, "link < COMPOSITE_LINKS");
    m_linkSlot[link] = (uint8_t)slot;
    m_linkInvalid |= 1u << link;
    ScheduleUpdate();
}

// Rebuilds the links whose bit is set: the old model is dropped, then a new one is created from
// the slot's file, scaled, attached and dyed. A step that cannot go on leaves the loop body early,
// and the link stays as far as it got.
void CICompositeBase::UpdateLinks() {
    for (uint32_t l = 0; l < COMPOSITE_LINKS && m_linkInvalid; ++l) {
        const uint32_t bit = 1u << l;
        if (!(m_linkInvalid & bit))
            continue;
        // Cleared before the work starts, so an item that cannot be shown is not tried again until
        // something marks the link once more.
        m_linkInvalid &= ~bit;
        if (m_linkModels[l]) {
            if (m_model)
                ModelUnlink(m_model, s_actionPoint[l], m_linkModels[l]);
            CloseSafe(m_linkModels[l]);
        }
        const uint32_t slot = m_linkSlot[l];
        if (slot == COMPOSITE_SLOT_NONE || !m_model)
            continue;
        const CompositeItemData& data = m_slotItemData[slot];
        // A file not in the archive is skipped until the slot changes.
        if (!data.fileId || data.fileId > FILE_ID_MAX_NAMED || !ArchiveHasFile(nullptr, data.fileId, 0))
            continue;
        char16_t name[3];
        FileName(data.fileId, name);
        const float origin[3] = {0, 0, 0};
        HModel link = ModelCreate(name, origin, LINK_MODEL_FLAGS, nullptr);
        if (!AcceptLinkModel(link)) {
            HandleClose(link);
            continue;
        }
        // A scale other than 1 in the base model's file is used as it is. Otherwise the body
        // height decides: 48 to 96 keeps 1, a height of 36 gives 0.5 and is raised to 0.8, and 120
        // gives 1.67 and is cut to 1.2.
        float scale = ModelGetFileScale(m_model);
        if (scale == 1.0f) {
            float radius = 0, top = 0, bottom = 0;
            ModelGetBoundingCylinder(m_model, 0, &radius, &top, &bottom);
            const float h = std::fabs(bottom - top) * ModelGetScale(m_model);
            if (h < 48.0f || h > 96.0f)
                scale = std::fmin(1.2f, std::fmax(0.8f, h / 72.0f));
        }
        ModelSetScale(link, scale);
        ModelLink(m_model, s_actionPoint[l], link, 0);
        // Stored before the dye step, which can leave the loop body early; the next rebuild and
        // the destructor find the model here to unlink and close it.
        m_linkModels[l] = link;
        if (CompositeDyeIsIdentity(data.dye, data.flags))
            continue;
        HGrTexture blit = nullptr, mask = nullptr;
        // Both textures come back as references that have to be closed on each path below.
        ModelGetTexture(link, 1, &blit, &mask);
        if (!blit) {
            LogMsg(LOG_ERROR,
                   "Linked item specifies a custom color but uses a model file %x that does not define an armor "
                   "texture.",
                   data.fileId);
            HandleCloseSafe(mask);
            continue;
        }
        float v[5];
        CompositeDyeUnpack(data.dye, data.flags, data.tint, v);
        if (mask) {
            const Coord2u origin2 = {0, 0};
            // The adjustment runs on a duplicate, so blit still holds the undyed picture when the
            // copy, with the mask written into it, is laid back over it.
            HGrTexture copy = GrTextureDuplicate(blit);
            GrTextureAdjust(copy, v[0], v[1], v[2], v[3], v[4]);
            GrTextureCopy(copy, &origin2, mask, 4);
            GrTextureCopy(blit, &origin2, copy, 3);
            HandleClose(copy);
            HandleClose(mask);
        } else {
            GrTextureAdjust(blit, v[0], v[1], v[2], v[3], v[4]);
        }
        HandleClose(blit);
    }
    m_linkInvalid = 0;
}

// Works out a costume override, reads the item, returns early if nothing changed, and otherwise
// swaps old for new through RemoveItem and ItemAdded. m_slotItemId keeps the slot's own item even
// while an override is shown, which lets the slot go back to it once the costume is gone.
void CICompositeBase::SetSlotItem(uint32_t slot, uint32_t item, uint16_t dye) {
    ASSERTMSG(slot < COMPOSITE_EQUIP_SLOTS, "slot < ITEM_EQUIP_SLOTS");
    // Costume pieces stand in for what the covered slots hold.
    uint32_t overrideId = 0;
    const uint32_t profession = GetProfession();
    if (profession >= 1 && profession <= 10) {
        const uint32_t c = profession - 1;
        // A costume slot overrides itself with its item's own file id. The nonzero value is what
        // later sends the change on to the covered slots.
        if (slot == 7 || slot == 8) {
            CompositeItemData d;
            if (ReadItem(item, &d) && IsCompositeItem(d))
                overrideId = d.fileId;
        } else if (slot == 2 || slot == 3 || slot == 5 || slot == 6) {
            // Piece number by slot: slot 2 takes piece 3, slot 3 piece 1, slot 5 piece 0 and slot
            // 6 piece 2. The other entries are not read.
            static constexpr uint32_t s_piece[COMPOSITE_EQUIP_SLOTS] = {0, 0, 3, 1, 0, 0, 2, 0, 0};
            if (IsCompositeItem(m_slotItemData[7])) {
                if (const uint32_t set = CompositeCostumeFindBodySet(m_slotItemData[7].fileId))
                    overrideId = CompositeCostumeGetBodyPiece(set, s_piece[slot], c);
            }
        } else if (slot == 4) {
            if (IsCompositeItem(m_slotItemData[8])) {
                if (const uint32_t set = CompositeCostumeFindHatSet(m_slotItemData[8].fileId))
                    overrideId = CompositeCostumeGetHatPiece(set, c);
            }
        }
    }
    // Also true while the same override stays in place. The early returns below are then skipped,
    // so a new dye on the costume still reaches its pieces.
    const bool overrideChanged = overrideId != m_slotOverrideId[slot] || overrideId != 0;
    m_slotOverrideId[slot] = overrideId;

    // A costume piece can fill a slot whose item id is 0, so the file id has to be tested as well.
    const bool held = m_slotItemId[slot] || m_slotItemData[slot].fileId;
    if (!item && !overrideId) {
        if (!held && !overrideChanged)
            return;
        if (held)
            RemoveItem(slot);
        m_slotItemData[slot] = {};
        m_slotItemId[slot] = 0;
    } else {
        CompositeItemData data;
        // For item 0 this leaves zeroed data, so a costume piece over an empty slot starts from a
        // blank item.
        ReadItem(item, &data);
        if (overrideId) {
            data.fileId = overrideId;
            // CompositeRefreshItem sets the same bits when it reapplies an override; the two
            // places have to agree.
            data.flags |= 0x20000006;
            if (slot == 7 || slot == 8) {
                if (dye)
                    data.dye = dye;
            } else if (slot == 4) {
                data.dye = m_slotItemData[8].dye;
                data.tint = m_slotItemData[8].tint;
            } else {
                data.dye = m_slotItemData[7].dye;
                data.tint = m_slotItemData[7].tint;
            }
        } else if (dye) {
            // A dye passed by the caller replaces the item's own and turns on mixing; 0 keeps what
            // the item source gave.
            data.dye = dye;
            data.flags |= COMPOSITE_ITEM_FLAG_DYE_MIX;
        }
        const CompositeItemData& old = m_slotItemData[slot];
        const bool dyeChanged = ((data.flags ^ old.flags) & COMPOSITE_ITEM_FLAG_DYE_MIX) || data.dye != old.dye;
        if (held && m_slotItemId[slot] == item) {
            if (!dyeChanged && !overrideChanged)
                return;
            // The same item with only a new dye keeps its links; RefreshSlot has their models
            // rebuilt.
            if (!overrideChanged) {
                m_slotItemData[slot] = data;
                RefreshSlot(slot);
                return;
            }
        }
        if (held)
            RemoveItem(slot);
        m_slotItemId[slot] = item;
        m_slotItemData[slot] = data;
        ItemAdded(slot);
    }
    // Has to come last: the covered slots read the costume's file, dye and tint from
    // m_slotItemData, which must already be stored or cleared by then.
    if (overrideChanged)
        CostumeRefresh(slot);
}

void CICompositeBase::CostumeRefresh(uint32_t slot) {
    // The covered slots take their pieces from the costume, or go back to
    // their own items.
    if (slot == 7) {
        // Passing a slot its own item makes SetSlotItem look for an override again, with dye 0 so
        // that none is forced. The recursion ends there, since none of these is a costume slot.
        for (uint32_t covered : {5u, 3u, 6u, 2u, 4u})
            SetSlotItem(covered, m_slotItemId[covered], 0);
    } else if (slot == 8) {
        SetSlotItem(4, m_slotItemId[4], 0);
    }
}

CICompositeBase* CompositeFromHandle(const void* handle) {
    ASSERTMSG(handle, "composite");
    return static_cast<CICompositeBase*>(HandleLookup(handle, COMPOSITE_KEY));
}

CICompositeBase* CompositeOrControlled(const void* handle) {
    return handle ? CompositeFromHandle(handle) : s_controlledPlayer;
}

// Gives null for a composite that is not a player, and also for a null handle while no player is
// controlled.
CICompositePlayer* CompositePlayerOrControlled(const void* handle) {
    return handle ? dynamic_cast<CICompositePlayer*>(CompositeFromHandle(handle)) : s_controlledPlayer;
}

CICompositePlayer* CompositeControlledPlayer() {
    return s_controlledPlayer;
}

HModel CompositeCreateModel(uint32_t skeletonFile, const float position[3], uint32_t modelFlags,
                            uint32_t resolution, uint32_t blitMask) {
    HGrTexture blits[BLIT_TEXTURES] = {};
    for (uint32_t b = 0; b < 3; ++b) {
        // Only the lowest three bits count: a mask of 5 creates blit textures 0 and 2 and leaves 1
        // null.
        if (blitMask & (1u << b))
            blits[b] = CompositeCreateBlitTexture(b, resolution, COMPOSITE_TEXTURE_FLAGS);
    }
    // The map's environment, or the stand-alone one of the screens
    // without a map (the blit slots take cube textures as the model files'
    // own cube slots do).
    HGrTextureCube cube = MapGetGlobalCubeTexture(1);
    if (!cube) {
        char16_t cubeName[3];
        FileName(CUBE_FILE_ID, cubeName);
        cube = GrTextureCubeCreateFromFile(cubeName, 0);
    }
    blits[BLIT_ENVIRONMENT] = (HGrTexture)cube;
    char16_t name[3];
    FileName(skeletonFile, name);
    HModel model = ModelCreateComposite(name, position, modelFlags, blits);
    // Closes the local references, including the cube's, which was put into the same array.
    for (HGrTexture t : blits)
        HandleCloseSafe(t);
    return model;
}

uint32_t CompositeItemGeometry(uint32_t id, CICompositePlayer* player) {
    const CompositeRecord* r = Record(id);
    if (!r || CompositeRecordType(*r) < COMPOSITE_TYPE_FIRST_ITEM) {
        LogMsg(LOG_ERROR, "CICompositePlayer::GetCompositeGeometry(): Composite id %u is not an item.", id);
        return 0;
    }
    // A model file serves both sexes and wins over the geometry files. Without a player, sex 0 is
    // assumed.
    if (r->file[COMPOSITE_FILE_MODEL])
        return r->file[COMPOSITE_FILE_MODEL];
    const uint32_t sex = player ? player->m_sex : 0;
    const uint32_t geometry = r->file[sex ? COMPOSITE_FILE_GEOMETRY_SEX1 : COMPOSITE_FILE_GEOMETRY_SEX0];
    if (!geometry)
        LogMsg(LOG_ERROR, "CICompositePlayer::GetCompositeGeometry(): Composite id %u does not have a geometry file.",
               id);
    return geometry;
}

// Clears the output first, so with item 0 or no source set the caller gets an empty item. Some
// callers ignore the result and rely on that.
bool CompositeReadItem(uint32_t item, CompositeItemData* data) {
    *data = {};
    return item && s_itemSource && s_itemSource(item, data);
}

void CompositeSetItemSource(CompositeItemSource source) {
    s_itemSource = source;
}

void CompositeInitialize() {
    CompositeDataLoad(COMPOSITE_DATA_FILE_ID);
    uint32_t count = 0;
    CompositeDataGetRecords(&count);
    LogMsg(LOG_NOTE, "Composite data loaded: %u composites", count ? count - 1 : 0);
}

void CompositeShutdown() {
    CompositeCacheFlush();
    CompositeSetControlledPlayer(nullptr);
    LogMsg(LOG_NOTE, "Composite caches emptied");
}

void CompositeUpdate() {
    // Those that need more frames stay; an update may schedule others.
    const std::vector<CICompositeBase*> pass(s_update.begin(), s_update.end());
    for (CICompositeBase* c : pass) {
        if (!c->m_scheduled)
            continue;
        // True takes the object off the list, along with a request it made for itself during this
        // update; false leaves it for the next call.
        if (c->Update()) {
            s_update.remove(c);
            c->m_scheduled = false;
        }
    }
}

HComposite CompositeCreate(uint32_t modelFileId, uint32_t geometryFileId, const float position[3], HModel* model,
                           float* scale) {
    auto* c = new CICompositeMonster;
    char16_t name[3];
    FileName(modelFileId, name);
    if (geometryFileId) {
        c->m_model = ModelCreateComposite(name, position, 0, nullptr);
        if (c->m_model)
            ModelSetGeometryFileIds(c->m_model, 1, &geometryFileId, nullptr);
    }
    // Also the fallback when the composite model could not be created.
    if (!c->m_model)
        c->m_model = ModelCreate(name, position, 0, nullptr);
    ModelSetLayer(c->m_model, MONSTER_LAYER);
    if (model)
        *model = (HModel)HandleDuplicate(c->m_model);
    if (scale)
        *scale = 1.0f;
    return (HComposite)HandleCreate(c, "HComposite", COMPOSITE_KEY, nullptr, nullptr);
}

void CompositeSetControlledPlayer(HCompositePlayer composite) {
    // Null has to be caught here, since CompositePlayerOrControlled would answer it with the
    // current player and the reference could never be cleared.
    CICompositePlayer* next = composite ? CompositePlayerOrControlled(composite) : nullptr;
    ASSERTMSG(!composite || next, "player composite");
    // The new reference is taken before the old one is released, so setting the same player again
    // cannot drop its count to zero in between.
    if (next)
        next->AddRef();
    CICompositePlayer* old = s_controlledPlayer;
    s_controlledPlayer = next;
    if (old)
        old->Release();
}

bool CompositeSetAppearance(HCompositePlayer composite, uint32_t appearance, float* scale) {
    CICompositePlayer* p = CompositePlayerOrControlled(composite);
    ASSERTMSG(p, "composite");
    return p->SetAppearance(appearance, scale);
}

void CompositeSetItem(HCompositePlayer composite, uint32_t compositeId, uint16_t dye, uint8_t tint) {
    ASSERTMSG(compositeId, "compositeId");
    CICompositePlayer* p = CompositePlayerOrControlled(composite);
    ASSERTMSG(p, "composite");
    // Only a nonzero tint turns on mixing here; a dye without a tint is passed on without the
    // flag.
    p->SetItem(compositeId, dye, tint ? COMPOSITE_ITEM_FLAG_DYE_MIX : 0, tint);
}

void CompositeSetSlotItem(HComposite composite, uint32_t slot, uint32_t item, uint16_t dye) {
    CompositeFromHandle(composite)->SetSlotItem(slot, item, dye);
}

void CompositeClearItems(HCompositePlayer composite) {
    CICompositePlayer* p = CompositePlayerOrControlled(composite);
    ASSERTMSG(p, "composite");
    for (uint32_t k = 0; k < COMPOSITE_PART_COMPONENTS; ++k)
        p->m_componentItem[k].Clear();
    // Marks everything dirty and leaves the rebuild to the scheduled update.
    p->m_dirtyGeometry = p->m_dirtyTexture = COMPOSITE_ALL_BITS;
    p->ScheduleUpdate();
}

void CompositeSetVisibility(HComposite composite, uint32_t setBase, uint32_t clearBase, uint32_t setItem,
                            uint32_t clearItem) {
    // A composite that is not a player is left alone without a message.
    if (auto* p = dynamic_cast<CICompositePlayer*>(CompositeFromHandle(composite)))
        p->SetMasks(setBase, clearBase, setItem, clearItem);
}

void CompositeSetTabard(HComposite composite, const CompositeTabard* tabard, uint32_t teamColor) {
    if (auto* p = dynamic_cast<CICompositePlayer*>(CompositeFromHandle(composite)))
        p->SetEmblem(teamColor, tabard);
}

void CompositeSetTeamColor(HComposite composite, uint32_t teamColor) {
    ASSERTMSG(teamColor, "teamColor");
    if (auto* p = dynamic_cast<CICompositePlayer*>(CompositeFromHandle(composite)))
        p->SetEmblem(teamColor, nullptr);
}

void CompositeClearEmblem(HComposite composite) {
    if (auto* p = dynamic_cast<CICompositePlayer*>(CompositeFromHandle(composite))) {
        p->m_componentBase[7].Clear();
        // 0x80 is 1 << 7, the bit of component 7, whose base was just cleared.
        p->m_dirtyGeometry |= 0x80;
        p->m_dirtyTexture |= 0x80;
        p->ScheduleUpdate();
    }
}

// The caller owns the duplicate and must close it; null means there is no model.
HModel CompositeGetModel(HComposite composite) {
    CICompositeBase* c = CompositeFromHandle(composite);
    return c->m_model ? (HModel)HandleDuplicate(c->m_model) : nullptr;
}

HModel CompositeGetSlotModel(HComposite composite, uint32_t slot) {
    CICompositeBase* c = CompositeFromHandle(composite);
    ASSERTMSG(slot < COMPOSITE_EQUIP_SLOTS, "slot < ITEM_EQUIP_SLOTS");
    for (uint32_t l = 0; l < COMPOSITE_LINKS; ++l) {
        // An item on two links is answered by the first one that has a model.
        if (c->m_linkSlot[l] == slot && c->m_linkModels[l])
            return (HModel)HandleDuplicate(c->m_linkModels[l]);
    }
    return nullptr;
}

uint32_t CompositeGetSlotItem(HComposite composite, uint32_t slot) {
    ASSERTMSG(slot < COMPOSITE_EQUIP_SLOTS, "slot < ITEM_EQUIP_SLOTS");
    return CompositeFromHandle(composite)->m_slotItemId[slot];
}

uint32_t CompositeGetSlotItemClassFlags(HComposite composite, uint32_t slot) {
    ASSERTMSG(slot < COMPOSITE_EQUIP_SLOTS, "slot < ITEM_EQUIP_SLOTS");
    return CompositeFromHandle(composite)->GetItemClassFlags(slot);
}

// Word 0 is the appearance and word 1 the number of pieces n, followed by five words each for file
// ids, dyes and tints. Pieces are packed without gaps: with only slots 2 and 3 filled, n is 2 and
// their ids stand in words 2 and 3.
bool CompositeGetSummary(HComposite composite, uint32_t summary[COMPOSITE_SUMMARY_WORDS]) {
    std::memset(summary, 0, COMPOSITE_SUMMARY_WORDS * sizeof(uint32_t));
    CICompositePlayer* p = CompositePlayerOrControlled(composite);
    if (!p)
        return false;
    summary[0] = p->m_appearance;
    uint32_t n = 0;
    for (uint32_t slot : {4u, 2u, 6u, 3u, 5u}) {
        const CompositeItemData& d = p->m_slotItemData[slot];
        if (!d.fileId || !IsCompositeItem(d))
            continue;
        summary[2 + n] = d.fileId;
        summary[7 + n] = d.dye;
        // A mixed dye without a tint is reported as 43, so 0 in this word means no mixing.
        summary[12 + n] = (d.flags & COMPOSITE_ITEM_FLAG_DYE_MIX) ? (d.tint ? d.tint : 43) : 0;
        ++n;
    }
    summary[1] = n;
    return true;
}

// Reads a changed item again for the composites wearing it. If the read fails, the slot keeps its
// old data.
void CompositeRefreshItem(uint32_t item) {
    ASSERTMSG(item, "item");
    for (CICompositeBase* c : s_all) {
        for (uint32_t slot = 0; slot < COMPOSITE_EQUIP_SLOTS; ++slot) {
            if (c->m_slotItemId[slot] != item)
                continue;
            CompositeItemData d;
            if (!ReadItem(item, &d))
                continue;
            // The source returns the item's own file, so an active override has to be put back on
            // top, with the costume's dye and tint.
            if (const uint32_t o = c->m_slotOverrideId[slot]) {
                d.fileId = o;
                d.flags |= 0x20000006;
                if (slot == 4) {
                    d.dye = c->m_slotItemData[8].dye;
                    d.tint = c->m_slotItemData[8].tint;
                } else if (slot != 7 && slot != 8) {
                    d.dye = c->m_slotItemData[7].dye;
                    d.tint = c->m_slotItemData[7].tint;
                }
            }
            c->m_slotItemData[slot] = d;
            // A costume passes its dye on to the pieces it stands for.
            auto pass = [&](uint32_t covered) {
                // A covered slot that shows its own item keeps its own dye.
                if (!c->m_slotOverrideId[covered])
                    return;
                c->m_slotItemData[covered].dye = d.dye;
                c->m_slotItemData[covered].tint = d.tint;
                c->RefreshSlot(covered);
            };
            if (slot == 8 && c->m_slotOverrideId[8])
                pass(4);
            if (slot == 7 && c->m_slotOverrideId[7]) {
                for (uint32_t covered : {5u, 3u, 6u, 2u})
                    pass(covered);
            }
            c->RefreshSlot(slot);
        }
    }
}

// An id outside the table gives COMPOSITE_TYPES in place of a real type.
uint32_t CompositeGetType(uint32_t compositeId) {
    const CompositeRecord* r = Record(compositeId);
    return r ? CompositeRecordType(*r) : COMPOSITE_TYPES;
}

bool CompositeIsItem(uint32_t compositeId) {
    const CompositeRecord* r = Record(compositeId);
    return r && CompositeRecordType(*r) >= COMPOSITE_TYPE_FIRST_ITEM;
}

bool CompositeMatchesClass(uint32_t compositeId, uint32_t profession, uint32_t type) {
    const CompositeRecord* r = Record(compositeId);
    return r && CompositeRecordProfession(*r) == profession && CompositeRecordType(*r) == type;
}

uint32_t CompositeGetItemGeometry(uint32_t compositeId) {
    return CompositeItemGeometry(compositeId, s_controlledPlayer);
}

// Appends to the list without clearing it or removing duplicates. A record that is not an item is
// logged but still added; those flagged COMPOSITE_HDR_DEV are left out.
void CompositeGetManifest(uint32_t count, const uint32_t* compositeIds, TArray<uint32_t>* files) {
    for (uint32_t i = 0; i < count; ++i) {
        const CompositeRecord* r = Record(compositeIds[i]);
        if (!r)
            continue;
        if (CompositeRecordType(*r) < COMPOSITE_TYPE_FIRST_ITEM)
            LogMsg(LOG_WARNING, "Non-item composite %u requested for manifest", compositeIds[i]);
        if (r->header & COMPOSITE_HDR_DEV)
            continue;
        for (uint32_t f : r->file) {
            if (f)
                files->Add(f);
        }
    }
}

void CompositeGetFullManifest(TArray<uint32_t>* files) {
    uint32_t count = 0;
    const CompositeRecord* records = CompositeDataGetRecords(&count);
    for (uint32_t id = 1; id < count; ++id) {
        const CompositeRecord& r = records[id];
        if (r.header & COMPOSITE_HDR_DEV)
            continue;
        for (uint32_t slot = 0; slot < COMPOSITE_FILES; ++slot) {
            if (!r.file[slot])
                continue;
            // Where a low-resolution twin exists, its id is listed in place of the slot's own, one
            // higher: 5000 adds 5001.
            files->Add(CompositeDataHasLowResTwin(slot) ? r.file[slot] + 1 : r.file[slot]);
        }
    }
}

// Takes only records whose type comes before the item types, with file ids as stored and no step
// to the low-resolution twin.
void CompositeAddBaseFiles(TArray<uint32_t>* files) {
    uint32_t count = 0;
    const CompositeRecord* records = CompositeDataGetRecords(&count);
    for (uint32_t id = 1; id < count; ++id) {
        const CompositeRecord& r = records[id];
        if ((r.header & COMPOSITE_HDR_DEV) || CompositeRecordType(r) >= COMPOSITE_TYPE_FIRST_ITEM)
            continue;
        for (uint32_t f : r.file) {
            if (f)
                files->Add(f);
        }
    }
}

HGrTexture CompositeLoadItemUiTexture(uint32_t item) {
    ASSERTMSG(item, "item");
    CompositeItemData d;
    ReadItem(item, &d);
    return LoadUiTexture(d.fileId, d.flags, d.dye, d.tint);
}

uint32_t CompositeLiveCount() {
    return (uint32_t)s_all.size();
}
