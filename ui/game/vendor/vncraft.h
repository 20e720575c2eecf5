// The crafter's page "VnCraft": the items it makes, what the chosen item
// and quantity cost in gold, skill points and material pieces, and what
// the player carries of each; the craft hands over whole material stacks,
// smallest first.
#pragma once

#include <cstdint>

#include "engine/frame/frapi.h"
#include "ui/game/vendor/vnservice.h"

constexpr int32_t VN_CRAFT_BTN_CRAFT = 0;
constexpr int32_t VN_CRAFT_BTN_EXIT = 1;
constexpr int32_t VN_CRAFT_LIST = 2;
constexpr int32_t VN_CRAFT_GOLD_INV = 3;
constexpr int32_t VN_CRAFT_DETAIL = 4;
constexpr int32_t VN_CRAFT_HELP = 5;
constexpr int32_t VN_CRAFT_TXT_GOLD = 6;
constexpr int32_t VN_CRAFT_ERROR = 7;

// The craft item control's children.
constexpr int32_t VN_CRAFT_ITEM_FORMULA = 4;
constexpr int32_t VN_CRAFT_ITEM_GOLD = 5;
constexpr int32_t VN_CRAFT_ITEM_QUANTITY = 6;
constexpr int32_t VN_CRAFT_ITEM_SKILL_POINTS = 7;
// To the page: whether one unit can be paid (0 or 1).
constexpr uint32_t VN_CRAFT_NOTIFY_CRAFTABLE = 9;
// The cost refresh of an element whose pieces changed (VN_ELEMENTS: any).
constexpr uint32_t VN_CRAFT_MSG_ELEMENT = 78;

// The formula row: control message 70 with a VnCraftFormulaRow; child i
// shows cost i.
constexpr uint32_t VN_CRAFT_FORMULA_MSG_SET = 70;
struct VnCraftFormulaRow {
    const VnFormula* formula;
    uint32_t factor;
    uint32_t quantity;
};
// One element cost: control message 70 with a VnCraftElementCost.
constexpr uint32_t VN_CRAFT_COST_MSG_SET = 70;
struct VnCraftElementCost {
    uint32_t element;
    uint32_t needed;
    uint32_t carried;
};
constexpr int32_t VN_CRAFT_COST_TEXT = 0;
// The skill point cost: control message 70 with the points.
constexpr uint32_t VN_CRAFT_POINTS_MSG_SET = 70;
constexpr int32_t VN_CRAFT_POINTS_TEXT = 0;
// Both cost controls: their tooltip's coded text (second: const char16_t**,
// null without a tip) and, for an element, its picture (second: int32_t*).
constexpr uint32_t VN_CRAFT_COST_MSG_GET_TIP = 71;
constexpr uint32_t VN_CRAFT_COST_MSG_GET_IMAGE = 72;
constexpr uint32_t VN_CRAFT_COST_STYLE_TIP = 0x2000;

constexpr uint32_t VN_CRAFT_COLOR_ENOUGH = 0xFFFFEAB8;
constexpr uint32_t VN_CRAFT_COLOR_MISSING = 0xFFFC423B;
constexpr uint32_t VN_CRAFT_POINTS_COLOR = 0xFFFFFFFF;
constexpr uint32_t VN_CRAFT_POINTS_COLOR_MISSING = 0xFFFF0000;
constexpr uint32_t VN_CRAFT_TEXT_TOO_MANY_STACKS = 976;

int32_t VnCraftProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second);
int32_t VnCraftItemProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second);
int32_t VnCraftFormulaProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second);
int32_t VnCraftElementCostProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second);
int32_t VnCraftSkillPointProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second);

// How many units the player can pay: the gold, the free skill points and
// the pieces of each element (totals: one per element) divided by the cost
// of a unit; one at most for an item crafted singly, else 250 (stackable)
// or 10. A cost of 0 pieces limits nothing; an element beyond the table
// cannot be paid.
uint32_t VnCraftMaxQuantity(const VnFormula& formula, uint32_t factor, uint32_t gold, uint32_t freeSkillPoints,
                            const uint32_t* elementTotals, uint32_t itemFlags);
// The pieces of cost i for n units (saturating at 32 bits).
uint32_t VnCraftPieces(const VnFormula& formula, uint32_t cost, uint32_t factor, uint32_t quantity);
// The picture of an element in the element image list, -1 for none.
int32_t VnCraftElementImage(uint32_t element);
