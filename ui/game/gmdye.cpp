/*
 * Checks which dyes may go together on an item, keeps the dye slots within the quantity at hand,
 * and sends the finished choice to the item services. Two kinds of slot array pass through: dye
 * values, packed four bits to a code, feed the mix and the warning, while item ids feed slot
 * filling and applying. No state is kept here; the caller owns the arrays, and the service table
 * is read afresh on each use.
 */
#include "ui/game/gmdye.h"

#include "base/rtl/log.h"
#include "base/rtl/rtlassert.h"
#include "ui/game/gmitemhelpers.h"

namespace {

constexpr uint32_t DYE_CODE_BITS = 4, DYE_CODE_MASK = 0xF, DYE_MIX_CODES = 4;

const GmItemServices& DyeItems() {
    return GmItemGetServices();
}

bool DyeHeld(uint32_t item) {
    return item && DyeItems().itemValid && DyeItems().itemValid(item);
}

// A missing service reads as 0, so a caller sees the same answer as for an item without that
// property.
uint32_t DyeAsk(uint32_t (*fn)(uint32_t), uint32_t item) {
    return fn ? fn(item) : 0;
}

}  // namespace

uint32_t GmDyeMix(const uint32_t dyeValues[GM_DYE_SLOTS], uint32_t* codes) {
    uint32_t mix = 0, count = 0;
    for (uint32_t i = 0; i < GM_DYE_SLOTS; ++i)
        for (uint32_t v = dyeValues[i]; v; v >>= DYE_CODE_BITS) {
            // Codes leave each value low end first: slots 0x12 and 3 give 0x213 with three codes.
            // Past four, the mask drops the earliest.
            mix = (mix << DYE_CODE_BITS | (v & DYE_CODE_MASK)) & 0xFFFF;
            ++count;
        }
    if (codes)
        *codes = count < DYE_MIX_CODES ? count : DYE_MIX_CODES;
    return mix;
}

// Two bits count each code, so order drops out: 0x12 and 0x21 both give 0x14.
uint32_t GmDyeColorCounts(uint32_t value) {
    uint32_t counts = 0;
    for (; value; value >>= DYE_CODE_BITS)
        counts += 1u << (2 * (value & DYE_CODE_MASK));
    return counts;
}

uint32_t GmDyeWarning(uint32_t target, uint32_t targetFlags, uint32_t targetDye,
                      const uint32_t dyeValues[GM_DYE_SLOTS]) {
    if (!target)
        return GM_DYE_TEXT_NO_ITEM;
    uint32_t codes = 0;
    const uint32_t mix = GmDyeMix(dyeValues, &codes);
    if (codes == 0)
        return GM_DYE_TEXT_NO_DYE;
    bool mixed = false, plain = false, unknown = false;
    for (uint32_t i = 0; i < GM_DYE_SLOTS; ++i) {
        if (!dyeValues[i])
            continue;
        (dyeValues[i] >= 16 ? mixed : plain) = true;
        for (uint32_t v = dyeValues[i]; v; v >>= DYE_CODE_BITS)
            unknown |= (v & DYE_CODE_MASK) >= GM_DYE_COLORS;
    }
    if ((mixed && plain) || unknown)
        return GM_DYE_TEXT_MIXED_AND_PLAIN;
    // A single code skips this test, so one plain dye can pass, whereas 0x22 is refused.
    if (codes >= 2) {
        bool same = true;
        for (uint32_t i = 1; i < codes; ++i)
            same &= ((mix >> (DYE_CODE_BITS * i)) & DYE_CODE_MASK) == (mix & DYE_CODE_MASK);
        if (same)
            return GM_DYE_TEXT_ONE_COLOR;
    }
    if ((targetFlags & GM_DYE_ITEM_FLAG_DYED) && GmDyeColorCounts(targetDye) == GmDyeColorCounts(mix))
        return GM_DYE_TEXT_SAME_COLOR;
    return GM_DYE_TEXT_READY;
}

uint32_t GmDyeFillSlot(uint32_t dyeIds[GM_DYE_SLOTS], uint32_t slot, uint32_t dye, uint32_t quantity) {
    ASSERTMSG(slot < GM_DYE_SLOTS, "slot < arrsize(m_dyeId)");
    if (dyeIds[slot] == dye)
        return 0;
    uint32_t emptied = 0;
    if (dye) {
        // Starts at 1 to count the slot about to be filled. With quantity 1, moving a dye from
        // slot 0 to slot 1 clears slot 0 and returns bit 0.
        uint32_t k = 1;
        for (uint32_t i = 0; i < GM_DYE_SLOTS; ++i) {
            if (dyeIds[i] != dye)
                continue;
            if (k >= quantity) {
                dyeIds[i] = 0;
                emptied |= 1u << i;
            }
            ++k;
        }
    }
    dyeIds[slot] = dye;
    return emptied;
}

bool GmDyeCanDyeItem(uint32_t item) {
    if (!DyeHeld(item))
        return false;
    if ((DyeAsk(DyeItems().itemFlags, item) & GM_DYE_ITEM_FLAG_UNDYEABLE) ||
        DyeAsk(DyeItems().itemType, item) == GM_DYE_ITEM_TYPE)
        return false;
    const uint32_t inventory = DyeAsk(DyeItems().owner, item);
    const uint32_t controlled = DyeItems().controlledAgent ? DyeItems().controlledAgent() : 0;
    // The nonzero tests stop a missing inventory and a missing agent from matching as equals.
    return inventory && controlled && GmItemGetInventoryAgent(inventory) == controlled;
}

bool GmDyeCanPreviewItem(uint32_t item) {
    // The preview frames the item by the equip slot it goes to: one that
    // goes to none cannot be shown worn.
    return GmDyeCanDyeItem(item) && DyeAsk(DyeItems().typeEquipSlot, item) < GM_ITEM_EQUIP_SLOTS;
}

bool GmDyeApply(uint32_t target, const uint32_t dyeIds[GM_DYE_SLOTS]) {
    // Closes the gaps between filled slots, since the service takes a count and a dense list.
    uint32_t dyes[GM_DYE_SLOTS] = {};
    uint32_t count = 0;
    for (uint32_t i = 0; i < GM_DYE_SLOTS; ++i)
        if (dyeIds[i])
            dyes[count++] = dyeIds[i];
    bool held = DyeHeld(target) && count > 0;
    // One dye no longer held rejects the whole request before anything is sent.
    for (uint32_t i = 0; i < count; ++i)
        held &= DyeHeld(dyes[i]);
    if (!held) {
        LogMsg(LOG_WARNING, "Dye: item %u or one of %u dyes is gone, nothing dyed", target, count);
        return false;
    }
    if (DyeItems().dyeItem)
        DyeItems().dyeItem(target, count, dyes);
    if (DyeItems().playSound)
        DyeItems().playSound(GM_DYE_SOUND_APPLY);
    return true;
}
