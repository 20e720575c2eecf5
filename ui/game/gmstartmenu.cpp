/*
 * Runs the start menu: a bar that opens a popup of command rows, and loose icons on the view for
 * the same commands. A row or icon turns a press into a click or a drag and notifies its parent; a
 * row's notice climbs through the popup and the bar to GmViewStartMenuNotify, while an icon's goes
 * straight to the view. There the item is run, or its icon is placed or removed and its window
 * preference saved. What a command may do depends on callbacks in s_menu, each with a default when
 * it is not set. The frame procedures keep their state in the frame's own slot, and the icons
 * share one image list counted by s_instanceCount.
 */
#include "ui/game/gmstartmenu.h"

#include <cmath>

#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "base/rtl/rtlassert.h"
#include "base/rtl/str.h"
#include "engine/controls/ctltext.h"
#include "engine/frame/frcontent.h"
#include "engine/frame/frcursor.h"
#include "engine/frame/frimglist.h"
#include "engine/frame/frkey.h"
#include "engine/frame/frmouse.h"
#include "engine/frame/frtip.h"
#include "engine/text/textapi.h"
#include "ui/controls/uiart.h"
#include "ui/controls/uictllook.h"
#include "ui/game/gmview.h"

namespace {

// One past the last item number, so a single test against START_MENU_ITEMS rejects both this mark
// and a bad index.
constexpr uint32_t NO_ITEM = START_MENU_ITEMS;

// The position in this table is the item number used throughout: it indexes ITEM_DIALOG, appears
// in POPUP_ORDER and the ITEM_ constants, is the child code of a popup row and the offset of an
// icon's code from GM_CODE_START_MENU_ICON_FIRST. Moving an entry means changing all of these
// together.
const GmStartMenuItem MENU_ITEMS[START_MENU_ITEMS] = {
    {184, 0x48, 843, 35, 2},      {138, 0x48, 844, 36, 0},   {143, 0x40, 35893, 37, 3},  {135, 0, 846, 38, 9},
    {185, 0, 847, 39, 8},         {186, 0, 848, 40, 7},      {228, 0, 69098, 41, 17},    {139, 0x48, 849, 42, 1},
    {140, 0, 850, 43, 6},         {182, 0x4, 851, 44, 12},   {194, 0x480, 852, 45, 14},  {194, 0x100, 853, 45, 15},
    {141, 0, 854, 46, 11},        {191, 0x10, 855, 47, 13},  {191, 0x1200, 47732, 47, 13}, {142, 0x40, 856, 49, 5},
    {189, 0x2000, 1151, 50, 10},
};
constexpr uint32_t ITEM_DECK_BUILDER = 2;
constexpr uint32_t DECK_BUILDER_TITLE_CATEGORY5 = 78943;
constexpr uint32_t ITEM_PARTY_SEARCH = 14;
// The popup's order; NO_ITEM is a separator.
const uint32_t POPUP_ORDER[] = {3, 12, 6, NO_ITEM, 16, 13, 14, 5, 4, NO_ITEM, 10, 11, 9, 8, NO_ITEM, 15, 2, 0, 7, 1};

// Dialogs the items toggle (NO_DIALOG: another command).
constexpr uint32_t NO_DIALOG = 0xFFFFFFFF;
// Indexed by item number, so it keeps the order of MENU_ITEMS. The NO_DIALOG places are items 3,
// 8, 11, 12 and 13, which GmViewStartMenuCommand handles in its switch; another NO_DIALOG item
// needs a case there, or it runs without effect.
const uint32_t ITEM_DIALOG[START_MENU_ITEMS] = {19, 8, 10, NO_DIALOG, 13, 14, 16, 17, NO_DIALOG,
                                                23, 26, NO_DIALOG, NO_DIALOG, NO_DIALOG, 29, 39, 41};
constexpr uint32_t ITEM_ROOT_A = 3, ITEM_ROOT_B = 12, ITEM_WORLD_MAP = 8, ITEM_RETURN = 11, ITEM_PARTY = 13;
constexpr uint32_t MSG_ROOT_A = 0x1000016c, MSG_ROOT_B = 0x1000016d;

constexpr uint32_t MAP_FLAG_VARIANT = 0x40000;
constexpr uint32_t MAP_FLAG_80000 = 0x80000;
constexpr uint32_t REGION_4 = 4;
constexpr uint32_t CATEGORY_5 = 5;

// Sizes.
constexpr float BAR_W = 84, BAR_H = 21;
constexpr float POPUP_OVERLAP = 15;
constexpr float POPUP_MIN_W = 180;
constexpr float ROW_H = 24;
constexpr float ROW_ICON = 21;
constexpr float ROW_TITLE_X = 28;
constexpr float SEPARATOR_H = 6;
constexpr float ICON_SIDE = 24;
constexpr float ICON_HOT = 12;
// Squared distances, so that Dist2 needs no square root: a drag from a row or the bar starts 4
// units from the press, one from an icon 8 units.
constexpr float ROW_DRAG_SQ = 16, ICON_DRAG_SQ = 64;
constexpr uint32_t ART_POPUP_W = 128, ART_POPUP_H = 128;
constexpr uint32_t ART_BAR_W = 128, ART_BAR_H = 64;
constexpr uint32_t ART_ICONS_W = 256, ART_ICONS_H = 256;
constexpr uint32_t COLOR_ENABLED = 0xFFFFEAB8, COLOR_DISABLED = 0xFFA0A0A0;
constexpr uint32_t TEXT_STYLE_ROW = 7;
constexpr uint32_t BAR_TIP = 842;
// Icon state bit: the drag picture.
constexpr uint32_t ICON_NO_TIP = 0x800000;
// Row children.
constexpr int32_t ROW_ICON_CODE = 0, ROW_SELECTION = 1, ROW_TITLE = 2, ROW_KEY = 3;
// Rows use their item number as child code, so this must stay above the highest item number or a
// separator would be found as a row.
constexpr int32_t SEPARATOR_CODE_FIRST = 100;
// A measure's maximum that asks for the natural size.
constexpr Coord2f NATURAL = {0, 0};

// Stands in when no services are set, so s_menu always points at something and callers test only
// the callback they want.
GmStartMenuServices s_menuNone;
const GmStartMenuServices* s_menu = &s_menuNone;

// Calls a service if it is set and otherwise gives the caller's default. With no services at all
// the menu behaves as for an outpost with no map flags, no party and no observer.
template <typename R>
R MenuAsk(R (*fn)(), R otherwise) {
    return fn ? fn() : otherwise;
}

void CheckItem(uint32_t item) {
    ASSERTMSG(item < START_MENU_ITEMS, "item < START_MENU_ITEMS");
}

bool InGameMapWithVariant() {
    return MenuAsk(s_menu->mapKind, GM_MAP_OUTPOST) == GM_MAP_GAME &&
           (MenuAsk(s_menu->mapFlags, 0u) & MAP_FLAG_VARIANT) != 0;
}

float Dist2(const Coord2f& a, float x, float y) {
    return (a.x - x) * (a.x - x) + (a.y - y) * (a.y - y);
}

// Per-frame state of each class.
struct BarState {
    Coord2f down = {0, 0};
    // Set once the held pointer has moved 4 units from the press. Only then does the release pick
    // a row, which is why a plain click on the bar leaves the popup open.
    bool dragging = false;
    // Which half of the parent the bar's centre lies in, kept up to date by UpdateBarSide and read
    // by PlacePopup to choose the direction the popup opens in.
    bool lowerHalf = false;
    bool leftHalf = true;
};
struct PopupState {
    // The row last lit by a drag from the bar. It is remembered so that the old row can be put out
    // when the pointer reaches another one.
    uint32_t highlighted = NO_ITEM;
    // Counted while the rows are created. It numbers the separators' child codes and later gives
    // their share of the popup's height.
    uint32_t separators = 0;
};
// A row's or an icon's left button: a press that becomes a click, or a drag
// once the pointer has gone far enough.
struct Press {
    Coord2f down = {0, 0};
    bool pressed = false;
    bool dragging = false;
};
struct RowState : Press {
    uint32_t item = NO_ITEM;
};
struct IconState : Press {
    bool hover = false;
    // Set from outside by SM_MSG_ICON_HIGHLIGHT; any value but zero draws the icon as if it were
    // pressed, whether or not the pointer is over it.
    uint32_t highlight = 0;
    uint32_t item = NO_ITEM;
};

// A frame's state in its class's slot of the frame: made at creation, freed
// at destruction; null for a message outside that span.
template <class T>
T* OwnState(const FrameMsgHdr* hdr) {
    // The header holds the address of the frame's slot, not the state, so that creation can fill
    // the slot and FreeState can clear it.
    if (!hdr->param)
        return nullptr;
    // The slot is filled only while it is empty, so the state made here lasts until the destroy
    // message.
    if (hdr->msgId == FRAME_MSG_CREATE && !*hdr->param)
        *hdr->param = new T();
    return static_cast<T*>(*hdr->param);
}

// T must be the type that OwnState made for this frame, since the slot is untyped and Press has no
// virtual destructor. Clearing the slot makes OwnState give null for a later message, which then
// goes to FrameDefProc; the caller's own pointer is dead after this call.
template <class T>
void FreeState(const FrameMsgHdr* hdr) {
    delete static_cast<T*>(*hdr->param);
    *hdr->param = nullptr;
}

// Starts a press for the left button only. A false result tells the frame procedure to leave the
// message to the default handling.
bool PressDown(Press& press, const FrameMouseMsg* m) {
    if (!m || m->button != 0)
        return false;
    press.down = {m->x, m->y};
    press.pressed = true;
    press.dragging = false;
    return true;
}

// Whether the held press has just become a drag.
bool PressDrags(Press& press, const FrameMouseMsg* m, float dragSq) {
    // Bit 0 of buttonState must still be set, so a release that this frame did not see cannot turn
    // a later move into a drag.
    if (!m || !press.pressed || press.dragging || !(m->buttonState & 1) || Dist2(press.down, m->x, m->y) < dragSq)
        return false;
    // From here dragging blocks a second start during the same drag and stays set until the drag
    // ends. Clearing pressed keeps the release from counting as a click.
    press.dragging = true;
    press.pressed = false;
    return true;
}

// Whether the release ends a click.
bool PressClicks(Press& press) {
    const bool click = press.pressed && !press.dragging;
    press.pressed = false;
    return click;
}

HFrameImageList sm_imageList;
HFrameImageList s_iconList;
// The number of live icon frames, including those inside popup rows. The first one loads
// s_iconList and the last one closes it.
uint32_t s_instanceCount;

// An icon's creation record.
struct IconParam {
    uint32_t item;
    uint32_t state;
};

// The create message passes the address of a pointer to the creation parameter, hence the two
// steps. A missing parameter becomes NO_ITEM, which the row's CheckItem then reports.
uint32_t CreateParamWord(uintptr_t first) {
    if (!first)
        return NO_ITEM;
    const void* param = *reinterpret_cast<void* const*>(first);
    return param ? *static_cast<const uint32_t*>(param) : NO_ITEM;
}

const IconParam* CreateIconParam(uintptr_t first) {
    return first ? *reinterpret_cast<const IconParam* const*>(first) : nullptr;
}

void SetTip(FrameId id, const char16_t* coded) {
    if (!s_menu->tipProc || !coded)
        return;
    // The size is in bytes and takes in the closing zero: a coded string of 3 characters gives (3
    // + 1) * 2 = 8.
    const uint32_t bytes = (StrLen(coded) + 1) * (uint32_t)sizeof(char16_t);
    FrameSetTip(id, 0, s_menu->tipProc, coded, bytes);
}

// The buffer must hold three characters; the size in the parameter is not checked by the compiler,
// because an array parameter is only a pointer.
void ArtName(uint32_t fileId, char16_t name[3]) {
    FileIdToName(fileId, name);
}

// The popup is created as child 0 of the bar. One that is already being destroyed counts as
// closed, so a toggle at that moment opens a new popup and the bar is drawn closed.
FrameId Popup(FrameId bar) {
    FrameId popup = FrameGetChild(bar, 0);
    return popup && !FrameIsDestroying(popup) ? popup : 0;
}

// The row of the popup under a point of its client, NO_ITEM when none.
uint32_t RowAt(FrameId popup, const Coord2f& p) {
    // Walks the item numbers, not the display order, as the rows do not overlap. Hidden items have
    // no row and are skipped, and a separator under the point gives NO_ITEM.
    for (uint32_t item = 0; item < START_MENU_ITEMS; ++item) {
        FrameId row = FrameGetChild(popup, (int32_t)item);
        if (!row)
            continue;
        Coord2f at = {0, 0}, size = {0, 0};
        FrameGetLayout(row, &at, &size, nullptr, nullptr);
        // The far edges are left out, so a point on the line between two rows belongs to just one
        // of them.
        if (p.x >= at.x && p.x < at.x + size.x && p.y >= at.y && p.y < at.y + size.y)
            return item;
    }
    return NO_ITEM;
}

void StartIconDrag(FrameId source, uint32_t type, uint32_t item) {
    // The drag carries the item number as its data, while the type tells targets whether it began
    // at a popup row (SM_DRAG_ITEM) or at a placed icon (SM_DRAG_ICON).
    FrameDragStart(source, 0, 0, type, &item, sizeof(item));
    // The item stays an icon under the pointer while it is dragged.
    IconParam picture = {item, ICON_NO_TIP};
    // The pointer holds the picture by its middle, 12 of 24 units. DropPoint subtracts the same
    // amount, so the two must change together.
    const Coord2f size = {ICON_SIDE, ICON_SIDE}, hot = {ICON_HOT, ICON_HOT};
    FrameCreateDragFrame(0, GmStartMenuIconProc, &picture, &size, &hot);
}

// The drop point of a drag that ended over the screen, in `to`'s client
// units, at the icon's bottom-left corner.
Coord2f DropPoint(FrameId from, const FrameDragSourceMsg* m, FrameId to) {
    const Coord2f p = {m->x, m->y};
    Coord2f out = {0, 0};
    // The source frame reports the drop in its own units, so the point is mapped first and then
    // moved from the pointer to the icon's corner: a mapped (100, 50) becomes (88, 38).
    FrameMapPoint(&out, from, &p, to);
    return {out.x - ICON_HOT, out.y - ICON_HOT};
}

// Frame procedures' helpers.
void DrawIcon(FrameId id, const FrameRect& rect, uint32_t item, uint32_t state) {
    if (!s_iconList || item >= START_MENU_ITEMS)
        return;
    // Each icon has four images in a row, one for each state from 0 to 3: icon 2 in state 3 is
    // image 2 * 4 + 3 = 11.
    FrameAddContentImage(id, &rect, s_iconList, MENU_ITEMS[item].icon * 4 + state, 0, nullptr);
}

// Puts the popup over 15 units of the 21-unit bar. In the lower half its bottom edge goes to 21 -
// 15 = 6 and it grows upwards; otherwise a popup 300 high starts at 15 - 300 = -285, with its top
// edge at 15.
void PlacePopup(const BarState& state, FrameId popup) {
    Coord2f size = {0, 0};
    FrameMeasure(&size, popup, &NATURAL);
    // Frame units run upwards: the popup opens away from the screen's edge
    // the bar sits on.
    const float y = state.lowerHalf ? BAR_H - POPUP_OVERLAP : POPUP_OVERLAP - size.y;
    // On the left the two left edges line up. On the right the right edges do: a popup 180 wide
    // starts at 84 - 180 = -96.
    const float x = state.leftHalf ? 0 : BAR_W - size.x;
    const Coord2f at = {x, y};
    FrameSetPosition(popup, &at, &size);
}

void UpdateBarSide(BarState& state, FrameId bar) {
    Coord2f at = {0, 0}, size = {0, 0}, parent = {0, 0};
    FrameGetLayout(bar, &at, &size, &parent, nullptr);
    // Compares the bar's centre with the parent's. A bar exactly in the middle counts as upper and
    // right, since both tests are strict.
    const bool lower = at.y + size.y / 2 < parent.y / 2;
    const bool left = at.x + size.x / 2 < parent.x / 2;
    // Nothing is done unless a side has changed, so repeated placing of the bar costs little. When
    // it has, an open popup is moved at once and does not keep opening towards the edge.
    if (lower != state.lowerHalf || left != state.leftHalf) {
        state.lowerHalf = lower;
        state.leftHalf = left;
        FrameInvalidateContent(bar);
        if (FrameId popup = Popup(bar))
            PlacePopup(state, popup);
    }
}

void TogglePopup(BarState& state, FrameId bar) {
    // An open popup is destroyed, not hidden. Each opening therefore builds its rows again, with
    // titles, colours and visibility as they are at that moment.
    if (FrameId popup = Popup(bar)) {
        FrameDestroy(popup);
        LogMsg(LOG_NOTE, "Start menu: popup closes");
    } else {
        // The sides must be current before PlacePopup reads them, so they are worked out again
        // here even if no placed message has come since the last change.
        UpdateBarSide(state, bar);
        // The third argument is the child code 0, which Popup looks up and the bar's notify
        // handler compares with controlId.
        popup = FrameCreate(bar, FRAME_STYLE_POPUP, 0, GmStartMenuPopupProc, nullptr, u"StartMenuPopup");
        if (popup)
            PlacePopup(state, popup);
        Coord2f at = {0, 0}, size = {0, 0};
        FrameGetLayout(bar, &at, &size, nullptr, nullptr);
        LogMsg(LOG_NOTE, "Start menu: popup opens over the bar at %.0f, %.0f (%.0f x %.0f)", (double)at.x,
               (double)at.y, (double)size.x, (double)size.y);
    }
    // The bar's image depends on whether a popup is open, so it has to be drawn again after either
    // branch.
    FrameInvalidateContent(bar);
}

// Passes a popup notice on to the view and then closes the popup. The popup goes whether or not
// the item could be run, and also for SM_NOTIFY_NOTHING; a notice of another kind returns early
// and leaves it open.
void OnBarNotify(FrameId bar, const FrameNotifyRec* rec) {
    const FrameId view = FrameGetParent(bar);
    const uint32_t item = rec->notifyData;
    switch (rec->notifyId) {
        case SM_NOTIFY_DRAGGED:
            // notifyParam points at the drop position, already in the view's units, on the stack
            // of the row's procedure. It is passed on as it is, so the receiver must read it
            // before the notify returns.
            if (view && rec->notifyParam)
                FrameNotify(bar, SM_NOTIFY_PLACE, item, rec->notifyParam);
            break;
        case SM_NOTIFY_ACTIVATE:
            // This tests availability only. GmViewStartMenuCommand makes the full test, so an item
            // such as the party search outside a party closes the popup but does not run.
            if (item < START_MENU_ITEMS && GmStartMenuIsItemAvailable(item))
                FrameNotify(bar, SM_NOTIFY_RUN, item, 0);
            break;
        case SM_NOTIFY_NOTHING: break;
        default: return;
    }
    if (FrameId popup = Popup(bar))
        FrameDestroy(popup);
    FrameInvalidateContent(bar);
}

}  // namespace

const GmStartMenuItem& GmStartMenuGetItem(uint32_t item) {
    CheckItem(item);
    return MENU_ITEMS[item];
}

// Keeps the pointer, not a copy, so the services must outlive their use here. Null puts the empty
// set back.
void GmStartMenuSetServices(const GmStartMenuServices* services) {
    s_menu = services ? services : &s_menuNone;
}

const GmStartMenuServices& GmStartMenuGetServices() {
    return *s_menu;
}

// Each flag adds a condition and all of them must hold, so an item without visibility flags is
// shown everywhere. An item that fails gets no popup row and no icon from GmStartMenuCreateIcons.
bool GmStartMenuIsItemVisible(uint32_t item) {
    CheckItem(item);
    const uint32_t flags = MENU_ITEMS[item].flags;
    const bool flag2 = MenuAsk(s_menu->playerFlag2, false);
    const uint32_t kind = MenuAsk(s_menu->mapKind, GM_MAP_OUTPOST);
    const bool observing = MenuAsk(s_menu->isObserver, false);
    if ((flags & SM_VIS_PLAYER_FLAG2) && !flag2)
        return false;
    if ((flags & SM_VIS_FLAG2_OR_GM) && !flag2 && !MenuAsk(s_menu->isGameMaster, false))
        return false;
    if ((flags & SM_VIS_GAME_MAP) && kind != GM_MAP_GAME)
        return false;
    if ((flags & SM_VIS_OUTPOST) && kind != GM_MAP_OUTPOST)
        return false;
    if ((flags & SM_VIS_OBSERVING) && !observing)
        return false;
    if ((flags & SM_VIS_NOT_OBSERVING) && observing)
        return false;
    return true;
}

// Tells whether the item can be used on the present map. Unlike visibility this does not hide a
// row: the row stays, in the disabled colour.
bool GmStartMenuIsItemAvailable(uint32_t item) {
    CheckItem(item);
    const uint32_t flags = MENU_ITEMS[item].flags;
    const uint32_t kind = MenuAsk(s_menu->mapKind, GM_MAP_OUTPOST);
    const uint32_t mapFlags = MenuAsk(s_menu->mapFlags, 0u);
    // Despite the way the flag reads, an item that carries it is refused everywhere except on a
    // game map with MAP_FLAG_VARIANT set.
    if ((flags & SM_EX_UNLESS_VARIANT_GAME) && !InGameMapWithVariant())
        return false;
    if ((flags & SM_EX_OUTSIDE_OUTPOST) && kind != GM_MAP_OUTPOST)
        return false;
    if ((flags & SM_EX_OBSERVING) && MenuAsk(s_menu->isObserver, false))
        return false;
    if ((flags & SM_EX_REGION_4) && MenuAsk(s_menu->mapRegionType, 0u) == REGION_4)
        return false;
    if ((flags & SM_EX_MAP_FLAG_80000) && (mapFlags & MAP_FLAG_80000))
        return false;
    // A game map with the variant flag is let through without score data; anywhere else
    // hasScoreData has to say yes.
    if ((flags & SM_EX_NO_SCORE) && !InGameMapWithVariant() && !MenuAsk(s_menu->hasScoreData, false))
        return false;
    // Category 5 shuts the item out on game maps only, so an outpost of the same category does
    // not.
    if ((flags & SM_EX_CATEGORY_5) && kind == GM_MAP_GAME && MenuAsk(s_menu->mapCategory, 0u) == CATEGORY_5)
        return false;
    return true;
}

bool GmStartMenuIsItemEnabled(uint32_t item) {
    CheckItem(item);
    if (!GmStartMenuIsItemVisible(item) || !GmStartMenuIsItemAvailable(item))
        return false;
    // The party search alone also needs a party; every other item is enabled as soon as it is
    // visible and available.
    return item != ITEM_PARTY_SEARCH || MenuAsk(s_menu->inParty, false);
}

const char16_t* GmStartMenuGetTitle(uint32_t item) {
    CheckItem(item);
    // The title can change with the map, so it must be asked for here and not read from
    // MENU_ITEMS. Both the row and the icon's tip do so.
    if (item == ITEM_DECK_BUILDER && MenuAsk(s_menu->mapCategory, 0u) == CATEGORY_5)
        return TextMakeCoded(DECK_BUILDER_TITLE_CATEGORY5);
    return TextMakeCoded(MENU_ITEMS[item].title);
}

uint32_t GmStartMenuGetWindowPref(uint32_t item) {
    if (item >= START_MENU_ITEMS)
        FATAL("No valid case for switch variable 'item'");
    return MENU_ITEMS[item].windowPref;
}

// Gives the item's action and the first key mapped to it. With no mapping, or a key value of
// SM_NO_OS_KEY or more, osKey stays SM_NO_OS_KEY, so both outputs are set on every path.
void GmStartMenuGetKey(uint32_t item, uint32_t* keyAction, uint32_t* osKey) {
    CheckItem(item);
    *keyAction = MENU_ITEMS[item].keyAction;
    *osKey = SM_NO_OS_KEY;
    uint32_t index = 0, key = 0;
    if (FrameEnumKeyMap(MENU_ITEMS[item].keyAction, &index, &key) && key < SM_NO_OS_KEY)
        *osKey = key;
}

// Gives one match at a time and leaves the iterator just past it. Start it at 0 and call again
// until NO_ITEM to find every item that shares the action.
uint32_t GmStartMenuFindByKey(uint32_t keyAction, uint32_t* iterator) {
    for (; *iterator < START_MENU_ITEMS; ++*iterator) {
        if (MENU_ITEMS[*iterator].keyAction == keyAction)
            return (*iterator)++;
    }
    return NO_ITEM;
}

bool GmStartMenuIsIconShown(uint32_t item) {
    CheckItem(item);
    const GmViewServices& s = GmViewGetServices();
    if (!s.getWindowPref)
        return false;
    GmWindowPref record = {};
    s.getWindowPref(MENU_ITEMS[item].windowPref, &record);
    // A placed icon's record carries bit 0; "not on the screen" is bit 1.
    return (record.flags & 0x1) && !(record.flags & 0x2);
}

// Picks, for each axis, the nearest of the near edge, the far edge and the middle. With a 24-unit
// icon at (10, 700) in a 1000 by 800 view, the distances across are 10, 966 and 478, so left wins;
// upwards they are 76 to the top, 700 to the bottom and 312 to the middle, so top wins.
uint32_t GmStartMenuIconAnchors(const Coord2f& p, const Coord2f& icon, const Coord2f& view) {
    uint32_t anchors = FRAME_ANCHOR_LEFT;
    float best = std::fabs(p.x);
    if (std::fabs(p.x + icon.x - view.x) < best) {
        anchors = FRAME_ANCHOR_RIGHT;
        best = std::fabs(p.x + icon.x - view.x);
    }
    // The tests are strict, so on a tie the edge is kept. Zero means no anchor on this axis, which
    // stands for the middle.
    if (std::fabs(p.x + icon.x / 2 - view.x / 2) < best)
        anchors = 0;
    // The top edge first, as a player reads the screen.
    uint32_t vertical = FRAME_ANCHOR_TOP;
    best = std::fabs(view.y - (p.y + icon.y));
    if (std::fabs(p.y) < best) {
        vertical = FRAME_ANCHOR_BOTTOM;
        best = std::fabs(p.y);
    }
    if (std::fabs(p.y + icon.y / 2 - view.y / 2) < best)
        vertical = 0;
    return anchors | vertical;
}

// Makes an icon where its saved preference says, without writing the preference. Any icon under
// the same code goes first, so calling it again replaces the icon and does not add a second.
FrameId GmStartMenuCreateIcon(uint32_t item, FrameId view, int32_t code) {
    CheckItem(item);
    GmViewDestroyChild(view, code);
    IconParam param = {item, 0};
    FrameId icon = FrameCreate(view, 0, code, GmStartMenuIconProc, &param, nullptr);
    if (!icon)
        return 0;
    const GmViewServices& s = GmViewGetServices();
    GmWindowPref record = {};
    if (s.getWindowPref)
        s.getWindowPref(MENU_ITEMS[item].windowPref, &record);
    // No anchor on an axis keeps the icon's middle there.
    FramePosition position = GmViewWindowToPosition(record);
    FrameSetAnchors(icon, &position);
    const Coord2f size = {ICON_SIDE, ICON_SIDE};
    FrameSetSize(icon, &size);
    return icon;
}

// Puts an icon at a dropped point and saves where it ended up. When an icon was dragged, the old
// icon destroyed here is the one whose notice is still being handled. The point survives that
// because it lives on the sender's stack and not in the icon's state.
FrameId GmStartMenuPlaceIcon(uint32_t item, FrameId view, int32_t code, const Coord2f& point) {
    CheckItem(item);
    GmViewDestroyChild(view, code);
    IconParam param = {item, 0};
    FrameId icon = FrameCreate(view, 0, code, GmStartMenuIconProc, &param, nullptr);
    if (!icon)
        return 0;
    Coord2f size = {ICON_SIDE, ICON_SIDE};
    Coord2f viewSize = {0, 0};
    FrameGetLayout(view, nullptr, &viewSize, nullptr, nullptr);
    // Always within the view, so that the icon can be reached again.
    Coord2f at = point;
    // Clamps to the view less the icon: in a view 800 wide, x = 790 becomes 800 - 24 = 776. An
    // axis on which the view is no larger than the icon is left alone, as its upper limit would
    // not be positive.
    if (viewSize.x > size.x)
        at.x = std::fmin(std::fmax(at.x, 0.0f), viewSize.x - size.x);
    if (viewSize.y > size.y)
        at.y = std::fmin(std::fmax(at.y, 0.0f), viewSize.y - size.y);
    // The anchors are chosen from the clamped point, so that they match the place the icon really
    // takes.
    FrameSetPositionFlags(icon, &at, &size, GmStartMenuIconAnchors(at, size, viewSize));
    FramePosition position = {};
    // The position is read back from the frame before it is converted, so the saved record holds
    // the anchored form that GmStartMenuCreateIcon later turns back into a position.
    FrameGetPosition(icon, &position);
    GmWindowPref record = GmViewPositionToWindow(position, true);
    const GmViewServices& s = GmViewGetServices();
    if (s.setWindowPref)
        s.setWindowPref(MENU_ITEMS[item].windowPref, &record);
    LogMsg(LOG_NOTE, "Start menu: icon of item %u placed at %.0f, %.0f", item, (double)at.x, (double)at.y);
    return icon;
}

void GmStartMenuRemoveIcon(uint32_t item, FrameId view, int32_t code) {
    CheckItem(item);
    GmViewDestroyChild(view, code);
    // With this record stored GmStartMenuIsIconShown says no, so the icon does not come back the
    // next time GmStartMenuCreateIcons runs.
    const GmWindowPref record = {3, 0, 0, 0, 0};
    const GmViewServices& s = GmViewGetServices();
    if (s.setWindowPref)
        s.setWindowPref(MENU_ITEMS[item].windowPref, &record);
    LogMsg(LOG_NOTE, "Start menu: icon of item %u removed", item);
}

void GmStartMenuCreateIcons(FrameId view) {
    // Counts down without a signed index: the test comes before the decrement, so the body sees
    // the last item first and item 0 last. Only visibility is asked, so an icon may stand for an
    // item that cannot be used just now.
    for (uint32_t item = START_MENU_ITEMS; item-- > 0;) {
        if (GmStartMenuIsItemVisible(item) && GmStartMenuIsIconShown(item))
            GmStartMenuCreateIcon(item, view, GM_CODE_START_MENU_ICON_FIRST + (int32_t)item);
    }
}

void GmStartMenuToggle(FrameId bar) {
    // Goes through a message because the bar's state can only be reached inside its frame
    // procedure.
    FrameSendMsg(bar, SM_MSG_TOGGLE, 0, 0);
}

int32_t GmStartMenuBarProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    const FrameId id = hdr->frameId;
    switch (hdr->msgId) {
        // Class messages are handled before the state is fetched, since they concern the image
        // list shared by the class and not one frame.
        case FRAME_MSG_CLASS_REGISTERED: {
            ASSERTMSG(!sm_imageList, "!sm_imageList");
            char16_t name[3];
            ArtName(GM_ART_START_MENU_BAR, name);
            const Coord2u image = {(uint32_t)BAR_W, (uint32_t)BAR_H}, art = {ART_BAR_W, ART_BAR_H};
            sm_imageList = FrameImageListCreate(0, 0, 0, &image, &art, name, 2);
            return 0;
        }
        case FRAME_MSG_CLASS_UNREGISTERED:
            HandleCloseSafe(sm_imageList);
            sm_imageList = nullptr;
            return 0;
        default: break;
    }
    BarState* bar = id ? OwnState<BarState>(hdr) : nullptr;
    if (!bar)
        return FrameDefProc(hdr, first, second);
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            FrameSetMouseFlags(id, FRAME_MOUSE_DROP, 0);
            SetTip(id, TextMakeCoded(BAR_TIP));
            break;
        }
        case FRAME_MSG_DESTROY: FreeState<BarState>(hdr); break;
        case FRAME_MSG_MEASURE: {
            const auto* m = reinterpret_cast<const FrameMeasureMsg*>(first);
            if (m && m->size)
                *m->size = {BAR_W, BAR_H};
            return 0;
        }
        case FRAME_MSG_PLACED: UpdateBarSide(*bar, id); break;
        case FRAME_MSG_PAINT: {
            const auto* paint = reinterpret_cast<const FramePaintMsg*>(first);
            // Image 1 is the open bar and image 0 the closed one, so whatever opens or closes the
            // popup must also invalidate the bar.
            if ((paint->layers & 0x1) && sm_imageList)
                FrameAddContentImage(id, &paint->client, sm_imageList, Popup(id) ? 1 : 0, 0, nullptr);
            break;
        }
        case FRAME_MSG_MOUSE_DOWN: {
            const auto* m = reinterpret_cast<const FrameMouseMsg*>(first);
            if (!m || m->button != 0)
                break;
            BarState& state = *bar;
            state.down = {m->x, m->y};
            state.dragging = false;
            // The popup opens on the press, not on the release, so one held stroke can open it,
            // run over the rows and pick one.
            TogglePopup(*bar, id);
            return 0;
        }
        case FRAME_MSG_MOUSE_MOVE: {
            const auto* m = reinterpret_cast<const FrameMouseMsg*>(first);
            BarState& state = *bar;
            if (!m || !(m->buttonState & 1))
                break;
            // The distance counts only until the drag has begun. After that, coming back near the
            // press point still moves the highlight.
            if (!state.dragging && Dist2(state.down, m->x, m->y) < ROW_DRAG_SQ)
                break;
            state.dragging = true;
            if (FrameId popup = Popup(id)) {
                const Coord2f p = {m->x, m->y};
                Coord2f inPopup = {0, 0};
                // The pointer messages arrive at the bar in its own units, while RowAt compares
                // with positions inside the popup, so the point is mapped first.
                FrameMapPoint(&inPopup, id, &p, popup);
                FrameSendMsg(popup, SM_MSG_HIGHLIGHT_AT, (uintptr_t)&inPopup, 0);
            }
            return 0;
        }
        case FRAME_MSG_MOUSE_UP: {
            const auto* m = reinterpret_cast<const FrameMouseMsg*>(first);
            BarState& state = *bar;
            if (m && state.dragging) {
                // Cleared before the popup is told, because its answer comes back to this
                // procedure as a notice and destroys the popup.
                state.dragging = false;
                if (FrameId popup = Popup(id)) {
                    const Coord2f p = {m->x, m->y};
                    Coord2f inPopup = {0, 0};
                    FrameMapPoint(&inPopup, id, &p, popup);
                    FrameSendMsg(popup, SM_MSG_ACTIVATE_AT, (uintptr_t)&inPopup, 0);
                }
            }
            return 0;
        }
        case SM_MSG_TOGGLE: TogglePopup(*bar, id); return 0;
        case FRAME_MSG_NOTIFY_PARENT: {
            const auto* rec = reinterpret_cast<const FrameNotifyRec*>(first);
            // Only the popup has code 0, so notices from any other child stop here.
            if (rec && rec->controlId == 0)
                OnBarNotify(id, rec);
            return 0;
        }
        case FRAME_MSG_DRAG_OVER: {
            const auto* m = reinterpret_cast<const FrameDragTargetMsg*>(first);
            // The bar answers a dragged icon with the remove code as its drop result. The icon
            // reads that when its drag ends and asks the view to take it away. A drag from a popup
            // row gets no answer here.
            if (m && m->type == SM_DRAG_ICON && m->dropResult)
                *m->dropResult = (int32_t)SM_NOTIFY_ICON_REMOVE;
            return 0;
        }
        default: break;
    }
    return FrameDefProc(hdr, first, second);
}

int32_t GmStartMenuPopupProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    const FrameId id = hdr->frameId;
    PopupState* popup = id ? OwnState<PopupState>(hdr) : nullptr;
    if (!popup)
        return FrameDefProc(hdr, first, second);
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            PopupState& state = *popup;
            for (uint32_t item : POPUP_ORDER) {
                if (item == NO_ITEM) {
                    // A separator is created for every mark in the order, even when the items
                    // around it are hidden, and its code is the running count from 100.
                    FrameCreate(id, 0x300, SEPARATOR_CODE_FIRST + (int32_t)state.separators++, GmPlaceholderProc,
                                nullptr, nullptr);
                    continue;
                }
                if (!GmStartMenuIsItemVisible(item))
                    continue;
                // The item number serves as child code and, by address, as creation parameter. The
                // address is that of the loop variable, so the row copies the value while it is
                // being created.
                FrameCreate(id, 0x300, (int32_t)item, GmStartMenuItemProc, &item, nullptr);
            }
            break;
        }
        case FRAME_MSG_DESTROY: FreeState<PopupState>(hdr); break;
        case FRAME_MSG_CLIENT_INSETS: {
            auto* insets = reinterpret_cast<FrameInsets*>(second);
            if (insets)
                *insets = {10, 10, 10, 10};
            return 0;
        }
        case FRAME_MSG_MEASURE: {
            const auto* m = reinterpret_cast<const FrameMeasureMsg*>(first);
            if (!m || !m->size)
                return 0;
            // The client's size: the rows stacked, at least the popup's
            // least width.
            float width = POPUP_MIN_W, height = 0;
            for (uint32_t item = 0; item < START_MENU_ITEMS; ++item) {
                FrameId row = FrameGetChild(id, (int32_t)item);
                if (!row)
                    continue;
                Coord2f size = {0, 0};
                FrameMeasure(&size, row, &NATURAL);
                width = std::fmax(width, size.x);
                height += ROW_H;
            }
            // The height must add up to what the layout below hands out: ten rows and three
            // separators give 10 * 24 + 3 * 6 = 258.
            height += SEPARATOR_H * (float)popup->separators;
            *m->size = {width, height};
            return 0;
        }
        case FRAME_MSG_LAYOUT: {
            const auto* m = reinterpret_cast<const FrameLayoutMsg*>(first);
            if (!m)
                break;
            // Frame units run upwards, so the rows are laid from the top down by subtracting
            // first: in a height of 258 the first row starts at 234 and ends at 258.
            float top = m->height;
            uint32_t separator = 0;
            for (uint32_t item : POPUP_ORDER) {
                if (item == NO_ITEM) {
                    top -= SEPARATOR_H;
                    const Coord2f at = {0, top}, size = {m->width, SEPARATOR_H};
                    if (FrameId line = FrameGetChild(id, SEPARATOR_CODE_FIRST + (int32_t)separator++))
                        FrameSetPosition(line, &at, &size);
                    continue;
                }
                FrameId row = FrameGetChild(id, (int32_t)item);
                if (!row)
                    continue;
                top -= ROW_H;
                const Coord2f at = {0, top}, size = {m->width, ROW_H};
                FrameSetPosition(row, &at, &size);
            }
            return 0;
        }
        case FRAME_MSG_PAINT: {
            const auto* paint = reinterpret_cast<const FramePaintMsg*>(first);
            // The background fills the whole window, including the border of 10 units that the
            // client insets keep free of rows.
            if (paint->layers & 0x1)
                UiArtThirds(id, &paint->window, GM_ART_START_MENU_POPUP, ART_POPUP_W, ART_POPUP_H, 0);
            break;
        }
        case SM_MSG_ACTIVATE_AT: {
            const auto* p = reinterpret_cast<const Coord2f*>(first);
            const uint32_t item = p ? RowAt(id, *p) : NO_ITEM;
            // A release that hits no row still sends a notice, SM_NOTIFY_NOTHING, so that the bar
            // closes the popup.
            FrameNotify(id, item == NO_ITEM ? SM_NOTIFY_NOTHING : SM_NOTIFY_ACTIVATE, item, 0);
            return 0;
        }
        case SM_MSG_HIGHLIGHT_AT: {
            const auto* p = reinterpret_cast<const Coord2f*>(first);
            PopupState& state = *popup;
            const uint32_t item = p ? RowAt(id, *p) : NO_ITEM;
            // Moves within one row end here, so the rows are told only when the highlight changes.
            if (item == state.highlighted)
                return 0;
            // Sent to a row, SM_MSG_ACTIVATE_AT carries a plain 1 or 0 for the highlight, whereas
            // the popup itself takes a pointer to a point under the same message. The two must not
            // be mixed up.
            if (FrameId old = state.highlighted == NO_ITEM ? 0 : FrameGetChild(id, (int32_t)state.highlighted))
                FrameSendMsg(old, SM_MSG_ACTIVATE_AT, 0, 0);
            if (FrameId row = item == NO_ITEM ? 0 : FrameGetChild(id, (int32_t)item))
                FrameSendMsg(row, SM_MSG_ACTIVATE_AT, 1, 0);
            state.highlighted = item;
            return 0;
        }
        case FRAME_MSG_NOTIFY_PARENT: {
            const auto* rec = reinterpret_cast<const FrameNotifyRec*>(first);
            // Only a drag or an activation climbs on to the bar. The notice is sent again in the
            // popup's own name, which gives it the code 0 the bar looks for.
            if (rec && (rec->notifyId == SM_NOTIFY_DRAGGED || rec->notifyId == SM_NOTIFY_ACTIVATE))
                FrameNotify(id, rec->notifyId, rec->notifyData, rec->notifyParam);
            return 0;
        }
        default: break;
    }
    return FrameDefProc(hdr, first, second);
}

int32_t GmStartMenuItemProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    const FrameId id = hdr->frameId;
    RowState* row = id ? OwnState<RowState>(hdr) : nullptr;
    if (!row)
        return FrameDefProc(hdr, first, second);
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            const uint32_t item = CreateParamWord(first);
            CheckItem(item);
            RowState& state = *row;
            state.item = item;
            // Settled once, when the row is made. If the party or map changes while the popup is
            // open the colour stays, and the test in GmStartMenuCommand's place,
            // GmViewStartMenuCommand, decides on the click.
            const bool enabled = GmStartMenuIsItemEnabled(item);
            IconParam icon = {item, 0};
            FrameId iconId = FrameCreate(id, 0x1800300, ROW_ICON_CODE, GmStartMenuIconProc, &icon, nullptr);
            ASSERTMSG(iconId, "iconFrameId");
            // Follows the icon's creation, because the icon's own create step has just asked for
            // the drop flag.
            FrameSetMouseFlags(iconId, 0, ~0u);
            FrameId selection = FrameCreate(id, 0, ROW_SELECTION, GmCtlSelectionProc, nullptr, nullptr);
            ASSERTMSG(selection, "selectionFrameId");
            FrameSetLayer(selection, -1);
            CtlTextCreateParam title = {GmStartMenuGetTitle(item)};
            FrameId label = FrameCreate(id, 0x22300, ROW_TITLE, CtlTextProc, &title, nullptr);
            ASSERTMSG(label, "labelFrameId");
            FrameSetTextStyle(label, TEXT_STYLE_ROW);
            const uint32_t color = enabled ? COLOR_ENABLED : COLOR_DISABLED;
            FrameSendMsg(label, CTLTEXT_MSG_SET_COLOR, (uintptr_t)&color, 0);
            // Named as a floating dialog's title bar names its key.
            if (const char16_t* text = GmViewHotkeyText(MENU_ITEMS[item].keyAction)) {
                CtlTextCreateParam keyText = {text};
                if (FrameId key = FrameCreate(id, 0x24300, ROW_KEY, CtlTextProc, &keyText, nullptr)) {
                    FrameSetTextStyle(key, TEXT_STYLE_ROW);
                    FrameSendMsg(key, CTLTEXT_MSG_SET_COLOR, (uintptr_t)&color, 0);
                }
            }
            break;
        }
        case FRAME_MSG_DESTROY: FreeState<RowState>(hdr); break;
        case FRAME_MSG_MEASURE: {
            const auto* m = reinterpret_cast<const FrameMeasureMsg*>(first);
            if (!m || !m->size)
                return 0;
            Coord2f title = {0, 0}, key = {0, 0};
            if (FrameId label = FrameGetChild(id, ROW_TITLE))
                FrameMeasure(&title, label, &NATURAL);
            if (FrameId keyText = FrameGetChild(id, ROW_KEY))
                FrameMeasure(&key, keyText, &NATURAL);
            // A key name up to 26 wide gets a fixed column of 30, so short names line up; a wider
            // one gets its width and 8 more. A title of 90 with a key of 10 makes the row 24 + 90
            // + 4 + 30 = 148 wide.
            const float keyPart = key.x <= 26 ? 30 : key.x + 8;
            *m->size = {24 + title.x + 4 + keyPart, ROW_H};
            return 0;
        }
        case FRAME_MSG_LAYOUT: {
            const auto* m = reinterpret_cast<const FrameLayoutMsg*>(first);
            if (!m)
                break;
            if (FrameId icon = FrameGetChild(id, ROW_ICON_CODE)) {
                const Coord2f at = {0, (m->height - ROW_ICON) / 2}, size = {ROW_ICON, ROW_ICON};
                FrameSetPosition(icon, &at, &size);
            }
            if (FrameId selection = FrameGetChild(id, ROW_SELECTION)) {
                const Coord2f at = {0, 0}, size = {m->width, m->height};
                FrameSetPosition(selection, &at, &size);
            }
            float keyWidth = 0;
            if (FrameId key = FrameGetChild(id, ROW_KEY)) {
                Coord2f size = {0, 0};
                FrameMeasure(&size, key, &NATURAL);
                keyWidth = size.x;
                // A short name is centred 13 units from the right edge: in a row 180 wide, a key
                // of 10 runs from 162 to 172. A longer one ends 4 units before the edge.
                const float right = keyWidth <= 26 ? m->width - 13 + keyWidth / 2 : m->width - 4;
                const Coord2f at = {right - keyWidth, 0}, box = {keyWidth, m->height};
                FrameSetPosition(key, &at, &box);
            }
            if (FrameId label = FrameGetChild(id, ROW_TITLE)) {
                // Must use the same rule as the measure above. For the row of 148 that leaves the
                // title 148 - 28 - 30 = 90, just its natural width.
                const float reserved = keyWidth <= 26 ? 30 : keyWidth + 8;
                const Coord2f at = {ROW_TITLE_X, (m->height - ROW_H) / 2},
                              size = {std::fmax(1.0f, m->width - ROW_TITLE_X - reserved), ROW_H};
                FrameSetPosition(label, &at, &size);
            }
            return 0;
        }
        case SM_MSG_ACTIVATE_AT:
            // The popup's highlight.
            if (FrameId selection = FrameGetChild(id, ROW_SELECTION))
                FrameSendMsg(selection, GM_CTL_SELECTION_MSG_HOVER, first, 0);
            return 0;
        case FRAME_MSG_HOVER:
            if (FrameId selection = FrameGetChild(id, ROW_SELECTION))
                FrameSendMsg(selection, GM_CTL_SELECTION_MSG_HOVER, first, 0);
            break;
        case FRAME_MSG_MOUSE_DOWN:
            if (!PressDown(*row, reinterpret_cast<const FrameMouseMsg*>(first)))
                break;
            return 0;
        case FRAME_MSG_MOUSE_MOVE: {
            RowState& state = *row;
            if (!PressDrags(state, reinterpret_cast<const FrameMouseMsg*>(first), ROW_DRAG_SQ))
                break;
            StartIconDrag(id, SM_DRAG_ITEM, state.item);
            return 0;
        }
        case FRAME_MSG_MOUSE_UP: {
            RowState& state = *row;
            // The click is settled before the notice goes out, and the state is not touched after
            // it, since the bar answers by destroying the popup and this row with it.
            if (PressClicks(state))
                FrameNotify(id, SM_NOTIFY_ACTIVATE, state.item, 0);
            return 0;
        }
        case FRAME_MSG_DRAG_END: {
            const auto* m = reinterpret_cast<const FrameDragSourceMsg*>(first);
            RowState& state = *row;
            state.dragging = false;
            // Places an icon only if the target answered with SM_DRAG_ITEM; a drag dropped
            // elsewhere ends without effect and the popup stays open.
            if (!m || m->dropResult != (int32_t)SM_DRAG_ITEM)
                return 0;
            // The row sits in the popup, the popup in the bar and the bar in the view, so the view
            // is three parents up. The drop point has to be in its units.
            const FrameId bar = FrameGetParent(FrameGetParent(id));
            const FrameId view = bar ? FrameGetParent(bar) : 0;
            if (!view)
                return 0;
            // Lives on this stack frame while only its address travels up to the view, so the
            // receivers have to use it during the notify.
            const Coord2f point = DropPoint(id, m, view);
            FrameNotify(id, SM_NOTIFY_DRAGGED, state.item, (uintptr_t)&point);
            return 0;
        }
        default: break;
    }
    return FrameDefProc(hdr, first, second);
}

int32_t GmStartMenuIconProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    const FrameId id = hdr->frameId;
    IconState* icon = id ? OwnState<IconState>(hdr) : nullptr;
    if (!icon)
        return FrameDefProc(hdr, first, second);
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            const IconParam* param = CreateIconParam(first);
            const uint32_t item = param ? param->item : NO_ITEM;
            ASSERTMSG(item < START_MENU_ITEMS, "m_item < START_MENU_ITEMS");
            // Counted for each icon, in popup rows as well as on the view, so the image list is
            // loaded once and shared by all of them.
            if (!s_instanceCount++) {
                ASSERTMSG(!s_iconList, "!s_icons");
                char16_t name[3];
                ArtName(GM_ART_START_MENU_ICONS, name);
                const Coord2u image = {(uint32_t)ICON_SIDE, (uint32_t)ICON_SIDE}, art = {ART_ICONS_W, ART_ICONS_H};
                s_iconList = FrameImageListCreate(0, 0, 0, &image, &art, name, GM_START_MENU_ICON_IMAGES);
            }
            icon->item = item;
            // The drag picture takes no drops and shows no tip.
            if (!(param->state & ICON_NO_TIP)) {
                FrameSetMouseFlags(id, FRAME_MOUSE_DROP, 0);
                SetTip(id, GmStartMenuGetTitle(item));
            }
            break;
        }
        case FRAME_MSG_DESTROY:
            FreeState<IconState>(hdr);
            ASSERTMSG(s_instanceCount, "s_instanceCount");
            // The last icon closes the list and clears the handle, which the next first icon
            // asserts before loading it again.
            if (!--s_instanceCount) {
                HandleCloseSafe(s_iconList);
                s_iconList = nullptr;
            }
            break;
        case FRAME_MSG_MEASURE: {
            const auto* m = reinterpret_cast<const FrameMeasureMsg*>(first);
            if (m && m->size)
                *m->size = {ICON_SIDE, ICON_SIDE};
            return 0;
        }
        case FRAME_MSG_PAINT: {
            const auto* paint = reinterpret_cast<const FramePaintMsg*>(first);
            if (!(paint->layers & 0x1))
                break;
            const IconState& state = *icon;
            // Gives 3 for a highlight or a press with the pointer on the icon, 2 for hover alone
            // and 0 otherwise. A press whose pointer has left the icon falls back to 0, because 2
            // & 1 is 0.
            uint32_t image = (state.pressed && state.hover) || state.highlight ? 3 : 2;
            if (!state.hover && !state.highlight)
                image &= 1;
            DrawIcon(id, paint->client, state.item, image);
            break;
        }
        case FRAME_MSG_HOVER: {
            IconState& state = *icon;
            state.hover = first != 0;
            FrameInvalidateContent(id);
            break;
        }
        case SM_MSG_ICON_HIGHLIGHT:
            icon->highlight = (uint32_t)first;
            FrameInvalidateContent(id);
            return 0;
        case FRAME_MSG_MOUSE_DOWN:
            if (!PressDown(*icon, reinterpret_cast<const FrameMouseMsg*>(first)))
                break;
            FrameInvalidateContent(id);
            return 0;
        case FRAME_MSG_MOUSE_MOVE: {
            IconState& state = *icon;
            if (!PressDrags(state, reinterpret_cast<const FrameMouseMsg*>(first), ICON_DRAG_SQ))
                break;
            StartIconDrag(id, SM_DRAG_ICON, state.item);
            return 0;
        }
        case FRAME_MSG_MOUSE_UP: {
            IconState& state = *icon;
            const bool click = PressClicks(state);
            // Drawn again even if there was no click, as the pressed look must go in either case.
            FrameInvalidateContent(id);
            if (click)
                FrameNotify(id, SM_NOTIFY_ICON_CLICK, state.item, 0);
            return 0;
        }
        case FRAME_MSG_DRAG_OVER: {
            const auto* m = reinterpret_cast<const FrameDragTargetMsg*>(first);
            // An icon takes other icons as a move. An 8-unit drag can end over the icon's own
            // 24-unit square, and this answer lets such a short move count.
            if (m && m->type == SM_DRAG_ICON && m->dropResult)
                *m->dropResult = (int32_t)SM_DRAG_ICON;
            return 0;
        }
        case FRAME_MSG_DRAG_END: {
            const auto* m = reinterpret_cast<const FrameDragSourceMsg*>(first);
            IconState& state = *icon;
            state.dragging = false;
            if (!m)
                return 0;
            // The drop result tells what to do: the remove code comes from the bar, SM_DRAG_ICON
            // means a move, and any other value leaves the icon where it is.
            if (m->dropResult == (int32_t)SM_NOTIFY_ICON_REMOVE) {
                FrameNotify(id, SM_NOTIFY_ICON_REMOVE, state.item, 0);
            } else if (m->dropResult == (int32_t)SM_DRAG_ICON) {
                const FrameId parent = FrameGetParent(id);
                const Coord2f point = DropPoint(id, m, parent);
                // Nothing of the icon's state is used after this, since the view replaces the icon
                // while handling the notice.
                FrameNotify(id, SM_NOTIFY_ICON_MOVED, state.item, (uintptr_t)&point);
            }
            return 0;
        }
        default: break;
    }
    return FrameDefProc(hdr, first, second);
}

void GmViewStartMenuCommand(FrameId view, uint32_t item) {
    CheckItem(item);
    // Asked again at the moment of running, because an icon may have been on the view since before
    // the map or party changed.
    if (!GmStartMenuIsItemEnabled(item))
        return;
    LogMsg(LOG_NOTE, "Start menu: item %u runs", item);
    // The table comes first and the switch takes the rest, so a dialog item needs only its entry
    // in ITEM_DIALOG.
    if (ITEM_DIALOG[item] != NO_DIALOG) {
        GmViewToggleDialog(view, ITEM_DIALOG[item], nullptr);
        return;
    }
    switch (item) {
        case ITEM_ROOT_A:
            if (s_menu->broadcast)
                s_menu->broadcast(MSG_ROOT_A);
            break;
        case ITEM_ROOT_B:
            if (s_menu->broadcast)
                s_menu->broadcast(MSG_ROOT_B);
            break;
        case ITEM_WORLD_MAP: GmViewToggleWorldMap(view); break;
        case ITEM_RETURN:
            if (s_menu->confirmReturn)
                s_menu->confirmReturn();
            break;
        case ITEM_PARTY: GmViewTogglePartyFrame(view); break;
        default: break;
    }
}

// Handles notices from the bar and from the icons. True means the notice was the menu's, even if
// it named no valid item or asked for nothing known; false leaves it for the view's other
// children.
bool GmViewStartMenuNotify(FrameId view, const FrameNotifyRec* rec) {
    if (!rec)
        return false;
    const uint32_t item = rec->notifyData;
    const auto* point = reinterpret_cast<const Coord2f*>(rec->notifyParam);
    if (rec->controlId == GM_CODE_START_MENU_BAR) {
        if (item >= START_MENU_ITEMS)
            return true;
        if (rec->notifyId == SM_NOTIFY_PLACE && point)
            GmStartMenuPlaceIcon(item, view, GM_CODE_START_MENU_ICON_FIRST + (int32_t)item, *point);
        else if (rec->notifyId == SM_NOTIFY_RUN)
            GmViewStartMenuCommand(view, item);
        return true;
    }
    // The range is checked on the signed code before the subtraction below, so the unsigned item
    // number cannot wrap. For an icon the item comes from this code and not from notifyData.
    if (rec->controlId < GM_CODE_START_MENU_ICON_FIRST ||
        rec->controlId >= GM_CODE_START_MENU_ICON_FIRST + (int32_t)START_MENU_ITEMS)
        return false;
    const uint32_t iconItem = (uint32_t)(rec->controlId - GM_CODE_START_MENU_ICON_FIRST);
    switch (rec->notifyId) {
        case SM_NOTIFY_ICON_CLICK: GmViewStartMenuCommand(view, iconItem); break;
        case SM_NOTIFY_ICON_REMOVE: GmStartMenuRemoveIcon(iconItem, view, rec->controlId); break;
        case SM_NOTIFY_ICON_MOVED:
            if (point)
                GmStartMenuPlaceIcon(iconItem, view, rec->controlId, *point);
            break;
        default: break;
    }
    return true;
}

// The toggle key counts as handled even when there is no bar to toggle, so it is not offered to
// anything else.
bool GmViewStartMenuKey(FrameId view, uint32_t keyAction) {
    if (keyAction != SM_KEY_TOGGLE)
        return false;
    FrameId bar = FrameGetChild(view, GM_CODE_START_MENU_BAR);
    if (bar && !FrameIsDestroying(bar))
        GmStartMenuToggle(bar);
    return true;
}

// Registers the single action that GmViewStartMenuKey answers to.
void GmViewRegisterStartMenuKeys(FrameId view) {
    FrameRegisterKey(view, SM_KEY_TOGGLE, 0);
}
