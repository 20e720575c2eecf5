/*
 * Shows what one selected agent wears, with its figure and, for the controlled agent, the gold.
 * Select stores the agent and its inventory together, and Refresh then asks the item services for
 * each slot's item and sends item, flags and kind to the child slot. The ids last sent are
 * remembered, so that an item change finds its slot and a drop of the item already there is
 * ignored. A drop leaves as a broadcast request, and the slots change when an item message comes
 * back. The slot children must exist before any refresh, which asserts them.
 */
#include "base/rtl/rtlassert.h"
#include "engine/frame/frform.h"
#include "engine/frame/frmouse.h"
#include "engine/frame/frrect.h"
#include "item/cli/itemcli.h"
#include "ui/game/gmagentdoll.h"
#include "ui/game/gmgold.h"
#include "ui/game/gmitemhelpers.h"
#include "ui/game/inventory/inv.h"
#include "ui/game/inventory/invbag.h"
#include "ui/game/inventory/invslot.h"

namespace {

// A worn item that is not visible is shown by the slot's look without background.
constexpr uint32_t EQUIP_FLAG_HIDDEN_ITEM = INV_SLOT_NO_BACKGROUND;
constexpr uint32_t EQUIP_FLAG_HAND = 0x80;
// The kind each slot takes while empty, by equip slot index. InvSlotProc also uses the kind as the
// number of its background picture, so index 4 shows picture 0; values have to stay below that
// list's 20 pictures.
constexpr int32_t EQUIP_EMPTY_KINDS[GM_ITEM_EQUIP_SLOTS] = {6, 7, 1, 3, 0, 5, 2, 14, 9};
// In the same order as the kinds above, since one index picks the name, the kind and the mask bit
// of a slot.
const char16_t* const EQUIP_NAMES[GM_ITEM_EQUIP_SLOTS] = {u"PrimaryHand", u"SecondaryHand", u"ChestArmor",
                                                          u"LegArmor",    u"Helm",          u"Boots",
                                                          u"Gloves",      u"Costume1",      u"Costume2"};
constexpr uint32_t EQUIP_COLUMNS = 3;
constexpr int32_t INV_EQUIPMENT_GOLD = 13;
constexpr int32_t INV_EQUIPMENT_DOLL = 2;
// Measuring and layout both use this and the doll's width; they must agree or the children overlap
// or run out of the panel.
constexpr float EQUIP_GOLD_HEIGHT = 28;
constexpr float EQUIP_DOLL_WIDTH = 84;

const GmItemServices& EquipItems() {
    return GmItemGetServices();
}

// State of one panel. The agent and inventory are changed together in Select; an inventory of 0
// makes every slot empty.
struct InvEquipment {
    FrameId frame = 0;
    uint32_t selectedAgent = 0;
    uint32_t inventory = 0;
    // What each slot was last sent, 0 for empty. Refresh is the one place that writes it.
    uint32_t slotItem[GM_ITEM_EQUIP_SLOTS] = {};

    bool SelectedIsHero() const {
        return selectedAgent && EquipItems().heroInventory && EquipItems().heroInventory(selectedAgent) != 0;
    }
    // Reads one slot's item from the inventory and sends the slot its full state, so it can be
    // repeated at any time without harm.
    void Refresh(uint32_t i) {
        const FrameId slot = FrameGetChild(frame, INV_EQUIPMENT_FIRST_SLOT + (int32_t)i);
        ASSERTMSG(slot, "slotFrame");
        // Starts at 0 for the lookup to fill in. It is read only if there is an item, so an empty
        // slot does not get the hidden look.
        uint32_t visible = 0;
        const uint32_t item =
            inventory && EquipItems().equipSlotItem ? EquipItems().equipSlotItem(inventory, i, &visible) : 0;
        slotItem[i] = item;
        uint32_t flags = 0;
        if (item && !visible)
            flags |= EQUIP_FLAG_HIDDEN_ITEM;
        // Indexes 0 and 1 are the two hands.
        if (i < 2)
            flags |= EQUIP_FLAG_HAND;
        // A hero's armour is its own to change.
        if (GmItemEquipMaskHasHighBits(1u << i) && SelectedIsHero())
            flags |= INV_SLOT_LOCKED;
        // Three separate messages, because the slot stores each value by itself. The flags sent
        // here replace the old ones, except for the running-drag bit that the slot keeps.
        FrameSendMsg(slot, INV_SLOT_MSG_SET_ITEM, item, 0);
        FrameSendMsg(slot, INV_SLOT_MSG_SET_FLAGS, flags, 0);
        FrameSendMsg(slot, INV_SLOT_MSG_SET_KIND, item ? INV_KIND_FILLED : EQUIP_EMPTY_KINDS[i], 0);
    }
    void RefreshAll() {
        for (uint32_t i = 0; i < GM_ITEM_EQUIP_SLOTS; ++i)
            Refresh(i);
    }
    // Choosing the same agent again does nothing; a changed outfit reaches the panel through the
    // item messages instead.
    void Select(uint32_t agent) {
        if (agent == selectedAgent)
            return;
        selectedAgent = agent;
        // Has to be set before RefreshAll, which reads the slots from this inventory and the hero
        // lock from the agent.
        inventory = agent ? GmItemGetAgentInventory(agent) : 0;
        // The gold is the player's own.
        const bool controlled = agent && EquipItems().controlledAgent && agent == EquipItems().controlledAgent();
        if (const FrameId gold = FrameGetChild(frame, INV_EQUIPMENT_GOLD))
            FrameShow(gold, controlled);
        RefreshAll();
        if (const FrameId doll = FrameGetChild(frame, INV_EQUIPMENT_DOLL))
            FrameSendMsg(doll, AGENT_DOLL_MSG_SET_AGENT, agent, 0);
    }
};

}  // namespace

// The frame's storage holds the panel pointer, written through a reference on create and cleared
// on destroy. Messages without a panel go to the default handling.
int32_t InvEquipmentProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    if (hdr->msgId == FRAME_MSG_CLASS_QUERY || !hdr->frameId || !hdr->param)
        return FrameDefProc(hdr, first, second);
    auto*& panel = *reinterpret_cast<InvEquipment**>(hdr->param);
    const FrameId id = hdr->frameId;
    if (hdr->msgId == FRAME_MSG_CREATE) {
        ASSERTMSG(!panel, "!m_panel");
        panel = new InvEquipment;
        panel->frame = id;
        FrameSetMouseFlags(id, 0, 0xFFFFFFFF);
        // The casts give the list a single element type, which a braced list in a range loop must
        // have.
        for (uint32_t msg : {INV_MSG_ASK_AGENT, (uint32_t)ITEM_UI_ITEM_CHANGED, (uint32_t)ITEM_UI_ITEM_EQUIPPED,
                             (uint32_t)ITEM_UI_ITEM_UNEQUIPPED})
            FrameRegisterMsg(id, msg);
        for (uint32_t i = 0; i < GM_ITEM_EQUIP_SLOTS; ++i) {
            const FrameId slot = FrameCreate(id, 0, INV_EQUIPMENT_FIRST_SLOT + (int32_t)i, InvSlotProc, nullptr,
                                             EQUIP_NAMES[i]);
            // One bit per slot: index 3 gets the mask 8. The slot accepts a dragged piece of
            // equipment if the item's own mask shares that bit.
            FrameSendMsg(slot, INV_SLOT_MSG_SET_MASK, 1u << i, 0);
        }
        FrameCreate(id, GM_GOLD_STYLE_CARRIED | GM_GOLD_STYLE_LEFT, INV_EQUIPMENT_GOLD, GmGoldProc, nullptr, u"Gold");
        if (const FrameId doll = FrameCreate(id, 0, INV_EQUIPMENT_DOLL, GmAgentDollProc, nullptr, u"Doll")) {
            // Turned by drag, whole figure.
            const uint32_t interaction[3] = {1, 1, DOLL_FRAMINGS};
            FrameSendMsg(doll, AGENT_DOLL_MSG_SET_INTERACTION, (uintptr_t)interaction, 0);
            const uint32_t framing[2] = {DOLL_FRAMING_WHOLE, 1};
            FrameSendMsg(doll, AGENT_DOLL_MSG_SET_FRAMING, (uintptr_t)framing, 0);
        }
        // No agent is selected yet, so this gives each slot its empty kind.
        panel->RefreshAll();
        // Applied last, when all the children have been created.
        FrameApplyForm(id, u"Inventory-Equipment");
        return FrameDefProc(hdr, first, second);
    }
    if (!panel)
        return FrameDefProc(hdr, first, second);
    InvEquipment& p = *panel;
    // Valid only for messages whose first argument is a pointer; for INV_EQUIPMENT_MSG_SELECT it
    // is the agent id itself and must not be read through.
    const auto* words = reinterpret_cast<const uint32_t*>(first);
    switch (hdr->msgId) {
        case FRAME_MSG_DESTROY: {
            const int32_t result = FrameDefProc(hdr, first, second);
            delete panel;
            panel = nullptr;
            return result;
        }
        case INV_EQUIPMENT_MSG_SELECT: p.Select((uint32_t)first); return 0;
        case INV_MSG_ASK_AGENT: {
            // The asker passes the address of its own variable, and the answer is written there.
            auto* agent = reinterpret_cast<uint32_t*>(first);
            ASSERTMSG(agent, "selectedAgentId");
            *agent = p.selectedAgent;
            return 0;
        }
        case ITEM_UI_ITEM_EQUIPPED:
        case ITEM_UI_ITEM_UNEQUIPPED:
            // All slots are read again, because the message is matched by inventory only and one
            // change of equipment may touch several slots.
            if (words && p.inventory && words[0] == p.inventory)
                p.RefreshAll();
            return 0;
        case ITEM_UI_ITEM_CHANGED:
            for (uint32_t i = 0; words && i < GM_ITEM_EQUIP_SLOTS; ++i)
                if (p.slotItem[i] == words[0]) {
                    p.Refresh(i);
                    break;
                }
            return 0;
        case FRAME_MSG_NOTIFY_PARENT: {
            const auto* rec = reinterpret_cast<const FrameNotifyRec*>(first);
            if (!rec || rec->notifyId != INV_SLOT_NOTIFY_EQUIP)
                break;
            // Turns the child's code back into an equip slot index. Other children give an index
            // out of range and are dropped by the next test.
            const int32_t i = rec->controlId - INV_EQUIPMENT_FIRST_SLOT;
            // Also dropped are an item that already sits in this slot and a drop while no agent is
            // selected, as the request would have nobody to dress.
            if (i < 0 || i >= (int32_t)GM_ITEM_EQUIP_SLOTS || rec->notifyData == p.slotItem[i] || !p.selectedAgent)
                break;
            // Item first, then agent. The array is on the stack, so receivers must copy what they
            // keep.
            const uint32_t request[2] = {rec->notifyData, p.selectedAgent};
            FrameBroadcastMsg(INV_MSG_EQUIP, (uintptr_t)request, 0);
            break;
        }
        case FRAME_MSG_MEASURE: {
            const auto* m = reinterpret_cast<const FrameMeasureMsg*>(first);
            if (m && m->size) {
                *m->size = {EQUIP_COLUMNS * INV_BAG_COLUMN_STEP + 6 + EQUIP_DOLL_WIDTH,
                            (GM_ITEM_EQUIP_SLOTS / EQUIP_COLUMNS) * INV_BAG_ROW_STEP + 6 + EQUIP_GOLD_HEIGHT};
                return 0;
            }
            break;
        }
        case FRAME_MSG_LAYOUT: {
            // Where no form places them: three rows of three, hands on top.
            const auto* m = reinterpret_cast<const FrameLayoutMsg*>(first);
            const Coord2f size = {INV_BAG_SLOT_WIDTH, INV_BAG_SLOT_HEIGHT};
            for (uint32_t i = 0; m && i < GM_ITEM_EQUIP_SLOTS; ++i) {
                // Filled row by row, with later rows at smaller y: index 4 is in column 1 of row
                // 1, one step right of and one step below index 0.
                const Coord2f at = {4 + INV_BAG_COLUMN_STEP * (float)(i % EQUIP_COLUMNS),
                                    m->height - 4 - INV_BAG_SLOT_HEIGHT - INV_BAG_ROW_STEP * (float)(i / EQUIP_COLUMNS)};
                FrameSetPosition(FrameGetChild(id, INV_EQUIPMENT_FIRST_SLOT + (int32_t)i), &at, &size);
            }
            // A missing layout message or child gives 0 here and the placement is skipped.
            if (const FrameId doll = m ? FrameGetChild(id, INV_EQUIPMENT_DOLL) : 0) {
                // Right of the slots, over the gold.
                const Coord2f at = {4 + INV_BAG_COLUMN_STEP * EQUIP_COLUMNS, EQUIP_GOLD_HEIGHT},
                              dollSize = {EQUIP_DOLL_WIDTH - 4, m->height - EQUIP_GOLD_HEIGHT - 4};
                FrameSetPosition(doll, &at, &dollSize);
            }
            if (const FrameId gold = m ? FrameGetChild(id, INV_EQUIPMENT_GOLD) : 0) {
                // The strip covers y 2 to 26, inside the 28 kept free for it below the doll.
                const Coord2f at = {4, 2}, goldSize = {m->width - 8, EQUIP_GOLD_HEIGHT - 4};
                FrameSetPosition(gold, &at, &goldSize);
            }
            break;
        }
        default:
            break;
    }
    return FrameDefProc(hdr, first, second);
}
