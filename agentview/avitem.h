// The view of an item lying in the world: its dyed model with a glow under
// it and a drop sound, reserved for one player (hidden from the others),
// held out of sight until the character or gadget that held it dies or
// opens, and picked up by a character at its pick-up moment.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "agentview/avtrigger.h"
#include "agentview/avview.h"
#include "engine/agent/agent.h"

// View flags of items (beyond the base's).
constexpr uint32_t ITEM_VIEW_HIDDEN = AV_VIEW_NO_DISTANCE_NAME;
constexpr uint32_t ITEM_VIEW_SHOWN = 0x8000;
constexpr uint32_t ITEM_VIEW_PICKING_UP = 0x10000;
// Filter bit: reserved items only when reserved for the focus agent.
constexpr uint32_t AV_FILTER_OWN_ITEMS = 0x1000000;

// Record flags the views read.
constexpr uint32_t ITEM_RECORD_COMPOSITE = 0x4;
constexpr uint32_t ITEM_RECORD_HIDDEN = 0x8;
constexpr uint32_t ITEM_RECORD_NO_GLOW = 0x2000;

constexpr uint32_t ITEM_GLOW_FILE = 23098;
constexpr uint32_t ITEM_DROP_FILE = 84584;
constexpr uint32_t ITEM_DROP_ATTACH = 0x8EBF;
constexpr uint32_t ITEM_ANIM = 0x303E5306;
constexpr uint32_t ITEM_TRIGGER_LANDED = 20;
constexpr uint32_t ITEM_SOUND_DROP_DEFAULT = 91607;
constexpr uint32_t ITEM_SOUND_PICK_UP_DEFAULT = 91614;
constexpr uint32_t ITEM_TEXT_OWNER = 2502;
// An item reached the focus character's hands: record {item id}.
constexpr uint32_t AV_MSG_ITEM_PICKED_UP = 0x100000F4;

// The item client's record of an item id: what the views read of it.
struct ItemViewRecord {
    uint32_t type;  // 46: none
    uint32_t modelFile;
    uint32_t flags;
    uint16_t dye;
    uint8_t tint;
};
// What the views ask of the item and character clients, which link the
// views rather than the other way round; the program sets it.
struct ItemViewSource {
    // False for an item the item client does not know.
    bool (*record)(uint32_t item, ItemViewRecord* out);
    // Coded names: the item's name, its display name (mode 254 own or
    // unreserved, 255 another's) and a character's; null for none.
    const char16_t* (*name)(uint32_t item);
    const char16_t* (*displayName)(uint32_t item, uint32_t mode);
    const char16_t* (*characterName)(AgentId agent);
};
void ItemViewSetSource(const ItemViewSource& source);
const ItemViewSource& ItemViewGetSource();

// The drop and pick-up sound file ids of an item type.
struct ItemSounds {
    uint32_t drop, pickUp;
};
ItemSounds ItemViewSounds(uint32_t itemType);

namespace IAgentView {

class CItemView : public CAgentView {
public:
    CItemView(AgentId agent, uint32_t item);
    ~CItemView() override;

    void GetNameColor(bool highlight, uint32_t out[2]) override;
    void GetNameText(uintptr_t name[5], uintptr_t subtitle[5]) override;
    void Update(float seconds) override;
    uint32_t Intersect(const float origin[3], const float direction[3], float* distance) override;
    uint32_t MatchesFilter(uint32_t mask, float* preference) override;
    void OnTrigger(CTrigger* trigger) override;
    bool Animate(bool hidden, float seconds, std::vector<HGrModel>* models) override;

    void SetOwner(AgentId owner);
    void DropBack();
    void PickUp(AgentId picker);
    void Refresh();
    void RefreshVisibility();
    // The pick-up moment came: heard and told only for the focus agent.
    void Collected(AgentId picker, bool heard);

    AgentId m_owner = 0;
    uint32_t m_item;
    HModel m_dropModel = nullptr;
    HModel m_glowModel = nullptr;

private:
    void BuildModel();
    void DropVisuals();
    bool Record(ItemViewRecord* out) const;

    CTriggerList m_triggers;
    std::u16string m_name, m_subtitle;
};

}  // namespace IAgentView

using AvItemView = IAgentView::CItemView;

// The facade's item operations (agent ids from the server: one without an
// item view is ignored).
void AvItemLinkToAgent(uint32_t itemAgent, uint32_t agent);
void AvItemSetOwner(uint32_t itemAgent, uint32_t owner);
uint32_t AvItemGetItemId(uint32_t itemAgent);
void AvItemDestroy(uint32_t itemAgent);
void AvItemPickUp(uint32_t itemAgent, uint32_t agent);

// Every item a character or gadget held comes into view, falling back.
void ItemRevealHeldBy(uint32_t holder);
// The picker's pick-up moment: its items leave the world.
void ItemCollectPickups(uint32_t picker);
// The picker died before its moment: its items leave the world unheard.
void ItemHandBackPickups(uint32_t picker);
// The item lists go with the map.
void ItemViewShutdown();
// Entries of the lists (for the tests).
uint32_t ItemViewHiddenCount();
uint32_t ItemViewHeldCount();
uint32_t ItemViewPickUpCount();

// The game modules' names (the item client's calls), as their stand-in
// declares them: create; the reservation's owner (0 none); refresh; the
// agent is gone (the view waits for a pick-up in progress); picked up by
// the agent (not a character: gone at once); the item held by an agent.
void AvItemCreate(uint32_t agent, uint32_t item);
void AvItemSetValue(uint32_t agent, uint32_t value);
void AvItemRefresh(uint32_t agent);
void AvItemRelease(uint32_t agent);
void AvItemSetTarget(uint32_t agent, uint32_t otherAgent);
void AvAgentItemEvent(uint32_t value, uint32_t agent);
