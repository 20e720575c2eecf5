// The selected character's info panel and the selector's row of cards on
// the character select frame.
#pragma once

#include <cstdint>

#include "engine/frame/frapi.h"
#include "engine/frame/frrect.h"
#include "net/gamelib/gcaccount.h"

class UiChModel;

// The info panel (create parameter: the name to show).
constexpr int32_t UI_CHSEL_INFO = 14;
constexpr uint32_t UI_CHINFO_MSG_CHAPTER = 70;    // second: int32_t*
constexpr uint32_t UI_CHINFO_MSG_PVP = 71;        // second: uint32_t*
constexpr uint32_t UI_CHINFO_MSG_PRIMARY = 72;    // second: uint32_t*
constexpr uint32_t UI_CHINFO_MSG_SECONDARY = 73;  // second: uint32_t*
constexpr uint32_t UI_CHINFO_MSG_VALID = 74;      // second: uint32_t*
constexpr uint32_t UI_CHINFO_MSG_SHOW = 75;       // first: name
// Its texts, top to bottom.
enum : int32_t {
    UI_CHINFO_CAMPAIGN = 0,
    UI_CHINFO_LEVEL = 1,
    UI_CHINFO_LOCATION = 2,
    UI_CHINFO_NAME = 3,
    UI_CHINFO_PROFESSIONS = 4,
    UI_CHINFO_ERROR = 5,
    UI_CHINFO_KIND = 6,
};
int32_t UiCharInfoProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second);
// The panel's background: its art over the panel and 36 above it, in
// content layer 1.
constexpr uint32_t UI_CHINFO_BACKGROUND_ART = 296984;
constexpr uint32_t UI_CHINFO_BACKGROUND_LAYER = 1;
constexpr float UI_CHINFO_BACKGROUND_ABOVE = 36;
int32_t UiCharInfoBackgroundProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second);

// The selector: one card per slot over the card carousel (child 0).
constexpr int32_t UI_CHSEL_SELECTOR = 21;
constexpr int32_t UI_CHSELECTOR_CARDS = 0;
constexpr uint32_t UI_CHSELECTOR_MSG_ADD = 70;     // first: const UiCharSelectorAdd*
constexpr uint32_t UI_CHSELECTOR_MSG_CLEAR = 71;
constexpr uint32_t UI_CHSELECTOR_MSG_SELECT = 72;  // first: name or null
constexpr uint32_t UI_CHSELECTOR_MSG_GET_SELECTED = 73;  // second: int32_t* (-1 none)
constexpr uint32_t UI_CHSELECTOR_MSG_REMOVE = 74;  // first: name
constexpr uint32_t UI_CHSELECTOR_MSG_RENAME = 75;  // first: const UiCharRenameRecord*
constexpr uint32_t UI_CHSELECTOR_NOTIFY_CHOSEN = 7;  // param: const UiCharSelectorChoice*
// The carousel's region art when the summary names no known region.
constexpr uint32_t UI_CHSELECTOR_REGION_UNKNOWN = 7;
constexpr uint32_t UI_CHSELECTOR_REGIONS = 27;

struct UiCharSelectorAdd {
    const GcCharacterSummary* info;  // null: an empty slot
    UiChModel* model;
};
struct UiCharSelectorChoice {
    const char16_t* name;  // null: an empty slot
    uint32_t activate;     // a double click
    int32_t index;
};

// The selector's background: art 200570 as a bar 256 units tall along its
// upper edge, in three quads (left cap, stretched middle, mirrored right
// cap) drawn in content layer 0.
constexpr uint32_t UI_CHSELECTOR_BAR_ART = 200570;
constexpr uint32_t UI_CHSELECTOR_BAR_LAYER = 0;
constexpr float UI_CHSELECTOR_BAR_HEIGHT = 256;
constexpr float UI_CHSELECTOR_BAR_CAP = 502;
struct UiCharSelectorBarQuad {
    FrameRect rect;
    float u0, u1;
};
void UiCharSelectorBarQuads(float width, float height, UiCharSelectorBarQuad out[3]);

// The card art of a map region (regions 27 and above take the unknown
// one's).
uint32_t UiCharSelectorRegionArt(uint32_t region);
int32_t UiCharSelectorProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second);
