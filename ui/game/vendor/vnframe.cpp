/*
 * Hosts the pages of an NPC's services in one tab control and maps each service code to the
 * procedure of its page. A descriptor comes in by message, is looked up in the table and becomes a
 * tab, whose page gets the descriptor pointer as its creation parameter. The state lives from the
 * create message to the destroy message in the frame's parameter slot. Notifications of the tab
 * control return through the same procedure, and a page's close request destroys the frame while
 * that message is still being handled.
 */
#include "ui/game/vendor/vnframe.h"

#include "base/rtl/log.h"
#include "base/rtl/rtlassert.h"
#include "engine/controls/ctlbtn.h"
#include "engine/controls/ctlpage.h"
#include "engine/frame/frrect.h"
#include "engine/text/textapi.h"
#include "ui/controls/uictllook.h"
#include "ui/game/vendor/vnbuy.h"
#include "ui/game/vendor/vncollect.h"
#include "ui/game/vendor/vncraft.h"
#include "ui/game/vendor/vncustomize.h"
#include "ui/game/vendor/vnguildfaction.h"
#include "ui/game/vendor/vnguildregister.h"
#include "ui/game/vendor/vnguildservice.h"
#include "ui/game/vendor/vntabard.h"
#include "ui/game/vendor/vnsell.h"
#include "ui/game/vendor/vntrade.h"
#include "ui/game/vendor/vnservice.h"

namespace {

// Tab text of the reserved row, and the answer for codes past the end of the table.
constexpr uint32_t TEXT_NONE = 100298;

// One row per service code; pages not in the tree yet have no procedure.
const VnServicePage s_servicePages[VN_SERVICES] = {
    {nullptr, 58765},     // account name
    {VnBuyProc, 964},     // merchant buy
    {VnCollectProc, 968},   // collector
    {VnCraftProc, 972},     // crafter
    {VnCustomizeProc, 977}, // customizer
    {VnGuildAddServiceProc, 980}, // guild service
    {VnGuildAdjustFactionProc, 1008}, // faction donation
    {nullptr, TEXT_NONE}, // reserved
    {VnGuildRegisterProc, 1023}, // guild registration
    {VnGuildTabardProc, 1036}, // guild tabard
    {nullptr, 1038},      // learn skill
    {VnSellProc, 1045},   // merchant sell
    {VnTradeBuyProc, 1049},   // trader buy
    {VnTradeSellProc, 1056},  // trader sell
    {nullptr, 36206},     // unlock hero
    {nullptr, 1071},      // unlock item
    {nullptr, 1077},      // unlock skill
};

struct VnFrame {
    FrameId frame;
    // Pages added so far, and so the code of the next one: codes run from 0 without gaps.
    uint32_t pageCount;
};

void AddService(VnFrame* self, const VnServiceDesc* desc) {
    if (!desc)
        return;
    // The cast narrows the descriptor's field; a value past the table is caught by the lookup
    // below.
    uint32_t service = (uint32_t)desc[VN_DESC_SERVICE];
    VnServicePage row = VnGetServicePage(service);
    // Stops both the rows without a procedure and the codes beyond the table, since the lookup
    // answers a null procedure for either.
    if (!row.proc) {
        LogMsg(LOG_WARNING, "Vendor: service %u has no page, dropped", service);
        return;
    }
    // A donation names one of the two factions; any other makes no page.
    if (service == CHAR_TRANSACTION_GUILD_ADJUST_FACTION && desc[VN_DESC_DATA] > 1) {
        LogMsg(LOG_WARNING, "Vendor: faction %u dropped", (uint32_t)desc[VN_DESC_DATA]);
        return;
    }
    FrameId pages = FrameGetChild(self->frame, VN_CTL_PAGE);
    CtlBtnCreateParam tab = {TextMakeCoded(row.tabText)};
    // The count before the increment is the page's code: the first page gets 0, the second 1. The
    // cast only fits the field's type.
    CtlPageAdd add = {&tab, 0, (int32_t)self->pageCount, row.proc, const_cast<VnServiceDesc*>(desc)};
    // Raised before the page is added, so a tab choice reported from inside the add would already
    // reach the new code in OnPagesNotify.
    ++self->pageCount;
    CtlPageAddPage(pages, &add);
    FrameUpdateLayout(self->frame);
}

void OnPagesNotify(VnFrame* self, const FrameNotifyRec* rec) {
    // Lower notification ids are dropped before the assertion, which therefore holds just for the
    // extended ones.
    if (rec->notifyId < FRAME_NOTIFY_EX)
        return;
    ASSERTMSG(rec->controlId == VN_CTL_PAGE, "msg.controlId == CTL_PAGE");
    FrameId pages = FrameGetChild(self->frame, VN_CTL_PAGE);
    if (rec->notifyId == CTL_PAGE_NOTIFY_CHOSEN) {
        // Relies on codes being 0 to pageCount - 1; a code whose page has no frame is skipped.
        for (uint32_t code = 0; code < self->pageCount; ++code)
            if (FrameId page = CtlPageGetPageFrame(pages, (int32_t)code))
                FrameSendMsg(page, VN_MSG_TAB_CHANGED, 0, 0);
    } else if (rec->notifyId == CTL_PAGE_NOTIFY_PAGE) {
        // The page's own notification is wrapped: the record carries the tab control's id, and the
        // id the page sent is inside the notice. Nothing may use self after the destroy below, as
        // the destroy message frees it.
        const auto* notice = reinterpret_cast<const CtlPageNotice*>(rec->notifyParam);
        if (notice && notice->notifyId == VN_NOTIFY_CLOSE)
            FrameDestroy(self->frame);
    }
}

}  // namespace

// Answers by value for any code, so callers need to test only the procedure.
VnServicePage VnGetServicePage(uint32_t service) {
    return service < VN_SERVICES ? s_servicePages[service] : VnServicePage{nullptr, TEXT_NONE};
}

int32_t VnFrameProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    if (!hdr->frameId)
        return FrameDefProc(hdr, first, second);
    auto* self = static_cast<VnFrame*>(*hdr->param);
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE:
            ASSERTMSG(!self, "!*hdr.param");
            // Stored in the slot before the tab control is created, so a message sent back during
            // that creation finds the state.
            self = new VnFrame{hdr->frameId, 0};
            *hdr->param = self;
            FrameCreate(hdr->frameId, VN_PAGE_STYLES, VN_CTL_PAGE, UiCtlPageProc, nullptr, nullptr);
            break;
        case FRAME_MSG_DESTROY:
            // The slot is cleared as well, which is why the later cases test self for null.
            delete self;
            *hdr->param = nullptr;
            break;
        case VN_MSG_ADD_SERVICE:
            if (self)
                AddService(self, reinterpret_cast<const VnServiceDesc*>(first));
            return 0;
        case FRAME_MSG_NOTIFY_PARENT:
            if (self)
                OnPagesNotify(self, reinterpret_cast<const FrameNotifyRec*>(first));
            // Asks by frame id and not through self, which is already freed if the notification
            // closed the frame. The default procedure must not run on a destroyed frame.
            if (!FrameIsValid(hdr->frameId))
                return 0;
            break;
        case FRAME_MSG_MEASURE: {
            const auto* m = reinterpret_cast<const FrameMeasureMsg*>(first);
            Coord2f limit = {m->width, m->height};
            // The frame is as large as its tab control wants to be within the offered width and
            // height; without that child the default measuring applies.
            if (FrameId pages = FrameGetChild(hdr->frameId, VN_CTL_PAGE)) {
                FrameMeasure(m->size, pages, &limit);
                return 0;
            }
            break;
        }
        default: break;
    }
    return FrameDefProc(hdr, first, second);
}
