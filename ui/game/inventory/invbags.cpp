/*
 * Runs the bar of carried bags and decides what a drop on one of them means. InvBagsProc owns an
 * InvBags whose bagItem holds the bag item per slot, 0 for none; it is read from the services at
 * creation and afterwards follows the bag broadcasts. Refresh pushes an entry to its slot frame,
 * whose child id equals the bag slot. Clicks and hovers are only passed on to the parent, and the
 * open bag is whichever one INV_BAGS_MSG_MARK_OPEN last named.
 */
#include "base/rtl/log.h"
#include "base/rtl/rtlassert.h"
#include "engine/frame/frform.h"
#include "engine/frame/frmouse.h"
#include "engine/frame/frrect.h"
#include "item/cli/itemcli.h"
#include "item/itemtype.h"
#include "ui/game/gmitemhelpers.h"
#include "ui/game/inventory/inv.h"
#include "ui/game/inventory/invbag.h"
#include "ui/game/inventory/invslot.h"

namespace {

constexpr uint32_t BAGS_SLOT_FLAGS = INV_SLOT_EMPTY_BAGS | INV_SLOT_FILLED_BAGS | INV_SLOT_ITEMS;
constexpr int32_t BAGS_KINDS[INV_CARRIED_BAGS] = {10, 12, 11, 11, 12};
const char16_t* const BAGS_NAMES[INV_CARRIED_BAGS] = {u"Slot1", u"Slot2", u"Slot3", u"Slot4", u"Slot5"};

const GmItemServices& BagsItems() {
    return GmItemGetServices();
}

bool BagsHeld(uint32_t item) {
    return item && BagsItems().itemValid && BagsItems().itemValid(item);
}

struct InvBags {
    uint32_t bagItem[INV_CARRIED_BAGS] = {};
    uint32_t openBag = INV_NO_BAG;
    FrameId frame = 0;

    // Sends the whole state of one slot. The open bag shows INV_KIND_OPEN_BAG in place of its
    // usual kind, so a change of openBag takes effect only through a Refresh.
    void Refresh(uint32_t i) const {
        const FrameId slot = FrameGetChild(frame, (int32_t)i);
        if (!slot)
            return;
        FrameSendMsg(slot, INV_SLOT_MSG_SET_ITEM, bagItem[i], 0);
        FrameSendMsg(slot, INV_SLOT_MSG_SET_FLAGS, BAGS_SLOT_FLAGS, 0);
        FrameSendMsg(slot, INV_SLOT_MSG_SET_KIND, i == openBag ? INV_KIND_OPEN_BAG : BAGS_KINDS[i], 0);
    }
    void Read(uint32_t i) {
        bagItem[i] = BagsItems().bagItemId ? BagsItems().bagItemId(i) : 0;
        Refresh(i);
    }
    void Drop(uint32_t b, const InvSlotMove& move) const;
};

void BroadcastMove(uint32_t item, uint32_t bagSlot, bool split) {
    // The bar knows only the bag, so the target is any slot in it. As in the bag window, a split
    // needs a quantity of two or more.
    const uint32_t quantity = BagsItems().quantity ? BagsItems().quantity(item) : 0;
    const uint32_t words[4] = {item, bagSlot, INV_BAG_ANY_SLOT, split && quantity >= 2 ? 1u : 0u};
    FrameBroadcastMsg(INV_MSG_MOVE, (uintptr_t)words, 0);
}

// Sorts a drop by the item's state: an attached bag, a loose bag, an item that is not worn, or a
// worn one. bagItem is not changed here; it follows when the bag broadcasts come back.
void InvBags::Drop(uint32_t b, const InvSlotMove& move) const {
    const GmItemServices& s = BagsItems();
    const uint32_t item = move.item;
    if (!BagsHeld(item)) {
        LogMsg(LOG_NOTE, "Inventory: drop of item %u on the bag bar, no longer held, ignored", item);
        return;
    }
    const bool split = move.split != 0;
    if (s.itemType && s.itemType(item) == ITEM_TYPE_BAG) {
        // attached starts out of range, so without bagInfo the bag counts as loose.
        uint32_t attached = GM_ITEM_BAG_SLOTS, count = 0;
        if (s.bagInfo)
            s.bagInfo(item, &attached, &count);
        const bool occupied = bagItem[b] != 0;
        if (attached < GM_ITEM_BAG_SLOTS) {
            // An attached bag with count 0 goes into the bag on b as an item. Otherwise the two
            // slots are swapped, also when b is empty: a bag with count 4 dragged from slot 1 to
            // slot 3 gives swapBags(1, 3).
            if (!count && occupied) {
                if (s.moveBag)
                    s.moveBag(item, b, INV_BAG_ANY_SLOT);
            } else if (attached != b && s.swapBags) {
                s.swapBags(attached, b);
            }
        } else if (occupied) {
            // A loose bag is stored inside the bag on b, and is attached only when b is free.
            BroadcastMove(item, b, split);
        } else if (s.attachBag) {
            s.attachBag(item, (int32_t)b);
        }
        return;
    }
    const uint32_t equipSlot = s.equipSlot ? s.equipSlot(item) : GM_ITEM_EQUIP_SLOTS;
    // Without a valid equipment slot the item is not worn and moves like any other.
    if (equipSlot >= GM_ITEM_EQUIP_SLOTS) {
        BroadcastMove(item, b, split);
        return;
    }
    // A worn item is taken off through the agent of the inventory that owns it, which need not be
    // the local one. If no owner or agent is found, the drop has no effect.
    const uint32_t inventory = s.owner ? s.owner(item) : 0;
    const uint32_t agent = inventory ? GmItemGetInventoryAgent(inventory) : 0;
    if (agent)
        GmItemUnequipToBag(agent, equipSlot, b, INV_BAG_ANY_SLOT);
}

bool Local(const uint32_t* words) {
    const uint32_t local = BagsItems().localInventory ? BagsItems().localInventory() : 0;
    return words && local && words[0] == local;
}

}  // namespace

int32_t InvBagsProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    if (hdr->msgId == FRAME_MSG_CLASS_QUERY || !hdr->frameId || !hdr->param)
        return FrameDefProc(hdr, first, second);
    auto*& bags = *reinterpret_cast<InvBags**>(hdr->param);
    const FrameId id = hdr->frameId;
    if (hdr->msgId == FRAME_MSG_CREATE) {
        ASSERTMSG(!bags, "!m_bags");
        bags = new InvBags;
        bags->frame = id;
        FrameSetMouseFlags(id, 0, 0xFFFFFFFF);
        for (uint32_t i = 0; i < INV_CARRIED_BAGS; ++i)
            FrameCreate(id, 0, (int32_t)i, InvSlotProc, nullptr, BAGS_NAMES[i]);
        // The slots must exist before the form is applied, and before Read, since Refresh skips a
        // slot without a frame.
        FrameApplyForm(id, u"Inventory-Bags");
        for (uint32_t i = 0; i < INV_CARRIED_BAGS; ++i)
            bags->Read(i);
        for (uint32_t msg : {(uint32_t)ITEM_UI_BAG_ADDED, (uint32_t)ITEM_UI_BAG_SWAPPED, (uint32_t)ITEM_UI_BAG_REMOVED})
            FrameRegisterMsg(id, msg);
        return FrameDefProc(hdr, first, second);
    }
    if (!bags)
        return FrameDefProc(hdr, first, second);
    InvBags& b = *bags;
    const auto* words = reinterpret_cast<const uint32_t*>(first);
    switch (hdr->msgId) {
        case FRAME_MSG_DESTROY: {
            const int32_t result = FrameDefProc(hdr, first, second);
            delete bags;
            bags = nullptr;
            return result;
        }
        case INV_BAGS_MSG_MARK_OPEN:
            // first is the bag slot itself and not a pointer. All slots are refreshed, as the one
            // marked before has to get its usual kind back.
            b.openBag = (uint32_t)first;
            for (uint32_t i = 0; i < INV_CARRIED_BAGS; ++i)
                b.Refresh(i);
            return 0;
        case FRAME_MSG_MEASURE: {
            const auto* m = reinterpret_cast<const FrameMeasureMsg*>(first);
            // Five slots in a row need 5 * 41 + 6 = 211 in width and 48 + 8 = 56 in height.
            if (m && m->size) {
                *m->size = {INV_CARRIED_BAGS * INV_BAG_COLUMN_STEP + 6, INV_BAG_SLOT_HEIGHT + 8};
                return 0;
            }
            break;
        }
        case FRAME_MSG_LAYOUT: {
            // Where no form places them, the slots stand in one row.
            const auto* m = reinterpret_cast<const FrameLayoutMsg*>(first);
            const Coord2f size = {INV_BAG_SLOT_WIDTH, INV_BAG_SLOT_HEIGHT};
            for (uint32_t i = 0; m && i < INV_CARRIED_BAGS; ++i) {
                const Coord2f at = {4 + INV_BAG_COLUMN_STEP * (float)i, 4};
                FrameSetPosition(FrameGetChild(id, (int32_t)i), &at, &size);
            }
            break;
        }
        case FRAME_MSG_NOTIFY_PARENT: {
            const auto* rec = reinterpret_cast<const FrameNotifyRec*>(first);
            if (!rec || rec->controlId < 0 || rec->controlId >= (int32_t)INV_CARRIED_BAGS)
                break;
            const uint32_t bagSlot = (uint32_t)rec->controlId;
            if (rec->notifyId == INV_SLOT_NOTIFY_CLICK)
                FrameNotify(id, INV_BAGS_NOTIFY_CLICKED, bagSlot, 0);
            else if (rec->notifyId == INV_SLOT_NOTIFY_HOVER_OPEN)
                FrameNotify(id, INV_BAGS_NOTIFY_HOVERED, bagSlot, 0);
            else if (rec->notifyId == INV_SLOT_NOTIFY_MOVE && rec->notifyParam)
                b.Drop(bagSlot, *reinterpret_cast<const InvSlotMove*>(rec->notifyParam));
            break;
        }
        case ITEM_UI_BAG_ADDED:
            // words is {inventory, bag slot, bag item}; bag slots beyond the bar are ignored.
            if (Local(words) && words[1] < INV_CARRIED_BAGS) {
                b.bagItem[words[1]] = words[2];
                b.Refresh(words[1]);
            }
            return 0;
        case ITEM_UI_BAG_SWAPPED:
            // Both numbers subscript bagItem, so both are checked first.
            if (Local(words) && words[1] < INV_CARRIED_BAGS && words[2] < INV_CARRIED_BAGS) {
                std::swap(b.bagItem[words[1]], b.bagItem[words[2]]);
                b.Refresh(words[1]);
                b.Refresh(words[2]);
            }
            return 0;
        case ITEM_UI_BAG_REMOVED:
            if (Local(words) && words[1] < INV_CARRIED_BAGS) {
                b.bagItem[words[1]] = 0;
                b.Refresh(words[1]);
            }
            return 0;
        default:
            break;
    }
    return FrameDefProc(hdr, first, second);
}
