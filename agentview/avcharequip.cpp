// The character view's equipment and model: what the hands hold and how it
// shows, the replacement model of a transformation, the team colour and
// glow tints, the preview copy and the armour a blow strikes.
#include "agentview/avcharequip.h"

#include <algorithm>
#include <iterator>
#include <limits>

#include "agentview/avanimdata.h"
#include "agentview/avcharfx.h"
#include "agentview/avcharview.h"
#include "agentview/avmap.h"
#include "agentview/avseq.h"
#include "agentview/avsound.h"
#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "engine/model/mdlhandle.h"

namespace {

// Callbacks that supply item data. Each one is tested for null before it is called, so until they
// are set there are simply no items and no capes.
CharViewEquipSource s_source;

constexpr uint32_t kMapTypeDecorated[2] = {3, 19};
constexpr uint32_t kLinkKinds = 11;
constexpr uint32_t kAnimStandFidget = 6, kAnimDead = 61;
// Status 0x4 marks the model with texture id 3.
constexpr uint32_t kStatusMarked = 0x4, kTextureMarked = 3;
// Main-hand types that hold their item whatever the field says.
constexpr uint32_t kTypeHandCarried = 6;

// Non-zero while the hands show an object in place of the equipped items.
uint32_t Field(uint32_t status) {
    return status & CHAR_STATUS_HELD_FIELD;
}

// Takes the handle by reference and clears it, so that a member does not keep a closed handle.
template <class H>
void Drop(H& handle) {
    HandleCloseSafe(handle);
    handle = nullptr;
}

bool DecoratedMap() {
    const uint32_t type = AvMapGetRowType();
    return type == kMapTypeDecorated[0] || type == kMapTypeDecorated[1];
}

}  // namespace

void CharViewSetEquipSource(const CharViewEquipSource& source) {
    s_source = source;
}

const CharViewEquipSource& CharViewGetEquipSource() {
    return s_source;
}

// The output is first filled with "no item", so a caller such as SetHeldItems can ignore the
// result. Item 0 means none and is not looked up.
bool CharViewItemOf(uint32_t item, CharViewItemInfo* out) {
    *out = {(uint8_t)CHAR_VIEW_ITEM_NONE, 0, 0};
    return item && s_source.item && s_source.item(item, out);
}

uint32_t CharViewHeldItemOf(AgentId agent, uint32_t hand) {
    return s_source.heldItem ? s_source.heldItem(agent, hand) : 0;
}

// An unknown glow returns false with rgba untouched. A second word of 0x00FF8040 gives red
// 0x40/255 = 0.25, green 0x80/255 = 0.5 and blue 1.
bool CharViewGlowTint(uint32_t glow, float rgba[4]) {
    const uint32_t* row;
    if (!AvFxGlowRow(glow, &row))
        return false;
    // The record's fifth, sixth and seventh bytes: the second word's low
    // three, the table being little-endian words.
    for (uint32_t i = 0; i < 3; ++i)
        rgba[i] = (float)((row[1] >> (8 * i)) & 0xFF) / 255.0f;
    rgba[3] = 1.0f;
    return true;
}

namespace IAgentView {

// The one place that records what is equipped in the hands, and the types, stance and sound class
// that follow from it. It does not touch what the model shows; SetCompositeItem does that.
void CCharView::SetHeldItems(uint32_t main, uint32_t offhand) {
    CharViewItemInfo m, o;
    CharViewItemOf(main, &m);
    CharViewItemOf(offhand, &o);
    m_weaponItem = main;
    m_offhandItem = offhand;
    m_weaponType = main ? m.type : (uint8_t)CHAR_VIEW_ITEM_NONE;
    m_offhandType = offhand ? o.type : (uint8_t)CHAR_VIEW_ITEM_NONE;
    const AvCharStance s = AvCharStanceOfItems(m_weaponType, m_offhandType, m.attribute598,
                                               AvSoundGetItemClass(m.soundType));
    // Stored before the early return, since two weapons can share a stance and still sound
    // different.
    m_weaponSoundClass = (uint8_t)s.soundClass;
    if (s.stance == m_stance)
        return;
    m_stance = (uint8_t)s.stance;
    // These two animations are picked again for the new stance; any other one plays on. An
    // unchanged stance returned above, so it does not restart them.
    if (m_animation == 2 || m_animation == 3)
        PlayAnimationById(MovementOrStand());
}

void CCharView::SetCompositeItem(uint32_t slot, uint32_t item) {
    if (slot >= COMPOSITE_EQUIP_SLOTS)
        return;
    // Remembered even without a composite, so that a rebuild or a preview can apply it later. This
    // is what the slot shows, which may be 0 while m_weaponItem still names a weapon that is
    // sheathed or replaced by a held object.
    m_slotItem[slot] = item;
    if (m_composite)
        CompositeSetSlotItem(m_composite, slot, item, 0);
    // A replacement model is given the two hand slots and no armour.
    if (slot <= 1 && m_overrideComposite)
        CompositeSetSlotItem(m_overrideComposite, slot, item, 0);
}

void CCharView::EquipItem(uint32_t slot, uint32_t item) {
    CharViewItemInfo info;
    if (slot >= COMPOSITE_EQUIP_SLOTS || !CharViewItemOf(item, &info)) {
        // The server's slot and item: one the views cannot show stays off.
        LogMsg(LOG_ERROR, "(AgentId=%d) equipped unreported item #%d", (int)m_agent, (int)item);
        return;
    }
    const uint32_t status = m_data.m_dataVisible.status;
    if (slot <= 1) {
        // The other hand is passed back unchanged, because the stance depends on both.
        SetHeldItems(slot == 0 ? item : m_weaponItem, slot == 1 ? item : m_offhandItem);
        // While an object is held, ShowHeldObject decides what each hand shows, so the item is not
        // put into its slot here.
        if (Field(status)) {
            ShowHeldObject();
            return;
        }
    }
    // A sheathed main weapon goes to its sheathed place instead of the hand. Other slots fall
    // through and show directly.
    if (slot == 0 && (status & CHAR_STATUS_SHEATHED)) {
        ShowSheathed();
        return;
    }
    SetCompositeItem(slot, item);
}

void CCharView::UnequipItem(uint32_t slot) {
    if (slot >= COMPOSITE_EQUIP_SLOTS) {
        LogMsg(LOG_ERROR, "(AgentId=%d) unequipped slot %u, which is none", (int)m_agent, slot);
        return;
    }
    // Done first: the show methods below read m_weaponItem and m_offhandItem and must find this
    // hand empty.
    if (slot == 0 && m_weaponItem)
        SetHeldItems(0, m_offhandItem);
    else if (slot == 1 && m_offhandItem)
        SetHeldItems(m_weaponItem, 0);
    const uint32_t status = m_data.m_dataVisible.status;
    if (slot <= 1 && Field(status)) {
        ShowHeldObject();
        // Needed after ShowHeldObject, which can return early with both hands empty and leave the
        // old item in the slot.
        SetCompositeItem(slot, 0);
        return;
    }
    if (slot == 0 && (status & CHAR_STATUS_SHEATHED)) {
        ShowSheathed();
        // ShowSheathed returns without touching the slot when there is no weapon, so it is cleared
        // here.
        SetCompositeItem(0, 0);
        return;
    }
    SetCompositeItem(slot, 0);
}

// Rebuilds what both hands show from the visible status and the equipped items. It can be called
// repeatedly, as the old links are faded first.
void CCharView::ShowHeldObject() {
    for (uint32_t kind = CHAR_VIEW_LINK_SHEATHED_BACK; kind <= CHAR_VIEW_LINK_OFF_HAND_ALT; ++kind)
        CharViewLinkFade(m_agent, kind);
    const uint32_t field = Field(m_data.m_dataVisible.status);
    // The third byte of the status: 0x00050000 gives 5. With that value the object is shown even
    // when both hands are empty.
    const uint32_t v = (field >> 16) & 0xFF;
    if (!m_weaponItem && !m_offhandItem && v != 5)
        return;
    if (m_weaponType == kTypeHandCarried || !field) {
        SetCompositeItem(0, m_weaponItem);
        SetCompositeItem(1, m_offhandItem);
        // A held object may have overwritten m_stance; working it out again from the items brings
        // the weapon's stance back.
        SetHeldItems(m_weaponItem, m_offhandItem);
        return;
    }
    CharViewHeldObject o;
    CharViewHeldObjectOf(field, m_weaponType, &o);
    if (o.mainFile) {
        // The slot is emptied so that the weapon and the linked object do not share the hand. The
        // equipped item stays in m_weaponItem for later.
        SetCompositeItem(0, 0);
        CharViewLink(m_agent, CHAR_VIEW_LINK_MAIN_HAND, o.mainFile, true);
    } else {
        SetCompositeItem(0, m_weaponItem);
    }
    if (o.offFile) {
        SetCompositeItem(1, 0);
        CharViewLink(m_agent, o.offKind, o.offFile, true);
    } else {
        SetCompositeItem(1, m_offhandItem);
    }
    // A negative stance means that the object leaves the current one alone.
    if (o.stance < 0)
        return;
    m_stance = (uint8_t)o.stance;
    if (m_animation == 2 || m_animation == 3)
        PlayAnimationById(MovementOrStand());
}

void CCharView::ShowSheathed() {
    const uint32_t status = m_data.m_dataVisible.status;
    // A held object has precedence and uses the same range of links, so fading them here would
    // remove it. This lets callers run ShowHeldObject and then ShowSheathed without checking which
    // one applies.
    if (Field(status))
        return;
    for (uint32_t kind = CHAR_VIEW_LINK_SHEATHED_BACK; kind <= CHAR_VIEW_LINK_OFF_HAND_ALT; ++kind)
        CharViewLinkFade(m_agent, kind);
    if (!m_weaponItem)
        return;
    // The weapon is in the hand if it is not sheathed, or if its type stays there regardless.
    if (m_weaponType == kTypeHandCarried || !(status & CHAR_STATUS_SHEATHED)) {
        SetCompositeItem(0, m_weaponItem);
        return;
    }
    SetCompositeItem(0, 0);
    uint32_t kind, file;
    // A type with no sheathed model gets no link, and the weapon is then not shown at all.
    if (CharViewSheathedOf(m_weaponType, &kind, &file))
        CharViewLink(m_agent, kind, file, true);
}

// Lets go of the own model kept aside and of the replacement's composite. The current model,
// m_animData and m_overrideModelId are left as they are.
void CCharView::ReleaseReplacement() {
    if (m_ownAnimData)
        AvCharAnimRelease(m_ownAnimData);
    m_ownAnimData = nullptr;
    Drop(m_ownModel);
    Drop(m_overrideComposite);
}

void CCharView::ReplaceModel(uint32_t modelId) {
    if (!modelId) {
        // Id 0 stands for "none here": taken as a replacement, the own
        // model would be kept aside with no replacement to give it back.
        LogMsg(LOG_ERROR, "(AgentId=%d) replacement model 0 refused", (int)m_agent);
        return;
    }
    // The new model is built before anything of the old one is touched, so that a failure can
    // return with the look intact.
    const float at[3] = {m_position.x, m_position.y, m_position.z};
    HModel model = nullptr;
    float scale = 1;
    HComposite composite = CharViewBuildReplacementModel(m_agent, modelId, at, &model, &scale);
    if (!model) {
        // A model id of the server's that makes nothing keeps the look.
        LogMsg(LOG_ERROR, "(AgentId=%d) replacement model %u makes no model", (int)m_agent, modelId);
        HandleCloseSafe(composite);
        return;
    }
    DropLinksOfModel();
    // Taken off before the own model is put aside, or it would still carry the flash when
    // RestoreModel brings it back.
    if (m_model)
        ModelRemoveTextureId(m_model, CHAR_VIEW_TEXTURE_HIT_FLASH);
    SetCharFlag(CHAR_VIEW_HIT_FLASH, false);
    // The own look is saved on the first replacement only. On a later one m_model is itself a
    // replacement, and saving it would lose the own model.
    if (m_overrideModelId) {
        // One replacement follows another: the earlier one goes.
        if (m_animData)
            AvCharAnimRelease(m_animData);
        Drop(m_overrideComposite);
    } else {
        m_ownModel = m_model ? (HModel)HandleDuplicate(m_model) : nullptr;
        // The animation data changes owner without a release; m_animData is cleared below so that
        // it is not released twice.
        m_ownAnimData = m_animData;
        m_ownScale = m_scale;
    }
    m_animData = nullptr;
    m_overrideModelId = modelId;
    m_overrideComposite = composite;
    SetModel(model);
    SetScale(CharViewClampScale(scale), true);
    // The new model has none of the texture ids the old one carried, so they are put on after
    // SetModel.
    DressModel();
    m_animData = AvCharAnimGet(model, true);
    if (m_overrideComposite) {
        CompositeSetSlotItem(m_overrideComposite, 0, m_slotItem[0], 0);
        CompositeSetSlotItem(m_overrideComposite, 1, m_slotItem[1], 0);
    }
    uint32_t key, index;
    // Plays the transformation if the new model has it for this stance, and otherwise just stands.
    if (m_animData && AvCharAnimResolve(m_animData, m_stance, CHAR_VIEW_ANIM_TRANSFORM, &key, &index))
        PlayAnimation(CHAR_VIEW_ANIM_TRANSFORM, key, (int32_t)index, std::numeric_limits<float>::infinity());
    else
        PlayAnimationById(StandAnimation());
    // The hand links were dropped with the old model. The order works for each case: ShowSheathed
    // steps back if an object is held, and otherwise moves a sheathed weapon out of the hand.
    ShowHeldObject();
    ShowSheathed();
}

void CCharView::RestoreModel() {
    if (!m_overrideModelId) {
        // The server's restore without a replacement: nothing to undo.
        LogMsg(LOG_WARNING, "(AgentId=%d) model restored without a replacement", (int)m_agent);
        return;
    }
    DropLinksOfModel();
    // The replacement's data is released before the pointer is overwritten with the own data,
    // whose reference moves back from m_ownAnimData.
    if (m_animData)
        AvCharAnimRelease(m_animData);
    m_animData = m_ownAnimData;
    m_ownAnimData = nullptr;
    Drop(m_overrideComposite);
    // The handle kept by ReplaceModel passes to the view, so the member is cleared without closing
    // it.
    SetModel(m_ownModel);
    m_ownModel = nullptr;
    // There may have been no own model when the replacement came.
    if (m_model)
        SetScale(m_ownScale, true);
    DressModel();
    Decorate();
    m_overrideModelId = 0;
    PlayAnimationById(StandAnimation());
    ShowHeldObject();
    ShowSheathed();
}

// Builds the own look anew and puts the shown items back on it. A replacement in force stays on
// screen, and the new model waits behind it.
void CCharView::RebuildModelKeepItems() {
    // A copy is needed because m_slotItem is cleared and refilled through SetCompositeItem below.
    uint32_t keep[COMPOSITE_EQUIP_SLOTS];
    std::copy(std::begin(m_slotItem), std::end(m_slotItem), keep);
    DropLinksOfModel();
    const float at[3] = {m_position.x, m_position.y, m_position.z};
    HModel model = nullptr;
    float scale = 1;
    HComposite composite = CharViewBuildModel(m_agent, m_defId, m_playerId, at, &model, &scale);
    HandleCloseSafe(m_composite);
    m_composite = composite;
    // Control was tied to the composite just closed, so the new one has to take it over.
    if (CharFlags() & CHAR_VIEW_OWN)
        TakeControl();
    scale = CharViewClampScale(scale);
    if (m_overrideModelId) {
        // The replacement stays; the own look behind it is renewed.
        Drop(m_ownModel);
        m_ownModel = model;
        // Animation data belongs to a particular model, so the old model's is released and the new
        // model's fetched.
        if (m_ownAnimData)
            AvCharAnimRelease(m_ownAnimData);
        m_ownAnimData = model ? AvCharAnimGet(model, true) : nullptr;
        m_ownScale = scale;
    } else if (model) {
        if (m_animData)
            AvCharAnimRelease(m_animData);
        SetModel(model);
        SetScale(scale, true);
        DressModel();
        m_animData = AvCharAnimGet(model, true);
    }
    // The new composite starts without items; each kept item is sent through SetCompositeItem,
    // which also dresses a replacement's hands.
    std::fill(std::begin(m_slotItem), std::end(m_slotItem), 0u);
    for (uint32_t slot = 0; slot < COMPOSITE_EQUIP_SLOTS; ++slot)
        if (keep[slot])
            SetCompositeItem(slot, keep[slot]);
    Decorate();
    ApplyTeamColor();
    // The dead stay lying: a new look does not stand them up to fidget.
    PlayAnimationById(CharFlags() & CHAR_VIEW_DEAD ? kAnimDead : kAnimStandFidget);
    // The links went with the old model: what the hands show comes back.
    ShowHeldObject();
    ShowSheathed();
}

// File 0 takes a link off. The callers run this while the old model is still in place, and show
// the links again once the new one is set.
void CCharView::DropLinksOfModel() {
    // What the hands and the map show comes back with the new model; an aura
    // is the server's to take off, and moves over to it.
    for (uint32_t kind = 0; kind < kLinkKinds; ++kind)
        if (kind != AV_LINK_AURA)
            CharViewLink(m_agent, kind, 0, false);
    // The dance prop shares the auras' kind.
    if (m_danceProp)
        CharViewLink(m_agent, AV_LINK_AURA, m_danceProp, false);
}

void CCharView::TakeControl() {
    uint32_t summary[COMPOSITE_SUMMARY_WORDS];
    // Only a player's composite can be controlled (asserted below).
    if (m_composite && CompositeGetSummary(m_composite, summary))
        CompositeSetControlledPlayer((HCompositePlayer)m_composite);
}

// Applies to players on the two decorated map types. It is called again after DropLinksOfModel has
// removed the decoration.
void CCharView::Decorate() {
    if (m_playerId && DecoratedMap())
        CharViewLink(m_agent, CHAR_VIEW_LINK_MAP_DECORATION, CHAR_VIEW_MAP_DECORATION_FILE, true);
}

// Puts the marks that the status and flags call for on a model that has just been set. The tint
// colour lives in m_tint, so it survives a change of model.
void CCharView::DressModel() {
    if (!m_model)
        return;
    if (m_data.m_dataVisible.status & kStatusMarked)
        ModelAddTextureId(m_model, kTextureMarked);
    if (CharFlags() & CHAR_VIEW_TINT) {
        ModelAddTextureId(m_model, CHAR_VIEW_TEXTURE_TINT);
        ModelSetShaderParam(m_model, 0, m_tint);
    }
}

void CCharView::SetTeamColorShown(bool shown) {
    const bool off = CharFlags() & CHAR_VIEW_TEAM_COLOR_OFF;
    // The flag says "off", so it is compared with the negated argument; an equal pair means
    // nothing changes.
    if (off == !shown)
        return;
    SetCharFlag(CHAR_VIEW_TEAM_COLOR_OFF, !shown);
    ApplyTeamColor();
}

void CCharView::ApplyTeamColor() {
    if (!m_drawn)
        return;
    const bool teamMap = AvMapGetKind() != AV_MAP_NOT_STARTED && (AvMapGetRowFlags() & CHAR_VIEW_MAP_TEAM_COLORS);
    bool shown;
    // Read from the record and not from the visible copy, because SetTeamColor writes just the
    // record.
    const uint32_t colour =
        CharViewTeamColorShown(teamMap, m_data.m_data->teamColor, CharFlags() & CHAR_VIEW_TEAM_COLOR_OFF, &shown);
    if (!m_playerId) {
        if (colour) {
            // The texture is added when the tint first appears; after that a new colour needs the
            // parameter alone.
            if (!(CharFlags() & CHAR_VIEW_TINT) && m_model)
                ModelAddTextureId(m_model, CHAR_VIEW_TEXTURE_TINT);
            SetCharFlag(CHAR_VIEW_TINT, true);
            CharViewTeamTint(colour, m_tint);
            if (m_model)
                ModelSetShaderParam(m_model, 0, m_tint);
        } else if ((CharFlags() & CHAR_VIEW_TINT) && !(CharFlags() & CHAR_VIEW_GLOW)) {
            if (m_model)
                ModelRemoveTextureId(m_model, CHAR_VIEW_TEXTURE_TINT);
            // Reached when no glow is in force. A glow uses the same texture and flag, so losing
            // the team colour must not take it off.
            SetCharFlag(CHAR_VIEW_TINT, false);
        }
        return;
    }
    if (!m_composite)
        return;
    // Cleared first, so that the emblem of a guild since left does not stay when no cape is set
    // below.
    CompositeClearEmblem(m_composite);
    CompositeTabard cape;
    // A guild's cape takes the team colour along with it; without a cape the colour is set by
    // itself.
    if (s_source.guildCape && m_data.m_data->guild && s_source.guildCape(m_data.m_data->guild, &cape))
        CompositeSetTabard(m_composite, &cape, colour);
    else if (colour)
        CompositeSetTeamColor(m_composite, colour);
}

void CCharView::SetGlow(uint32_t glow) {
    float rgba[4];
    if (!CharViewGlowTint(glow, rgba))
        return;
    SetCharFlag(CHAR_VIEW_TINT | CHAR_VIEW_GLOW, true);
    // Kept in the view even without a model, so that DressModel can put the glow on the next one.
    std::copy(rgba, rgba + 4, m_tint);
    if (!m_model)
        return;
    ModelAddTextureId(m_model, CHAR_VIEW_TEXTURE_TINT);
    ModelSetShaderParam(m_model, 0, m_tint);
}

// Builds a separate model in the current look, replacement included. On success the view keeps
// neither handle, so both are the caller's.
bool CCharView::GetPreviewModel(HModel* model, HComposite* composite) {
    *model = nullptr;
    *composite = nullptr;
    const float at[3] = {m_position.x, m_position.y, m_position.z};
    float scale = 1;
    if (m_overrideModelId) {
        *composite = CharViewBuildReplacementModel(m_agent, m_overrideModelId, at, model, &scale);
    } else {
        *composite = CharViewBuildModel(m_agent, m_defId, m_playerId, at, model, &scale);
        // Uses the items as shown: a hand slot emptied for a held object or a sheathed weapon is
        // empty here too.
        if (m_playerId && *composite)
            for (uint32_t slot = 0; slot < COMPOSITE_EQUIP_SLOTS; ++slot)
                if (m_slotItem[slot])
                    CompositeSetSlotItem(*composite, slot, m_slotItem[slot], 0);
    }
    if (!*model) {
        // A composite can come back without a model; it is closed so that a false answer leaves
        // the caller nothing to release.
        HandleCloseSafe(*composite);
        *composite = nullptr;
        return false;
    }
    const int32_t index = AvSeqGetIndex(*model, CHAR_VIEW_PREVIEW_SEQUENCE, 0);
    // A model without the preview sequence is still returned, with no sequence started.
    if (index >= 0)
        ModelPlaySequence(*model, (uint32_t)index, 0);
    return true;
}

// For a player the struck slot's item decides; for others the whole model's file flags do and the
// slot is ignored. With neither composite nor model the flags are 0.
uint32_t CCharView::ArmorSoundFlags(uint32_t slot) {
    uint32_t f = 0;
    if (m_playerId && m_composite && slot < COMPOSITE_EQUIP_SLOTS)
        f = CompositeGetSlotItemClassFlags(m_composite, slot);
    else if (!m_playerId && m_model)
        f = ModelGetFileFlags(m_model);
    return CharViewArmorBits(f);
}

}  // namespace IAgentView
