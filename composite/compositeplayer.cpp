// Player composites: assembled from the appearance word and the items of
// the equipment slots, kept up to date frame by frame.
#include <cstring>

#include "base/rtl/file.h"
#include "base/rtl/log.h"
#include "base/rtl/rtlassert.h"
#include "composite/compositechoice.h"
#include "composite/compositeconst.h"
#include "composite/compositeobjint.h"
#include "composite/data/compositedata.h"
#include "engine/model/mdlhandle.h"
#include "engine/model/mdlinst.h"

namespace {

constexpr uint32_t TYPE_EMBLEM = 9;
// In slot 7 this id hides components 0, 1 and 2 of both the base and item sets (mask 7), whereas
// an id from the list below, in slot 8, hides only component 0 (mask 1).
constexpr uint32_t BODY_COSTUME = 2801;
constexpr uint32_t s_headCostumes[] = {2784, 2795, 2804, 3548, 3668};
// The component CompositeTypeComponent gives for a type that belongs to none. Test for it before
// using the result as a shift count or an array index.
constexpr uint32_t COMPONENT_NONE = 8;
// Faces, hair and the upper body share texture regions.
constexpr uint32_t SHARED_REGIONS = 0x7;
// Bit 7, matching the emblem's place at m_componentBase[7].
constexpr uint32_t EMBLEM_BIT = 0x80;

bool IsHeadCostume(uint32_t id) {
    for (uint32_t h : s_headCostumes) {
        if (h == id)
            return true;
    }
    return false;
}

bool IsCompositeItem(const CompositeItemData& d) {
    return (d.flags & COMPOSITE_ITEM_FLAG_COMPOSITE) != 0;
}

uint32_t ComponentOf(uint32_t id) {
    return CompositeTypeComponent(CompositeGetType(id));
}

// The choices the appearance selects for the race, sex and profession in
// use.
bool ChooseFor(const CICompositePlayer& p, uint32_t appearance, CompositeChoice* choice) {
    // The race, sex and profession settled at creation replace those in the word, because the
    // creation search may have ended on another combination. Parts chosen from the word's own
    // values might not belong to the skeleton in use.
    CompositeAppearance a = CompositeAppearanceUnpack(appearance);
    a.race = p.m_race;
    a.sex = p.m_sex;
    a.profession = p.m_profession;
    return CompositeChoose(p.m_flags & COMPOSITE_CREATE_ALT_SKELETON, a, choice);
}

// The face is base component 0. It takes two colours: the skin record (kind 1), and the hair
// colour record (kind 0) in the armour colour channel, so a change of hair colour has to come
// through here as well as through SetHair.
void SetFace(CICompositePlayer* p, const CompositeChoice& c, bool* pending) {
    CICompositeComponent& face = p->m_componentBase[0];
    face.Set(c.faceId, p->m_sex, p->m_resolution, pending);
    face.SetSkinColor(CompositeColorChoiceRecord(1, c.skinColor));
    face.SetArmorColor(CompositeColorChoiceRecord(0, c.hairColor));
}

void SetHair(CICompositePlayer* p, const CompositeChoice& c, bool* pending) {
    CICompositeComponent& hair = p->m_componentBase[2];
    hair.Set(c.hairStyleId, p->m_sex, p->m_resolution, pending);
    hair.SetArmorColor(CompositeColorChoiceRecord(0, c.hairColor));
}

}  // namespace

CICompositePlayer::CICompositePlayer() {
    for (uint32_t k = 0; k < COMPOSITE_PART_COMPONENTS; ++k) {
        m_componentBase[k].Init();
        m_componentItem[k].Init();
    }
}

CICompositePlayer::~CICompositePlayer() {
    // Counting down with the decrement inside the test visits the last index first and stops after
    // 0 without the unsigned counter wrapping into the body.
    for (uint32_t k = COMPOSITE_PART_COMPONENTS; k-- > 0;)
        m_componentItem[k].Clear();
    for (uint32_t k = COMPOSITE_PART_COMPONENTS; k-- > 0;)
        m_componentBase[k].Clear();
}

// Resolves the appearance word to concrete parts, creates the model and fills the base components.
// Geometry and textures reach the model only in the first Update, which works from dirty masks
// that start with all bits set. The model and scale outputs are optional, and the model handed out
// is a duplicate handle separate from the one the composite keeps.
HCompositePlayer CompositePlayerCreate(uint32_t flags, uint32_t resolution, uint32_t appearance,
                                       const float position[3], HModel* model, float* scale) {
    ASSERTMSG(resolution < 2, "resolution < 2");
    auto* p = new CICompositePlayer;
    p->m_flags = flags;
    p->m_resolution = resolution;
    p->m_appearance = appearance;

    // The word comes from the server: race and profession past the tables
    // start the search at 0, and the search covers every combination.
    const CompositeAppearance a = CompositeAppearanceUnpack(appearance);
    CompositeChoice choice;
    if (!CompositeChoose(flags & COMPOSITE_CREATE_ALT_SKELETON, a, &choice)) {
        // The data file comes with the archive: a character without parts
        // is drawn as a placeholder rather than ending the program.
        LogMsg(LOG_ERROR, "Composite: Failed to find any composite assets [race %u, sex %u, profession %u]", a.race,
               a.sex, a.profession);
        // The flag makes SetItem and SetEmblem return at once and SetAppearance accept only an
        // unchanged word. Race, sex and profession stay 0, and no update is scheduled here because
        // there are no parts to assemble.
        p->m_placeholder = true;
        const char16_t none[1] = {};
        p->m_model = ModelCreate(none, position, (flags & COMPOSITE_CREATE_MODEL_FLAGS) ? 0x110 : 0x100, nullptr);
        const float s = CompositePlayerScale(0, 0, a.height);
        ModelSetScale(p->m_model, s);
        if (model)
            *model = (HModel)HandleDuplicate(p->m_model);
        if (scale)
            *scale = s;
        return (HCompositePlayer)HandleCreate(p, "HCompositePlayer", COMPOSITE_KEY, nullptr, nullptr);
    }
    // Store the combination the search settled on, not the one in the word. This must precede
    // SetFace and SetHair, which read m_sex, and later item checks compare against this
    // m_profession.
    p->m_race = choice.race;
    p->m_sex = choice.sex;
    p->m_profession = choice.profession;

    // Mask 0x7 requests blit textures 0, 1 and 2. SetEmblem later fetches number 2 from the model
    // to paint the cape.
    p->m_model = CompositeCreateModel(choice.skeletonGeometry, position,
                                      (flags & COMPOSITE_CREATE_MODEL_FLAGS) ? 0x110 : 0x100, resolution, 0x7);
    const float s = CompositePlayerScale(choice.profession, choice.sex, a.height);
    ModelSetScale(p->m_model, s);
    if (model)
        *model = (HModel)HandleDuplicate(p->m_model);
    if (scale)
        *scale = s;

    bool pending = false;
    SetFace(p, choice, &pending);
    if (pending)
        p->m_pendingTextures |= 1u << 0;
    SetHair(p, choice, &pending);
    if (pending)
        p->m_pendingTextures |= 1u << 2;
    const uint8_t* skin = CompositeColorChoiceRecord(1, choice.skinColor);
    // Body parts 0 to 3 go to components 3 to 6. SetAppearance relies on this layout when it
    // recolours components 0 and 3 to 6 for a new skin.
    for (uint32_t i = 0; i < 4; ++i) {
        CICompositeComponent& part = p->m_componentBase[3 + i];
        part.Set(choice.bodyId[i], p->m_sex, resolution, &pending);
        part.SetSkinColor(skin);
        if (pending)
            p->m_pendingTextures |= 1u << (3 + i);
    }
    p->ScheduleUpdate();
    return (HCompositePlayer)HandleCreate(p, "HCompositePlayer", COMPOSITE_KEY, nullptr, nullptr);
}

// For a composite item the flags are found in two steps: Update records where the component's item
// geometry sits in the model's file list, and m_geomClassFlags holds the flags for that position.
// The answer therefore describes the last update, not an item set since then.
uint32_t CICompositePlayer::GetItemClassFlags(uint32_t slot) {
    ASSERT(slot < COMPOSITE_EQUIP_SLOTS);
    const CompositeItemData& d = m_slotItemData[slot];
    if (!m_slotItemId[slot] && !d.fileId)
        return 0;
    if (!IsCompositeItem(d))
        return CICompositeBase::GetItemClassFlags(slot);
    const uint32_t k = ComponentOf(d.fileId);
    if (k == COMPONENT_NONE) {
        LogMsg(LOG_ERROR, "CICompositePlayer::GetItemClassFlags(): Undefined component for composite item %u.",
               d.fileId);
        return 0;
    }
    // A component without shown item geometry holds 255 after an update, which fails the range
    // test and yields 0.
    const uint32_t index = m_componentClassIndex[k];
    return index < 16 ? m_geomClassFlags[index] : 0;
}

// Recomputes the visibility of components 0 to 2 from slots 7 and 8. The body costume wins, since
// its mask 7 already covers the head costume's mask 1. Otherwise the three are shown first and
// component 0 is then hidden again for a head costume, so 0xFFFF ends as 0xFFFE.
void CICompositePlayer::ApplyCostumeMasks() {
    if (m_slotItemData[7].fileId == BODY_COSTUME) {
        SetMasks(0, 7, 0, 7);
    } else {
        SetMasks(7, 0, 7, 0);
        if (IsHeadCostume(m_slotItemData[8].fileId))
            SetMasks(0, 1, 0, 1);
    }
}

// Slots 7 and 8 work through the visibility masks and do not call SetItem, even for a composite
// item. Slot 8 also drops the items in components 1 and 2. In the other slots, composite items
// become parts and the rest go to the base class.
void CICompositePlayer::ItemAdded(uint32_t slot) {
    if (slot == 8) {
        ClearItem(1);
        ClearItem(2);
        ApplyCostumeMasks();
    } else if (slot == 7) {
        ApplyCostumeMasks();
    } else if (IsCompositeItem(m_slotItemData[slot])) {
        const CompositeItemData& d = m_slotItemData[slot];
        SetItem(d.fileId, d.dye, d.flags, d.tint);
    } else {
        CICompositeBase::ItemAdded(slot);
    }
}

void CICompositePlayer::RefreshSlot(uint32_t slot) {
    const CompositeItemData& d = m_slotItemData[slot];
    if (IsCompositeItem(d) && slot != 7 && slot != 8)
        SetItem(d.fileId, d.dye, d.flags, d.tint);
    else
        CICompositeBase::RefreshSlot(slot);
}

// Marks the component dirty but does not schedule an update; the caller has to see to that, as
// RemoveItem does at its end and ItemAdded does through ApplyCostumeMasks.
void CICompositePlayer::ClearItem(uint32_t k) {
    m_componentItem[k].Clear();
    m_dirtyGeometry |= 1u << k;
    m_dirtyTexture |= 1u << k;
}

// Reads the slot's data to learn what is being taken off, so it must run while m_slotItemData
// still describes the old item.
void CICompositePlayer::RemoveItem(uint32_t slot) {
    const CompositeItemData& d = m_slotItemData[slot];
    if (slot == 7) {
        // Showing components 0 to 2 also reveals what a head costume in slot 8 should hide, so its
        // mask is applied again afterwards.
        if (d.fileId == BODY_COSTUME)
            SetMasks(7, 0, 7, 0);
        if (IsHeadCostume(m_slotItemData[8].fileId))
            SetMasks(0, 1, 0, 1);
    } else if (slot == 8) {
        // The same order the other way round: component 0 is shown first, then a body costume
        // still in slot 7 hides all three again.
        if (IsHeadCostume(d.fileId))
            SetMasks(1, 0, 1, 0);
        if (m_slotItemData[7].fileId == BODY_COSTUME)
            SetMasks(0, 7, 0, 7);
    } else if (!IsCompositeItem(d)) {
        CICompositeBase::RemoveItem(slot);
    } else {
        const uint32_t k = ComponentOf(d.fileId);
        if (k == COMPONENT_NONE) {
            LogMsg(LOG_ERROR, "CICompositePlayer::RemoveItem(): Undefined component for composite item %u.",
                   d.fileId);
        } else {
            ClearItem(k);
            // The upper body and the hair are one piece of armour.
            if (k == 2)
                ClearItem(1);
            else if (k == 1)
                ClearItem(2);
        }
    }
    ScheduleUpdate();
}

// Bits are cleared before they are set, so a bit given in both arguments ends up shown. Only
// components whose visibility flips become dirty: with both masks at 0xFFFF, SetMasks(0, 1, 0, 1)
// leaves 0xFFFE in each and marks just bit 0.
void CICompositePlayer::SetMasks(uint32_t setBase, uint32_t clearBase, uint32_t setItem, uint32_t clearItem) {
    const uint16_t base = (uint16_t)((m_showBase & ~clearBase) | setBase);
    const uint16_t item = (uint16_t)((m_showItem & ~clearItem) | setItem);
    const uint16_t changed = (uint16_t)((base ^ m_showBase) | (item ^ m_showItem));
    m_showBase = base;
    m_showItem = item;
    m_dirtyGeometry |= changed;
    m_dirtyTexture |= changed;
    ScheduleUpdate();
}

bool CICompositePlayer::AcceptLinkModel(HModel model) {
    return !(m_flags & COMPOSITE_CREATE_LOADED_LINKS) || ModelIsLoaded(model);
}

// Puts a composite item on its component and sets its colours. The checks come before any change,
// so a rejected id leaves the earlier item in place.
void CICompositePlayer::SetItem(uint32_t id, uint16_t dye, uint32_t flags, uint8_t tint) {
    if (m_placeholder)
        return;
    // Ids come from item data the server sends.
    uint32_t count = 0;
    CompositeDataGetRecords(&count);
    // Id 0 means no composite, and the upper bound must be tested before the record is looked up.
    if (!id || id >= count) {
        LogMsg(LOG_ERROR, "Composite item %u is not in the composite data", id);
        return;
    }
    const CompositeRecord& r = CompositeDataGetRecord(id);
    if (CompositeRecordProfession(r) != m_profession) {
        LogMsg(LOG_ERROR, "Composite item %u is not compatible with character profession %u", id, m_profession);
        return;
    }
    if (r.header & COMPOSITE_HDR_DEV) {
        LogMsg(LOG_ERROR, "Composite::ValidateComposite(): Composite item %u marked with DEV flag used in LIVE build",
               id);
        return;
    }
    const uint32_t k = CompositeTypeComponent(CompositeRecordType(r));
    if (k == COMPONENT_NONE) {
        LogMsg(LOG_ERROR, "CICompositePlayer::SetItem(): Undefined component for composite item %u.", id);
        return;
    }
    CICompositeComponent& c = m_componentItem[k];
    // Setting the same id again skips the reload and leaves the geometry alone. The texture is
    // still marked dirty below, because the dye may have changed.
    if (c.m_id != id) {
        bool pending = false;
        c.Set(id, m_sex, m_resolution, &pending);
        if (pending)
            m_pendingTextures |= 1u << k;
        m_dirtyGeometry |= 1u << k;
    }
    // Without a dye the colours of an earlier one (this item's, or the one
    // it replaces) must not stay on the part.
    if (!CompositeDyeIsIdentity(dye, flags)) {
        float v[5];
        CompositeDyeUnpack(dye, flags, tint, v);
        c.SetColors(v);
    } else {
        c.ClearColors();
    }
    if (id == BODY_COSTUME) {
        SetMasks(0, 7, 0, 7);
    } else if (IsHeadCostume(id)) {
        SetMasks(0, 1, 0, 1);
    }
    m_dirtyTexture |= 1u << k;
    ScheduleUpdate();
}

// Applies a new appearance word to the existing model by comparing it with the stored one. False
// means the change cannot be made in place, and m_appearance then keeps the old word. The scale
// output is filled on each path, starting from the model's current scale.
bool CICompositePlayer::SetAppearance(uint32_t appearance, float* scale) {
    if (scale)
        *scale = ModelGetScale(m_model);
    if (m_placeholder)
        return appearance == m_appearance;
    const CompositeAppearance was = CompositeAppearanceUnpack(m_appearance);
    const CompositeAppearance now = CompositeAppearanceUnpack(appearance);
    if (appearance == m_appearance)
        return true;
    // The two words are compared with each other rather than with m_race, m_sex and m_profession,
    // which may differ from the word when creation settled on another combination.
    if (was.profession != now.profession || was.race != now.race || was.sex != now.sex)
        return false;
    const float s = CompositePlayerScale(m_profession, m_sex, now.height);
    if (scale)
        *scale = s;
    if (was.height != now.height)
        ModelSetScale(m_model, s);
    CompositeChoice choice;
    if (!ChooseFor(*this, appearance, &choice))
        return false;
    const bool skin = was.skin != now.skin;
    const bool face = was.face != now.face;
    const bool hairColor = was.hairColor != now.hairColor;
    const bool hairStyle = was.hairStyle != now.hairStyle;
    if (skin) {
        const uint8_t* record = CompositeColorChoiceRecord(1, choice.skinColor);
        // Component 0 is the face and 3 to 6 are the body parts, the same components that received
        // a skin colour at creation.
        for (uint32_t k : {0u, 3u, 4u, 5u, 6u})
            m_componentBase[k].SetSkinColor(record);
        m_dirtyTexture = COMPOSITE_ALL_BITS;
    }
    // A new face or hairstyle may arrive with stand-in textures: it is
    // polled until their files are there, as at creation.
    bool pending = false;
    // SetFace writes both skin and hair colour, so any of the three changes leads here. Only a
    // different face alters the geometry; a colour change just needs repainting.
    if (face || hairColor || skin) {
        SetFace(this, choice, &pending);
        if (pending)
            m_pendingTextures |= 1u << 0;
        m_dirtyTexture |= 1u << 0;
        if (face)
            m_dirtyGeometry |= 1u << 0;
    }
    if (hairColor || hairStyle) {
        SetHair(this, choice, &pending);
        if (pending)
            m_pendingTextures |= 1u << 2;
        m_dirtyTexture |= 1u << 2;
        if (hairStyle)
            m_dirtyGeometry |= 1u << 2;
    }
    // Testing the texture mask is enough, because each branch above that marks geometry also marks
    // the texture. A change of height alone was already applied through the model's scale.
    if (m_dirtyTexture)
        ScheduleUpdate();
    m_appearance = appearance;
    return true;
}

// Paints the cape into the model's blit texture, then makes the first emblem composite for this
// race and profession base component 7. The painting is done at once, while the component itself
// is applied in the next Update.
void CICompositePlayer::SetEmblem(uint32_t teamColor, const CompositeTabard* tabard) {
    if (m_placeholder)
        return;
    uint32_t n = 0;
    const uint16_t* emblems = CompositeDataGetTypeIds(TYPE_EMBLEM, m_race, m_profession, &n);
    if (!n) {
        LogMsg(LOG_ERROR, "Composite: no emblems found for profession %u", m_profession);
        return;
    }
    HGrTexture texture = nullptr;
    ModelGetTexture(m_model, 2, &texture, nullptr);
    if (!texture) {
        LogMsg(LOG_ERROR, "Composite: emblem texture not found in model for profession %u", m_profession);
        return;
    }
    CompositeBuildTeamTexture(texture, m_resolution, teamColor, tabard);
    // The texture handle from ModelGetTexture is this function's to close once painting is done.
    HandleClose(texture);
    if (teamColor) {
        // Splits the colour into red, green and blue from 0 to 1, dropping alpha: 0xFF804000 gives
        // about 0.502, 0.251 and 0. With a team colour of 0 the shader parameter is left as it
        // was.
        const uint32_t argb = CompositeTeamColorArgb(teamColor);
        const float rgb[4] = {(float)((argb >> 16) & 0xFF) / 255.0f, (float)((argb >> 8) & 0xFF) / 255.0f,
                              (float)(argb & 0xFF) / 255.0f, 0.0f};
        ModelSetShaderParam(m_model, 3, rgb);
    }
    CICompositeComponent& emblem = m_componentBase[7];
    // The comparison has to come before Set, which gives the component its new id.
    const bool changed = emblem.m_id != emblems[0];
    bool pending = false;
    emblem.Set(emblems[0], m_sex, m_resolution, &pending);
    if (pending)
        m_pendingTextures |= EMBLEM_BIT;
    m_dirtyTexture |= EMBLEM_BIT;
    if (changed)
        m_dirtyGeometry |= EMBLEM_BIT;
    ScheduleUpdate();
}

// Brings the model in line with the component state: link models first, then the poll for awaited
// textures, then one pass that lists geometry files and paints dirty components. It returns true
// only when no component still waits for textures; false asks for further updates.
bool CICompositePlayer::Update() {
    if (m_dirtyTexture & SHARED_REGIONS)
        m_dirtyTexture |= SHARED_REGIONS;
    UpdateLinks();
    for (uint32_t k = 0; k < COMPOSITE_PART_COMPONENTS; ++k) {
        const uint32_t b = 1u << k;
        if (!(m_pendingTextures & b))
            continue;
        const bool base = m_componentBase[k].RefreshTextures();
        const bool item = m_componentItem[k].RefreshTextures();
        if (!base && !item) {
            m_pendingTextures &= ~b;
            m_dirtyGeometry |= b;
            m_dirtyTexture |= b;
        }
    }
    if (!m_dirtyGeometry && !m_dirtyTexture)
        return m_pendingTextures == 0;

    // The indices are rebuilt even when only textures are dirty. The file list below is gathered
    // in the same order each time, so they keep matching class flags left from an earlier geometry
    // change.
    std::memset(m_componentClassIndex, COMPOSITE_NO_CLASS, sizeof(m_componentClassIndex));
    // A component adds at most two files, its base and an overlaying item, so this array and
    // m_geomClassFlags must hold twice COMPOSITE_PART_COMPONENTS.
    uint32_t files[16];
    uint32_t count = 0;
    for (uint32_t k = 0; k < COMPOSITE_PART_COMPONENTS; ++k) {
        const uint32_t b = 1u << k;
        CICompositeComponent& base = m_componentBase[k];
        CICompositeComponent& item = m_componentItem[k];
        const bool baseShown = (m_showBase & b) && base.m_id;
        const bool itemShown = (m_showItem & b) && item.m_id;
        bool itemOverlay = false;
        const uint32_t itemGeometry = itemShown ? item.GetGeometry(&itemOverlay) : 0;
        if (baseShown) {
            const uint32_t g = base.GetGeometry(nullptr);
            // The base geometry gives way only to a shown item that has geometry and is not an
            // overlay. With base file 10 and item file 20, a replacing item lists 20, an overlay
            // lists 10 and 20, and an item without geometry leaves 10 and only paints its
            // textures.
            if (!(itemShown && itemGeometry && !itemOverlay) && g)
                files[count++] = g;
            // The base is painted even when its geometry was replaced, and before the item, so the
            // item's textures go on top.
            if (m_dirtyTexture & b)
                base.ApplyTextures(m_model, m_profession, m_sex, k, m_resolution);
        }
        if (itemShown) {
            if (itemGeometry) {
                // Taken before the increment, so it is the position of the item's own file: after
                // two earlier entries the index is 2.
                m_componentClassIndex[k] = (uint8_t)count;
                files[count++] = itemGeometry;
            }
            if (m_dirtyTexture & b)
                item.ApplyTextures(m_model, m_profession, m_sex, k, m_resolution);
        }
    }
    // With nothing to list the call is skipped, and the model keeps the geometry it already has.
    if (count && m_dirtyGeometry) {
        std::memset(m_geomClassFlags, 0, sizeof(m_geomClassFlags));
        ModelSetGeometryFileIds(m_model, count, files, m_geomClassFlags);
    }
    m_dirtyGeometry = m_dirtyTexture = 0;
    return m_pendingTextures == 0;
}

// Builds a free-standing model of one item, using a temporary component instead of a player
// composite. The controlled player only supplies the preferred sex, and 0 is used when there is
// none.
HModel CompositeCreateItemModel(uint32_t item, const float position[3]) {
    ASSERTMSG(item, "item");
    CompositeItemData d;
    if (!CompositeReadItem(item, &d) || !(d.flags & COMPOSITE_ITEM_FLAG_COMPOSITE))
        return nullptr;
    const CICompositePlayer* player = CompositeControlledPlayer();
    const uint32_t id = d.fileId;
    auto empty = [&] { return ModelCreate(u"", position, 0, nullptr); };
    if (!CompositeIsItem(id)) {
        LogMsg(LOG_ERROR, "CICompositePlayer::CreateItemModel(): Composite id %u is not an item.", id);
        return empty();
    }
    const CompositeRecord& r = CompositeDataGetRecord(id);
    // An item with a model file of its own is shown directly from it; the skeleton, the part
    // textures and the dye are not used.
    if (r.file[COMPOSITE_FILE_MODEL]) {
        char16_t name[3];
        FileIdToName(r.file[COMPOSITE_FILE_MODEL], name);
        return ModelCreate(name, position, 0, nullptr);
    }
    uint32_t sex = player ? player->m_sex : 0;
    auto geometryOf = [&](uint32_t s) { return r.file[s ? COMPOSITE_FILE_GEOMETRY_SEX1 : COMPOSITE_FILE_GEOMETRY_SEX0]; };
    // When the item has no geometry for the wanted sex, the other one is tried. The switched value
    // then also selects the skeleton and the part textures, so the three stay matched.
    if (!geometryOf(sex))
        sex ^= 1;
    const uint32_t geometry = geometryOf(sex);
    if (!geometry) {
        LogMsg(LOG_ERROR, "CICompositePlayer::CreateItemModel(): No geometry defined for composite id %u.", id);
        return empty();
    }
    const uint32_t profession = CompositeRecordProfession(r);
    uint32_t n = 0;
    // Type 1 lists the skeletons. The race is derived from the item's profession, not from the
    // player, and the first match is used.
    const uint16_t* skeletons = CompositeDataGetTypeIds(1, CompositeProfessionRace(profession), profession, &n);
    const uint32_t skeleton = n ? CompositeDataGetRecord(skeletons[0]).file[sex ? COMPOSITE_FILE_GEOMETRY_SEX1
                                                                                  : COMPOSITE_FILE_GEOMETRY_SEX0]
                                : 0;
    if (!skeleton) {
        LogMsg(LOG_ERROR, "Composite: Failed to find skeleton for composite item %u", id);
        return empty();
    }
    // Only the armour blit texture, at half resolution.
    HModel model = CompositeCreateModel(skeleton, position, 1, 1, 1u << 1);
    ModelSetGeometryFileIds(model, 1, &geometry, nullptr);
    CICompositeComponent part;
    part.Init();
    // No pending flag is requested, because the part is cleared before returning and nothing would
    // poll it later.
    part.Set(id, sex, 1, nullptr);
    if (!CompositeDyeIsIdentity(d.dye, d.flags)) {
        float v[5];
        CompositeDyeUnpack(d.dye, d.flags, d.tint, v);
        part.SetColors(v);
    }
    const uint32_t k = CompositeTypeComponent(CompositeRecordType(r));
    // Outside these ranges the textures are not painted, but the model is still returned with its
    // geometry.
    if (k < COMPOSITE_PART_COMPONENTS && profession < 11)
        part.ApplyTextures(model, profession, sex, k, 1);
    part.Clear();
    return model;
}
