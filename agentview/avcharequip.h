// What a character holds and wears as its view shows it: the held objects
// and sheathed weapons that status bits name, the armour a blow strikes,
// the glow and team colour tints, and where the views read items from.
#pragma once

#include <cstdint>

#include "composite/compositeobj.h"
#include "engine/agent/agent.h"

// The type byte of an empty hand.
constexpr uint32_t CHAR_VIEW_ITEM_NONE = 46;
// Status bits of the equipment.
constexpr uint32_t CHAR_STATUS_SHEATHED = 0x8000;
constexpr uint32_t CHAR_STATUS_HELD_FIELD = 0x7FFF0000;
// Link kinds of what the hands show instead of the items.
constexpr uint32_t CHAR_VIEW_LINK_SHEATHED_BACK = 7;
constexpr uint32_t CHAR_VIEW_LINK_OFF_HAND = 8;
constexpr uint32_t CHAR_VIEW_LINK_MAIN_HAND = 9;
constexpr uint32_t CHAR_VIEW_LINK_OFF_HAND_ALT = 10;
// The link of players on maps of types 3 and 19.
constexpr uint32_t CHAR_VIEW_LINK_MAP_DECORATION = 2;
constexpr uint32_t CHAR_VIEW_MAP_DECORATION_FILE = 14930;
// Model texture ids: the tint and the hit flash.
constexpr uint32_t CHAR_VIEW_TEXTURE_TINT = 10;
constexpr uint32_t CHAR_VIEW_TEXTURE_HIT_FLASH = 8;
constexpr uint32_t CHAR_VIEW_ANIM_TRANSFORM = 15;
constexpr uint32_t CHAR_VIEW_PREVIEW_SEQUENCE = 0x8985FC38;
// The map data flag of team-coloured maps.
constexpr uint32_t CHAR_VIEW_MAP_TEAM_COLORS = 0x40000;

// What the views need of an item the item client holds.
struct CharViewItemInfo {
    uint8_t type;         // its type byte
    uint32_t soundType;   // attribute 587
    uint32_t attribute598;
};
struct CharViewEquipSource {
    // False for an item the item client does not know.
    bool (*item)(uint32_t item, CharViewItemInfo* out);
    // The item the character client says the character holds in hand 0 or 1.
    uint32_t (*heldItem)(AgentId agent, uint32_t hand);
    // The guild's cape; false when it has none.
    bool (*guildCape)(uint16_t guild, CompositeTabard* out);
};
// Unset members answer "unknown item", "holds nothing" and "no cape".
void CharViewSetEquipSource(const CharViewEquipSource& source);
const CharViewEquipSource& CharViewGetEquipSource();
bool CharViewItemOf(uint32_t item, CharViewItemInfo* out);
uint32_t CharViewHeldItemOf(AgentId agent, uint32_t hand);

// What the held-object field shows: the main hand's model file (0 keeps the
// item), the off hand's link kind and file (0: the item) and the stance
// (-1 unchanged). False for a field that shows nothing of its own.
struct CharViewHeldObject {
    uint32_t mainFile;
    uint32_t offKind, offFile;
    int32_t stance;
};
bool CharViewHeldObjectOf(uint32_t field, uint32_t mainType, CharViewHeldObject* out);
// The sheathed model of a main-hand type; false for a type that shows none.
bool CharViewSheathedOf(uint32_t mainType, uint32_t* kind, uint32_t* file);
// The sound system's armour bits of a slot's armour flags (0x8 for none).
uint32_t CharViewArmorBits(uint32_t flags);
// The tint of a glow row, red, green, blue and alpha 0..1; false (logged)
// for a row the table lacks.
bool CharViewGlowTint(uint32_t glow, float rgba[4]);
// The team colour shown: on a team-colour map with a colour, or wherever
// the display is not switched off; `shown` says which.
uint32_t CharViewTeamColorShown(bool teamMap, uint32_t color, bool displayOff, bool* shown);
// The colour table's saturated colour (1..7) as red, green, blue and alpha
// 0..1.
void CharViewTeamTint(uint32_t color, float rgba[4]);

// The facade's operations on a character's equipment, look and status. The
// agent, slots, items and values are the server's: an agent without a
// character view is logged and dropped where only a view can act.
void AvCharEquip(uint32_t agent, uint32_t slot, uint32_t item);
void AvCharUnequip(uint32_t agent, uint32_t slot);
void AvCharHideHandItems(uint32_t agent, uint32_t hide);
void AvCharSetModel(uint32_t agent, uint32_t modelId);
void AvCharClearModel(uint32_t agent);
void AvCharRefreshLook(uint32_t agent, uint32_t value);
void AvCharSetGlow(uint32_t agent, uint32_t glow);
void AvCharEvent29(uint32_t agent, uint32_t value);
void AvCharSetTeamColor(uint32_t agent, uint32_t color);
void AvCharSetTeamColorShown(uint32_t agent, bool shown);
// Both outputs none first; false when the agent has no character view or
// its look makes no model.
bool AvCharCreateDoll(uint32_t agent, HModel* model, HComposite* composite);
// The status word: A sets it (every reported bit told), B updates it (the
// changed ones told).
void AvCharSetStatusA(uint32_t agent, uint32_t status);
void AvCharSetStatusB(uint32_t agent, uint32_t status);
