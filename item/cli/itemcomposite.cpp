/*
 * Copies selected fields of an item's data into the record the composite code takes, answering
 * false without an item context or for an id that fails validation.
 */
#include "base/rtl/prop.h"
#include "composite/composite.h"
#include "item/cli/itemcli.h"

bool ItemCliGetCompositeData(uint32_t item, CompositeItemData* data) {
    if (!PropGet(PROP_SLOT_ITEM) || !ItemCliValidate(item))
        return false;
    const ItemData* d = ItemCliGetData(item);
    data->fileId = d->fileId;
    data->type = d->type;
    data->tint = d->byte2;
    data->dye = d->u16;
    data->extra = d->u32;
    data->flags = d->flags;
    return true;
}
