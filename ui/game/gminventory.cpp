// The game view's side of the inventory windows: equips and moves they ask
// for, asking first how many items of a stack to move.
#include "base/rtl/log.h"
#include "engine/text/textapi.h"
#include "ui/controls/uictldlg.h"
#include "ui/game/gmitemhelpers.h"
#include "ui/game/gmitemsplit.h"
#include "ui/game/gmview.h"
#include "ui/game/inventory/invbag.h"

namespace {

// Identifies the split dialog among the view's children: it is created, found again and recognised
// in notices by this code.
constexpr int32_t INV_SPLIT_CODE = 107;
constexpr uint32_t INV_SPLIT_TEXT_OK = 32942;
constexpr uint32_t INV_SPLIT_TEXT_PROMPT = 32945;

// False for item 0 and also when no item service is installed, so requests are then dropped here.
bool InvHeld(uint32_t item) {
    const GmItemServices& s = GmItemGetServices();
    return item && s.itemValid && s.itemValid(item);
}

// The words are the item, the bag slot, the slot in that bag and whether to ask for a quantity. A
// stack of 20 with the last word set opens the dialog; a single item moves at once.
void InvMove(FrameId view, const uint32_t* words) {
    const uint32_t item = words[0], bagSlot = words[1], slot = words[2];
    if (!InvHeld(item) || bagSlot >= GM_ITEM_BAG_SLOTS) {
        LogMsg(LOG_NOTE, "Game view: move of item %u to bag slot %u dropped", item, bagSlot);
        return;
    }
    const GmItemServices& s = GmItemGetServices();
    const uint32_t quantity = s.quantity ? s.quantity(item) : 0;
    if (!words[3] || quantity < 2) {
        // GmItemMoveToBag treats a quantity of 0 as fatal, so an unknown quantity ends the request
        // here.
        if (quantity)
            GmItemMoveToBag(item, quantity, bagSlot, slot);
        return;
    }
    // An earlier dialog is replaced, as both would answer to the same code and only one could be
    // looked up.
    if (FrameId open = FrameGetChild(view, INV_SPLIT_CODE))
        FrameDestroy(open);
    GmItemSplitParam param = {item, TextMakeCoded(INV_SPLIT_TEXT_OK), TextMakeCoded(INV_SPLIT_TEXT_PROMPT)};
    const FrameId dialog = FrameCreate(view, 0, INV_SPLIT_CODE, GmItemSplitProc, &param, nullptr);
    if (!dialog)
        return;
    FramePushClass(dialog, UiCtlDlgProc, 0);
    const GmItemSplitTarget target = {bagSlot, slot};
    // The dialog keeps the destination while the player chooses, and GmViewInventoryNotify reads
    // it back.
    FrameSendMsg(dialog, GM_ITEM_SPLIT_MSG_SET_TARGET, (uintptr_t)&target, 0);
}

}  // namespace

// True means the message belongs here, even if the request itself was dropped.
bool GmViewOnInventoryRequest(FrameId view, uint32_t msg, const uint32_t* words) {
    if (!words)
        return false;
    switch (msg) {
        case INV_MSG_EQUIP:
            // GmItemEquip is fatal on an item or agent of 0, so both are tested first.
            if (InvHeld(words[0]) && words[1])
                GmItemEquip(words[0], words[1]);
            return true;
        case INV_MSG_MOVE: InvMove(view, words); return true;
        default: return false;
    }
}

bool GmViewInventoryNotify(FrameId view, const FrameNotifyRec* rec) {
    if (!rec || rec->controlId != INV_SPLIT_CODE)
        return false;
    const auto* result = reinterpret_cast<const GmItemSplitResult*>(rec->notifyParam);
    if (rec->notifyId != FRAME_NOTIFY_EX || !result)
        return true;
    GmItemSplitTarget target = {};
    const FrameId dialog = FrameGetChild(view, INV_SPLIT_CODE);
    if (dialog)
        FrameSendMsg(dialog, GM_ITEM_SPLIT_MSG_GET_TARGET, 0, (uintptr_t)&target);
    // Checked again because the item may have gone while the dialog was open, and because a count
    // of 0 or a bad bag slot is fatal in GmItemMoveToBag.
    if (InvHeld(result->itemId) && result->count && target.bag < GM_ITEM_BAG_SLOTS)
        GmItemMoveToBag(result->itemId, result->count, target.bag, target.slot);
    return true;
}
