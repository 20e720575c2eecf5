// The dye dialog's rules: the mix of up to four dyes, the counts of its
// colours, why a mix cannot be applied to an item, how one dye stack fills
// the slots, and the request Apply sends.
#pragma once

#include <cstdint>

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

// Whether an item can go into the preview: held, not a dye, not barred
// from dyeing, worn in an equip slot 0..8 when equipped, and carried by the
// controlled agent.
bool GmDyeCanDyeItem(uint32_t item);
// Apply: the non-empty dyes in slot order dye the target. A target or dye
// gone since it was put in sends nothing (logged); answers whether sent.
bool GmDyeApply(uint32_t target, const uint32_t dyeIds[GM_DYE_SLOTS]);
