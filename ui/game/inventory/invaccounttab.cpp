// The storage window's tabs: each shows its page's icon and names it in a
// tooltip; pages not bought fade. An item dragged onto a tab goes into its
// page, and a drag that hovers on a tab opens the page under it.
#include <algorithm>
#include <string>

#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "engine/controls/ctlbtn.h"
#include "engine/controls/ctlpage.h"
#include "engine/frame/frcontent.h"
#include "engine/frame/frimglist.h"
#include "engine/frame/frmouse.h"
#include "engine/frame/frrect.h"
#include "engine/frame/frtimer.h"
#include "engine/frame/frtip.h"
#include "engine/text/textapi.h"
#include "const/constgame.h"
#include "ui/controls/uictllook.h"
#include "ui/game/gmitemhelpers.h"
#include "ui/game/inventory/invaccount.h"
#include "ui/game/inventory/invbag.h"
#include "ui/game/inventory/invslot.h"

namespace {

constexpr uint32_t TAB_ART_ICONS = 277149;
constexpr uint32_t TAB_HOVER_TIMER = 0;
constexpr uint32_t TAB_SHIFT = 0x4;
constexpr uint32_t TAB_ICON_EXTRA = 16, TAB_ICON_MATERIAL = 17;
constexpr float TAB_WIDTH = 43, TAB_HEIGHT = 32;
constexpr float TAB_ICON_LEFT = 10, TAB_ICON_DOWN = 4;
constexpr float TAB_FADED = 0.5f;
constexpr uint32_t TAB_ICON_LAYER = 5;

// Without an extra page, page p reads entry p + 1. With one, entry 14 names the extra page and
// entry 15 the material page. Entry 0 is the fallback for a page out of range.
const uint32_t s_tabText[16] = {27533, 47760, 47761, 47762, 47763, 87534,  87535,  87536,
                                87537, 87538, 100282, 100283, 100284, 100285, 100279, 18435};
// Indexed by the page itself, with no fallback entry in front, so it is one shorter than the
// texts.
const uint32_t s_tabIcon[15] = {0, 1, 2, 3, 8, 9, 10, 11, 4, 5, 6, 7, 12, 16, 17};

// One list shared by the tabs of the class, created when the class is registered and closed when
// it is unregistered.
HFrameImageList s_tabIcons;

const GmItemServices& TabItems() {
    return GmItemGetServices();
}

// Asks the pages control, the tab's parent, which writes its answer into `info`. One bought page
// and no extra one stand if nothing is written.
InvAccountPagesParam PagesInfo(FrameId tab) {
    InvAccountPagesParam info = {1, 0};
    FrameSendMsg(FrameGetParent(tab), INV_ACCOUNT_PAGES_MSG_INFO, 0, (uintptr_t)&info);
    return info;
}

// A tab's code is the bitwise complement of its page: -1 is page 0 and -4 is page 3. A code that
// is no button code gives 15, which the text and icon lookups treat as out of range.
uint32_t TabPage(FrameId tab) {
    const int32_t code = FrameGetCode(tab);
    return IsBtnCode(code) ? (uint32_t)~code : INV_ACCOUNT_MATERIAL_PAGE + 1;
}

// Built on the stack for each message from the frame's code; nothing in it outlives the call.
struct AccountTab {
    FrameId frame;
    uint32_t page;
};

void SetUp(const AccountTab& t) {
    const InvAccountPagesParam info = PagesInfo(t.frame);
    FrameSetMouseFlags(t.frame, FRAME_MOUSE_DROP, 0);
    if (TabItems().tipTextProc) {
        const std::u16string tip = TextMakeCoded(InvAccountTabText(t.page, info.usable, info.extra));
        // The size is in bytes and includes the terminator: a coded text of 10 characters passes
        // 22.
        FrameSetTip(t.frame, 0, TabItems().tipTextProc, tip.c_str(), (uint32_t)(tip.size() + 1) * sizeof(char16_t));
    }
    // With 4 bought pages and the extra one, pages from 5 up fade. Page 14 would meet the count
    // test too, since the sum is at most 14 here, so the material page is exempted by its icon.
    if (t.page >= info.usable + info.extra && InvAccountTabIcon(t.page, info.usable, info.extra) != TAB_ICON_MATERIAL)
        FrameFadeOpacity(t.frame, TAB_FADED, TAB_FADED, 0, 0);
}

// What a drag brings: an item, and on the material page only one that is
// a material.
int32_t Accept(const AccountTab& t, uint32_t type, uint32_t item) {
    // A page not bought holds no bag of its own.
    if (type != INV_DRAG_ITEM || !FrameIsEnabled(t.frame))
        return INV_ACCEPT_NONE;
    if (t.page == INV_ACCOUNT_MATERIAL_PAGE) {
        // Item 0, an item no longer valid and an unset service are all refused, so the element
        // lookup runs just for an item that is held.
        const bool held = item && TabItems().itemValid && TabItems().itemValid(item);
        if (!held || !TabItems().itemElement || TabItems().itemElement(item) >= ITEM_ELEMENTS)
            return INV_ACCEPT_NONE;
    }
    return INV_ACCEPT_TAKE;
}

}  // namespace

// The extra page takes index `usable` and pushes the later pages' names back by one. With 4 bought
// pages, page 3 reads entry 4, page 4 the extra entry 14, and page 5 entry 5, the one page 4 would
// have without the extra page.
uint32_t InvAccountTabText(uint32_t page, uint32_t usable, uint32_t extra) {
    if (page > INV_ACCOUNT_MATERIAL_PAGE)
        return s_tabText[0];
    if (!extra)
        return s_tabText[page + 1];
    if (page == usable)
        return s_tabText[14];
    if (page == INV_ACCOUNT_MATERIAL_PAGE)
        return s_tabText[15];
    return page > usable ? s_tabText[page] : s_tabText[page + 1];
}

// Follows the same shift as the texts, so name and picture stay paired. With 4 bought pages and
// the extra one, page 4 gets icon 16 and page 5 gets entry 4, which is icon 8.
uint32_t InvAccountTabIcon(uint32_t page, uint32_t usable, uint32_t extra) {
    if (page > INV_ACCOUNT_MATERIAL_PAGE)
        return s_tabIcon[0];
    if (!extra)
        return s_tabIcon[page];
    if (page == usable)
        return TAB_ICON_EXTRA;
    if (page == INV_ACCOUNT_MATERIAL_PAGE)
        return TAB_ICON_MATERIAL;
    return page > usable ? s_tabIcon[page - 1] : s_tabIcon[page];
}

int32_t InvAccountPagesProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    if (hdr->msgId == FRAME_MSG_CLASS_QUERY) {
        // The style is added to those already set, and the game's page control is named as the
        // base that handles what this procedure passes on.
        const auto* q = reinterpret_cast<const FrameClassQuery*>(first);
        *q->styles |= CTL_PAGE_STYLE_FIT_PAGE_HEIGHT;
        *q->baseProc = UiCtlPageProc;
        return 0;
    }
    if (!hdr->frameId || !hdr->param)
        return FrameDefProc(hdr, first, second);
    auto*& info = *reinterpret_cast<InvAccountPagesParam**>(hdr->param);
    if (hdr->msgId == FRAME_MSG_CREATE) {
        const auto* param = first ? *reinterpret_cast<const InvAccountPagesParam* const*>(first) : nullptr;
        // The record is copied because the window passes one from its own stack, while tabs keep
        // asking for it as long as the control lives.
        info = new InvAccountPagesParam(param ? *param : InvAccountPagesParam{1, 0});
        info->extra = info->extra ? 1 : 0;
        return FrameDefProc(hdr, first, second);
    }
    if (!info)
        return FrameDefProc(hdr, first, second);
    switch (hdr->msgId) {
        case FRAME_MSG_DESTROY: {
            const int32_t result = FrameDefProc(hdr, first, second);
            delete info;
            info = nullptr;
            return result;
        }
        case INV_ACCOUNT_PAGES_MSG_INFO:
            if (second)
                *reinterpret_cast<InvAccountPagesParam*>(second) = *info;
            return 0;
        case CTL_PAGE_MSG_METRICS: {
            // The base fills in the metrics first; in the other order it could overwrite the tab
            // procedure and sizes set here.
            const int32_t result = FrameDefProc(hdr, first, second);
            auto* m = reinterpret_cast<CtlPageMetrics*>(second);
            if (m && m->buttonProc) {
                m->buttonProc = InvAccountTabProc;
                m->tabHeight = TAB_HEIGHT;
                m->minTabWidth = TAB_WIDTH;
            }
            return result;
        }
        case FRAME_MSG_NOTIFY_PARENT: {
            const auto* rec = reinterpret_cast<const FrameNotifyRec*>(first);
            if (!rec || !IsBtnCode(rec->controlId) || rec->notifyId != INV_ACCOUNT_TAB_NOTIFY_DROP)
                break;
            // The page's own window moves the item in: a bag window or the
            // material storage.
            const FrameId page = CtlPageGetPageFrame(hdr->frameId, ~rec->controlId);
            if (page && rec->notifyParam)
                FrameSendMsg(page, INV_BAG_MSG_MOVE_HERE, rec->notifyParam, 0);
            return 0;
        }
        default: break;
    }
    return FrameDefProc(hdr, first, second);
}

int32_t InvAccountTabProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    switch (hdr->msgId) {
        // Class messages are handled before the frame check below, as the icon list belongs to the
        // class and not to one tab. The art has room for 64 images of 32 by 32, of which 18 are
        // used.
        case FRAME_MSG_CLASS_REGISTERED: {
            char16_t name[3];
            FileIdToName(TAB_ART_ICONS, name);
            const Coord2u image = {32, 32}, art = {256, 256};
            s_tabIcons = FrameImageListCreate(0, 0, 0, &image, &art, name, INV_ACCOUNT_TAB_ICONS);
            return 0;
        }
        case FRAME_MSG_CLASS_UNREGISTERED:
            HandleCloseSafe(s_tabIcons);
            s_tabIcons = nullptr;
            return 0;
        default: break;
    }
    // No record of its own: the page control sets the look again on every
    // tab as pages come, and a look's class entry keeps no parameter.
    if (hdr->msgId == FRAME_MSG_CLASS_QUERY || !hdr->frameId)
        return UiCtlTabProc(hdr, first, second);
    const FrameId id = hdr->frameId;
    const AccountTab t = {id, TabPage(id)};
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: SetUp(t); break;
        // A hover may still be running when the tab goes away.
        case FRAME_MSG_DESTROY: FrameKillTimer(id, TAB_HOVER_TIMER); break;
        case FRAME_MSG_PAINT: {
            const auto* paint = reinterpret_cast<const FramePaintMsg*>(first);
            if (paint && (paint->layers & (1u << TAB_ICON_LAYER)) && s_tabIcons) {
                // The counts are asked for at each paint, since the tab stores none.
                const InvAccountPagesParam info = PagesInfo(id);
                const float side = std::min(paint->width, paint->height);
                const float x0 = paint->window.x0 + TAB_ICON_LEFT, y1 = paint->window.y1 - TAB_ICON_DOWN;
                // The icon is a square as large as the tab's shorter side: on a tab of 43 by 32 it
                // is 32 wide and runs from 10 to 42 across. The tab's own look is still painted by
                // the base afterwards.
                const FrameRect rect = {x0, y1 - side, x0 + side, y1};
                FrameAddContentImage(id, &rect, s_tabIcons, InvAccountTabIcon(t.page, info.usable, info.extra),
                                     TAB_ICON_LAYER, nullptr);
            }
            break;
        }
        case FRAME_MSG_DRAG_OVER: {
            const auto* m = reinterpret_cast<const FrameDragTargetMsg*>(first);
            // The answer written here is what the drop handler later tests, so a refused drag
            // moves nothing.
            if (m && m->dropResult)
                *m->dropResult = Accept(t, m->type, (uint32_t)(uintptr_t)m->data);
            return 0;
        }
        case FRAME_MSG_DRAG_TARGET:
            // A nonzero `first` starts the half-second wait and zero ends it, so passing quickly
            // over a tab does not open its page.
            if (first)
                FrameSetTimer(id, TAB_HOVER_TIMER, INV_ACCOUNT_TAB_HOVER_SECONDS);
            else
                FrameKillTimer(id, TAB_HOVER_TIMER);
            return 0;
        case FRAME_MSG_TIMER: {
            const auto* m = reinterpret_cast<const FrameTimerMsg*>(first);
            if (!m || m->key != TAB_HOVER_TIMER)
                break;
            // Stopping the timer makes it fire once per hover instead of repeating while the drag
            // rests on the tab.
            FrameKillTimer(id, TAB_HOVER_TIMER);
            // A page not bought stays shut under a hovering drag too.
            if (FrameIsEnabled(id))
                FrameSendMsg(id, CTL_BTN_MSG_CLICK, 0, 0);
            return 0;
        }
        case FRAME_MSG_DROP: {
            const auto* m = reinterpret_cast<const FrameDragTargetMsg*>(first);
            // Stopped before the checks, so that even a refused drop leaves no timer to switch the
            // page later.
            FrameKillTimer(id, TAB_HOVER_TIMER);
            if (!m || !m->dropResult || *m->dropResult == INV_ACCEPT_NONE || m->type != INV_DRAG_ITEM)
                return 0;
            // The drag's data word is the item number itself, not a pointer. Shift held at the
            // drop asks for a split.
            const InvSlotMove move = {(uint32_t)(uintptr_t)m->data, (m->modifiers & TAB_SHIFT) ? 1u : 0u};
            // The amount to split is asked over the page it goes to.
            if (move.split)
                FrameSendMsg(id, CTL_BTN_MSG_CLICK, 0, 0);
            // The click may have led to this tab being destroyed, so the frame is checked again
            // before it notifies. `move` stays valid because the notification is handled before
            // this call returns.
            if (FrameIsValid(id))
                FrameNotify(id, INV_ACCOUNT_TAB_NOTIFY_DROP, 0, (uintptr_t)&move);
            return 0;
        }
        case FRAME_MSG_MEASURE: {
            const auto* m = reinterpret_cast<const FrameMeasureMsg*>(first);
            // The same fixed size the pages control reports in its metrics; the base is not asked.
            if (m && m->size) {
                *m->size = {TAB_WIDTH, TAB_HEIGHT};
                return 0;
            }
            break;
        }
        default: break;
    }
    return UiCtlTabProc(hdr, first, second);
}
