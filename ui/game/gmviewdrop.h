// What is dragged onto the world: the game view accepts gold and items to
// drop on the ground (a single piece at once, a stack or gold by a dialog
// asking how much, an item while trading or just after a trade prompt once
// a question is answered yes), compass markers, and the start menu's items
// and icons, whose source places them itself.
// Every request is checked against what is held when it goes: the server may
// have taken the gold or the item since the drag began.
#pragma once

#include <cstdint>

#include "engine/frame/frapi.h"
#include "engine/frame/frmouse.h"

// Drag types the view takes.
enum GmDragType : uint32_t {
    GM_DRAG_COMPASS_MARKER = 0,
    GM_DRAG_GOLD = 3,
    GM_DRAG_BAG_ITEM = 5,
    GM_DRAG_EQUIPPED_ITEM = 6,
    GM_DRAG_SKILL = 7,
    GM_DRAG_PARTY_ENTRY = 8,
};
// Accept codes: the compass's marker, a drop on the ground.
constexpr int32_t GM_ACCEPT_MARKER = 1;
constexpr int32_t GM_ACCEPT_DROP = 5;
// A party entry of this kind (the record's third word) is not dropped.
constexpr uint32_t GM_PARTY_ENTRY_KEPT = 8;
// An item flag of items that stay in their bag.
constexpr uint32_t GM_ITEM_FLAG_NO_DROP = 0x100;

// The children that ask before a drop, and the trade dialog's prompt.
constexpr int32_t GM_CODE_DROP_CONFIRM = 91;
constexpr int32_t GM_CODE_GOLD_DROP = 105;
constexpr int32_t GM_CODE_DROP_SPLIT = 106;
constexpr uint32_t GM_TEXT_GOLD_DROP_PROMPT = 809;
constexpr uint32_t GM_TEXT_GOLD_DROP_OK = 808;
constexpr uint32_t GM_TEXT_SPLIT_OK = 806;
constexpr uint32_t GM_TEXT_SPLIT_PROMPT = 807;
constexpr uint32_t GM_TEXT_DROP_WHILE_TRADING = 1111;
constexpr uint32_t GM_TEXT_DROP_AFTER_TRADE_PROMPT = 1112;
constexpr uint32_t GM_TEXT_YES = 25;
constexpr uint32_t GM_TEXT_NO = 26;
constexpr uint32_t GM_DROP_SPLIT_STYLES = 48;
constexpr uint32_t GM_DROP_CONFIRM_STYLES = 0x94000;
// The notification of an amount chosen (the data); the question's yes is
// the message dialog's own.
constexpr uint32_t GM_NOTIFY_DROP_AMOUNT = 6;
// The trade dialog's: a trade prompt came.
constexpr uint32_t GM_NOTIFY_TRADE_PROMPT = 6;
// Message 71 to the trade dialog: non-zero while a session is open.
constexpr uint32_t GM_MSG_TRADE_SESSION_OPEN = 71;
// How long after a trade prompt a drop asks first.
constexpr uint32_t GM_DROP_AFTER_TRADE_MS = 60000;

// The create record of the dialogs that ask how much to drop (the item is
// also the frame's user value): the item (0 for gold), the most it may
// drop, the coded OK button's text and prompt. They answer with
// GM_NOTIFY_DROP_AMOUNT, the amount in the notification's data word.
struct GmDropDialogParam {
    uint32_t item;
    uint32_t most;
    const char16_t* okText;
    const char16_t* promptText;
};

// The gold split and item split dialogs as drop dialogs: they take a
// GmDropDialogParam and answer as above.
int32_t GmViewGoldDropProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second);
int32_t GmViewDropSplitProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second);

// The compass (the HUD child 13): marker drops 70, command flags 74, the
// party command's cancel 75.
constexpr int32_t GM_CODE_COMPASS = 13;
constexpr uint32_t GM_COMPASS_MSG_MARKER = 70;
constexpr uint32_t GM_COMPASS_MSG_COMMAND = 74;
constexpr uint32_t GM_COMPASS_MSG_CANCEL = 75;
// The command flag of the cancel key.
constexpr uint32_t GM_COMPASS_FLAG_CANCEL = 8;
// A message to the compass when there is one.
void GmViewCompassMsg(FrameId view, uint32_t msgId, uintptr_t first);

// Message 40: writes the accept code of the drag over the view.
void GmViewDragOver(const FrameDragTargetMsg* msg);
// Message 38 with the accept code the drag-over gave.
void GmViewDrop(FrameId view, const FrameDragTargetMsg* msg);
// An item dropped on the world: a stack asks how many, a single item asks
// while a trade is open or just after a trade prompt, else it goes at once.
void GmViewDropItem(FrameId view, uint32_t item);
// The drop dialogs' and the trade dialog's notifications; true when taken.
bool GmViewDropNotify(FrameId view, const FrameNotifyRec* rec);
