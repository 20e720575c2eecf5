/*
 * Turns drags released over the game view into drop requests. GmViewDragOver writes an accept code
 * into the message, GmViewDrop reads it back and either sends the request at once or opens a child
 * dialog, and GmViewDropNotify receives that dialog's answer. Requests go out through
 * DropGoldChecked or DropItemChecked, which look up what is held again, because a dialog can stay
 * open while the holdings change. The item in question travels as the dialog frame's user data.
 * Service pointers may be null, and the step that needs one is then skipped or refused.
 */
#include "ui/game/gmviewdrop.h"

#include <cstring>

#include "base/rtl/log.h"
#include "engine/controls/ctldlgmsg.h"
#include "engine/text/textapi.h"
#include "ui/controls/uictldlg.h"
#include "ui/controls/uictllook.h"
#include "ui/game/gmstartmenu.h"
#include "ui/game/gmview.h"

namespace {

const GmViewServices& DropS() {
    return GmViewGetServices();
}

// A child already being destroyed counts as absent, so callers neither send it messages nor
// destroy it a second time.
FrameId DropChild(FrameId view, int32_t code) {
    FrameId child = FrameGetChild(view, code);
    return child && !FrameIsDestroying(child) ? child : 0;
}

bool DropOnGameMap() {
    return DropS().mapKind && DropS().mapKind() == GM_MAP_GAME && !GmViewIsCinematic();
}

uint32_t DropGoldCarried() {
    return DropS().goldCarried ? DropS().goldCarried() : 0;
}

// Both outputs are zeroed first, so they are defined even when the service is missing or the item
// is not held.
bool DropHeldItem(uint32_t item, uint32_t* quantity, uint32_t* flags) {
    *quantity = 0;
    *flags = 0;
    return DropS().heldItem && DropS().heldItem(item, quantity, flags);
}

// The first word of a drag's record: the gold or the item it carries.
uint32_t DropDragWord(const FrameDragTargetMsg* msg) {
    // A drag without data yields 0; memcpy reads the word without relying on the record's type or
    // alignment.
    uint32_t word = 0;
    if (msg->data)
        memcpy(&word, msg->data, sizeof(word));
    return word;
}

// The amount may come from a dialog opened earlier, so it is compared with the gold carried now:
// 500 chosen with 300 left sends nothing, it is not cut down to 300.
void DropGoldChecked(uint32_t amount) {
    // Nothing carried or nothing chosen: no request.
    if (amount == 0 || amount > DropGoldCarried() || !DropS().dropGold)
        return;
    DropS().dropGold(amount);
}

void DropItemChecked(uint32_t item, uint32_t count) {
    uint32_t quantity, flags;
    // A quantity of 0 counts as one piece: such an item passes with count 1 and fails with 2,
    // while a stack of 20 passes with 1 to 20.
    if (count == 0 || !DropHeldItem(item, &quantity, &flags) || count > (quantity ? quantity : 1) || !DropS().dropItem)
        return;
    DropS().dropItem(item, count);
}

// A dialog that asks how much to drop, by its child code, when its
// procedure is there; the item is its user value. It wears the game's
// dialog frame (its border and close key); its styles say whether it is
// modal.
void DropOpenDialog(FrameId view, int32_t code, uint32_t styles, GmDropDialogParam param) {
    FrameProc proc = DropS().hudProc ? DropS().hudProc(code) : nullptr;
    if (!proc) {
        LogMsg(LOG_WARNING, "GmView: no dialog %d to ask before a drop", code);
        return;
    }
    // An older dialog under the same code goes first, so that two questions never share one
    // control id.
    if (FrameId old = DropChild(view, code))
        FrameDestroy(old);
    // The dialog gets a pointer to this function's own copy of param, so it must take what it
    // needs before this function returns.
    FrameId dialog = FrameCreate(view, styles, code, proc, &param, nullptr);
    // The dialog may close itself at once (the stack went meanwhile).
    if (!dialog || !FrameIsValid(dialog) || FrameIsDestroying(dialog))
        return;
    FramePushClass(dialog, UiCtlDlgProc, 0);
    // DropDialogItem reads this back when the answer comes; for gold it is 0.
    FrameSetUserData(dialog, param.item);
}

// The question before a drop: the game's message dialog with yes and no,
// the item its user value. Yes notifies the view and the dialog closes.
void DropConfirm(FrameId view, uint32_t item, const char16_t* question) {
    if (FrameId old = DropChild(view, GM_CODE_DROP_CONFIRM))
        FrameDestroy(old);
    DlgMsgCreate create = {question};
    FrameId dialog = FrameCreate(view, GM_DROP_CONFIRM_STYLES, GM_CODE_DROP_CONFIRM, UiCtlDlgMsgProc, &create, nullptr);
    if (!dialog)
        return;
    FramePushClass(dialog, UiCtlDlgProc, 0);
    FrameSetUserData(dialog, item);
    // The create record is given only the question, so the button labels follow as messages once
    // the frame exists.
    FrameSendMsg(dialog, DLG_MSG_MSG_YES_LABEL, (uintptr_t)TextMakeCoded(GM_TEXT_YES), 0);
    FrameSendMsg(dialog, DLG_MSG_MSG_NO_LABEL, (uintptr_t)TextMakeCoded(GM_TEXT_NO), 0);
}

// The item a drop dialog asked about; none when the notice names no frame.
uint32_t DropDialogItem(const FrameNotifyRec* rec) {
    return rec->frameId && FrameIsValid(rec->frameId) ? FrameGetUserData(rec->frameId) : 0;
}

bool DropTradeOpen(FrameId view) {
    FrameId trade = DialogGetFrame(view, DLG_TRADE);
    // The dialog's existence is not enough: it is asked whether a session is open.
    return trade && FrameSendMsg(trade, GM_MSG_TRADE_SESSION_OPEN, 0, 0) != 0;
}

}  // namespace

void GmViewCompassMsg(FrameId view, uint32_t msgId, uintptr_t first) {
    if (FrameId compass = DropChild(view, GM_CODE_COMPASS))
        FrameSendMsg(compass, msgId, first, 0);
}

void GmViewDragOver(const FrameDragTargetMsg* msg) {
    if (!msg || !msg->dropResult)
        return;
    // The reference points into the message, so assigning to it is the answer. Gold and items
    // write 0 to refuse, for example during a cinematic, while an unlisted drag type leaves the
    // value as it came.
    int32_t& accept = *msg->dropResult;
    switch (msg->type) {
        case GM_DRAG_COMPASS_MARKER: accept = GM_ACCEPT_MARKER; break;
        case GM_DRAG_GOLD: accept = DropOnGameMap() ? GM_ACCEPT_DROP : 0; break;
        case GM_DRAG_BAG_ITEM: {
            uint32_t quantity, flags;
            const bool held = DropHeldItem(DropDragWord(msg), &quantity, &flags);
            // An item that is not held leaves flags at 0, which would pass the no-drop test, so
            // held has to be checked as well.
            accept = DropOnGameMap() && held && !(flags & GM_ITEM_FLAG_NO_DROP) ? GM_ACCEPT_DROP : 0;
            break;
        }
        case GM_DRAG_EQUIPPED_ITEM: {
            const bool droppable = DropS().equippedDroppable && DropS().equippedDroppable(DropDragWord(msg));
            accept = DropOnGameMap() && droppable ? GM_ACCEPT_DROP : 0;
            break;
        }
        case GM_DRAG_SKILL: accept = GM_ACCEPT_DROP; break;
        case GM_DRAG_PARTY_ENTRY: {
            uint32_t words[3] = {};
            if (msg->data)
                memcpy(words, msg->data, sizeof(words));
            // The record's third word decides. Unlike the gold and item cases, a refusal here
            // leaves the incoming accept value untouched.
            if (DropS().mapKind && DropS().mapKind() == GM_MAP_OUTPOST && words[2] != GM_PARTY_ENTRY_KEPT)
                accept = GM_ACCEPT_DROP;
            break;
        }
        // Their source places them where they are dropped.
        case SM_DRAG_ITEM:
        case SM_DRAG_ICON: accept = (int32_t)msg->type; break;
        default: break;
    }
}

void GmViewDrop(FrameId view, const FrameDragTargetMsg* msg) {
    if (!msg || !msg->dropResult)
        return;
    // Gold and items go on only with GM_ACCEPT_DROP, which stands for the map and no-drop checks
    // made during the drag; those are not repeated here.
    const int32_t accept = *msg->dropResult;
    switch (msg->type) {
        case GM_DRAG_COMPASS_MARKER: GmViewCompassMsg(view, GM_COMPASS_MSG_MARKER, (uintptr_t)msg->data); break;
        case GM_DRAG_GOLD: {
            if (accept != GM_ACCEPT_DROP)
                break;
            const uint32_t carried = DropGoldCarried();
            // With less than 2 there is no amount to choose: 1 goes at once and 0 is turned away
            // by DropGoldChecked. From 2 up the dialog opens with the carried gold as its limit.
            if (carried < 2) {
                DropGoldChecked(carried);
                break;
            }
            const GmDropDialogParam param = {0, carried, TextMakeCoded(GM_TEXT_GOLD_DROP_OK),
                                             TextMakeCoded(GM_TEXT_GOLD_DROP_PROMPT)};
            DropOpenDialog(view, GM_CODE_GOLD_DROP, 0, param);
            break;
        }
        case GM_DRAG_BAG_ITEM:
        case GM_DRAG_EQUIPPED_ITEM:
            if (accept == GM_ACCEPT_DROP)
                GmViewDropItem(view, DropDragWord(msg));
            break;
        default: break;
    }
}

void GmViewDropItem(FrameId view, uint32_t item) {
    uint32_t quantity, flags;
    if (!DropHeldItem(item, &quantity, &flags))
        return;
    // A stack returns here, ahead of the trade questions, so it is asked only for a count.
    // Quantities 0 and 1 both go on as a single item.
    if (quantity > 1) {
        const GmDropDialogParam param = {item, quantity, TextMakeCoded(GM_TEXT_SPLIT_OK),
                                         TextMakeCoded(GM_TEXT_SPLIT_PROMPT)};
        DropOpenDialog(view, GM_CODE_DROP_SPLIT, GM_DROP_SPLIT_STYLES, param);
        return;
    }
    const char16_t* question = nullptr;
    if (DropTradeOpen(view)) {
        const char16_t* name = DropS().itemName ? DropS().itemName(item) : nullptr;
        // A missing name becomes an empty string, so the parameter list still holds a valid
        // pointer.
        question = TextMakeCodedV(GM_TEXT_DROP_WHILE_TRADING, TEXT_PARAM_CODED1, name ? name : u"", TEXT_PARAM_END);
    } else if (GmViewTradePromptedWithin(GM_DROP_AFTER_TRADE_MS)) {
        question = TextMakeCoded(GM_TEXT_DROP_AFTER_TRADE_PROMPT);
    }
    if (!question) {
        DropItemChecked(item, 1);
        return;
    }
    DropConfirm(view, item, question);
}

bool GmViewDropNotify(FrameId view, const FrameNotifyRec* rec) {
    (void)view;
    if (!rec)
        return false;
    switch (rec->controlId) {
        case GM_CODE_GOLD_DROP:
            if (rec->notifyId == GM_NOTIFY_DROP_AMOUNT)
                DropGoldChecked(rec->notifyData);
            return true;
        case GM_CODE_DROP_SPLIT:
            // GmViewDropSplitProc has by now put a plain count in notifyData, or 0 when the answer
            // names another item, and DropItemChecked refuses 0.
            if (rec->notifyId == GM_NOTIFY_DROP_AMOUNT)
                DropItemChecked(DropDialogItem(rec), rec->notifyData);
            return true;
        case GM_CODE_DROP_CONFIRM:
            if (rec->notifyId == DLG_MSG_NOTIFY_YES)
                DropItemChecked(DropDialogItem(rec), 1);
            return true;
        // GM_NOTIFY_TRADE_PROMPT and GM_NOTIFY_DROP_AMOUNT are both 6, so only the control id
        // tells them apart. Other trade notices return false and stay open to other handlers.
        case (int32_t)DLG_TRADE + CONTROL_DIALOG_FIRST:
            if (rec->notifyId != GM_NOTIFY_TRADE_PROMPT)
                return false;
            GmViewNoteTradePrompt();
            return true;
        default: return false;
    }
}
