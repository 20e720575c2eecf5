// What characters wear and hold: item ids for nine equipment slots kept in
// each character object, passed to the agent view (which numbers its slots
// differently), with the bundle carried in the weapon hand and the auras
// of the two costume slots.
#pragma once

#include <cstdint>

class CharBase;

constexpr uint32_t CHAR_EQUIP_VIEW_BODY_COSTUME = 7;
constexpr uint32_t CHAR_EQUIP_VIEW_HAT_COSTUME = 8;

enum CharEquipUiMsg : uint32_t {
    CHAR_UI_BUNDLE_TAKEN = 0x10000031,  // {agent, item}
    CHAR_UI_BUNDLE_DROPPED = 0x10000032,  // {agent}
};

// Stores the item of an equipment slot (below CHAR_EQUIP_SLOTS); slot 0
// also sets the weapon kind from the item's type (46 when empty).
void CharBaseSetEquip(CharBase* character, uint32_t slot, uint32_t item);

// 108, 109, 110. An agent that is no character, a slot above 8, or an item
// the item client does not hold is logged and that slot keeps its item.
void CharCliEquipSetWeapons(uint32_t agent, uint32_t first, uint32_t second);
void CharCliEquipSetAll(uint32_t agent, const uint32_t items[9]);
void CharCliEquipSetSlot(uint32_t agent, uint32_t slot, uint32_t item);

// The item in a view slot (below 9) of a character (fatal otherwise).
uint32_t CharCliGetEquipBySlot(uint32_t agent, uint32_t viewSlot);
// The bundle a character holds, 0 when none or for no character.
uint32_t CharCliGetBundleItem(uint32_t agent);
