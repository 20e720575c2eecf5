// The marketplace removal confirmation: a modal dialog, a child of the
// window that acts on an item, showing why the action takes the item off
// the marketplace. Confirming notifies the parent 6, cancelling (or closing)
// 7, both with the target item; the parent keeps the action's context in
// the dialog and reads it back with the answer.
#pragma once

#include <cstdint>

#include "engine/frame/frapi.h"

constexpr uint32_t MARKETPLACE_CONFIRM_REMOVAL_REASONS = 10;

constexpr int32_t MARP_CONFIRM = 0;
constexpr int32_t MARP_CANCEL = 1;
constexpr int32_t MARP_MESSAGE = 2;

constexpr uint32_t MARP_MSG_GET_ITEM = 70;   // second: uint32_t*
constexpr uint32_t MARP_MSG_GET_AGENT = 71;  // second: uint32_t*
constexpr uint32_t MARP_MSG_GET_SLOT = 72;   // second: uint32_t[2]
constexpr uint32_t MARP_MSG_SET_AGENT = 73;  // first: the agent
constexpr uint32_t MARP_MSG_SET_SLOT = 74;   // first: const uint32_t[2]

constexpr uint32_t MARP_NOTIFY_CONFIRMED = 6;
constexpr uint32_t MARP_NOTIFY_CANCELLED = 7;

struct MarpConfirmRemovalCreateParam {
    uint32_t targetItemId;
    uint32_t secondItemId;  // described instead of the target when not 0
    uint32_t removalReason;
};

int32_t MarpConfirmRemovalProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second);

// The text id of a removal reason (reason 1 and those past the table are
// fatal: callers never pass them).
uint32_t MarpConfirmRemovalText(uint32_t reason);

// The item's coded description (null when there is none); the program
// installs the item client's.
void MarpSetDescribe(const char16_t* (*describe)(uint32_t item));
