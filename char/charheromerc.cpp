// A hero made a mercenary takes the looks of what the local player wears
// and the local player's name.
#include <cstring>

#include "base/rtl/log.h"
#include "base/rtl/prop.h"
#include "char/charhero.h"
#include "const/constgame.h"
#include "item/cli/itemcli.h"
#include "mission/cli/mscliapi.h"

namespace {

constexpr uint32_t FIRST_WORN_SLOT = 2;
constexpr uint32_t BODY_COSTUME_SLOT = 7;
constexpr uint32_t HAT_COSTUME_SLOT = 8;
constexpr uint32_t ACCOUNT_SHOW_BODY_COSTUME = 0x10;
constexpr uint32_t ACCOUNT_SHOW_HAT_COSTUME = 0x40;
// Costume parts in the order of the appearance words they fill (0, 1, 3, 4).
constexpr uint32_t BODY_PARTS[4] = {3, 1, 0, 2};
constexpr uint32_t BODY_WORDS[4] = {0, 1, 3, 4};
constexpr uint32_t HAT_WORD = 2;

// The data of the item the local player wears in an equipment slot; none
// for an empty slot. Item ids come from the server: one the item client
// does not hold is logged and read as empty.
const ItemData* Worn(uint32_t inventory, uint32_t slot) {
    const uint32_t item = ItemCliGetEquipSlotItem(inventory, slot, nullptr);
    if (!item)
        return nullptr;
    if (!ItemCliValidate(item)) {
        LogMsg(LOG_ERROR, "Char: mercenary looks: unknown item %u in slot %u", item, slot);
        return nullptr;
    }
    return ItemCliGetData(item);
}

// Item and costume file ids run past 16 bits, so a look word keeps the file
// id in its low 24 bits and the variant byte above; a file id beyond that
// cannot be held, and that part stays empty.
void SetLook(CharHeroData* row, uint32_t part, const ItemData* data, uint32_t file) {
    if (file > CHAR_HERO_LOOK_FILE_MASK) {
        LogMsg(LOG_ERROR, "Char: mercenary looks: file %u of part %u does not fit a look", file, part);
        row->appearance[part] = 0;
        row->colours[part] = 0;
        return;
    }
    row->appearance[part] = ((uint32_t)data->byte2 << CHAR_HERO_LOOK_VARIANT_SHIFT) | file;
    row->colours[part] = data->u16;
}

const CharCliPlayer* LocalPlayer() {
    CharCliContext* context = CharCliContextGet();
    const uint32_t player = MissionCliGetPlayerId();
    if (!context || !player || player >= context->playerArray.Count())
        return nullptr;
    return &context->playerArray[player];
}

void TakeCostumes(CharHeroData* row, uint32_t inventory, uint32_t accountFlags) {
    if (!(accountFlags & (ACCOUNT_SHOW_BODY_COSTUME | ACCOUNT_SHOW_HAT_COSTUME)))
        return;
    const CharCliPlayer* player = LocalPlayer();
    const uint32_t primary = player ? player->charData.primaryProfession : 0;
    // Costumes are per profession; without one there is nothing to look up.
    if (primary == 0 || primary > CHAR_PROFESSIONS) {
        LogMsg(LOG_WARNING, "Char: mercenary looks: no profession (%u) for costumes", primary);
        return;
    }
    const uint32_t profession = primary - 1;
    if (accountFlags & ACCOUNT_SHOW_BODY_COSTUME) {
        const ItemData* body = Worn(inventory, BODY_COSTUME_SLOT);
        const uint32_t set = body ? ConstCostumeFindBody(profession, 0, body->fileId) : 0;
        if (set) {
            for (uint32_t i = 0; i < 4; ++i)
                SetLook(row, BODY_WORDS[i], body, ConstCostumeGetBodyFile(set, BODY_PARTS[i], profession));
        }
    }
    if (accountFlags & ACCOUNT_SHOW_HAT_COSTUME) {
        const ItemData* hat = Worn(inventory, HAT_COSTUME_SLOT);
        if (hat && ConstCostumeFindHat(profession, hat->fileId))
            SetLook(row, HAT_WORD, hat, hat->fileId);
    }
}

}  // namespace

void HeroSetMercenary(uint32_t hero, uint32_t source) {
    CharCliContext* context = CharCliContextGet();
    if (!context)
        return;
    auto* row = const_cast<CharHeroData*>(HeroDataFind(hero));
    if (!row) {
        LogMsg(LOG_ERROR, "HeroEnable (hero %d): Hero not in hero pool", (int)hero);
        return;
    }
    row->mercenarySource = source;
    memset(row->appearance, 0, sizeof(row->appearance));
    memset(row->colours, 0, sizeof(row->colours));
    if (!source)
        return;
    if (PropGet(PROP_SLOT_ITEM) && ItemCliHasInventory()) {
        const uint32_t inventory = ItemCliGetInventory();
        for (uint32_t i = 0; i < CHAR_HERO_PARTS; ++i) {
            if (const ItemData* data = Worn(inventory, FIRST_WORN_SLOT + i))
                SetLook(row, i, data, data->fileId);
        }
        TakeCostumes(row, inventory, context->accountFlags);
    } else {
        LogMsg(LOG_WARNING, "Char: mercenary looks: no local inventory");
    }
    memset(row->name, 0, sizeof(row->name));
    const CharCliPlayer* player = LocalPlayer();
    const char16_t* name = player ? CharCliTextGet(player->name) : nullptr;
    for (uint32_t i = 0; name && i + 1 < CHAR_HERO_NAME_UNITS && name[i]; ++i)
        row->name[i] = name[i];
}
