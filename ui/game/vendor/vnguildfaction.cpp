/*
 * Runs the faction donation page and the name confirmation nested in it. The page gathers the
 * player's and guild's state from the services, derives from it which status text and controls to
 * show, and does so again when a stat or guild message arrives. The player's name comes later as a
 * text tag; the page owns it, and the confirmation asks for it by notification, compares the typed
 * text and reports when the match changes. A donation needs the match and the state together, and
 * locks the controls until the transaction is answered.
 */
#include "ui/game/vendor/vnguildfaction.h"

#include <string>

#include "base/rtl/log.h"
#include "base/rtl/rtlassert.h"
#include "engine/controls/ctlbtn.h"
#include "engine/controls/ctledit.h"
#include "engine/controls/ctltext.h"
#include "engine/controls/ctltextmlproc.h"
#include "engine/frame/frform.h"
#include "engine/frame/frmouse.h"
#include "engine/frame/frrect.h"
#include "engine/frame/frtext.h"
#include "engine/text/textapi.h"
#include "ui/controls/uictllook.h"
#include "ui/game/vendor/vnservice.h"

namespace {

constexpr uint32_t TEXT_DONATE = 1010;
constexpr uint32_t TEXT_EDIT_HINT = 1009;
constexpr uint32_t PLAYER_NAME_TAG = 1;

// Indexed by faction, 0 or 1. Each row's otherStat is the other row's pointsStat (3 and 1), so a
// change of either points stat concerns both pages. The values are positional and must follow the
// field order of VnFactionRecord.
const VnFactionRecord s_factions[2] = {
    {1, 2, 3, 1012, 1011, 1013, 1014, 1015, 1016, 1017, 1021, 1020},
    {3, 4, 1, 1018, 31190, 31191, 31192, 31193, 31194, 31195, 1022, 1019},
};

// Answers an empty string and not null for guild 0, an absent service or an unknown name, so the
// result can go straight into a text parameter.
const char16_t* GuildName(uint32_t guild) {
    const VnServices& s = VnGetServices();
    const char16_t* name = guild && s.guildName ? s.guildName(guild) : nullptr;
    return name ? name : u"";
}

// ---- the confirmation -------------------------------------------------------

struct VnFactionConfirm {
    FrameId frame;
    uint32_t faction;
    // The last result reported or asked for; ConfirmOnEdit compares with it to notify on a change
    // and not on each keystroke.
    bool matches;
};

// The typed text against the name, at most 20 characters, case counting.
bool Matches(FrameId edit, const char16_t* name) {
    // Twenty characters and the terminator; zeroed, so the text reads as empty if the edit writes
    // nothing.
    char16_t typed[VN_FACTION_NAME_CHARS + 1] = {};
    FrameSendMsg(edit, CTL_EDIT_MSG_GET_TEXT, VN_FACTION_NAME_CHARS + 1, (uintptr_t)typed);
    // An unknown or empty name matches nothing; otherwise an untouched, empty edit would confirm
    // the donation.
    if (!name || !*name)
        return false;
    return std::u16string_view(typed) == std::u16string_view(name).substr(0, VN_FACTION_NAME_CHARS);
}

// Leaves the confirmation line without text: it needs the player's name, which ConfirmSetName
// brings later.
void ConfirmCreate(VnFactionConfirm* self) {
    const VnFactionRecord& record = s_factions[self->faction];
    FrameId heading = FrameCreate(self->frame, 0, VN_CONFIRM_HEADING, CtlTextMlProc, nullptr, u"TxtHeading");
    CtlTextMlSetCodedText(heading, TextMakeCoded(record.confirmHeading));
    FrameCreate(self->frame, 0, VN_CONFIRM_LINE, CtlTextMlProc, nullptr, u"TxtConfirm");
    // A plain edit: the name is compared as typed, case and spaces counting.
    FrameId edit = FrameCreate(self->frame, 0, VN_CONFIRM_EDIT, UiCtlEditProc, nullptr, u"EditName");
    FrameSendMsg(edit, CTL_EDIT_MSG_SET_MAX_CHARS, VN_FACTION_NAME_CHARS + 1, 0);
    FrameSendMsg(edit, CTL_EDIT_MSG_SET_HINT, (uintptr_t)TextMakeCoded(TEXT_EDIT_HINT), 0);
    FrameApplyForm(self->frame, u"VnGuildFactionConfirm");
}

void ConfirmSetName(VnFactionConfirm* self, const char16_t* name) {
    const VnFactionRecord& record = s_factions[self->faction];
    const VnServices& s = VnGetServices();
    uint32_t guild = s.ownGuild ? s.ownGuild() : 0;
    CtlTextMlSetCodedText(FrameGetChild(self->frame, VN_CONFIRM_LINE),
                          TextMakeCodedV(record.confirmLine, TEXT_PARAM_STR1, name ? name : u"", TEXT_PARAM_STR1 + 1,
                                         GuildName(guild), TEXT_PARAM_END));
    // Text may have been typed before the name arrived, so the match is worked out again. No
    // notification goes out; the page asks with VN_CONFIRM_MSG_MATCHES right afterwards.
    self->matches = Matches(FrameGetChild(self->frame, VN_CONFIRM_EDIT), name);
}

void ConfirmOnEdit(VnFactionConfirm* self, const FrameNotifyRec* rec) {
    if (rec->controlId != VN_CONFIRM_EDIT)
        return;
    if (rec->notifyId == CTL_EDIT_NOTIFY_CHANGED) {
        const char16_t* name = nullptr;
        // The parent writes its name pointer into the local variable during this call, so the
        // confirmation keeps no copy that could go stale. It stays null while the name is not
        // known.
        FrameNotify(self->frame, VN_CONFIRM_NOTIFY_NAME, 0, (uintptr_t)&name);
        // The parent's handler may have destroyed this frame, and self with it.
        if (!FrameIsValid(self->frame))
            return;
        bool matches = Matches(FrameGetChild(self->frame, VN_CONFIRM_EDIT), name);
        if (matches != self->matches) {
            // Stored before notifying, so the state is already right if the parent asks back from
            // its handler.
            self->matches = matches;
            FrameNotify(self->frame, VN_CONFIRM_NOTIFY_MATCH, matches ? 1 : 0, 0);
        }
    } else if (rec->notifyId == CTL_EDIT_NOTIFY_ENTER && self->matches) {
        FrameNotify(self->frame, VN_CONFIRM_NOTIFY_ENTER, 0, 0);
    }
}

// ---- the page ------------------------------------------------------------------

constexpr uint32_t FLAG_NAME_MATCHES = 0x1;
// Set from Donate until the answer arrives; meanwhile the edit and the donate button are disabled.
constexpr uint32_t FLAG_TRANSACTION_ISSUED = 0x2;

struct VnGuildAdjustFaction {
    FrameId frame;
    // The confirmation is created with the address of this field, so it must be set before Create
    // runs.
    uint32_t faction;
    uint32_t flags;
    // Cut to VN_FACTION_NAME_CHARS by OnName and empty until then. The confirmation receives
    // pointers into it.
    std::u16string name;
    // Tells a name not yet received from one that arrived empty.
    bool nameKnown;
    VnTransaction transaction;
};

FrameId Child(const VnGuildAdjustFaction* self, int32_t code) {
    return FrameGetChild(self->frame, code);
}

VnFactionState State(const VnGuildAdjustFaction* self) {
    const VnServices& s = VnGetServices();
    // The defaults stand wherever a service is absent. VN_FACTION_NONE (4) equals neither faction
    // 0 nor 1, so a guild whose faction is unknown can never pass VnFactionBase.
    VnFactionState state = {VN_FACTION_NONE, 0, VN_FACTION_NONE, 0};
    if (s.factionLeaning)
        state.leaning = s.factionLeaning();
    if (s.ownGuild)
        state.guild = s.ownGuild();
    if (state.guild && s.guildFaction) {
        // These are the guild's points, which the callback requires room for but the state does
        // not carry; state.points below is the player's own stat.
        uint32_t points = 0;
        s.guildFaction(state.guild, &state.guildFaction, &points);
    }
    if (s.stat)
        state.points = s.stat(s_factions[self->faction].pointsStat);
    return state;
}

// Shows a child as asked; true when that changed what is shown.
bool ShowChild(FrameId child, bool shown) {
    // Both sides are brought to bool first, since FrameIsShown may answer any nonzero value.
    if ((FrameIsShown(child) != 0) == shown)
        return false;
    FrameShow(child, shown);
    return true;
}

// Visibility follows the state, enabling also follows the name and the transaction. With a guild
// of the right faction and 4000 points just the heading shows; at 5000 the confirmation and the
// button appear, the button disabled until the name matches. While a donation is pending both stay
// visible but disabled.
void RefreshControls(VnGuildAdjustFaction* self) {
    VnFactionState state = State(self);
    bool canDonate = VnFactionCanDonate(self->faction, state);
    bool issued = (self->flags & FLAG_TRANSACTION_ISSUED) != 0;
    bool changed = ShowChild(Child(self, VN_FACTION_HEADING), VnFactionBase(self->faction, state));
    FrameId confirm = Child(self, VN_FACTION_CONFIRM);
    // The compound assignment runs ShowChild even when changed is already true; a short-circuit ||
    // would leave the child's visibility out of date.
    changed |= ShowChild(confirm, canDonate);
    FrameEnable(confirm, canDonate && !issued);
    FrameEnable(FrameGetChild(confirm, VN_CONFIRM_EDIT), canDonate && !issued);
    FrameId donate = Child(self, VN_FACTION_BTN_DONATE);
    changed |= ShowChild(donate, canDonate);
    FrameEnable(donate, canDonate && (self->flags & FLAG_NAME_MATCHES) && !issued);
    if (changed)
        FrameInvalidateLayout(self->frame);
}

void RefreshStatus(VnGuildAdjustFaction* self) {
    VnFactionState state = State(self);
    uint32_t guildPoints = 0, guildFaction = VN_FACTION_NONE;
    const VnServices& s = VnGetServices();
    // Asked again here because State drops the guild's points, which the text needs.
    if (state.guild && s.guildFaction)
        s.guildFaction(state.guild, &guildFaction, &guildPoints);
    // The same parameters go to whichever text is chosen: numbers are the guild's points, the
    // player's points and the donation; strings are the player's name and the guild's name.
    CtlTextMlSetCodedText(Child(self, VN_FACTION_STATUS),
                          TextMakeCodedV(VnFactionStatusText(self->faction, state), TEXT_PARAM_NUM1, guildPoints,
                                         TEXT_PARAM_NUM1 + 1, state.points, TEXT_PARAM_NUM1 + 2, VN_FACTION_DONATION,
                                         TEXT_PARAM_STR1, self->name.c_str(), TEXT_PARAM_STR1 + 1,
                                         GuildName(state.guild), TEXT_PARAM_END));
}

void Refresh(VnGuildAdjustFaction* self) {
    RefreshStatus(self);
    RefreshControls(self);
}

void Create(VnGuildAdjustFaction* self) {
    FrameId id = self->frame;
    const VnFactionRecord& record = s_factions[self->faction];
    FrameId heading = FrameCreate(id, 0x8300, VN_FACTION_HEADING, CtlTextProc, nullptr, u"TxtHeading");
    CtlTextSetCodedText(heading, TextMakeCodedV(record.heading, TEXT_PARAM_NUM1, VN_FACTION_DONATION,
                                                TEXT_PARAM_NUM1 + 1, VN_FACTION_DONATION, TEXT_PARAM_END));
    FrameId status = FrameCreate(id, 0x300, VN_FACTION_STATUS, CtlTextMlProc, nullptr, u"TxtStatus");
    FrameSetMouseFlags(status, 0, ~0u);
    // Passes a pointer to the faction; the confirmation reads it while handling its create message
    // and keeps its own copy.
    FrameId confirm =
        FrameCreate(id, 0x300, VN_FACTION_CONFIRM, VnGuildFactionConfirmProc, &self->faction, u"Confirm");
    FramePushClass(confirm, UiCtlPanelProc, 4);
    CtlBtnCreateParam donateText = {TextMakeCoded(TEXT_DONATE)};
    FrameId donate = FrameCreate(id, 0x20300, VN_FACTION_BTN_DONATE, UiCtlBtnProc, &donateText, u"BtnDonate");
    FrameEnable(donate, 0);
    CtlBtnCreateParam closeText = {TextMakeCoded(VN_TEXT_CLOSE)};
    FrameCreate(id, 0x20300, VN_FACTION_BTN_CLOSE, UiCtlBtnProc, &closeText, u"BtnExit");
    FrameApplyForm(id, u"VnGuildAdjustFaction");
    const VnServices& s = VnGetServices();
    const char16_t* name = s.playerName ? s.playerName() : nullptr;
    // Runs before the name is known: no flag is set, so the donate button stays disabled, and the
    // status has an empty player name.
    Refresh(self);
    FrameRegisterMsg(id, VN_MSG_STAT_CHANGED);
    FrameRegisterMsg(id, VN_MSG_GUILD_ARRIVED);
    FrameRegisterMsg(id, VN_MSG_GUILD_CLEARED);
    FrameRegisterMsg(id, VN_MSG_GUILD_CHANGED);
    VnTransactionRegister(id);
    // Without the player's record there is no name to confirm with: the
    // page stays without a donation. The answer may come before this
    // returns.
    if (name)
        FrameTextCreateTag(id, name, PLAYER_NAME_TAG);
    else
        LogMsg(LOG_WARNING, "Vendor: the player's name is unknown");
}

// Takes the resolved name of the player. A null text becomes an empty name, which Matches refuses,
// so the donation stays locked. A 25-character name is cut to 20, the same length Matches
// compares.
void OnName(VnGuildAdjustFaction* self, const char16_t* text) {
    self->name.assign(text ? text : u"");
    if (self->name.size() > VN_FACTION_NAME_CHARS)
        self->name.resize(VN_FACTION_NAME_CHARS);
    self->nameKnown = true;
    RefreshStatus(self);
    FrameId confirm = Child(self, VN_FACTION_CONFIRM);
    FrameSendMsg(confirm, VN_CONFIRM_MSG_NAME, (uintptr_t)self->name.c_str(), 0);
    // Setting the name sends no match notification, so the result is fetched here; without this,
    // text typed earlier would not enable the button.
    uint32_t matches = 0;
    FrameSendMsg(confirm, VN_CONFIRM_MSG_MATCHES, 0, (uintptr_t)&matches);
    self->flags = matches ? self->flags | FLAG_NAME_MATCHES : self->flags & ~FLAG_NAME_MATCHES;
    RefreshControls(self);
}

// Issues the donation once; the caller makes sure that none is pending.
void Donate(VnGuildAdjustFaction* self) {
    ASSERTMSG(!(self->flags & FLAG_TRANSACTION_ISSUED), "!(m_flags & FLAG_TRANSACTION_ISSUED)");
    // The button may be stale: the points and the guild are checked again.
    if (!(self->flags & FLAG_NAME_MATCHES) || !VnFactionCanDonate(self->faction, State(self))) {
        LogMsg(LOG_WARNING, "Vendor: faction donation refused");
        RefreshControls(self);
        return;
    }
    // Flag and transaction are marked before the request goes out, so an answer that arrives from
    // inside the service call finds them set and unlocks the page.
    self->flags |= FLAG_TRANSACTION_ISSUED;
    VnTransactionIssued(&self->transaction);
    RefreshControls(self);
    const VnServices& s = VnGetServices();
    if (s.guildDonateFaction)
        s.guildDonateFaction(self->faction, VN_FACTION_DONATION);
}

void OnChild(VnGuildAdjustFaction* self, const FrameNotifyRec* rec) {
    switch (rec->controlId) {
        case VN_FACTION_BTN_DONATE:
            // The test keeps the assertion in Donate true when a second click comes before the
            // answer.
            if (rec->notifyId == CTL_BTN_NOTIFY_CLICKED && !(self->flags & FLAG_TRANSACTION_ISSUED))
                Donate(self);
            return;
        case VN_FACTION_BTN_CLOSE:
            if (rec->notifyId == CTL_BTN_NOTIFY_CLICKED)
                FrameNotify(self->frame, VN_NOTIFY_CLOSE, 0, 0);
            return;
        case VN_FACTION_CONFIRM:
            if (rec->notifyId == VN_CONFIRM_NOTIFY_MATCH) {
                // Takes the match both ways: typing on after a correct name locks the button
                // again.
                self->flags = rec->notifyData ? self->flags | FLAG_NAME_MATCHES : self->flags & ~FLAG_NAME_MATCHES;
                RefreshControls(self);
            } else if (rec->notifyId == VN_CONFIRM_NOTIFY_ENTER) {
                FrameId donate = Child(self, VN_FACTION_BTN_DONATE);
                // Enter counts as a click on the button, and its enabled state already covers
                // points, match and pending transaction. The click comes back to this function as
                // a notification of the button.
                if (FrameIsEnabled(donate))
                    FrameNotify(donate, CTL_BTN_NOTIFY_CLICKED, 0, 0);
            } else if (rec->notifyId == VN_CONFIRM_NOTIFY_NAME) {
                ASSERTMSG(rec->notifyParam, "msg.notifyParam");
                *reinterpret_cast<const char16_t**>(rec->notifyParam) =
                    self->nameKnown ? self->name.c_str() : nullptr;
            }
            return;
        default: return;
    }
}

// Answers whether the message was a transaction answer, even when it was not for this page; the
// caller then stops handling it.
bool OnAnswer(VnGuildAdjustFaction* self, uint32_t msgId, uintptr_t first) {
    if (msgId != VN_MSG_TRANSACTION_FAILED && msgId != VN_MSG_TRANSACTION_DONE)
        return false;
    // Read before the call, which gets the transaction by pointer and may change it. The page
    // unlocks just when it was waiting for this answer.
    bool issued = self->transaction.issued;
    if (VnTransactionOnMsg(self->frame, &self->transaction, msgId, first) && issued) {
        self->flags &= ~FLAG_TRANSACTION_ISSUED;
        RefreshControls(self);
    }
    return true;
}

}  // namespace

// Null for a faction other than 0 and 1.
const VnFactionRecord* VnGetFactionRecord(uint32_t faction) {
    return faction < 2 ? &s_factions[faction] : nullptr;
}

// The conditions apart from points: a guild, no leaning to the other faction, and a guild of this
// faction. For faction 0, leaning 4 or 0 passes with guildFaction 0, while leaning 1 fails.
bool VnFactionBase(uint32_t faction, const VnFactionState& state) {
    return state.guild && (state.leaning == VN_FACTION_NONE || state.leaning == faction) &&
           state.guildFaction == faction;
}

// Decides both the controls and the last check in Donate, so what is shown and what is sent follow
// one rule. Exactly 5000 points suffice.
bool VnFactionCanDonate(uint32_t faction, const VnFactionState& state) {
    return VnFactionBase(faction, state) && state.points >= VN_FACTION_DONATION;
}

// The first obstacle found picks the text, so the order matters: leaning, no guild, the guild's
// faction, then points. For faction 0 with all else met, 2499 points give text 1014, 3000 give
// 1016 and 5000 give 1011. A faction out of range borrows the texts of row 0.
uint32_t VnFactionStatusText(uint32_t faction, const VnFactionState& state) {
    const VnFactionRecord& r = s_factions[faction < 2 ? faction : 0];
    if (state.leaning != VN_FACTION_NONE && state.leaning != faction)
        return r.leansOther;
    if (!state.guild)
        return r.noGuild;
    if (state.guildFaction != faction)
        return r.guildOther;
    if (state.points >= VN_FACTION_DONATION)
        return r.canDonate;
    return state.points >= 2500 ? r.from2500 : r.below2500;
}

int32_t VnGuildFactionConfirmProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    if (!hdr->frameId)
        return FrameDefProc(hdr, first, second);
    auto* self = static_cast<VnFactionConfirm*>(*hdr->param);
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            ASSERTMSG(!self, "!*hdr.param");
            // The first argument points at the creation parameter, which is itself the pointer to
            // the faction, hence the two steps.
            const auto* faction = first ? *reinterpret_cast<const uint32_t* const*>(first) : nullptr;
            ASSERTMSG(faction && *faction < 2, "faction < 2");
            self = new VnFactionConfirm{hdr->frameId, *faction, false};
            *hdr->param = self;
            // Runs after the slot is filled, so notifications of the new edit already find self.
            ConfirmCreate(self);
            break;
        }
        case FRAME_MSG_DESTROY:
            delete self;
            *hdr->param = nullptr;
            break;
        case VN_CONFIRM_MSG_MATCHES:
            // Leaves the caller's variable untouched when there is no state, so the caller sets it
            // to 0 beforehand, as OnName does.
            if (self && second)
                *reinterpret_cast<uint32_t*>(second) = self->matches ? 1 : 0;
            return 0;
        case VN_CONFIRM_MSG_NAME:
            if (self)
                ConfirmSetName(self, reinterpret_cast<const char16_t*>(first));
            return 0;
        case FRAME_MSG_NOTIFY_PARENT:
            if (self)
                ConfirmOnEdit(self, reinterpret_cast<const FrameNotifyRec*>(first));
            // ConfirmOnEdit notifies the page, which can end in this frame's destruction; self
            // must not be used from here on.
            if (!FrameIsValid(hdr->frameId))
                return 0;
            break;
        default: break;
    }
    return FrameDefProc(hdr, first, second);
}

int32_t VnGuildAdjustFactionProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    if (!hdr->frameId)
        return FrameDefProc(hdr, first, second);
    auto* self = static_cast<VnGuildAdjustFaction*>(*hdr->param);
    // Answers are taken before the switch, so neither of the two messages reaches the default
    // procedure once the page has its state.
    if (self && OnAnswer(self, hdr->msgId, first))
        return 0;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            ASSERTMSG(!self, "!*hdr.param");
            const auto* desc = first ? *reinterpret_cast<const VnServiceDesc* const*>(first) : nullptr;
            ASSERTMSG(desc, "msg.createParam");
            ASSERTMSG(desc[VN_DESC_SERVICE] == CHAR_TRANSACTION_GUILD_ADJUST_FACTION,
                      "service.service == CHAR_TRANSACTION_GUILD_ADJUST_FACTION");
            // The vendor frame drops descriptors naming no faction; one that
            // reaches a page directly is the program's own fault.
            ASSERTMSG(desc[VN_DESC_DATA] < 2, "No valid case for switch variable 'faction'");
            self = new VnGuildAdjustFaction{hdr->frameId,
                                            (uint32_t)desc[VN_DESC_DATA],
                                            0,
                                            {},
                                            false,
                                            {CHAR_TRANSACTION_GUILD_ADJUST_FACTION, VN_FACTION_ERROR, false}};
            *hdr->param = self;
            // The slot must be filled first: the name tag requested in Create can be answered
            // before it returns, and that message is handled through self.
            Create(self);
            break;
        }
        case FRAME_MSG_DESTROY:
            delete self;
            *hdr->param = nullptr;
            break;
        case FRAME_MSG_TEXT_TAG: {
            const auto* tag = reinterpret_cast<const FrameTextTagMsg*>(first);
            // Tags with another key are swallowed without effect.
            if (self && tag && tag->key == PLAYER_NAME_TAG)
                OnName(self, tag->text);
            return 0;
        }
        case VN_MSG_STAT_CHANGED:
            // For faction 0 this lets stats 1 and 3 through, for faction 1 stats 3 and 1; changes
            // of other stats cause no refresh.
            if (self && (first == s_factions[self->faction].pointsStat || first == s_factions[self->faction].otherStat))
                Refresh(self);
            return 0;
        case VN_MSG_GUILD_ARRIVED:
        case VN_MSG_GUILD_CLEARED:
        case VN_MSG_GUILD_CHANGED:
            if (self)
                Refresh(self);
            return 0;
        case FRAME_MSG_NOTIFY_PARENT:
            if (self)
                OnChild(self, reinterpret_cast<const FrameNotifyRec*>(first));
            // The close button's notification may have destroyed the page during OnChild, so the
            // default procedure is skipped then.
            if (!FrameIsValid(hdr->frameId))
                return 0;
            break;
        default: break;
    }
    return FrameDefProc(hdr, first, second);
}
