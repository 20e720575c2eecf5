// The start menu: the bar on the HUD (the game view's child 110) whose popup
// lists the game's windows, and the icons of single items the player drags
// out of it onto the screen (children 114..130). Each item has a key action,
// conditions on the map and mode, a title, an icon and a window preference
// that remembers where its icon sits; running one opens a floating dialog or
// asks the interface root.
#pragma once

#include <cstdint>

#include "engine/frame/frapi.h"
#include "engine/frame/frrect.h"

constexpr uint32_t START_MENU_ITEMS = 17;
constexpr int32_t GM_CODE_START_MENU_BAR = 110;
constexpr int32_t GM_CODE_START_MENU_ICON_FIRST = 114;

// Art: the popup's background, the bar, the icons (four images per icon:
// two at rest, two pressed).
constexpr uint32_t GM_ART_START_MENU_POPUP = 143778;
constexpr uint32_t GM_ART_START_MENU_BAR = 143780;
constexpr uint32_t GM_ART_START_MENU_ICONS = 143781;
constexpr uint32_t GM_START_MENU_ICON_IMAGES = 72;

// Item flags: visibility conditions, then availability exclusions.
constexpr uint32_t SM_VIS_PLAYER_FLAG2 = 0x1;
constexpr uint32_t SM_VIS_FLAG2_OR_GM = 0x2;
constexpr uint32_t SM_VIS_GAME_MAP = 0x10;
constexpr uint32_t SM_VIS_OUTPOST = 0x200;
constexpr uint32_t SM_VIS_OBSERVING = 0x100;
constexpr uint32_t SM_VIS_NOT_OBSERVING = 0x80;
constexpr uint32_t SM_EX_UNLESS_VARIANT_GAME = 0x800;
constexpr uint32_t SM_EX_OUTSIDE_OUTPOST = 0x400;
constexpr uint32_t SM_EX_OBSERVING = 0x40;
constexpr uint32_t SM_EX_REGION_4 = 0x4;
constexpr uint32_t SM_EX_MAP_FLAG_80000 = 0x1000;
constexpr uint32_t SM_EX_NO_SCORE = 0x2000;
constexpr uint32_t SM_EX_CATEGORY_5 = 0x8;

// Messages: the bar toggles its popup (81); the popup activates (70) or
// highlights (71) the row under a point; an icon stores a highlight (82).
constexpr uint32_t SM_MSG_ACTIVATE_AT = 70;
constexpr uint32_t SM_MSG_HIGHLIGHT_AT = 71;
constexpr uint32_t SM_MSG_TOGGLE = 81;
constexpr uint32_t SM_MSG_ICON_HIGHLIGHT = 82;
// Drag types: an item out of the popup, an icon; the answers.
constexpr uint32_t SM_DRAG_ITEM = 9;
constexpr uint32_t SM_DRAG_ICON = 10;
// Notifications: a row dragged out (6, param: the point) or activated (7);
// the bar to the view: place an icon (9, data item, param the point), run
// an item (10); an icon to the view: clicked (6), dropped on the bar (9),
// dropped elsewhere (11, param the point).
constexpr uint32_t SM_NOTIFY_DRAGGED = 6;
constexpr uint32_t SM_NOTIFY_ACTIVATE = 7;
constexpr uint32_t SM_NOTIFY_NOTHING = 8;
constexpr uint32_t SM_NOTIFY_PLACE = 9;
constexpr uint32_t SM_NOTIFY_RUN = 10;
constexpr uint32_t SM_NOTIFY_ICON_CLICK = 6;
constexpr uint32_t SM_NOTIFY_ICON_REMOVE = 9;
constexpr uint32_t SM_NOTIFY_ICON_MOVED = 11;
// No key bound.
constexpr uint32_t SM_NO_OS_KEY = 117;
// The key action that toggles the popup.
constexpr uint32_t SM_KEY_TOGGLE = 303;

struct GmStartMenuItem {
    uint32_t keyAction;
    uint32_t flags;
    uint32_t title;
    uint32_t windowPref;
    uint32_t icon;
};
const GmStartMenuItem& GmStartMenuGetItem(uint32_t item);

// What the menu asks of the mission and character clients; the program
// installs the real ones (ui/game/default). A null entry answers false / 0.
struct GmStartMenuServices {
    bool (*playerFlag2)();
    bool (*isGameMaster)();
    uint32_t (*mapKind)();
    uint32_t (*mapFlags)();
    uint32_t (*mapRegionType)();
    uint32_t (*mapCategory)();
    bool (*isObserver)();
    bool (*hasScoreData)();
    bool (*inParty)();
    // Broadcasts the interface root takes for items 3 and 12, and the
    // observer's question whether to return.
    void (*broadcast)(uint32_t msg);
    void (*confirmReturn)();
    // The tooltip class that shows a coded text (its create parameter):
    // the bar's and each icon's.
    FrameProc tipProc;
};
void GmStartMenuSetServices(const GmStartMenuServices* services);
const GmStartMenuServices& GmStartMenuGetServices();

bool GmStartMenuIsItemVisible(uint32_t item);
bool GmStartMenuIsItemAvailable(uint32_t item);
bool GmStartMenuIsItemEnabled(uint32_t item);
// Coded.
const char16_t* GmStartMenuGetTitle(uint32_t item);
uint32_t GmStartMenuGetWindowPref(uint32_t item);
void GmStartMenuGetKey(uint32_t item, uint32_t* keyAction, uint32_t* osKey);
// The next item (from *iterator on) bound to a key action; START_MENU_ITEMS
// at the end.
uint32_t GmStartMenuFindByKey(uint32_t keyAction, uint32_t* iterator);
bool GmStartMenuIsIconShown(uint32_t item);

// The anchors an icon dropped at `point` (its bottom-left corner in the
// view's client units) keeps: the nearest of each axis' edges or its centre.
uint32_t GmStartMenuIconAnchors(const Coord2f& point, const Coord2f& icon, const Coord2f& view);
FrameId GmStartMenuCreateIcon(uint32_t item, FrameId view, int32_t code);
FrameId GmStartMenuPlaceIcon(uint32_t item, FrameId view, int32_t code, const Coord2f& point);
void GmStartMenuRemoveIcon(uint32_t item, FrameId view, int32_t code);
// The view's icons of the visible items placed on the screen.
void GmStartMenuCreateIcons(FrameId view);

int32_t GmStartMenuBarProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second);
int32_t GmStartMenuPopupProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second);
int32_t GmStartMenuItemProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second);
int32_t GmStartMenuIconProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second);
void GmStartMenuToggle(FrameId bar);

// The game view's side: runs an enabled item's command; the notifications
// of the bar and the icons; the key actions of the items and of the
// popup's toggle (true when taken).
void GmViewStartMenuCommand(FrameId view, uint32_t item);
bool GmViewStartMenuNotify(FrameId view, const FrameNotifyRec* rec);
bool GmViewStartMenuKey(FrameId view, uint32_t keyAction);
void GmViewRegisterStartMenuKeys(FrameId view);
