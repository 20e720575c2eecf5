// Item tooltips: an item's name above its description, composed by the item
// client. Windows attach them with FrameSetTip; the create parameter of
// each is the record named beside it (the element tooltip takes the element
// id itself, with no record).
#pragma once

#include <cstdint>

#include "engine/frame/frapi.h"

// Every window passes all sections of the description.
constexpr uint32_t GM_TIP_ITEM_FLAGS_ALL = 255;
// On a GmTipItemBasicProc tip frame: describe the item for the level of the
// agent that carries it.
constexpr uint32_t GM_TIP_ITEM_STYLE_OWNER_LEVEL = 0x1000;
constexpr float GM_TIP_ITEM_MAX_WIDTH = 400;

enum : int32_t {
    GM_TIP_ITEM_CHILD_DESCRIPTION = 0,
    GM_TIP_ITEM_CHILD_NAME = 1,
    GM_TIP_ITEM_CHILD_STACK = 2,            // stack tooltip
    GM_TIP_ITEM_CHILD_SECOND_DESCRIPTION = 2,  // pair tooltip
    GM_TIP_ITEM_CHILD_SECOND_NAME = 3,
};

constexpr uint32_t GM_TIP_ITEM_TEXT_EMPTY = 1;
constexpr uint32_t GM_TIP_ITEM_TEXT_STACKS = 1060;     // {10 name, 1 stacks, 2 stack size}
constexpr uint32_t GM_TIP_ITEM_TEXT_STACK_SIZE = 1061;  // {10 name, 1 stack size}
constexpr uint32_t GM_TIP_ITEM_TEXT_ELEMENT = 2457;
constexpr uint32_t GM_TIP_ITEM_TEXT_ELEMENT_FLAGGED = 2458;

struct GmTipItemParam {
    uint32_t id;     // item, PvP item index or unlock
    uint32_t flags;  // description flags
};
struct GmTipItemTripleParam {
    uint32_t item;
    uint32_t value;  // quantity, stack size or second item
    uint32_t flags;
};

// {item, flags}; {PvP item index, flags}; {unlock, flags}.
int32_t GmTipItemBasicProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second);
int32_t GmTipItemPvpProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second);
int32_t GmTipItemUnlockProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second);
// {item, quantity to show, flags}.
int32_t GmTipItemCountProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second);
// {item, stack size, flags}: adds a line of how many stacks it makes.
int32_t GmTipItemStackProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second);
// {first item, second item, flags}.
int32_t GmTipItemPairProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second);
// The element id as the create parameter itself.
int32_t GmTipItemElementProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second);

// The common step: one name and description pair into two children of the
// tooltip. Variant 0 client item, 1 PvP item, 2 unlock. False when there is
// nothing to describe (an item gone or known only in outline, an index out
// of its table): both children then show the empty text.
bool GmTipItemSetTexts(FrameId frame, uint32_t id, int32_t nameChild, int32_t descriptionChild, uint32_t quantity,
                       uint32_t flags, bool ownerLevel, uint32_t variant);
