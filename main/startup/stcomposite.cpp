#include "base/rtl/prop.h"
#include "char/charquery.h"
#include "composite/composite.h"
#include "item/cli/itemcli.h"
#include "main/startup/stint.h"
#include "mission/cli/mscliapi.h"

// The composites read items and characters through these sources: the
// item and character clients call the composites, so the composites cannot
// link them back.
namespace {

bool ItemSource(uint32_t item, CompositeItemData* data) {
    // Outside a game there is no item client and so no item.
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

uint32_t CharacterDataFlags(uint32_t agent) {
    return CharCliGetCharData(agent)->charFlags;
}

bool CharacterGeometry(uint32_t agent, uint32_t* index, uint32_t* fileId) {
    return CharCliCharacterEnumCompositeData(agent, index, fileId) != 0;
}

bool MapIsOutpost() {
    return MissionCliGetMap() == MISSION_MAP_OUTPOST;
}

// The character client keeps no variation word or class model files yet:
// the composites then use none.
const CompositeCharacterSource s_characters = {
    nullptr, nullptr, CharacterDataFlags, CharacterGeometry, MapIsOutpost,
};

}  // namespace

void StartupSetCompositeSources(bool on) {
    CompositeSetItemSource(on ? ItemSource : nullptr);
    CompositeSetCharacterSource(on ? &s_characters : nullptr);
}
