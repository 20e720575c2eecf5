/*
 * Runs the life of item views, from an item being held out of sight, through its fall and rest on
 * the ground, to its pick-up. Free functions take agent ids, find the view through the manager and
 * call its methods, while three shared lists of ids remember holds and pick-ups across views. A
 * hold has to be announced before the view is created, because the constructor reads the hidden
 * list. Revealing the holder's items then drops them. A pick-up marks the view and lists the
 * picker, and the picker's moment removes both.
 */
#include "agentview/avitem.h"

#include <algorithm>
#include <cmath>

#include "agentview/avcolor.h"
#include "agentview/avmanager.h"
#include "agentview/avselect.h"
#include "agentview/avseq.h"
#include "agentview/avsound.h"
#include "agentview/avtrigger.h"
#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "composite/compositeobj.h"
#include "engine/gr/grtex.h"
#include "engine/model/mdlhandle.h"
#include "engine/text/textapi.h"

using IAgentView::CItemView;

namespace {

constexpr uint32_t kModelFlags = 2;
constexpr uint32_t kAnimPlayFlags = 3;
constexpr uint32_t kBlitDye = 1;
constexpr uint32_t kAgentDefChar = 1, kAgentDefGadget = 2;
constexpr uint32_t kModeOwn = 254, kModeOther = 255;
constexpr uint32_t kOtherColour = 0xFF808080;
// Least height of the selection cylinder, so that a flat item can still be hit by the pointer's
// ray.
constexpr float kMinHeight = 25.0f;
constexpr float kRadiusFactor = 1.5f;
// The glow keeps its model's own orientation.
constexpr float kGlowForward[3] = {0, 1, 0}, kGlowUp[3] = {0, 0, -1};
// Item types shown while a cinematic runs.
constexpr uint32_t kCinematicTypes[] = {6, 21};

// One pair serves two lists: in held the second id is the holder, in pickups it is the picker.
struct Held {
    AgentId item, holder;
};

// The lists keep agent ids and no view pointers, so an entry may come before its view or outlast
// it. Each use looks the view up again and skips an id without one.
struct ItemLists {
    // Announced before their views exist: such a view starts hidden.
    std::vector<AgentId> hidden;
    // Held by a character (until it dies) or a gadget (until it opens).
    std::vector<Held> held;
    // Being picked up, by their pickers.
    std::vector<Held> pickups;
};

ItemLists& L() {
    static ItemLists lists;
    return lists;
}

// Its function pointers are null until the program sets them, so test each one before calling it.
ItemViewSource s_source;

// Keeps the order of the remaining entries. Iterators into the vector are invalid afterwards.
template <typename T, typename P>
void EraseIf(std::vector<T>* v, P p) {
    v->erase(std::remove_if(v->begin(), v->end(), p), v->end());
}

HModel CreateModel(uint32_t fileId, const float at[3]) {
    char16_t name[3];
    FileIdToName(fileId, name);
    return ModelCreate(name, at, kModelFlags, nullptr);
}

// The handle is closed at once because nothing here controls the sound after it starts.
void PlayAt(uint32_t fileId, const Coord3f& p) {
    char16_t name[3];
    FileIdToName(fileId, name);
    const float at[3] = {p.x, p.y, p.z};
    if (HSound h = AvSoundPlay3d(name, at, false))
        HandleClose(h);
}

// The cast relies on the manager returning item views only; a null result stays null.
CItemView* FindItem(uint32_t agent) {
    return static_cast<CItemView*>(ManagerFindItemView(agent));
}

// Every entry of the picker leaves the list before any view goes: a view's
// destruction edits the list.
void Collect(uint32_t picker, bool heard) {
    // Ids are copied out first. With pick-ups {1,7}, {2,9}, {3,7} and picker 7, items 1 and 3 are
    // collected and only {2,9} stays listed.
    std::vector<AgentId> items;
    for (const Held& h : L().pickups)
        if (h.holder == picker)
            items.push_back(h.item);
    EraseIf(&L().pickups, [picker](const Held& h) { return h.holder == picker; });
    for (AgentId item : items)
        if (CItemView* v = FindItem(item))
            v->Collected(picker, heard);
}

}  // namespace

// The struct is copied, so the caller's own need not outlive the call.
void ItemViewSetSource(const ItemViewSource& source) {
    s_source = source;
}

const ItemViewSource& ItemViewGetSource() {
    return s_source;
}

// Types without a case, among them 46 for no record, get the default pair.
ItemSounds ItemViewSounds(uint32_t type) {
    switch (type) {
    case 0: case 19:
        return {91602, 91603};
    case 2: case 15: case 16: case 24:
        return {91612, 91613};
    case 4: case 13: case 27: case 32:
        return {91617, 91618};
    case 5: case 26:
        return {91626, 91627};
    case 7:
        return {91604, 91605};
    case 10:
        return {91619, 91620};
    case 20:
        return {91606, 91611};
    default:
        return {ITEM_SOUND_DROP_DEFAULT, ITEM_SOUND_PICK_UP_DEFAULT};
    }
}

namespace IAgentView {

// The model is built before the hidden test, so a held item already has one when DropBack comes to
// link it to the drop model.
CItemView::CItemView(AgentId agent, uint32_t item) : CAgentView(agent, AV_TYPE_ITEM), m_item(item) {
    m_type = AV_TYPE_ITEM;
    BuildModel();
    auto& hidden = L().hidden;
    // The entry is used up here, but the one in held stays, and through it ItemRevealHeldBy finds
    // this view later. Without the shown flag the view has no glow, makes no drop sound and cannot
    // be hit.
    if (auto it = std::find(hidden.begin(), hidden.end(), agent); it != hidden.end()) {
        hidden.erase(it);
        return;
    }
    SetFlags(ITEM_VIEW_SHOWN, true);
    DropVisuals();
}

// Pending triggers point at this view, so they go while it is still whole. The loop ends only
// because TriggerRelease takes the trigger off the list. The item's model is unlinked before the
// drop model that carries it is closed.
CItemView::~CItemView() {
    EraseIf(&L().pickups, [this](const Held& h) { return h.item == m_agent; });
    while (!m_triggers.empty())
        TriggerRelease(m_triggers.front());
    if (m_dropModel) {
        if (m_model)
            ModelUnlink(m_dropModel, ITEM_DROP_ATTACH, m_model);
        HandleClose(m_dropModel);
    }
    if (m_glowModel)
        HandleClose(m_glowModel);
}

// With no source set, the record keeps type 46 and zeros. Callers that ignore the result then see
// no model file, no flags and the default sounds.
bool CItemView::Record(ItemViewRecord* out) const {
    *out = {46, 0, 0, 0, 0};
    return s_source.record && s_source.record(m_item, out);
}

// Chooses between a composite model, no model and a plain file model. The composite flag is tested
// first, so the record's file id does not matter for such items.
void CItemView::BuildModel() {
    ItemViewRecord r;
    Record(&r);
    const float at[3] = {m_position.x, m_position.y, m_position.z};
    HModel model = nullptr;
    if (r.flags & ITEM_RECORD_COMPOSITE) {
        model = CompositeCreateItemModel(m_item, at);
    } else if (!r.modelFile || r.modelFile > FILE_ID_MAX_NAMED) {
        // The item's file id is the server's: one that names no file shows
        // the glow alone.
        LogMsg(LOG_WARNING, "Agent view: item %u names model file %u, which is no file, no model", m_item,
               r.modelFile);
    } else {
        model = CreateModel(r.modelFile, at);
        float f[5];
        // Only plain file models are dyed here, and only when the dye, flags and tint give an
        // adjustment.
        if (model && AvItemDyeAdjustment(r.dye, r.flags, r.tint, f)) {
            HGrTexture blit = nullptr, source = nullptr;
            ModelGetTexture(model, kBlitDye, &blit, &source);
            if (blit)
                GrTextureAdjust(blit, f[0], f[1], f[2], f[3], f[4]);
        }
    }
    // Set even when null: the view then lives on without a model and can still show its glow.
    SetModel(model);
    if (!model)
        return;
    ModelPlayAnim(model, ITEM_ANIM, kAnimPlayFlags);
    const float forward[3] = {m_facing[0], m_facing[1], 0};
    ModelSetPositionForward(model, at, forward);
}

// The state of lying on the ground, reached from the constructor, from a landing and from a reveal
// that cannot play a fall. The glow is made once, but the sound plays on each call.
void CItemView::DropVisuals() {
    ItemViewRecord r;
    Record(&r);
    if (!m_glowModel && !(r.flags & ITEM_RECORD_NO_GLOW)) {
        const float at[3] = {m_position.x, m_position.y, m_position.z};
        m_glowModel = CreateModel(ITEM_GLOW_FILE, at);
    }
    const uint32_t sound = ItemViewSounds(r.type).drop;
    PlayAt(sound, m_position);
    LogMsg(LOG_NOTE, "Agent view: item %u lies on the ground (%s, drop sound %u)", m_agent,
           m_glowModel ? "glowing" : "no glow", sound);
    RefreshVisibility();
}

void CItemView::RefreshVisibility() {
    ItemViewRecord r;
    const bool known = Record(&r);
    // With focus agent 5, an item owned by 0 or 5 is visible and one owned by 9 is hidden. The
    // record's flag hides it whoever owns it.
    const bool hidden = (known && (r.flags & ITEM_RECORD_HIDDEN)) || (m_owner && m_owner != ManagerGetFocusAgent());
    SetFlags(ITEM_VIEW_HIDDEN, hidden);
}

void CItemView::SetOwner(AgentId owner) {
    if (owner == m_owner)
        return;
    m_owner = owner;
    SelectRefresh(m_agent);
    // A view not yet revealed is left alone; DropVisuals works out its flag when it reaches the
    // ground.
    if (m_flags & ITEM_VIEW_SHOWN)
        RefreshVisibility();
}

// Links the item's model to a drop model for the length of the drop sequence and leaves the glow
// and sound to OnTrigger. Without an item model, a drop model or a sequence in it, the item lies
// on the ground at once.
void CItemView::DropBack() {
    SetFlags(ITEM_VIEW_SHOWN, true);
    // Revealed once: a second reveal while falling changes nothing.
    if (m_dropModel)
        return;
    const float at[3] = {m_position.x, m_position.y, m_position.z};
    HModel drop = CreateModel(ITEM_DROP_FILE, at);
    // Index 0 is a valid sequence, so -1 stands for a drop model that could not be made.
    const int32_t index = drop ? AvSeqGetIndex(drop, 0, 0) : -1;
    if (index >= 0 && m_model) {
        m_dropModel = drop;
        ModelLink(drop, ITEM_DROP_ATTACH, m_model, 0);
        // The trigger is due when the sequence ends. Keeping it in m_triggers lets the destructor
        // release it if the view goes in mid-fall.
        TriggerCreateForAgent(ITEM_TRIGGER_LANDED, AvSeqGetLength(drop, index), 0, this, m_agent, &m_triggers);
        LogMsg(LOG_NOTE, "Agent view: item %u falls", m_agent);
        return;
    }
    if (drop)
        HandleClose(drop);
    DropVisuals();
}

void CItemView::OnTrigger(CTrigger* trigger) {
    if (trigger->m_type != ITEM_TRIGGER_LANDED || !m_dropModel)
        return;
    if (m_model)
        ModelUnlink(m_dropModel, ITEM_DROP_ATTACH, m_model);
    // Closing is left to the manager, and the pointer is cleared so that the destructor does not
    // close the model again and Animate returns to the item's own model.
    ManagerDeferClose(m_dropModel);
    m_dropModel = nullptr;
    // Once unlinked, the item's model no longer gets its place from the drop model, so it is set
    // to the view's position and facing.
    if (m_model) {
        const float at[3] = {m_position.x, m_position.y, m_position.z};
        const float forward[3] = {m_facing[0], m_facing[1], 0};
        ModelSetPositionForward(m_model, at, forward);
    }
    DropVisuals();
}

// The item stays in the world until the picker's moment. Meanwhile the flag stops its updates and
// keeps it out of filters. AvItemPickUp tests the flag first, so an item is listed once.
void CItemView::PickUp(AgentId picker) {
    L().pickups.push_back({m_agent, picker});
    SetFlags(ITEM_VIEW_PICKING_UP, true);
}

// Ends the pick-up. When heard is false, only the sound is left out: the message still goes out
// for the focus agent.
void CItemView::Collected(AgentId picker, bool heard) {
    if (picker == ManagerGetFocusAgent()) {
        ItemViewRecord r;
        Record(&r);
        if (heard)
            PlayAt(ItemViewSounds(r.type).pickUp, m_position);
        // The message carries the address of this local array, so a receiver that needs the id
        // later must copy it.
        const uint32_t record[1] = {m_item};
        AvBroadcast(AV_MSG_ITEM_PICKED_UP, (uintptr_t)record, 0);
    }
    SetFlags(ITEM_VIEW_PICKING_UP, false);
    // This can destroy the view, so no member may be touched after it.
    ManagerRemoveAgent(m_agent);
}

// Swaps the model for one built from the current record. If the item is falling, the old model is
// unlinked before its release and the new one is linked in its place, so the fall goes on and its
// trigger stays due.
void CItemView::Refresh() {
    if (m_dropModel && m_model)
        ModelUnlink(m_dropModel, ITEM_DROP_ATTACH, m_model);
    if (m_model)
        ReleaseModel();
    BuildModel();
    if (m_dropModel && m_model)
        ModelLink(m_dropModel, ITEM_DROP_ATTACH, m_model, 0);
}

void CItemView::GetNameColor(bool highlight, uint32_t out[2]) {
    // The same green either way; only the top byte differs, 0xFF when highlighted and 0x60
    // otherwise.
    out[0] = highlight ? 0xFF00FF00 : 0x6000FF00;
    out[1] = 1;
}

// Writes over the base's texts when the item has a record; without one the base's result stands.
// Either output may be null.
void CItemView::GetNameText(uintptr_t name[5], uintptr_t subtitle[5]) {
    CAgentView::GetNameText(name, subtitle);
    ItemViewRecord r;
    if (!Record(&r))
        return;
    // An owner that is no longer a valid agent is forgotten, so the name takes the mode and colour
    // of an unreserved item.
    if (m_owner && !AgentIsValid(m_owner))
        m_owner = 0;
    const AgentId focus = ManagerGetFocusAgent();
    const bool other = m_owner && m_owner != focus;
    const uint32_t colour = other ? kOtherColour : 0;
    if (name) {
        const char16_t* text = s_source.displayName ? AvCodedOrNone(s_source.displayName(m_item, other ? kModeOther : kModeOwn))
                                                    : nullptr;
        m_name = text ? text : u"";
        if (!m_name.empty()) {
            // The caller gets a pointer into m_name, which is why the text is a member: it holds
            // until the next call or the end of the view.
            name[0] = (uintptr_t)m_name.c_str();
            name[2] = colour;
            name[3] = colour;
        }
    }
    if (!subtitle)
        return;
    const char16_t* text = s_source.name ? AvCodedOrNone(s_source.name(m_item)) : nullptr;
    m_subtitle = text ? text : u"";
    uint32_t def = 0;
    uintptr_t object = 0;
    // The owner line needs a subtitle to be appended to and an owner that is a character.
    if (!m_subtitle.empty() && m_owner && AgentGetDefObject(m_owner, &def, &object) && def == kAgentDefChar) {
        const char16_t* owner = s_source.characterName ? AvCodedOrNone(s_source.characterName(m_owner)) : nullptr;
        // The owner's coded name goes inside another coded text as a parameter, so it must bear
        // one more level of nesting. If it cannot, the subtitle is shown without the owner.
        if (owner && !AvCodedNestsOnce(owner)) {
            LogMsg(LOG_WARNING, "Agent view: item %u's owner %u has a name nested too deep for the owner line", m_item,
                   m_owner);
            owner = nullptr;
        }
        if (owner) {
            const char16_t* whole = TextAppendCodedV(m_subtitle.c_str(), ITEM_TEXT_OWNER, TEXT_PARAM_CODED1, owner,
                                                     TEXT_PARAM_END);
            // A failed append keeps the plain subtitle.
            m_subtitle = whole ? whole : m_subtitle;
        }
    }
    if (m_subtitle.empty())
        return;
    subtitle[0] = (uintptr_t)m_subtitle.c_str();
    subtitle[2] = colour;
    subtitle[3] = colour;
}

void CItemView::Update(float seconds) {
    if (m_flags & ITEM_VIEW_PICKING_UP)
        return;
    // Saved first because the base's update may move the view; the glow is then placed again only
    // after a real move.
    const Coord3f was = m_position;
    CAgentView::Update(seconds);
    // The glow is made where the view stood, which is on the ground only
    // once the view has found it: it lies under the item wherever that is.
    if (m_glowModel && (was.x != m_position.x || was.y != m_position.y || was.z != m_position.z)) {
        const float at[3] = {m_position.x, m_position.y, m_position.z};
        ModelSetPosition(m_glowModel, at, kGlowForward, kGlowUp);
    }
}

// Only a revealed, visible item that has not faded out can be hit.
uint32_t CItemView::Intersect(const float origin[3], const float direction[3], float* distance) {
    if (!m_opacity || (m_flags & ITEM_VIEW_HIDDEN) || !(m_flags & ITEM_VIEW_SHOWN))
        return 0;
    const float centre[2] = {m_position.x, m_position.y};
    const float height = std::max(m_size[1][1], kMinHeight);
    // Up is negative z, so the cylinder rises from the position to a smaller z. For an item with
    // radius 10 and height 8 at z 100, it has radius 15 and spans z 75 to 100.
    return AvIntersectCylinder(centre, kRadiusFactor * m_size[1][0], m_position.z - height, m_position.z, origin,
                               direction, distance);
}

uint32_t CItemView::MatchesFilter(uint32_t mask, float* preference) {
    *preference = 0;
    if (!(mask & AV_TYPE_ITEM) || (m_flags & ITEM_VIEW_PICKING_UP))
        return 0;
    // Not drawn for anyone (held and not yet revealed, or hidden by its
    // record): the enumerations, which do not ask what was drawn, pass it by.
    ItemViewRecord r;
    if (!(m_flags & ITEM_VIEW_SHOWN) || (Record(&r) && (r.flags & ITEM_RECORD_HIDDEN)))
        return 0;
    // With this bit, items that are unreserved, the focus agent's own or left by an owner now gone
    // still pass. Without it, the owner does not matter.
    if ((mask & AV_FILTER_OWN_ITEMS) && m_owner && AgentIsValid(m_owner) && m_owner != ManagerGetFocusAgent())
        return 0;
    return mask & AV_TYPE_ITEM;
}

// Adds the models to draw and returns true, or returns false with the list unchanged.
bool CItemView::Animate(bool hidden, float seconds, std::vector<HGrModel>* models) {
    if (hidden || (m_flags & ITEM_VIEW_HIDDEN))
        return false;
    if (ManagerTestFlags(MANAGER_FLAG_CINEMATIC)) {
        ItemViewRecord r;
        // An item without a record keeps type 46 here, which is not in the list, so it is not
        // drawn in a cinematic.
        Record(&r);
        if (std::find(std::begin(kCinematicTypes), std::end(kCinematicTypes), r.type) == std::end(kCinematicTypes))
            return false;
    }
    FadeByDistance(AvGetEyeDistance(m_position), ManagerTestFlags(MANAGER_FLAG_CINEMATIC));
    if (!(m_flags & ITEM_VIEW_SHOWN) || !m_opacity)
        return false;
    // Marks where this view's models begin, so that the loop below duplicates only those and
    // leaves earlier views' entries alone.
    const size_t start = models->size();
    // In a fall the drop model is animated in place of the item's own, which is linked to it.
    if (HModel shown = m_dropModel ? m_dropModel : m_model)
        ModelAnimate(shown, seconds, models, 0);
    if (m_glowModel)
        ModelAnimate(m_glowModel, seconds, models, 0);
    // The manager owns what the views hand it.
    for (size_t i = start; i < models->size(); ++i)
        (*models)[i] = (HGrModel)HandleDuplicate((*models)[i]);
    return true;
}

}  // namespace IAgentView

// Brings every item listed under the holder into view. The ids are copied and the entries erased
// first, so a later call for the same holder does not drop them again.
void ItemRevealHeldBy(uint32_t holder) {
    std::vector<AgentId> items;
    for (const Held& h : L().held)
        if (h.holder == holder)
            items.push_back(h.item);
    EraseIf(&L().held, [holder](const Held& h) { return h.holder == holder; });
    for (AgentId item : items) {
        // Announced and revealed before its view came: it shows when it
        // comes.
        EraseIf(&L().hidden, [item](AgentId a) { return a == item; });
        if (CItemView* v = FindItem(item))
            v->DropBack();
    }
}

void ItemCollectPickups(uint32_t picker) {
    Collect(picker, true);
}

void ItemHandBackPickups(uint32_t picker) {
    Collect(picker, false);
}

// Ids left over could match agents of the next map and hide their items. The source stays set.
void ItemViewShutdown() {
    L() = ItemLists{};
}

uint32_t ItemViewHiddenCount() {
    return (uint32_t)L().hidden.size();
}

uint32_t ItemViewHeldCount() {
    return (uint32_t)L().held.size();
}

uint32_t ItemViewPickUpCount() {
    return (uint32_t)L().pickups.size();
}

void AvItemLinkToAgent(uint32_t itemAgent, uint32_t agent) {
    // Both ids are the server's: the holder is a character or a gadget.
    uint32_t def = 0;
    uintptr_t object = 0;
    if (!itemAgent || !AgentGetDefObject(agent, &def, &object) || (def != kAgentDefChar && def != kAgentDefGadget)) {
        LogMsg(LOG_WARNING, "Agent view: item %u held by agent %u that is no character or gadget, dropped", itemAgent,
               agent);
        return;
    }
    // One entry an item, because the constructor erases only one: a second would stay behind and
    // hide a later view with the same id.
    if (std::find(L().hidden.begin(), L().hidden.end(), itemAgent) == L().hidden.end())
        L().hidden.push_back(itemAgent);
    // One holder an item: the last one named. A hold sent again must not
    // grow the list, nor let an earlier holder's death drop it too.
    EraseIf(&L().held, [itemAgent](const Held& h) { return h.item == itemAgent; });
    // If item 5 is held by 1 and then by 2, only {5,2} is left, and the death of 1 reveals
    // nothing.
    L().held.push_back({itemAgent, agent});
}

void AvItemSetOwner(uint32_t itemAgent, uint32_t owner) {
    if (CItemView* v = FindItem(itemAgent))
        v->SetOwner(owner);
}

uint32_t AvItemGetItemId(uint32_t itemAgent) {
    const CItemView* v = FindItem(itemAgent);
    return v ? v->m_item : 0;
}

void AvItemDestroy(uint32_t itemAgent) {
    const CItemView* v = FindItem(itemAgent);
    if (!v)
        return;
    // A picker whose view has gone never comes to its pick-up moment: the
    // item would wait, unseen and unselectable, until the map ends.
    if (v->m_flags & ITEM_VIEW_PICKING_UP) {
        const auto& p = L().pickups;
        const auto it = std::find_if(p.begin(), p.end(), [itemAgent](const Held& h) { return h.item == itemAgent; });
        // The view is kept while its picker still has one; Collected removes it at the picker's
        // moment.
        if (it != p.end() && ManagerFindCharView(it->holder))
            return;
    }
    ManagerRemoveAgent(itemAgent);
}

// A picker with a character view starts the pick-up, unless one is already running, which then
// goes on unchanged. Without such a view there is no moment to wait for, so the item goes through
// AvItemDestroy, which still waits for an earlier picker.
void AvItemPickUp(uint32_t itemAgent, uint32_t agent) {
    CItemView* v = FindItem(itemAgent);
    if (!v)
        return;
    if (ManagerFindCharView(agent) && !(v->m_flags & ITEM_VIEW_PICKING_UP))
        v->PickUp(agent);
    else if (!ManagerFindCharView(agent))
        AvItemDestroy(itemAgent);
}

// Creates a view only for an item the source knows and an agent that is valid; otherwise it logs
// and leaves any existing view alone.
void AvItemCreate(uint32_t agent, uint32_t item) {
    ItemViewRecord r{};
    if (!s_source.record || !s_source.record(item, &r)) {
        LogMsg(LOG_WARNING, "Agent view: item agent %u shows item %u that the item client does not know, no view",
               agent, item);
        return;
    }
    if (!AgentIsValid(agent)) {
        LogMsg(LOG_WARNING, "Agent view: item %u for agent %u that is not held, no view", item, agent);
        return;
    }
    // An agent id has one view, so the old one is removed before the new one is added, even if it
    // is an item too.
    if (AvView* old = ManagerFindAgent(agent)) {
        LogMsg(LOG_ERROR, "Agentview type %d replaced by item", (int)old->m_type);
        ManagerRemoveAgent(agent);
    }
    ManagerAddAgent(std::make_unique<CItemView>(agent, item));
}

void AvItemSetValue(uint32_t agent, uint32_t value) {
    AvItemSetOwner(agent, value);
}

void AvItemRefresh(uint32_t agent) {
    if (CItemView* v = FindItem(agent))
        v->Refresh();
}

// The view may outlast this call while a pick-up is in progress.
void AvItemRelease(uint32_t agent) {
    AvItemDestroy(agent);
}

// The first id is the item's agent, the second the picker.
void AvItemSetTarget(uint32_t agent, uint32_t otherAgent) {
    AvItemPickUp(agent, otherAgent);
}

// Here value is the item's agent id and agent is its holder.
void AvAgentItemEvent(uint32_t value, uint32_t agent) {
    AvItemLinkToAgent(value, agent);
}
