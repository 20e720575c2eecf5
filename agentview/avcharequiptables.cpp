// The equipment's tables: held objects, sheathed weapons, armour bits and
// the team colours.
#include "agentview/avcharequip.h"
#include "const/constprog.h"

// Bits 16 to 23 pick the row and bits 24 to 30 the off-hand override; the other bits are ignored.
// Field 0x02020000 with main type 2 first takes row 2 (main 369359, off hand 369356, stance 1),
// then the override puts 230701 in the off hand and makes the stance 9.
bool CharViewHeldObjectOf(uint32_t field, uint32_t mainType, CharViewHeldObject* out) {
    *out = {0, 0, 0, -1};
    const uint32_t v = (field >> 16) & 0xFF, h = (field >> 24) & 0x7F;
    switch (v) {
    case 1: *out = {369360, 0, 0, 11}; break;
    case 2: *out = {369359, CHAR_VIEW_LINK_OFF_HAND_ALT, 369356, 1}; break;
    case 3:
        if (mainType == 2 || mainType == 27)
            *out = {14392, 0, 0, 1};
        break;
    case 4: *out = {14392, CHAR_VIEW_LINK_OFF_HAND, 158394, 9}; break;
    case 5: *out = {14392, 0, 0, 2}; break;
    default: break;
    }
    // Applied after the row, so it replaces the row's off hand but keeps its main file.
    if (h == 1) {
        out->offKind = CHAR_VIEW_LINK_OFF_HAND;
        out->offFile = 175885;
    } else if (h == 2 && mainType == 2) {
        out->offKind = CHAR_VIEW_LINK_OFF_HAND;
        out->offFile = 230701;
        out->stance = 9;
    }
    return out->mainFile || out->offFile || out->stance >= 0;
}

bool CharViewSheathedOf(uint32_t mainType, uint32_t* kind, uint32_t* file) {
    static constexpr struct {
        uint32_t type, kind, file;
    } kRows[] = {{2, 9, 153621},  {5, 8, 153624},  {15, 8, 153627}, {22, 9, 153630}, {26, 9, 153633},
                 {27, 9, 153636}, {32, 7, 164529}, {35, 8, 265607}, {36, 9, 265608}};
    for (const auto& r : kRows)
        if (r.type == mainType) {
            *kind = r.kind;
            *file = r.file;
            return true;
        }
    // On a miss kind and file stay unwritten, so they may be read only after true.
    return false;
}

// Flags 0x801 have bits 0 and 11 set and give 0x1 | 0x2 = 0x3. Bits without a row are dropped.
uint32_t CharViewArmorBits(uint32_t f) {
    static constexpr struct {
        uint32_t bit, out;
    } kBits[] = {{0, 0x1}, {11, 0x2}, {10, 0x4}, {13, 0x10}, {4, 0x20}, {3, 0x40}, {7, 0x80}, {8, 0x100}, {14, 0x200}};
    uint32_t r = 0;
    for (const auto& b : kBits)
        if (f & (1u << b.bit))
            r |= b.out;
    return r ? r : 0x8;
}

uint32_t CharViewTeamColorShown(bool teamMap, uint32_t color, bool displayOff, bool* shown) {
    // A colour the table lacks (the server's byte) is none.
    if (color >= CONST_COLORS)
        color = 0;
    *shown = (teamMap && color) || !displayOff;
    // The result can be 0 while shown is true: that is the case off a team map with the display
    // on.
    return *shown && teamMap ? color : 0;
}

void CharViewTeamTint(uint32_t color, float rgba[4]) {
    const uint32_t argb = ConstColorGetArgb(color);
    rgba[0] = (float)((argb >> 16) & 0xFF) / 255.0f;
    rgba[1] = (float)((argb >> 8) & 0xFF) / 255.0f;
    rgba[2] = (float)(argb & 0xFF) / 255.0f;
    rgba[3] = (float)(argb >> 24) / 255.0f;
}

