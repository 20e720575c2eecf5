/*
 * Unpacks a colour-table row or an item's dye into five texture adjustment floats, and returns
 * false with the output untouched when the id is out of range or the dye is the identity.
 */
#include "agentview/avcolor.h"

#include "const/constprog.h"

bool AvColorAdjustment(uint32_t colourId, float out[5]) {
    if (!colourId || colourId >= CONST_COLORS)
        return false;
    const ConstColorFloats f = ConstColorByteUnpack(ConstColorGetData(colourId));
    for (uint32_t i = 0; i < 5; ++i)
        out[i] = f.value[i];
    return true;
}

bool AvItemDyeAdjustment(uint16_t dye, uint32_t itemFlags, uint8_t tint, float out[5]) {
    if (ConstItemColorIsIdentity(dye, itemFlags))
        return false;
    const ConstColorFloats f = ConstItemColorUnpack(dye, itemFlags, tint);
    for (uint32_t i = 0; i < 5; ++i)
        out[i] = f.value[i];
    return true;
}
