/*
 * Runs the tabard page, which has two forms: a short notice while the player has no guild, and the
 * full editor once there is one. In the editor the page keeps a working tabard that the pickers
 * write their words into after a change, and the accept button is judged again each time from that
 * tabard, the guild's cape, gold and rank. Accepting hands the tabard and its cost to the guild
 * service and marks a transaction as issued; the reply then closes the page or judges the button
 * again. Messages that a guild has come or gone switch between the two forms.
 */
#include <algorithm>
#include <cstring>

#include "base/rtl/log.h"
#include "base/rtl/rtlassert.h"
#include "const/constprog.h"
#include "engine/controls/ctlbtn.h"
#include "engine/controls/ctltext.h"
#include "engine/frame/frform.h"
#include "engine/frame/frrect.h"
#include "engine/text/textapi.h"
#include "ui/controls/uictllook.h"
#include "ui/game/vendor/vngold.h"
#include "ui/game/vendor/vnservice.h"
#include "ui/game/vendor/vntabard.h"

namespace {

constexpr uint32_t TEXT_HELP_EMPTY = 1037;
constexpr uint32_t TEXT_HELP_FULL = 1027;
constexpr uint32_t TEXT_ACCEPT = 35;
constexpr uint32_t TEXT_RANDOM = 34;
constexpr uint32_t MODE_NONE = 0;
constexpr uint32_t MODE_EMPTY = 1;
constexpr uint32_t MODE_FULL = 2;
// Registered by BuildFull and unregistered by Rebuild from this same list, so the two stay in
// step. Its last entry is the value of MSG_GUILD_CLEARED.
constexpr uint32_t s_fullMsgs[] = {VN_MSG_TRANSACTION_FAILED, VN_MSG_TRANSACTION_DONE, GM_MSG_GOLD_CHANGED,
                                   VN_MSG_GUILD_RANK_CHANGED, 0x100000ca};
constexpr uint32_t MSG_GUILD_ARRIVED = 0x100000c9;
constexpr uint32_t MSG_GUILD_CLEARED = 0x100000ca;

struct VnTabardPage {
    FrameId frame;
    // Taken from the service description; shown as gold, compared with the player's gold and sent
    // along with the design.
    uint32_t cost;
    // Tells Rebuild which registrations to undo and OnMsg which messages apply to the form now
    // shown.
    uint32_t mode;
    bool zoom;
    // The design being edited, and what Accept sends. It is complete only after the three pickers
    // have written to it or a whole cape was copied in.
    uint32_t tabard[VN_TABARD_WORDS];
    VnTransaction transaction;
};

FrameId Child(const VnTabardPage* self, int32_t code) {
    return FrameGetChild(self->frame, code);
}

// Returns 0 both without a guild and without the service, and the callers treat the two alike.
uint32_t OwnGuild() {
    const VnServices& s = VnGetServices();
    return s.ownGuild ? s.ownGuild() : 0;
}

// The guild's cape, when it has one whose words are all in range.
const uint32_t* GuildCape() {
    const VnServices& s = VnGetServices();
    uint32_t guild = OwnGuild();
    const uint32_t* cape = guild && s.guildCape ? s.guildCape(guild) : nullptr;
    if (cape && !VnTabardCapeIsValid(cape)) {
        LogMsg(LOG_WARNING, "Vendor: the guild's cape is out of range, ignored");
        return nullptr;
    }
    return cape;
}

// The one place that decides whether a design may be sent. The limits are inclusive: at a cost of
// 1000, gold of 1000 is enough and 999 is not, and rank 5 passes where 4 does not. A service that
// is not set counts as a condition not met.
void RefreshAccept(VnTabardPage* self) {
    FrameId accept = Child(self, VN_TABARD_BTN_ACCEPT);
    // The empty form has no accept button, and in BuildFull the pickers are there before the
    // button is.
    if (!accept)
        return;
    const VnServices& s = VnGetServices();
    const uint32_t* cape = GuildCape();
    // All seven words are compared, so changing a colour and then changing it back disables the
    // button again. A guild without a usable cape has nothing to compare with, and any design
    // counts as new.
    bool differs = !cape || !std::equal(cape, cape + VN_TABARD_WORDS, self->tabard);
    bool enabled = !self->transaction.issued && OwnGuild() && s.gold && s.gold() >= self->cost && s.guildRank &&
                   s.guildRank() >= VN_TABARD_RANK_TO_DESIGN && differs;
    FrameEnable(accept, enabled);
}

// The pickers do not notify when randomized, so each is asked for its words right after. Together
// they cover the record: colours 0 to 2, emblem 5, and design, variant and flags 3, 4 and 6.
void Randomize(VnTabardPage* self) {
    for (int32_t picker : {VN_TABARD_COLOR_PICKER, VN_TABARD_EMBLEM_PICKER, VN_TABARD_PATTERN_PICKER}) {
        FrameId frame = Child(self, picker);
        FrameSendMsg(frame, VN_PICKER_MSG_RANDOMIZE, 0, 0);
        FrameSendMsg(frame, VN_PICKER_MSG_WRITE, (uintptr_t)self->tabard, 0);
    }
    RefreshAccept(self);
}

FrameId MakeTabardButton(FrameId parent, uint32_t styles, int32_t code, uint32_t text, const char16_t* name) {
    CtlBtnCreateParam param = {TextMakeCoded(text)};
    return FrameCreate(parent, styles, code, UiCtlBtnProc, &param, name);
}

void BuildEmpty(VnTabardPage* self) {
    self->mode = MODE_EMPTY;
    FrameId help = FrameCreate(self->frame, 0x40000, VN_TABARD_TXT_HELP, CtlTextProc, nullptr, u"TxtHelp");
    CtlTextSetCodedText(help, TextMakeCoded(TEXT_HELP_EMPTY));
    MakeTabardButton(self->frame, 0x220000, VN_TABARD_BTN_CANCEL, VN_TEXT_CLOSE, u"BtnCancel");
    FrameRegisterMsg(self->frame, MSG_GUILD_ARRIVED);
    FrameApplyForm(self->frame, u"VnGuildTabard-Empty");
}

void BuildFull(VnTabardPage* self) {
    self->mode = MODE_FULL;
    FrameId id = self->frame;
    for (uint32_t msg : s_fullMsgs)
        FrameRegisterMsg(id, msg);
    const uint32_t* cape = GuildCape();
    FrameId help = FrameCreate(id, 0x40000, VN_TABARD_TXT_HELP, CtlTextProc, nullptr, u"TxtHelp");
    CtlTextSetCodedText(help, TextMakeCoded(TEXT_HELP_FULL));
    FrameCreate(id, 0x20000, VN_TABARD_BTN_ZOOM, UiCtlBtnProc, nullptr, u"BtnZoom");
    uint32_t capeCopy[VN_TABARD_WORDS] = {};
    if (cape)
        std::copy(cape, cape + VN_TABARD_WORDS, capeCopy);
    // Null tells the pickers to start from their own defaults instead of from an all-zero cape,
    // which could pass as a valid one.
    void* pickerParam = cape ? capeCopy : nullptr;
    FrameCreate(id, 0, VN_TABARD_COLOR_PICKER, VnGuildTabardColorProc, pickerParam, u"ColorPicker");
    FrameCreate(id, 0, VN_TABARD_PATTERN_PICKER, VnGuildTabardPatternProc, pickerParam, u"PatternPicker");
    FrameCreate(id, 0, VN_TABARD_EMBLEM_PICKER, VnGuildTabardEmblemProc, pickerParam, u"EmblemPicker");
    FrameId gold = FrameCreate(id, 0x20000, VN_TABARD_GOLD, VnGoldProc, nullptr, u"Gold");
    FrameSendMsg(gold, GM_GOLD_MSG_SET, self->cost, 0);
    MakeTabardButton(id, 0x20000, VN_TABARD_BTN_ACCEPT, TEXT_ACCEPT, u"BtnAccept");
    MakeTabardButton(id, 0x20000, VN_TABARD_BTN_RANDOM, TEXT_RANDOM, u"BtnRandom");
    MakeTabardButton(id, 0x20000, VN_TABARD_BTN_CANCEL, VN_TEXT_CLOSE, u"BtnCancel");
    // The agent doll wearing the tabard (child 1) comes with the item
    // windows' doll.
    if (cape) {
        // The pickers were created from the same cape, so page and pickers agree without a write
        // message, and the button stays disabled until something changes.
        std::copy(cape, cape + VN_TABARD_WORDS, self->tabard);
    } else {
        // Without a cape the tabard has no words yet; this gives the pickers a starting design and
        // fills in all seven.
        Randomize(self);
    }
    RefreshAccept(self);
    FrameApplyForm(id, u"VnGuildTabard-Full");
}

// Destroys every child and the form's registrations, then builds the other
// form.
void Rebuild(VnTabardPage* self) {
    // The mode still names the old form here, so its registrations have to go before the mode is
    // reset.
    if (self->mode == MODE_EMPTY) {
        FrameUnregisterMsg(self->frame, MSG_GUILD_ARRIVED);
    } else {
        for (uint32_t msg : s_fullMsgs)
            FrameUnregisterMsg(self->frame, msg);
    }
    uint32_t old = self->mode;
    // With no mode set, OnMsg neither rebuilds again nor refreshes the button while the children
    // are being destroyed.
    self->mode = MODE_NONE;
    // A reply to a design sent from the old form must not close or refresh the new one.
    self->transaction.issued = false;
    FrameDestroyChildren(self->frame);
    if (old == MODE_EMPTY)
        BuildFull(self);
    else
        BuildEmpty(self);
    FrameInvalidateLayout(self->frame);
}

void Accept(VnTabardPage* self) {
    // What enabled the button is checked again before anything is sent.
    RefreshAccept(self);
    FrameId accept = Child(self, VN_TABARD_BTN_ACCEPT);
    // RefreshAccept has just put its verdict into the button, so the enabled state is the answer
    // and the conditions are not repeated here.
    if (!FrameIsEnabled(accept)) {
        LogMsg(LOG_WARNING, "Vendor: tabard not sent");
        return;
    }
    const VnServices& s = VnGetServices();
    if (s.guildSetTabard)
        s.guildSetTabard(self->cost, self->tabard);
    // Disabled at once, so that a second click cannot send the design again before the reply
    // arrives.
    FrameEnable(accept, 0);
    VnTransactionIssued(&self->transaction);
}

// Pickers are sorted out first, because their notification ids are their own and must not be
// compared with a button's click id.
void OnChild(VnTabardPage* self, const FrameNotifyRec* rec) {
    switch (rec->controlId) {
        case VN_TABARD_COLOR_PICKER:
        case VN_TABARD_EMBLEM_PICKER:
        case VN_TABARD_PATTERN_PICKER:
            if (rec->notifyId != VN_PICKER_NOTIFY_CHANGED)
                return;
            // The picker writes just its own words, so what the other two wrote earlier stays in
            // place.
            FrameSendMsg(rec->frameId, VN_PICKER_MSG_WRITE, (uintptr_t)self->tabard, 0);
            RefreshAccept(self);
            return;
        default: break;
    }
    if (rec->notifyId != CTL_BTN_NOTIFY_CLICKED)
        return;
    switch (rec->controlId) {
        case VN_TABARD_BTN_ZOOM: self->zoom = !self->zoom; return;
        case VN_TABARD_BTN_ACCEPT: Accept(self); return;
        case VN_TABARD_BTN_RANDOM: Randomize(self); return;
        case VN_TABARD_BTN_CANCEL: FrameNotify(self->frame, VN_NOTIFY_CLOSE, 0, 0); return;
        default: return;
    }
}

// Returns true for a message that belongs to the page, even if the present form ignores it; the
// caller then skips the default handling.
bool OnMsg(VnTabardPage* self, uint32_t msgId, uintptr_t first) {
    switch (msgId) {
        case MSG_GUILD_ARRIVED:
            if (self->mode == MODE_EMPTY)
                Rebuild(self);
            return true;
        case MSG_GUILD_CLEARED:
            if (self->mode == MODE_FULL)
                Rebuild(self);
            return true;
        case VN_MSG_GUILD_RANK_CHANGED:
        case GM_MSG_GOLD_CHANGED:
            if (self->mode == MODE_FULL)
                RefreshAccept(self);
            return true;
        case VN_MSG_TRANSACTION_FAILED:
        case VN_MSG_TRANSACTION_DONE: {
            // Read before the call below, which is handed the transaction and may change it. A
            // reply that arrives while nothing was issued here is ignored.
            bool issued = self->transaction.issued;
            if (!VnTransactionOnMsg(self->frame, &self->transaction, msgId, first) || !issued)
                return true;
            // Closing may destroy the page, so nothing touches the record after that notification.
            if (msgId == VN_MSG_TRANSACTION_DONE)
                FrameNotify(self->frame, VN_NOTIFY_CLOSE, 0, 0);
            else
                RefreshAccept(self);
            return true;
        }
        default: return false;
    }
}

}  // namespace

// Packed colours end at 15 * 16 + 15 = 255, hence the limit of 256. The flags word is not checked,
// and a null cape is not valid.
bool VnTabardCapeIsValid(const uint32_t* cape) {
    return cape && cape[VN_TABARD_BACKGROUND] < 256 && cape[VN_TABARD_DESIGN_COLOR] < 256 &&
           cape[VN_TABARD_EMBLEM_COLOR] < 256 && cape[VN_TABARD_DESIGN] < VN_TABARD_DESIGNS &&
           cape[VN_TABARD_VARIANT] < VN_TABARD_VARIANTS && cape[VN_TABARD_EMBLEM] < ConstGuildGetValidEmblemCount();
}

int32_t VnGuildTabardProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    if (!hdr->frameId)
        return FrameDefProc(hdr, first, second);
    auto* self = static_cast<VnTabardPage*>(*hdr->param);
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            ASSERTMSG(!self, "!*hdr.param");
            const auto* desc = first ? *reinterpret_cast<const VnServiceDesc* const*>(first) : nullptr;
            ASSERTMSG(desc, "msg.createParam");
            ASSERTMSG(desc[VN_DESC_SERVICE] == CHAR_TRANSACTION_GUILD_TABARD,
                      "tabDesc->service == CHAR_TRANSACTION_GUILD_TABARD");
            // The record must be complete and stored before a form is built, because building
            // shows the cost and child notifications look the record up.
            self = new VnTabardPage{hdr->frameId, (uint32_t)desc[VN_DESC_VALUE], MODE_NONE, true, {},
                                    {CHAR_TRANSACTION_GUILD_TABARD, VN_TABARD_ERROR, false}};
            *hdr->param = self;
            if (OwnGuild())
                BuildFull(self);
            else
                BuildEmpty(self);
            break;
        }
        case FRAME_MSG_DESTROY:
            delete self;
            *hdr->param = nullptr;
            break;
        case FRAME_MSG_NOTIFY_PARENT:
            if (self)
                OnChild(self, reinterpret_cast<const FrameNotifyRec*>(first));
            // The cancel button asks the parent to close the page, so the frame may be gone by
            // now.
            if (!FrameIsValid(hdr->frameId))
                return 0;
            break;
        default:
            if (self && OnMsg(self, hdr->msgId, first))
                return 0;
            break;
    }
    return FrameDefProc(hdr, first, second);
}
