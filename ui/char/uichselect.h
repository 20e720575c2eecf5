// The character select frame: the account's characters in the player's
// order, the selected one's Play, creation in a free slot, deletion and
// logout. The scene behind it belongs to the pregame, which it tells through
// notifications; the network layer and preferences are its services.
#pragma once

#include <cstdint>

#include "base/rtl/rtlmath.h"
#include "engine/frame/frapi.h"
#include "engine/gr/grmat.h"
#include "net/gamelib/gcaccount.h"

// Children.
constexpr int32_t UI_CHSEL_LOGOUT = 6;
constexpr int32_t UI_CHSEL_PLAY = 7;
constexpr int32_t UI_CHSEL_PLAY_NO_CHAR = 8;
constexpr int32_t UI_CHSEL_CREATE = 10;
constexpr int32_t UI_CHSEL_CREATE_NO_CHAR = 11;
constexpr int32_t UI_CHSEL_DELETE = 12;
constexpr int32_t UI_CHSEL_EDIT_ACCOUNT = 13;
constexpr int32_t UI_CHSEL_STATUS = 17;
constexpr int32_t UI_CHSEL_SLOT_COUNT = 22;
constexpr int32_t UI_CHSEL_SORT = 23;
constexpr int32_t UI_CHSEL_NET_DELETE = 24;
constexpr int32_t UI_CHSEL_NET_SELECT = 25;
constexpr int32_t UI_CHSEL_ERROR = 26;

// Messages.
constexpr uint32_t UI_CHSEL_MSG_SELECTED_SLOT = 70;
constexpr uint32_t UI_CHSEL_MSG_PLAY_NAME = 71;    // first: name
constexpr uint32_t UI_CHSEL_MSG_SELECT_NAME = 72;  // first: name
constexpr uint32_t UI_CHSEL_MSG_DELETE = 73;       // first: name; confirmed by the player
// Broadcast by the game modules when the account's content changed.
constexpr uint32_t UI_CHSEL_MSG_ACCOUNT_CHANGED = 0x10000006;

// Notifications to the pregame.
constexpr uint32_t UI_CHSEL_NOTIFY_EDIT_ACCOUNT = 6;
constexpr uint32_t UI_CHSEL_NOTIFY_ADD = 7;     // const UiPregameCharAdd*
constexpr uint32_t UI_CHSEL_NOTIFY_CREATE = 8;  // slot
constexpr uint32_t UI_CHSEL_NOTIFY_CLEAR = 9;
constexpr uint32_t UI_CHSEL_NOTIFY_DELETED = 10;  // name
constexpr uint32_t UI_CHSEL_NOTIFY_LOGOUT = 11;
constexpr uint32_t UI_CHSEL_NOTIFY_RENAMED = 13;   // const UiCharRenameRecord*
constexpr uint32_t UI_CHSEL_NOTIFY_PLAY = 14;      // const UiCharChosen*
constexpr uint32_t UI_CHSEL_NOTIFY_SELECTED = 15;  // name or null

// GC events.
constexpr uint32_t UI_CHSEL_EVENT_MASKS = 26;
constexpr uint32_t UI_CHSEL_EVENT_DELETED = 33;
constexpr uint32_t UI_CHSEL_EVENT_SELECTED = 35;
constexpr uint32_t UI_CHSEL_EVENT_CREATED = 36;

constexpr uint32_t UI_CHSEL_PLAY_RENAME = 107;
constexpr uint32_t UI_CHSEL_FEATURE_SLOTS = 1;

struct UiCharSelectServices {
    bool (*summaryByIndex)(uint32_t index, GcCharacterSummary* summary);
    // Null name: the account's current character.
    bool (*summary)(const char16_t* name, GcCharacterSummary* summary);
    uint32_t (*accountFeature)(uint32_t id);
    void (*selectCharacter)(const char16_t* name);
    void (*deleteCharacter)(const char16_t* name);
    void (*renameCharacter)(const char16_t* oldName, const char16_t* newName);
    int32_t (*sortMode)();
    void (*setSortMode)(int32_t mode);
    const char16_t* (*savedOrder)();
    void (*saveOrder)(const char16_t* order);
    // Texts and map rows the info panel and the cards show.
    uint32_t (*professionText)(uint32_t profession);
    uint32_t (*chapterLabelText)(uint32_t chapter);
    bool (*mapInfo)(uint32_t map, uint32_t* nameText, uint32_t* region);
    // The selector's card carousel: its procedure, and what the program's
    // carousel takes (an entry with the shared card art; the shared art
    // again on an entry; the selected entry, -1 for none; emptied).
    FrameProc cardsProc;
    void (*cardsAdd)(FrameId cards, uint32_t regionArt);
    void (*cardsShowShared)(FrameId cards, uint32_t index);
    void (*cardsSelect)(FrameId cards, int32_t index);
    int32_t (*cardsSelected)(FrameId cards);
    void (*cardsClear)(FrameId cards);
    // Paid renames: those bought are account feature 89; used ones are
    // counted on the account after each success.
    uint32_t (*paidRenamesUsed)();
    void (*paidRenameCharacter)(const char16_t* oldName, const char16_t* newName);
    void (*countPaidRename)();
    const void* cardsParam;  // the carousel's create parameter
    // Portraits: whether the carousel wants a new picture of a card (one on
    // its path); a card's picture; the model module's view, from the
    // portrait's eye along its direction.
    bool (*cardsNeedsPicture)(FrameId cards, uint32_t index);
    void (*cardsSetMaterial)(FrameId cards, uint32_t index, HGrMaterial material);
    void (*modelViewSet)(const Coord3f* eye, const Coord3f* direction);
};
void UiCharSelectSetServices(const UiCharSelectServices* services);
const UiCharSelectServices& UiCharSelectGetServices();

// The delete dialog (create parameter: the name); notifies 6 with the name
// once the player typed it and pressed Delete, 7 when cancelled.
constexpr int32_t UI_CHSEL_DELETE_DIALOG = 15;
constexpr int32_t UI_CHDEL_TEXT = 0;
constexpr int32_t UI_CHDEL_EDIT = 1;
constexpr int32_t UI_CHDEL_DELETE = 2;
constexpr int32_t UI_CHDEL_CANCEL = 3;
int32_t UiCharDeleteDlgProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second);

// The rename dialog a play status of 107 opens (create parameter: the
// name); it sends the rename itself and notifies 6 with the record once
// the server renamed the character, 7 when cancelled.
constexpr int32_t UI_CHSEL_RENAME_DIALOG = 20;
constexpr int32_t UI_CHREN_CANCEL = 0;
constexpr int32_t UI_CHREN_RENAME = 1;
constexpr int32_t UI_CHREN_NET_CANCEL = 2;
constexpr int32_t UI_CHREN_ERROR = 3;
constexpr int32_t UI_CHREN_NAME = 4;
constexpr int32_t UI_CHREN_TEXT = 5;
constexpr uint32_t UI_CHSEL_EVENT_RENAMED = 37;
struct UiCharRenameRecord {
    char16_t oldName[GC_CHARACTER_NAME_UNITS];
    char16_t newName[GC_CHARACTER_NAME_UNITS];
};
int32_t UiCharRenameDlgProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second);
// Sends the rename request through the select's services.
void UiCharSelectRename(const char16_t* oldName, const char16_t* newName);

// The paid rename dialog of the "CharRename" button (create parameter: the
// name): the player types the current name, picks a new one and confirms
// once more; it spends one of the account's paid renames and notifies 6
// with the record once the server renamed the character, 7 when cancelled.
constexpr int32_t UI_CHSEL_RENAME_BUTTON = 16;
constexpr int32_t UI_CHSEL_PAID_RENAME_DIALOG = 19;
constexpr uint32_t UI_CHSEL_FEATURE_PAID_RENAMES = 89;
constexpr uint32_t UI_CHSEL_EVENT_PAID_RENAMED = 203;
enum : int32_t {
    UI_CHPAID_CANCEL = 0,
    UI_CHPAID_RENAME = 1,
    UI_CHPAID_NET_CANCEL = 2,
    UI_CHPAID_ERROR = 3,
    UI_CHPAID_TYPED = 4,
    UI_CHPAID_NAME = 5,
    UI_CHPAID_TEXT = 6,
    UI_CHPAID_TYPE_LABEL = 7,
    UI_CHPAID_NAME_LABEL = 8,
    UI_CHPAID_LEFT_MARK = 9,
    UI_CHPAID_LEFT_TEXT = 10,
    UI_CHPAID_MATCH_MARK = 11,
    UI_CHPAID_MATCH_TEXT = 12,
    UI_CHPAID_CONFIRM = 13,
};
constexpr float UI_CHPAID_WIDTH = 440;
constexpr float UI_CHPAID_HEIGHT = 260;
int32_t UiCharPaidRenameDlgProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second);
// Paid renames left on the account: bought less used, 0 when more were
// used than bought.
uint32_t UiCharPaidRenamesLeft();

int32_t UiCharSelectProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second);
