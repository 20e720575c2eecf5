// The options window: the heading with the build, the paged control with
// its pages, the page the player chose last, and the window's placement.
#include "ui/uioptions.h"

#include <algorithm>

#include "engine/controls/ctlbtn.h"
#include "engine/controls/ctlframelist.h"
#include "engine/controls/ctlpage.h"
#include "engine/controls/ctltext.h"
#include "engine/controls/ctlview.h"
#include "engine/frame/frfont.h"
#include "engine/frame/frnonclient.h"
#include "engine/frame/frrect.h"
#include "engine/text/textapi.h"
#include "pref/prapi.h"
#include "ui/controls/uictllook.h"
#include "ui/uiapi.h"

namespace {

// Runs the options window through one frame procedure: creation calls Build, which adds the page
// tabs, opens a page and restores the placement. When the player picks a tab, the procedure
// remembers it for the next opening and broadcasts whether the customize page shows. The end of a
// move or resize stores the placement, in a record chosen by the out-of-game style. The remembered
// page is a static shared by all options windows of the run.
constexpr uint32_t TEXT_HEADER = 1346;
constexpr uint32_t BUILD_NUMBER = 37125;
constexpr uint32_t PAGE_STYLES = 0x20000;
// Placement records the window writes and reads back: anchored by its left
// and top edges.
constexpr uint32_t WINDOW_ANCHORED = PREF_WINDOW_ANCHOR_LEFT | PREF_WINDOW_ANCHOR_TOP;
// The frame system's own anchor bits; the constant above holds the matching bits of the preference
// record, and the two sets are not interchangeable.
constexpr uint32_t WINDOW_ANCHORS = FRAME_ANCHOR_LEFT | FRAME_ANCHOR_TOP;
constexpr float HEADER_HEIGHT = 24.0f;
constexpr float WIDTH = 640.0f, HEIGHT = 480.0f;

struct PageRow {
    uint32_t label;
    FrameProc proc;  // null: the page is not there yet, its tab is disabled
    bool scrolls;
    bool inGameOnly;
};
// Indexed by UiOptionsPage, so the rows must keep the enum's order: Build uses the index as the
// page's code.
const PageRow PAGES[UI_OPTIONS_PAGES] = {
    {38697, UiOptGeneralProc, true, false},
    {38700, UiOptGraphicsProc, true, false},
    {38701, UiOptSoundProc, true, false},
    {38699, UiOptKeysProc, false, true},
    {38698, UiOptCustomizeProc, false, true},
};

int32_t s_rememberedPage = UI_OPTIONS_PAGE_GENERAL;

uint32_t WindowPref(FrameId frame) {
    return (FrameGetStyles(FrameFromId(frame)) & UI_OPTIONS_STYLE_OUT_OF_GAME) ? UI_PREF_WINDOW_OPTIONS_OUT_OF_GAME
                                                                               : UI_PREF_WINDOW_OPTIONS;
}

// Keeps the page switch and the customize broadcast together when the program opens a page; a
// player's choice broadcasts from UiOptionsProc.
void ShowPage(FrameId pages, int32_t page) {
    CtlPageShowPage(pages, page);
    FrameBroadcastMsg(UI_MSG_OPTIONS_CUSTOMIZE_SHOWN, page == UI_OPTIONS_PAGE_CUSTOMIZE ? 1 : 0, 0);
}

void Build(FrameId frame) {
    const uint32_t styles = FrameGetStyles(FrameFromId(frame));
    const bool outOfGame = (styles & UI_OPTIONS_STYLE_OUT_OF_GAME) != 0;
    const char16_t* header =
        TextMakeCodedV(TEXT_HEADER, TEXT_PARAM_NUM1, BUILD_NUMBER, TEXT_PARAM_STR1, UI_PRODUCT_NAME, TEXT_PARAM_END);
    CtlTextCreateParam headerParam = {header};
    FrameCreate(frame, 0, UI_OPTIONS_CHILD_HEADER, CtlTextProc, &headerParam, u"Header");
    FrameId pages = FrameCreate(frame, PAGE_STYLES, UI_OPTIONS_CHILD_PAGES, UiCtlPageProc, nullptr, u"Pages");
    for (int32_t p = 0; p < UI_OPTIONS_PAGES; ++p) {
        const PageRow& row = PAGES[p];
        // The keys page has a procedure but is for in-game use, so out of game it counts as
        // absent: its tab is still added, with a null procedure, and then disabled.
        const bool present = row.proc && !(row.inGameOnly && outOfGame);
        CtlBtnCreateParam label = {TextMakeCoded(row.label)};
        CtlViewPage content = {0, CtlFrameListProc, nullptr};
        // A scrolling page gets a view as its procedure, with a frame list as the view's content;
        // the real page is added to that list further down. Other pages are put in directly.
        const CtlPageAdd add = {&label, 0, p, present ? (row.scrolls ? UiCtlViewProc : row.proc) : nullptr,
                                row.scrolls ? &content : nullptr};
        FrameId page = CtlPageAddPage(pages, &add);
        if (!present) {
            FrameSendMsg(pages, CTL_PAGE_MSG_DISABLE, (uintptr_t)p, 0);
            continue;
        }
        if (row.scrolls && page)
            CtlFrameListAddItem(CtlViewGetPage(page), 0, 0, row.proc, nullptr);
    }
    // The style overrides the remembered page. A disabled page is not opened: if keys was
    // remembered in game, a window opened out of game makes no ShowPage call here.
    if (styles & UI_OPTIONS_STYLE_CUSTOMIZE) {
        if (CtlPageIsPageEnabled(pages, UI_OPTIONS_PAGE_CUSTOMIZE))
            ShowPage(pages, UI_OPTIONS_PAGE_CUSTOMIZE);
    } else if (CtlPageIsPageEnabled(pages, s_rememberedPage)) {
        ShowPage(pages, s_rememberedPage);
    }

    // Centred at its usual size until the player moves it.
    Coord2f screen = {};
    FrameGetScreenSize(&screen);
    // On a 1280 by 720 screen this gives 640 by 480 at (320, 120); a 600 by 400 screen is filled
    // from (0, 0).
    const Coord2f size = {std::min(WIDTH, screen.x), std::min(HEIGHT, screen.y)};
    const Coord2f at = {(screen.x - size.x) / 2.0f, (screen.y - size.y) / 2.0f};
    FrameSetPosition(frame, &at, &size);

    const uint32_t pref = WindowPref(frame);
    PrefWindow record = {};
    PrefGetWindow(pref, &record);
    // Compared for equality, not by mask: a record with any other anchor bits is ignored and the
    // window stays centred.
    if (record.flags == WINDOW_ANCHORED || record.flags == (WINDOW_ANCHORED | PREF_WINDOW_VISIBLE)) {
        // The record's top and bottom are the frame's margins below the
        // parent's top edge: the window's lower and upper edges.
        const FramePosition position = {WINDOW_ANCHORS, record.left, record.top, record.right, record.bottom};
        FrameSetAnchors(frame, &position);
    }
}

// Turns positions counted from the bottom into margins from the parent's top. In a parent 768
// high, a 640 by 480 window at (100, 200) gives left 100, top 568, right 740 and bottom 88. The
// visible bit is carried over from the preference.
void StorePlacement(FrameId frame) {
    Coord2f at = {}, size = {}, parent = {};
    FrameGetLayout(frame, &at, &size, &parent, nullptr);
    const uint32_t pref = WindowPref(frame);
    PrefWindow record = {WINDOW_ANCHORED | (PrefIsWindowVisible(pref) ? PREF_WINDOW_VISIBLE : 0u), at.x,
                         parent.y - at.y, at.x + size.x, parent.y - (at.y + size.y)};
    PrefSetWindow(pref, &record);
}

// The heading along the top, the pages below it; positions count from the
// lower left corner.
void Layout(FrameId frame, const FrameLayoutMsg* msg) {
    // At height 480 the pages get 456 and the heading the 24 above them. At 24 or less the heading
    // takes everything and the pages shrink to zero, never below.
    const float rest = msg->height > HEADER_HEIGHT ? msg->height - HEADER_HEIGHT : 0.0f;
    const Coord2f headerAt = {0.0f, rest}, headerSize = {msg->width, msg->height - rest};
    FrameSetPosition(FrameGetChild(frame, UI_OPTIONS_CHILD_HEADER), &headerAt, &headerSize);
    const Coord2f pagesAt = {0.0f, 0.0f}, pagesSize = {msg->width, rest};
    FrameSetPosition(FrameGetChild(frame, UI_OPTIONS_CHILD_PAGES), &pagesAt, &pagesSize);
}

}  // namespace

int32_t UiOptionsGetRememberedPage() {
    return s_rememberedPage;
}

// A number outside 0 to 4 falls back to the general page, so the value can index the pages without
// another check.
void UiOptionsSetRememberedPage(int32_t page) {
    s_rememberedPage = page >= 0 && page < UI_OPTIONS_PAGES ? page : UI_OPTIONS_PAGE_GENERAL;
}

int32_t UiOptionsProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    const FrameId frame = hdr->frameId;
    if (!frame)
        return FrameDefProc(hdr, first, second);
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: Build(frame); break;
        case FRAME_MSG_NOTIFY_PARENT: {
            const auto* n = reinterpret_cast<const FrameNotifyRec*>(first);
            if (n->controlId != UI_OPTIONS_CHILD_PAGES || n->notifyId != CTL_PAGE_NOTIFY_CHOSEN)
                break;
            const auto page = (int32_t)n->notifyData;
            // A window opened for customizing leaves the remembered page alone, so the next
            // ordinary opening returns to the player's earlier choice.
            if (!(FrameGetStyles(FrameFromId(frame)) & UI_OPTIONS_STYLE_CUSTOMIZE))
                UiOptionsSetRememberedPage(page);
            FrameBroadcastMsg(UI_MSG_OPTIONS_CUSTOMIZE_SHOWN, page == UI_OPTIONS_PAGE_CUSTOMIZE ? 1 : 0, 0);
            return 0;
        }
        case FRAME_MSG_LAYOUT: Layout(frame, reinterpret_cast<const FrameLayoutMsg*>(first)); return 0;
        // Stored once the drag is over rather than on each layout; the message then still goes on
        // to the default handler.
        case FRAME_MSG_MOVE_END:
        case FRAME_MSG_RESIZE_END: StorePlacement(frame); break;
        default: break;
    }
    return FrameDefProc(hdr, first, second);
}
