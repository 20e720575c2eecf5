// Equipment of character agents.
#include "char/charequip.h"

#include "agentview/fake/avcharfake.h"
#include "base/rtl/log.h"
#include "base/rtl/prop.h"
#include "base/rtl/rtlassert.h"
#include "char/charbase.h"
#include "char/charquery.h"
#include "char/charqueryint.h"
#include "const/constgame.h"
#include "engine/frame/frapi.h"
#include "item/cli/itemcli.h"

namespace {

constexpr uint32_t NO_WEAPON = 46;  // ITEM_TYPES
constexpr uint32_t NO_AURA = 44;
// Word of a costume set record holding its aura.
constexpr uint32_t COSTUME_AURA_WORD = 1;
constexpr uint32_t VIEW_SLOT[CHAR_EQUIP_SLOTS] = {0, 1, 2, 5, 3, 6, 4, 7, 8};

// Item ids come from the server: one the item client does not hold (or
// no item client at all) has no data to read.
bool Held(uint32_t item) {
    return PropGet(PROP_SLOT_ITEM) && ItemCliValidate(item);
}

const ItemData* Data(uint32_t item) {
    return item && Held(item) ? ItemCliGetData(item) : nullptr;
}

// The aura of a costume item in a costume view slot; NO_AURA for none.
uint32_t CostumeAura(const CharBase* character, uint32_t viewSlot, const ItemData* data) {
    if (!data || (viewSlot != CHAR_EQUIP_VIEW_BODY_COSTUME && viewSlot != CHAR_EQUIP_VIEW_HAT_COSTUME))
        return NO_AURA;
    // Costume sets are per profession: the character's own one.
    const uint32_t primary = CharCliGetCharDataOfClass(character->m_class)->primaryProfession;
    if (primary == 0 || primary > CHAR_PROFESSIONS)
        return NO_AURA;
    uint32_t aura = NO_AURA;
    if (viewSlot == CHAR_EQUIP_VIEW_BODY_COSTUME) {
        if (const uint32_t set = ConstCostumeFindBody(primary - 1, 0, data->fileId))
            aura = ConstCostumeGetBody(set)[COSTUME_AURA_WORD];
    } else if (const uint32_t set = ConstCostumeFindHat(primary - 1, data->fileId)) {
        aura = ConstCostumeGetHat(set)[COSTUME_AURA_WORD];
    }
    // Indexes past the aura table show none rather than reading beyond it.
    return aura < NO_AURA ? aura : NO_AURA;
}

void SetSlot(CharBase* character, uint32_t slot, uint32_t item) {
    const uint32_t agent = character->m_agent;
    if (item && !Held(item)) {
        LogMsg(LOG_ERROR, "Char: equipment of agent %u: unknown item %u for slot %u, dropped", agent, item, slot);
        return;
    }
    const uint32_t oldFirst = character->m_equip[0];
    const bool oldBundle = character->m_weaponKind == ITEM_TYPE_HAND_CARRIED;
    CharBaseSetEquip(character, slot, item);
    if (slot == 0 && item != oldFirst) {
        if (item && character->m_weaponKind == ITEM_TYPE_HAND_CARRIED) {
            uint32_t payload[2] = {agent, item};
            FrameBroadcastMsg(CHAR_UI_BUNDLE_TAKEN, (uintptr_t)payload, 0);
        } else if (oldFirst && oldBundle) {
            uint32_t payload[1] = {agent};
            FrameBroadcastMsg(CHAR_UI_BUNDLE_DROPPED, (uintptr_t)payload, 0);
        }
    }
    const uint32_t view = VIEW_SLOT[slot];
    // The aura shown is the one taken off: working it out again from the old
    // item fails once its record is gone or the profession changed.
    uint32_t* shown = view == CHAR_EQUIP_VIEW_BODY_COSTUME ? &character->m_costumeAura[0]
                      : view == CHAR_EQUIP_VIEW_HAT_COSTUME ? &character->m_costumeAura[1]
                                                            : nullptr;
    if (shown && *shown != NO_AURA) {
        AvCharSetEffect(agent, *shown, 0);
        *shown = NO_AURA;
    }
    if (!item) {
        AvCharUnequip(agent, view);
        return;
    }
    const uint32_t aura = CostumeAura(character, view, Data(item));
    if (aura != NO_AURA && shown) {
        AvCharSetEffect(agent, aura, 1);
        *shown = aura;
    }
    AvCharEquip(agent, view, item);
}

CharBase* Character(const char* what, uint32_t agent) {
    CharBase* character = CharBaseFind(agent);
    if (!character)
        LogMsg(LOG_ERROR, "Char: %s for agent %u, which is no character, dropped", what, agent);
    return character;
}

}  // namespace

void CharBaseSetEquip(CharBase* character, uint32_t slot, uint32_t item) {
    ASSERT(slot < CHAR_EQUIP_SLOTS);
    character->m_equip[slot] = item;
    if (slot == 0) {
        const ItemData* data = Data(item);
        character->m_weaponKind = data ? data->type : NO_WEAPON;
    }
}

void CharCliEquipSetWeapons(uint32_t agent, uint32_t first, uint32_t second) {
    if (CharBase* character = Character("weapons", agent)) {
        SetSlot(character, 0, first);
        SetSlot(character, 1, second);
    }
}

void CharCliEquipSetAll(uint32_t agent, const uint32_t items[9]) {
    if (CharBase* character = Character("equipment", agent)) {
        for (uint32_t slot = 0; slot < CHAR_EQUIP_SLOTS; ++slot)
            SetSlot(character, slot, items[slot]);
    }
}

void CharCliEquipSetSlot(uint32_t agent, uint32_t slot, uint32_t item) {
    if (slot >= CHAR_EQUIP_SLOTS) {
        LogMsg(LOG_ERROR, "Char: equipment of agent %u: slot %u out of range, dropped", agent, slot);
        return;
    }
    if (CharBase* character = Character("equipment slot", agent))
        SetSlot(character, slot, item);
}

uint32_t CharCliGetEquipBySlot(uint32_t agent, uint32_t viewSlot) {
    const CharBase* character = CharCliRequireChar(agent);
    for (uint32_t slot = 0; slot < CHAR_EQUIP_SLOTS; ++slot) {
        if (VIEW_SLOT[slot] == viewSlot)
            return character->m_equip[slot];
    }
    ASSERTMSG(false, "No valid case for switch variable 'prop'");
    return 0;
}

uint32_t CharCliGetBundleItem(uint32_t agent) {
    const CharBase* character = CharBaseFind(agent);
    return character && character->m_weaponKind == ITEM_TYPE_HAND_CARRIED ? character->m_equip[0] : 0;
}
