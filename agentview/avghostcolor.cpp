/*
 * Looks up a colour table entry and unpacks it into five floats; a refused id leaves the output
 * untouched.
 */
#include "agentview/avghostcolor.h"

#include "base/rtl/log.h"
#include "const/constprog.h"

bool GhostColorValues(uint32_t color, float values[5]) {
    if (!color || color >= CONST_COLORS) {
        LogMsg(2, "Ghost: no colour %u", color);
        return false;
    }
    const ConstColorFloats f = ConstColorByteUnpack(ConstColorGetData(color));
    for (int i = 0; i < 5; ++i)
        values[i] = f.value[i];
    return true;
}
