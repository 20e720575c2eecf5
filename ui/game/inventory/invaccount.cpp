/*
 * Builds the storage window and turns button clicks, coin drags and dialog answers into gold
 * transfers. Creation adds the pages, the gold display and the buttons as child frames, which
 * later code finds again by their codes instead of keeping handles. Clicks and drops go through
 * Press, which either moves the gold at once or opens an amount dialog whose answer returns as a
 * parent notification; both ways end in Transfer. Sums and limits are read afresh at each use, and
 * the two gold messages refresh the buttons.
 */
#include "ui/game/inventory/invaccount.h"

#include <algorithm>
#include <bit>

#include "base/rtl/log.h"
#include "base/rtl/rtlassert.h"
#include "engine/controls/ctlbtn.h"
#include "engine/controls/ctlpage.h"
#include "engine/frame/frfont.h"
#include "engine/frame/frmouse.h"
#include "engine/frame/frnonclient.h"
#include "engine/frame/frrect.h"
#include "engine/text/textapi.h"
#include "item/cli/itemcli.h"
#include "ui/controls/uictldlg.h"
#include "ui/controls/uictllook.h"
#include "ui/game/gmgold.h"
#include "ui/game/gmitemhelpers.h"
#include "ui/game/inventory/invbag.h"
#include "ui/game/inventory/invelementbag.h"
#include "ui/game/inventory/invslot.h"

namespace {

constexpr uint32_t ACC_TEXT_TITLE = 795;
constexpr uint32_t ACC_TEXT_DEPOSIT = 796, ACC_TEXT_DEPOSIT_OK = 797, ACC_TEXT_DEPOSIT_PROMPT = 798;
constexpr uint32_t ACC_TEXT_WITHDRAW = 799, ACC_TEXT_WITHDRAW_OK = 800, ACC_TEXT_WITHDRAW_PROMPT = 801;
constexpr uint32_t ACC_TEXT_PAGE_TITLE = 18434;
constexpr uint32_t ACC_PAGE_STYLE_NO_CAPTION = 0x1000;
constexpr uint32_t ACC_EXPANSION_PAGES_MAX = 4, ACC_BOUGHT_PAGES_MAX = 9;
constexpr float ACC_GOLD_HEIGHT = 24, ACC_BUTTON_MIN_WIDTH = 120;

const GmItemServices& AccItems() {
    return GmItemGetServices();
}

// A service left null counts as 0, so a missing sum or bag count reads as empty.
uint32_t AccAsk(uint32_t (*fn)()) {
    return fn ? fn() : 0;
}

struct AccountWindow {
    FrameId frame = 0;
};

// Each button needs gold on the giving side and room on the receiving one. Both are looked up by
// code, so creation calls this after making them; the gold messages call it again.
void UpdateButtons(FrameId self) {
    const uint32_t carried = AccAsk(AccItems().gold), stored = AccAsk(AccItems().storageGold);
    FrameEnable(FrameGetChild(self, INV_ACCOUNT_CODE_DEPOSIT), carried > 0 && stored < GM_GOLD_MAX_STORED);
    FrameEnable(FrameGetChild(self, INV_ACCOUNT_CODE_WITHDRAW), stored > 0 && carried < GM_GOLD_MAX_CARRIED);
}

// Every move is checked against the sums held when it is sent: the amount
// dialog may have been open while the server changed them.
void Transfer(bool deposit, uint32_t amount) {
    const uint32_t carried = AccAsk(AccItems().gold), stored = AccAsk(AccItems().storageGold);
    const uint32_t limit = deposit ? GmGoldGetDepositLimit() : GmGoldGetWithdrawLimit();
    // Zero and over-limit amounts are dropped before the arithmetic below, which is unsigned:
    // taking more than the giving sum holds would wrap to a huge total.
    if (amount == 0 || amount > limit) {
        LogMsg(LOG_WARNING, "Storage: %s of %u gold with %u movable, not sent", deposit ? "deposit" : "withdrawal",
               amount, limit);
        return;
    }
    // The service takes the two resulting sums, not the amount moved: depositing 200 with 500
    // carried and 100 stored sends 300 and 300.
    if (AccItems().transferGold)
        AccItems().transferGold(deposit ? carried - amount : carried + amount,
                                deposit ? stored + amount : stored - amount);
}

// A limit of 0 (the button pressed by a drop or a stale state) moves
// nothing; 1 moves at once; more asks how much.
void Press(FrameId self, bool deposit) {
    const uint32_t limit = deposit ? GmGoldGetDepositLimit() : GmGoldGetWithdrawLimit();
    if (limit == 0)
        return;
    if (limit == 1) {
        Transfer(deposit, 1);
        return;
    }
    const int32_t code = deposit ? INV_ACCOUNT_CODE_DEPOSIT_DIALOG : INV_ACCOUNT_CODE_WITHDRAW_DIALOG;
    // A dialog left open by an earlier press in the same direction goes first, so its code keeps
    // naming a single child. The other direction has its own code and stays open.
    FrameDestroy(FrameGetChild(self, code));
    GmGoldSplitParam param = {
        TextMakeCoded(deposit ? ACC_TEXT_DEPOSIT_PROMPT : ACC_TEXT_WITHDRAW_PROMPT),
        TextMakeCoded(deposit ? ACC_TEXT_DEPOSIT_OK : ACC_TEXT_WITHDRAW_OK),
    };
    const uint32_t styles = deposit ? GM_GOLD_EDIT_STYLE_DEPOSIT : GM_GOLD_EDIT_STYLE_WITHDRAW;
    const FrameId dialog = FrameCreate(self, styles, code, GmGoldSplitProc, &param, nullptr);
    if (dialog)
        FramePushClass(dialog, UiCtlDlgProc, 0);
}

void AddPages(FrameId self, const InvAccountParam* param) {
    // The word is as wide as a pointer; any nonzero value is reduced to 1 so that it can be added
    // to the page count.
    const uint32_t extra = param && param->extra ? 1 : 0;
    // The server's count: more bags than pages are not shown.
    const uint32_t bags = std::min(AccAsk(AccItems().storageBagCount), INV_ACCOUNT_PAGES);
    // The extra page is kept out of this count because the tabs must tell it apart: it sits at
    // index `bought`, right after the bought pages.
    const uint32_t bought =
        InvAccountUsablePages(AccAsk(AccItems().accessMaskA), AccAsk(AccItems().storageFeatureCount));
    const InvAccountPagesParam pagesParam = {bought, extra};
    const FrameId pages =
        FrameCreate(self, 0x22300, INV_ACCOUNT_CODE_PAGES, InvAccountPagesProc, (void*)&pagesParam, nullptr);
    if (!pages)
        return;
    if (bags == 0)
        LogMsg(LOG_WARNING, "Storage: the inventory has no storage bags");
    // Pages carry a title when there is at most one bag and no material page; otherwise the
    // caption is switched off.
    const uint32_t styles = (param && param->materials) || bags > 1 ? ACC_PAGE_STYLE_NO_CAPTION : 0;
    const uint32_t current = AccItems().prefValue ? AccItems().prefValue(INV_ACCOUNT_PREF_PAGE) : 0;
    // Adds one page, then sets its state by message. Disabling wins over the saved choice, so a
    // preference naming a page that is not usable does not open it. The bag slot itself is the
    // create parameter, not a pointer to it.
    auto add = [&](uint32_t page, uint32_t bagSlot, bool enabled) {
        CtlPageAdd add = {nullptr, styles, (int32_t)page, InvBagProc, (void*)(uintptr_t)bagSlot};
        const FrameId frame = CtlPageAddPage(pages, &add);
        if (!styles && frame)
            FrameSetTitle(frame, TextMakeCoded(ACC_TEXT_PAGE_TITLE));
        if (!enabled)
            FrameSendMsg(pages, CTL_PAGE_MSG_DISABLE, page, 0);
        else if (page == current)
            FrameSendMsg(pages, CTL_PAGE_MSG_SHOW, page, 0);
    };
    for (uint32_t i = 0; i < bags; ++i) {
        // A bag without slots gets no tab at all.
        if (AccItems().bagSlotCount && AccItems().bagSlotCount(i + INV_ACCOUNT_FIRST_BAG_SLOT) == 0)
            continue;
        // Page 0 shows bag slot 7 and page 13 slot 20. With 4 bought pages and the extra one,
        // pages 0 to 4 are enabled and later ones are added disabled.
        add(i, i + INV_ACCOUNT_FIRST_BAG_SLOT, i < bought + extra);
    }
    // Pages beyond the reported bags still get a disabled tab, with 0 in place of a bag slot: with
    // 5 bags these are pages 5 to 13.
    for (uint32_t i = bags; i < INV_ACCOUNT_PAGES; ++i)
        add(i, 0, false);
    // The material page is number 14, just past the last storage page, so the codes do not
    // collide. The bought count does not apply to it.
    if (param && param->materials) {
        CtlPageAdd material = {nullptr, ACC_PAGE_STYLE_NO_CAPTION, (int32_t)INV_ACCOUNT_MATERIAL_PAGE,
                               InvElementBagProc, (void*)(uintptr_t)INV_ACCOUNT_MATERIAL_BAG_SLOT};
        CtlPageAddPage(pages, &material);
        if (current == INV_ACCOUNT_MATERIAL_PAGE)
            FrameSendMsg(pages, CTL_PAGE_MSG_SHOW, INV_ACCOUNT_MATERIAL_PAGE, 0);
    }
}

// Measures or places the children with the same steps, so both agree. With `measured` set nothing
// moves and the needed size is returned. Heights count upwards, so `top` starts at the window's
// upper edge and falls with each child.
void Arrange(FrameId self, float width, float height, Coord2f* measured) {
    const Coord2f unbounded = {1e6f, 1e6f};
    const float t = FrameGetTextHeight(self);
    float top = height, widest = 0;
    auto place = [&](int32_t code, float fixedHeight, float minWidth) {
        const FrameId child = FrameGetChild(self, code);
        if (!child)
            return;
        Coord2f size = {0, 0};
        FrameMeasure(&size, child, &unbounded);
        size.x = std::max(size.x, minWidth);
        if (fixedHeight > 0)
            size.y = fixedHeight;
        // When placing, the pages take whatever height is left, so they must come last; when
        // measuring they report their own size.
        if (code == INV_ACCOUNT_CODE_PAGES && !measured)
            size.y = std::max(0.0f, top);
        widest = std::max(widest, size.x);
        top -= size.y;
        if (!measured) {
            // Children are centred, but one wider than the window starts at the left edge instead
            // of at a negative position.
            const Coord2f at = {std::max(0.0f, (width - size.x) / 2), top};
            FrameSetPosition(child, &at, &size);
        }
    };
    place(INV_ACCOUNT_CODE_GOLD, ACC_GOLD_HEIGHT, 0);
    top -= t / 2;
    place(INV_ACCOUNT_CODE_DEPOSIT, 0, ACC_BUTTON_MIN_WIDTH);
    place(INV_ACCOUNT_CODE_WITHDRAW, 0, ACC_BUTTON_MIN_WIDTH);
    top -= t;
    place(INV_ACCOUNT_CODE_PAGES, 0, 0);
    // Measuring starts at height 0, so `top` ends negative and the difference is the total. With
    // text 16 high, buttons of 30 and pages of 200 that is 24 + 8 + 60 + 16 + 200 = 308.
    if (measured)
        *measured = {widest, height - top};
}

}  // namespace

// Bit 0 is masked out and a fixed 1 added, so the first page counts whatever the mask holds. Mask
// 0x7 gives 2 + 1 = 3, and a feature count of 2 makes 5. The highest result is 13, which leaves
// one of the 14 pages for the extra one.
uint32_t InvAccountUsablePages(uint32_t accessMaskA, uint32_t featureCount) {
    const uint32_t expansion = std::min((uint32_t)std::popcount(accessMaskA & ~1u) + 1, ACC_EXPANSION_PAGES_MAX);
    return expansion + std::min(featureCount, ACC_BOUGHT_PAGES_MAX);
}

int32_t InvAccountProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    if (hdr->msgId == FRAME_MSG_CLASS_QUERY || !hdr->frameId || !hdr->param)
        return FrameDefProc(hdr, first, second);
    // A reference to the frame's own parameter slot, so that creating and deleting the record also
    // updates what later messages find there.
    auto*& window = *reinterpret_cast<AccountWindow**>(hdr->param);
    const FrameId id = hdr->frameId;
    if (hdr->msgId == FRAME_MSG_CREATE) {
        ASSERTMSG(!window, "!m_window");
        window = new AccountWindow;
        window->frame = id;
        const auto* param = first ? *reinterpret_cast<const InvAccountParam* const*>(first) : nullptr;
        FrameSetTitle(id, TextMakeCoded(ACC_TEXT_TITLE));
        AddPages(id, param);
        FrameCreate(id, 0x300 | GM_GOLD_STYLE_STORED, INV_ACCOUNT_CODE_GOLD, GmGoldProc, nullptr, nullptr);
        CtlBtnCreateParam deposit = {TextMakeCoded(ACC_TEXT_DEPOSIT)};
        FrameCreate(id, 0x20300, INV_ACCOUNT_CODE_DEPOSIT, UiCtlBtnProc, &deposit, nullptr);
        CtlBtnCreateParam withdraw = {TextMakeCoded(ACC_TEXT_WITHDRAW)};
        FrameCreate(id, 0x20300, INV_ACCOUNT_CODE_WITHDRAW, UiCtlBtnProc, &withdraw, nullptr);
        FrameSetMouseFlags(id, FRAME_MOUSE_DROP, 0);
        FrameRegisterMsg(id, ITEM_UI_GOLD);
        FrameRegisterMsg(id, ITEM_UI_STORAGE_GOLD);
        UpdateButtons(id);
        return FrameDefProc(hdr, first, second);
    }
    if (!window)
        return FrameDefProc(hdr, first, second);
    switch (hdr->msgId) {
        case FRAME_MSG_DESTROY: {
            // The default handling runs while the record still exists. Clearing the slot
            // afterwards sends later messages to the default branch above.
            const int32_t result = FrameDefProc(hdr, first, second);
            delete window;
            window = nullptr;
            return result;
        }
        case ITEM_UI_GOLD:
        case ITEM_UI_STORAGE_GOLD: UpdateButtons(id); return 0;
        case FRAME_MSG_DRAG_OVER: {
            const auto* m = reinterpret_cast<const FrameDragTargetMsg*>(first);
            // The result is written just for carried gold that can be moved now; for other drags
            // it stays as the sender set it.
            if (m && m->dropResult && m->type == INV_DRAG_CARRIED_GOLD && GmGoldGetDepositLimit() != 0)
                *m->dropResult = INV_ACCEPT_TAKE;
            return 0;
        }
        case FRAME_MSG_DROP: {
            const auto* m = reinterpret_cast<const FrameDragTargetMsg*>(first);
            // The limit may have changed since the drag was accepted; Press asks for it again.
            if (m && m->type == INV_DRAG_CARRIED_GOLD)
                Press(id, true);
            return 0;
        }
        case FRAME_MSG_NOTIFY_PARENT: {
            const auto* rec = reinterpret_cast<const FrameNotifyRec*>(first);
            if (!rec)
                break;
            switch (rec->controlId) {
                case INV_ACCOUNT_CODE_DEPOSIT:
                case INV_ACCOUNT_CODE_WITHDRAW:
                    if (rec->notifyId == CTL_BTN_NOTIFY_CLICKED)
                        Press(id, rec->controlId == INV_ACCOUNT_CODE_DEPOSIT);
                    return 0;
                case INV_ACCOUNT_CODE_DEPOSIT_DIALOG:
                case INV_ACCOUNT_CODE_WITHDRAW_DIALOG:
                    if (rec->notifyId == FRAME_NOTIFY_EX)
                        Transfer(rec->controlId == INV_ACCOUNT_CODE_DEPOSIT_DIALOG, rec->notifyData);
                    return 0;
                case INV_ACCOUNT_CODE_GOLD:
                    // A stored coin dragged out and taken somewhere.
                    if (rec->notifyId == FRAME_NOTIFY_EX && rec->notifyData)
                        Press(id, false);
                    return 0;
                case INV_ACCOUNT_CODE_PAGES:
                    // AddPages reads this preference as `current` when the window is next created.
                    if (rec->notifyId == CTL_PAGE_NOTIFY_CHOSEN && AccItems().setPrefValue)
                        AccItems().setPrefValue(INV_ACCOUNT_PREF_PAGE, rec->notifyData);
                    return 0;
                default: break;
            }
            break;
        }
        case FRAME_MSG_LAYOUT: {
            const auto* m = reinterpret_cast<const FrameLayoutMsg*>(first);
            if (m)
                Arrange(id, m->width, m->height, nullptr);
            break;
        }
        case FRAME_MSG_MEASURE: {
            const auto* m = reinterpret_cast<const FrameMeasureMsg*>(first);
            if (m && m->size) {
                Arrange(id, 0, 0, m->size);
                return 0;
            }
            break;
        }
        default: break;
    }
    return FrameDefProc(hdr, first, second);
}
