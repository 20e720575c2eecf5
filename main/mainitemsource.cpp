#include "main/mainitemsource.h"

#include "composite/compositeobj.h"
#include "item/cli/itemcli.h"

bool MainItemHasDetail(uint32_t item) {
    // Only items with detail answer one of the two values.
    uint32_t value = 0;
    return ItemCliValidate(item) && (ItemCliGetValue(item, &value) || ItemCliGetFlaggedValue(item, &value));
}

bool MainHeldItemInfo(uint32_t item, CharViewItemInfo* out) {
    CompositeItemData data;
    if (!ItemCliGetCompositeData(item, &data))
        return false;
    // Another character's weapon may come without detail, and may get it
    // later; until then it holds the stance and sound of its type alone.
    const bool detail = MainItemHasDetail(item);
    *out = {data.type, detail ? ItemCliGetDyeColor(item) : 0u, detail ? ItemCliGetCode598(item) : 0u};
    return true;
}
