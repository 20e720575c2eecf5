// The dye dialog's rules: the mix of up to four dyes, the counts of its
// colours, why a mix cannot be applied to an item, how one dye stack fills
// the slots, and the request Apply sends.
#pragma once

#include <cstdint>

#include "engine/frame/frapi.h"

constexpr uint32_t GM_DYE_SLOTS = 4;
constexpr uint32_t GM_DYE_COLORS = 14;  // codes 0 to 13
constexpr uint32_t GM_DYE_ITEM_TYPE = 10;
constexpr uint32_t GM_DYE_ITEM_FLAG_UNDYEABLE = 0x200;
constexpr uint32_t GM_DYE_ITEM_FLAG_DYED = 0x20000000;
constexpr uint32_t GM_DYE_SOUND_APPLY = 91632;

enum : uint32_t {
    GM_DYE_TEXT_READY = 1,
    GM_DYE_TEXT_MIXED_AND_PLAIN = 56400,
    GM_DYE_TEXT_NO_DYE = 56450,
    GM_DYE_TEXT_NO_ITEM = 56451,
    GM_DYE_TEXT_SAME_COLOR = 56452,
    GM_DYE_TEXT_ONE_COLOR = 56453,
};

// The colour codes of the dyes in slot order, each dye's from its lowest
// nibble up; only the last four remain. `codes` (may be null) gets how many.
uint32_t GmDyeMix(const uint32_t dyeValues[GM_DYE_SLOTS], uint32_t* codes);
// Two bits per colour code counting its occurrences (a fourth carries on).
uint32_t GmDyeColorCounts(uint32_t value);
// The warning text for a target (0: none) dyed with the values in the
// slots (0: empty), GM_DYE_TEXT_READY when the mix can be applied. A code
// past the colour table (14, 15: no dye the game makes) is refused as a
// mix of mixed and plain dyes.
uint32_t GmDyeWarning(uint32_t target, uint32_t targetFlags, uint32_t targetDye,
                      const uint32_t dyeValues[GM_DYE_SLOTS]);
// Puts dye d into slot i (below GM_DYE_SLOTS, fatal otherwise): a stack
// fills at most as many slots as it has units, so earlier slots holding it
// past its quantity are emptied. Answers the mask of slots emptied so.
uint32_t GmDyeFillSlot(uint32_t dyeIds[GM_DYE_SLOTS], uint32_t slot, uint32_t dye, uint32_t quantity);

// Whether a dye may go onto an item: held, not a dye, not barred from
// dyeing, and carried by the controlled agent.
bool GmDyeCanDyeItem(uint32_t item);
// Whether it can go into the preview too: worn in an equip slot 0..8 (the
// preview frames it by that slot).
bool GmDyeCanPreviewItem(uint32_t item);
// Apply: the non-empty dyes in slot order dye the target. A target or dye
// gone since it was put in sends nothing (logged); answers whether sent.
bool GmDyeApply(uint32_t target, const uint32_t dyeIds[GM_DYE_SLOTS]);

// The dialog (floating dialog 11). Create parameter: const GmDyeParam*
// (either word may be 0).
struct GmDyeParam {
    uint32_t dye;
    uint32_t item;
};
enum : int32_t {
    GM_DYE_CODE_APPLY = 0,
    GM_DYE_CODE_CANCEL = 1,
    GM_DYE_CODE_SLOT_FIRST = 2,  // to 5
    GM_DYE_CODE_PREVIEW = 6,
    GM_DYE_CODE_WARNING = 8,
};
constexpr uint32_t GM_DYE_TEXT_APPLY = 56283;
constexpr uint32_t GM_DYE_TEXT_CANCEL = 24;
constexpr uint32_t GM_DYE_TEXT_COLOR_JOIN = 9;
constexpr uint32_t GM_DYE_WARNING_COLOR = 0xFFFC423B;
constexpr uint32_t GM_DYE_PREVIEW_NONE = 0xFF808080;

// Dye slot: notification 6 with its new dye (0: emptied); 77 empties it
// without telling.
constexpr uint32_t GM_DYE_SLOT_NOTIFY_CHANGED = 6;
constexpr uint32_t GM_DYE_SLOT_MSG_EMPTY = 77;
constexpr uint32_t GM_DYE_SLOT_MSG_GET = 78;  // second: uint32_t*
// Preview: notification 8 with its new target; 84 the mix to show.
constexpr uint32_t GM_DYE_PREVIEW_NOTIFY_TARGET = 8;
constexpr uint32_t GM_DYE_PREVIEW_MSG_MIX = 84;
constexpr uint32_t GM_DYE_PREVIEW_MSG_GET_COLOR = 85;  // second: uint32_t*

// The preview's background: the average colour of the mix's codes (0:
// grey); codes past the colour table count for nothing.
uint32_t GmDyePreviewColor(uint32_t mix);

int32_t GmDyeProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second);
int32_t GmDyeSlotProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second);
int32_t GmDyePreviewProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second);
