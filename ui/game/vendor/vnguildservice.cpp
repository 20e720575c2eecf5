/*
 * Runs the page that sells services to a guild: a list of what is offered, a detail pane for the
 * selected one and a buy button whose tip tells why it is disabled. One procedure serves both the
 * list entries and the detail pane, told apart by a style bit, and the page updates them by
 * messages. The page keeps the owned services as a bit mask and at most one pending purchase, with
 * GUILD_SERVICES standing for none in selection and purchase alike. Buying repeats the button's
 * checks, marks the service pending and sends the request; the answer then marks it owned or frees
 * the button again.
 */
#include "ui/game/vendor/vnguildservice.h"

#include <string>

#include "base/rtl/log.h"
#include "base/rtl/rtlassert.h"
#include "const/constprog.h"
#include "engine/controls/ctlbtn.h"
#include "engine/controls/ctlframelist.h"
#include "engine/controls/ctltext.h"
#include "engine/frame/frform.h"
#include "engine/frame/frmouse.h"
#include "engine/frame/frrect.h"
#include "engine/frame/frtip.h"
#include "engine/text/textapi.h"
#include "ui/controls/uictllook.h"
#include "ui/game/vendor/vngold.h"
#include "ui/game/vendor/vnservice.h"

namespace {

constexpr uint32_t SVC_TEXT_NONE = 100298;
constexpr uint32_t TEXT_HEADING = 985;
constexpr uint32_t SVC_TEXT_BUY = 982;
constexpr uint32_t TEXT_OWNED_TIP = 984;
constexpr uint32_t TEXT_GOLD_TIP = 983;
constexpr uint32_t TEXT_OWNED = 981;
constexpr uint32_t TEXT_BOUGHT = 1834;
constexpr uint32_t CHAT_CHANNEL_BOUGHT = 10;
constexpr uint32_t SVC_COLOR_PLAIN = 0xFFF0F0F0;
constexpr uint32_t SVC_COLOR_SELECTED = 0xFFFFEAB8;

uint32_t GuildGold() {
    const VnServices& s = VnGetServices();
    // Without the callback the player counts as having no gold, so anything with a price stays out
    // of reach.
    return s.gold ? s.gold() : 0;
}

bool IsService(uint32_t service) {
    return service >= VN_GUILD_SERVICE_FIRST && service <= VN_GUILD_SERVICE_LAST;
}

// A tooltip of one coded text.
int32_t TipTextProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    // Here first leads to the tip's data, the null-terminated coded text that SetTip stored. The
    // text child is added before UiCtlTipProc handles the same create message.
    if (hdr->frameId && hdr->msgId == FRAME_MSG_CREATE && first) {
        const auto* coded = *reinterpret_cast<const char16_t* const*>(first);
        FrameId text = FrameCreate(hdr->frameId, 0, 0, CtlTextProc, nullptr, nullptr);
        if (coded)
            CtlTextSetCodedText(text, coded);
    }
    return UiCtlTipProc(hdr, first, second);
}

// ---- one service --------------------------------------------------------

struct VnGuildEntry {
    FrameId frame;
    // GUILD_SERVICES until a service is set. It goes out with the mouse notifications, so the
    // receiver knows which service was clicked.
    uint32_t service;
    bool owned;
    // Taken from the style at creation. A detail has a description and no selection frame; a list
    // entry has the reverse.
    bool detail;
};

void EntrySetOwned(VnGuildEntry* self, bool owned) {
    FrameId mark = FrameGetChild(self->frame, VN_GUILD_ENTRY_OWNED);
    FrameId gold = FrameGetChild(self->frame, VN_GUILD_ENTRY_GOLD);
    // Compared before the frames are shown or hidden. The mark's real visibility counts as well as
    // the stored flag, so a mark out of step with the flag also causes a new layout.
    bool changed = owned != self->owned || FrameIsShown(mark) != (owned ? 1 : 0);
    self->owned = owned;
    // The owned mark and the price exclude each other: a service the guild has shows no price.
    FrameShow(mark, owned);
    FrameShow(gold, !owned);
    if (changed)
        FrameInvalidateLayout(self->frame);
}

void EntrySetService(VnGuildEntry* self, uint32_t service) {
    // Setting the same service again costs nothing. A new entry holds GUILD_SERVICES, so its first
    // real service gets past this test.
    if (service == self->service)
        return;
    self->service = service;
    VnGuildServiceInfo info = VnGuildGetServiceInfo(service);
    // An icon of -1 means none and hides the slot.
    FrameShow(FrameGetChild(self->frame, VN_GUILD_ENTRY_ICON), info.icon >= 0);
    FrameId name = FrameGetChild(self->frame, VN_GUILD_ENTRY_NAME);
    FrameSetUserData(name, service);
    CtlTextSetCodedText(name, TextMakeCoded(info.nameText));
    FrameSendMsg(FrameGetChild(self->frame, VN_GUILD_ENTRY_GOLD), GM_GOLD_MSG_SET, VnGuildGetServiceCost(service), 0);
    // Only the detail form has this child; in a list entry the lookup finds nothing and the
    // description is skipped.
    if (FrameId desc = FrameGetChild(self->frame, VN_GUILD_ENTRY_DESC))
        CtlTextSetCodedText(desc, TextMakeCoded(info.descText));
}

void EntryCreate(VnGuildEntry* self, const uint32_t* param) {
    FrameId id = self->frame;
    // The icon's art comes with the guild hall's image list; until then the
    // slot stays empty and hidden.
    FrameId icon = FrameCreate(id, 0, VN_GUILD_ENTRY_ICON, nullptr, nullptr, u"Icon");
    FrameShow(icon, 0);
    FrameId name = FrameCreate(id, 0x20000, VN_GUILD_ENTRY_NAME, CtlTextProc, nullptr, u"TxtName");
    FrameSendMsg(name, CTLTEXT_MSG_SET_COLOR, (uintptr_t)&SVC_COLOR_PLAIN, 0);
    FrameId mark = FrameCreate(id, 0xa0100, VN_GUILD_ENTRY_OWNED, CtlTextProc, nullptr, u"TxtOwned");
    CtlTextSetCodedText(mark, TextMakeCoded(TEXT_OWNED));
    // Hidden to match a new entry, whose owned flag is false.
    FrameShow(mark, 0);
    FrameId gold = FrameCreate(id, 0x20100, VN_GUILD_ENTRY_GOLD, VnGoldProc, nullptr, u"Gold");
    FrameSetMouseFlags(gold, 0, ~0u);
    if (self->detail)
        FrameCreate(id, 0x20000, VN_GUILD_ENTRY_DESC, CtlTextProc, nullptr, u"TxtDesc");
    else
        FrameCreate(id, 0, VN_GUILD_ENTRY_SELECTION, GmCtlSelectionProc, nullptr, u"Selection");
    // Both setters find the children by code, so they run after those are created. The page's
    // detail pane gets no parameter and stays blank until RefreshDetail sends it a service.
    if (param) {
        EntrySetService(self, param[0]);
        EntrySetOwned(self, param[1] != 0);
    }
    FrameApplyForm(id, self->detail ? u"VnGuildService-Detail" : u"VnGuildService");
}

// ---- the page -------------------------------------------------------------

struct VnGuildAddService {
    FrameId frame;
    // Bit n stands for service n, so 0x12 means services 1 and 4. Create masks it to bits 1 to 14,
    // and OnBought adds the bit of a finished purchase.
    uint32_t owned;
    // The service whose purchase awaits its answer, or GUILD_SERVICES. While it is set the buy
    // button stays off, which limits the page to one purchase at a time.
    uint32_t pending;
    VnTransaction transaction;
};

FrameId Child(const VnGuildAddService* self, int32_t code) {
    return FrameGetChild(self->frame, code);
}

// List items use the service number as their code, so the selected code is the service. No
// selection and a code outside 1..14 both come back as GUILD_SERVICES.
uint32_t Selection(const VnGuildAddService* self) {
    CtlFrameListSelection sel = CtlFrameListTryGetSelection(Child(self, VN_GUILD_SVC_LIST));
    return sel.hasSelection && IsService((uint32_t)sel.selectedCode) ? (uint32_t)sel.selectedCode : GUILD_SERVICES;
}

bool IsOwned(const VnGuildAddService* self, uint32_t service) {
    // The bound keeps the shift defined, since shifting a 32-bit value by 32 or more is not. For
    // owned 0x12 and service 4, 0x12 >> 4 is 1, so the service is owned.
    return service < 32 && (self->owned >> service & 1) != 0;
}

// The tip reads its text when it shows, long after this call: the tip
// record keeps a copy of it.
void SetTip(FrameId button, const char16_t* coded) {
    const std::u16string text = coded ? coded : u"";
    // The size is in bytes and includes the terminator: 5 characters make 12 bytes.
    FrameSetTip(button, 0, TipTextProc, text.c_str(), (uint32_t)((text.size() + 1) * sizeof(char16_t)));
}

void RefreshBuy(VnGuildAddService* self) {
    FrameId buy = Child(self, VN_GUILD_SVC_BTN_BUY);
    uint32_t service = Selection(self);
    // The old tip goes first, so the branches that set none, such as an enabled button or no
    // selection, do not keep an outdated reason.
    FrameKillTip(buy);
    if (self->pending != GUILD_SERVICES || service == GUILD_SERVICES) {
        FrameEnable(buy, 0);
        return;
    }
    const char16_t* name = TextMakeCoded(VnGuildGetServiceInfo(service).nameText);
    uint32_t cost = VnGuildGetServiceCost(service), gold = GuildGold();
    // Ownership is tested before gold, so a service that is both owned and too expensive gets the
    // tip about owning it.
    if (IsOwned(self, service)) {
        FrameEnable(buy, 0);
        SetTip(buy, TextMakeCodedV(TEXT_OWNED_TIP, TEXT_PARAM_CODED1, name, TEXT_PARAM_END));
    } else if (gold < cost) {
        FrameEnable(buy, 0);
        const VnServices& s = VnGetServices();
        // The difference cannot wrap, because gold is below cost in this branch: cost 500 and gold
        // 300 report 200 missing. Without a formatter the tip names just the service.
        const char16_t* missing = s.formatMoney ? s.formatMoney(cost - gold) : nullptr;
        SetTip(buy, missing ? TextMakeCodedV(TEXT_GOLD_TIP, TEXT_PARAM_CODED1, name, TEXT_PARAM_CODED1 + 1, missing,
                                             TEXT_PARAM_END)
                            : TextMakeCodedV(TEXT_GOLD_TIP, TEXT_PARAM_CODED1, name, TEXT_PARAM_END));
    } else {
        FrameEnable(buy, 1);
    }
}

void RefreshDetail(VnGuildAddService* self) {
    uint32_t service = Selection(self);
    FrameId detail = Child(self, VN_GUILD_SVC_DETAIL);
    // With nothing selected the pane is hidden but keeps its last service; the messages below
    // bring it up to date at the next selection.
    FrameShow(detail, service != GUILD_SERVICES);
    if (service == GUILD_SERVICES)
        return;
    FrameSendMsg(detail, VN_GUILD_ENTRY_MSG_SET, service, 0);
    FrameSendMsg(detail, VN_GUILD_ENTRY_MSG_OWNED, IsOwned(self, service) ? 1 : 0, 0);
}

void Create(VnGuildAddService* self, const VnServiceDesc* desc) {
    FrameId id = self->frame;
    FrameId heading = FrameCreate(id, 0x100, VN_GUILD_SVC_TEXT, CtlTextProc, nullptr, u"TxtHelp");
    CtlTextSetCodedText(heading, TextMakeCoded(TEXT_HEADING));
    CtlBtnCreateParam buyText = {TextMakeCoded(SVC_TEXT_BUY)};
    FrameId buy = FrameCreate(id, 0x20100, VN_GUILD_SVC_BTN_BUY, UiCtlBtnProc, &buyText, u"BtnBuy");
    Coord2f tipAt = {8, 1};
    FrameSetTipPos(buy, FRAME_TIP_X0 | FRAME_TIP_Y0, FRAME_TIP_X0 | FRAME_TIP_Y1, &tipAt);
    CtlBtnCreateParam closeText = {TextMakeCoded(VN_TEXT_CLOSE)};
    FrameCreate(id, 0x20100, VN_GUILD_SVC_BTN_CLOSE, UiCtlBtnProc, &closeText, u"BtnExit");
    FrameId list = FrameCreate(id, 0x20000 | 0x18000, VN_GUILD_SVC_LIST, CtlFrameListSelProc, nullptr, u"ListServices");
    FramePushClass(list, UiCtlPanelProc, 0);
    // The style bit makes VnGuildServiceProc build the detail form.
    FrameCreate(id, 0x1100 | VN_GUILD_ENTRY_STYLE_DETAIL, VN_GUILD_SVC_DETAIL, VnGuildServiceProc, nullptr, u"Detail");
    // Bit 0 and bits past the last service name nothing a guild can buy.
    constexpr uint32_t known = ((1u << (VN_GUILD_SERVICE_LAST + 1)) - 1) & ~1u;
    uint32_t offered = (uint32_t)desc[VN_DESC_DATA];
    // Set before the list is filled, because each entry's owned flag is read from it.
    self->owned = (uint32_t)desc[VN_DESC_DATA + 1] & known;
    if (offered & ~known)
        LogMsg(LOG_WARNING, "Vendor: guild services 0x%x offered, unknown ones dropped", offered);
    offered &= known;
    // Each bit lists its service once.
    while (offered) {
        // The lowest set bit is the next service, and the line after clears that bit. Offered 0x12
        // gives 1, leaves 0x10, gives 4 and ends. The loop condition keeps zero away from
        // __builtin_ctz, whose result is undefined for it.
        uint32_t service = (uint32_t)__builtin_ctz(offered);
        offered &= offered - 1;
        uint32_t param[2] = {service, IsOwned(self, service) ? 1u : 0u};
        CtlFrameListAddItem(list, 0, (int32_t)service, VnGuildServiceProc, param);
    }
    // A selection notice from the list refreshes button and detail through OnChild; this covers a
    // list that starts with nothing selected.
    if (Selection(self) == GUILD_SERVICES) {
        RefreshBuy(self);
        RefreshDetail(self);
    }
    FrameApplyForm(id, u"VnGuildAddService");
}

void Purchase(VnGuildAddService* self) {
    // RefreshBuy disables the button while a purchase is pending, so a click should not arrive
    // here during one.
    ASSERTMSG(self->pending == GUILD_SERVICES, "GUILD_SERVICES == m_pendingService");
    uint32_t service = Selection(self);
    // The button may be stale (an answer, a gold change not yet heard of):
    // what was checked to enable it is checked again before sending.
    uint32_t cost = VnGuildGetServiceCost(service);
    // With no selection the cost above is 0, so the lookup did no harm before this test rejects
    // it. The final refresh brings the button in line with what was found.
    if (service == GUILD_SERVICES || IsOwned(self, service) || cost > GuildGold()) {
        LogMsg(LOG_WARNING, "Vendor: guild service %u not bought", service);
        RefreshBuy(self);
        return;
    }
    // Marked before the request goes out, so an answer that came during the call itself would
    // still be recognized by OnAnswer, and the button is already off.
    self->pending = service;
    VnTransactionIssued(&self->transaction);
    RefreshBuy(self);
    const VnServices& s = VnGetServices();
    if (s.guildAddService)
        s.guildAddService(service, cost);
}

void OnBought(VnGuildAddService* self) {
    uint32_t service = self->pending;
    // Cleared before the refreshes below, since RefreshBuy leaves the button off as long as a
    // purchase is pending.
    self->pending = GUILD_SERVICES;
    FrameId entry = CtlFrameListGetItemFrameId(Child(self, VN_GUILD_SVC_LIST), (int32_t)service);
    ASSERTMSG(entry, "serviceFrame");
    FrameSendMsg(entry, VN_GUILD_ENTRY_MSG_OWNED, 1, 0);
    const VnServices& s = VnGetServices();
    if (s.displayText)
        s.displayText(CHAT_CHANNEL_BOUGHT,
                      TextMakeCodedV(TEXT_BOUGHT, TEXT_PARAM_CODED1,
                                     TextMakeCoded(VnGuildGetServiceInfo(service).nameText), TEXT_PARAM_END));
    // The refreshes below read ownership from this mask, so the bit is set first. Buying service 4
    // turns 0x02 into 0x12.
    self->owned |= 1u << service;
    // The player may have selected another service while waiting; the detail then already shows
    // the right one. The button is refreshed in both cases, because the pending purchase blocked
    // it for the other service too.
    if (Selection(self) == service)
        RefreshDetail(self);
    RefreshBuy(self);
}

// Returns true for both answer messages, including those for another service kind or with no
// purchase pending, which are dropped without effect. Other messages return false and go on to the
// page's switch.
bool OnAnswer(VnGuildAddService* self, uint32_t msgId, uintptr_t first) {
    if (msgId != VN_MSG_TRANSACTION_FAILED && msgId != VN_MSG_TRANSACTION_DONE)
        return false;
    const auto* payload = reinterpret_cast<const uintptr_t*>(first);
    if (!payload || payload[0] != CHAR_TRANSACTION_GUILD_ADD_SERVICE || self->pending == GUILD_SERVICES)
        return true;
    if (msgId == VN_MSG_TRANSACTION_DONE) {
        self->transaction.issued = false;
        OnBought(self);
        return true;
    }
    // Cleared first so that RefreshBuy can enable the button for another try. The failure then
    // goes to the shared transaction code together with this page's record.
    self->pending = GUILD_SERVICES;
    RefreshBuy(self);
    VnTransactionOnMsg(self->frame, &self->transaction, msgId, first);
    return true;
}

void OnChild(VnGuildAddService* self, const FrameNotifyRec* rec) {
    switch (rec->controlId) {
        case VN_GUILD_SVC_BTN_BUY:
            if (rec->notifyId == CTL_BTN_NOTIFY_CLICKED)
                Purchase(self);
            return;
        case VN_GUILD_SVC_BTN_CLOSE:
            if (rec->notifyId == CTL_BTN_NOTIFY_CLICKED)
                FrameNotify(self->frame, VN_NOTIFY_CLOSE, 0, 0);
            return;
        case VN_GUILD_SVC_LIST:
            if (rec->notifyId == CTLFRAMELIST_NOTIFY_ITEM) {
                // The list wraps an entry's own notification: the outer record names the list, and
                // its parameter points to the record the entry sent.
                const auto* entry = reinterpret_cast<const FrameNotifyRec*>(rec->notifyParam);
                FrameId buy = Child(self, VN_GUILD_SVC_BTN_BUY);
                // A double click on an entry stands in for the buy button: the click is sent in
                // the button's name and comes back to the case above. A disabled button blocks it,
                // so its conditions hold here as well.
                if (entry && entry->notifyId == VN_GUILD_ENTRY_NOTIFY_DOUBLE_CLICK && FrameIsEnabled(buy))
                    FrameNotify(buy, CTL_BTN_NOTIFY_CLICKED, 0, 0);
            } else if (rec->notifyId == CTLFRAMELIST_NOTIFY_SELECTED ||
                       rec->notifyId == CTLFRAMELIST_NOTIFY_DESELECTED) {
                RefreshBuy(self);
                RefreshDetail(self);
            }
            return;
        default: return;
    }
}

}  // namespace

VnGuildServiceInfo VnGuildGetServiceInfo(uint32_t service) {
    // Keeps numbers outside 1..14 away from the table. The row is used without a null test, so the
    // table must have one for each number in that range.
    if (!IsService(service))
        return {SVC_TEXT_NONE, SVC_TEXT_NONE, -1};
    const ConstGuildService* row = ConstGuildGetService(service);
    // The table's own no-icon value becomes -1, which EntrySetService tests for.
    return {row->nameTextId, row->descTextId, row->icon == CONST_GUILD_SERVICE_NO_ICON ? -1 : (int32_t)row->icon};
}

uint32_t VnGuildGetServiceCost(uint32_t service) {
    // The bound differs from IsService: 0 is looked up in the table too, while GUILD_SERVICES, the
    // value for none, costs 0.
    return service < GUILD_SERVICES ? ConstGuildGetService(service)->cost : 0;
}

int32_t VnGuildServiceProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    if (!hdr->frameId)
        return FrameDefProc(hdr, first, second);
    auto* self = static_cast<VnGuildEntry*>(*hdr->param);
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            ASSERTMSG(!self, "!*hdr.param");
            bool detail = FrameTestStyles(hdr->frameId, VN_GUILD_ENTRY_STYLE_DETAIL) != 0;
            // Starts with no service, so that EntrySetService does not take the first one for a
            // repeat. The slot is filled before the children are created.
            self = new VnGuildEntry{hdr->frameId, GUILD_SERVICES, false, detail};
            *hdr->param = self;
            EntryCreate(self, first ? *reinterpret_cast<const uint32_t* const*>(first) : nullptr);
            break;
        }
        case FRAME_MSG_DESTROY:
            delete self;
            *hdr->param = nullptr;
            break;
        case VN_GUILD_ENTRY_MSG_OWNED:
            if (self)
                EntrySetOwned(self, first != 0);
            return 0;
        case VN_GUILD_ENTRY_MSG_SET:
            if (self)
                EntrySetService(self, (uint32_t)first);
            return 0;
        case VN_GUILD_ENTRY_MSG_DESELECT:
        case VN_GUILD_ENTRY_MSG_SELECT:
            // The detail pane has no selection frame and keeps its plain name colour, so selection
            // messages leave it unchanged.
            if (self && !self->detail) {
                bool selected = hdr->msgId == VN_GUILD_ENTRY_MSG_SELECT;
                FrameSendMsg(FrameGetChild(hdr->frameId, VN_GUILD_ENTRY_SELECTION), GM_CTL_SELECTION_MSG_SELECT,
                             selected ? 1 : 0, 0);
                FrameSendMsg(FrameGetChild(hdr->frameId, VN_GUILD_ENTRY_NAME), CTLTEXT_MSG_SET_COLOR,
                             (uintptr_t)(selected ? &SVC_COLOR_SELECTED : &SVC_COLOR_PLAIN), 0);
            }
            return 0;
        case FRAME_MSG_MOUSE_DOWN: {
            const auto* m = reinterpret_cast<const FrameMouseMsg*>(first);
            // Only button 0 counts. A double click is reported in place of a click, not in
            // addition to it, and the message still reaches the default procedure.
            if (self && m && m->button == 0)
                FrameNotify(hdr->frameId, m->doubleClick ? VN_GUILD_ENTRY_NOTIFY_DOUBLE_CLICK
                                                         : VN_GUILD_ENTRY_NOTIFY_CLICK,
                            self->service, 0);
            break;
        }
        case FRAME_MSG_HOVER:
            // The hover state is asked from the frame itself, so the same code handles the mouse
            // entering and leaving.
            if (self && !self->detail)
                FrameSendMsg(FrameGetChild(hdr->frameId, VN_GUILD_ENTRY_SELECTION), GM_CTL_SELECTION_MSG_HOVER,
                             FrameIsMouseOver(hdr->frameId), 0);
            break;
        default: break;
    }
    return FrameDefProc(hdr, first, second);
}

int32_t VnGuildAddServiceProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    if (!hdr->frameId)
        return FrameDefProc(hdr, first, second);
    auto* self = static_cast<VnGuildAddService*>(*hdr->param);
    // Transaction answers are taken before the switch and end here. Before creation self is null,
    // so nothing is matched against a missing page.
    if (self && OnAnswer(self, hdr->msgId, first))
        return 0;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            ASSERTMSG(!self, "!*hdr.param");
            const auto* desc = first ? *reinterpret_cast<const VnServiceDesc* const*>(first) : nullptr;
            ASSERTMSG(desc, "msg.createParam");
            ASSERTMSG(desc[VN_DESC_SERVICE] == CHAR_TRANSACTION_GUILD_ADD_SERVICE,
                      "service.service == CHAR_TRANSACTION_GUILD_ADD_SERVICE");
            // Stored in the slot before Create runs, because filling the list can already send
            // notices to this procedure, which drops them while self is null.
            self = new VnGuildAddService{
                hdr->frameId, 0, GUILD_SERVICES, {CHAR_TRANSACTION_GUILD_ADD_SERVICE, VN_GUILD_SVC_ERROR, false}};
            *hdr->param = self;
            VnTransactionRegister(hdr->frameId);
            FrameRegisterMsg(hdr->frameId, GM_MSG_GOLD_CHANGED);
            Create(self, desc);
            break;
        }
        case FRAME_MSG_DESTROY:
            delete self;
            *hdr->param = nullptr;
            break;
        case GM_MSG_GOLD_CHANGED:
            // More or less gold can change whether the selected service is affordable, and the
            // missing sum in the tip with it.
            if (self)
                RefreshBuy(self);
            return 0;
        case FRAME_MSG_NOTIFY_PARENT:
            if (self)
                OnChild(self, reinterpret_cast<const FrameNotifyRec*>(first));
            // The close button's notification may have led the parent to destroy this frame, so
            // the id is checked before the default procedure uses it.
            if (!FrameIsValid(hdr->frameId))
                return 0;
            break;
        default: break;
    }
    return FrameDefProc(hdr, first, second);
}
