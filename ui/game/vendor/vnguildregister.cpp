/*
 * Lets a player without a guild name and pay for a new one, or tells a guild member which guild he
 * is in. The page procedure keeps its state in the frame's parameter slot and builds one of two
 * forms at creation; losing the guild later turns the member form into the register form. The name
 * entry is a frame of its own: it reports edits to the page, and the page asks it back whether the
 * texts are valid before enabling the button. A click sends the request through the service
 * callbacks, after which the page waits for a done or failed message that closes it or shows the
 * error.
 */
#include "ui/game/vendor/vnguildregister.h"

#include <cwctype>
#include <string>

#include "base/rtl/log.h"
#include "base/rtl/rtlassert.h"
#include "engine/controls/ctlbtn.h"
#include "engine/controls/ctledit.h"
#include "engine/controls/ctltext.h"
#include "engine/frame/frform.h"
#include "engine/frame/frkey.h"
#include "engine/text/textapi.h"
#include "ui/controls/uictllook.h"
#include "ui/dialog/uierrordlg.h"
#include "ui/game/vendor/vngold.h"
#include "ui/game/vendor/vnservice.h"

namespace {

constexpr uint32_t TEXT_MEMBER = 1032;
constexpr uint32_t TEXT_REGISTER = 35;
constexpr uint32_t TEXT_NAME_LABEL = 1025;
constexpr uint32_t TEXT_TAG_LABEL = 1026;
constexpr uint32_t FAILURE_NAME_TAKEN = 14;
constexpr uint32_t MODE_UNINITIALIZED = 0;
constexpr uint32_t MODE_MEMBER = 1;
constexpr uint32_t MODE_REGISTER = 2;
constexpr uint32_t MSG_GUILD_ARRIVED = 0x100000c9;
constexpr uint32_t MSG_GUILD_CLEARED = 0x100000ca;
constexpr uint32_t REGISTER_LABEL_COLOR = 0xFFFFEAB8;

// ---- the name entry -------------------------------------------------------

std::u16string EditText(FrameId edit, uint32_t chars) {
    // One more than the text can hold, for the terminator: 33 units for a name of 32. The edit is
    // told this full size.
    std::u16string text(chars + 1, u'\0');
    FrameSendMsg(edit, CTL_EDIT_MSG_GET_TEXT, chars + 1, (uintptr_t)text.data());
    // The edit wrote through the raw pointer, so the string still has its full size. Cutting at
    // the first null gives the real length: "Abc" in 33 units becomes size 3, and a buffer left
    // untouched becomes empty.
    text.resize(std::char_traits<char16_t>::length(text.c_str()));
    return text;
}

// Until the interface's name creator lands with its rules: a name of 3 to
// 32 characters and a tag of 2 to 5, letters and spaces (the tag letters
// only), not starting or ending with a space.
bool Letters(const std::u16string& text, bool spaces) {
    // The empty test comes first because front() and back() are undefined on an empty string.
    if (text.empty() || text.front() == u' ' || text.back() == u' ')
        return false;
    // What counts as a letter beyond ASCII depends on the current C locale. "Red Fox" passes with
    // spaces allowed and fails without.
    for (char16_t c : text)
        if (!(std::iswalpha((wint_t)c) || (spaces && c == u' ')))
            return false;
    return true;
}

// The labels take child codes 2 and 3 because 0 and 1 belong to the edits, which the entry
// procedure looks up and recognizes by code. The form is applied last, when the named children
// exist.
void EntryCreate(FrameId id) {
    FrameId nameLabel = FrameCreate(id, 0x300, 2, CtlTextProc, nullptr, u"TxtName");
    CtlTextSetCodedText(nameLabel, TextMakeCoded(TEXT_NAME_LABEL));
    // The colour is passed by address; the constant has static storage, so the pointer stays good
    // after this call.
    FrameSendMsg(nameLabel, CTLTEXT_MSG_SET_COLOR, (uintptr_t)&REGISTER_LABEL_COLOR, 0);
    FrameId name = FrameCreate(id, 0, VN_NAME_ENTRY_NAME, UiCtlEditProc, nullptr, u"EditName");
    FrameSendMsg(name, CTL_EDIT_MSG_SET_MAX_CHARS, VN_GUILD_NAME_CHARS + 1, 0);
    FrameId tagLabel = FrameCreate(id, 0x300, 3, CtlTextProc, nullptr, u"TxtTag");
    CtlTextSetCodedText(tagLabel, TextMakeCoded(TEXT_TAG_LABEL));
    FrameSendMsg(tagLabel, CTLTEXT_MSG_SET_COLOR, (uintptr_t)&REGISTER_LABEL_COLOR, 0);
    FrameId tag = FrameCreate(id, 0, VN_NAME_ENTRY_TAG, UiCtlEditProc, nullptr, u"EditTag");
    FrameSendMsg(tag, CTL_EDIT_MSG_SET_MAX_CHARS, VN_GUILD_TAG_CHARS + 1, 0);
    FrameSetFocus(name);
    FrameApplyForm(id, u"VnGuildNameEntry");
}

// ---- the page ----------------------------------------------------------------

struct VnGuildRegister {
    FrameId frame;
    // The price from the service descriptor, fixed for the page's life. The same value is
    // displayed, compared with the player's gold and sent with the request.
    uint32_t cost;
    // One of the MODE_ values. Both build functions assert MODE_UNINITIALIZED, so a rebuild has to
    // reset it first.
    uint32_t mode;
    // While its issued flag is set, RefreshRegister keeps the button off and OnMsg accepts an
    // answer; without it, answers are ignored.
    VnTransaction transaction;
};

FrameId Child(const VnGuildRegister* self, int32_t code) {
    return FrameGetChild(self->frame, code);
}

// 0 means no guild. A missing callback gives 0 too, so the page then opens as the register form.
uint32_t OwnGuild() {
    const VnServices& s = VnGetServices();
    return s.ownGuild ? s.ownGuild() : 0;
}

void RefreshRegister(VnGuildRegister* self) {
    FrameId button = Child(self, VN_REGISTER_BTN_REGISTER);
    // The member form has no register button, so there is nothing to refresh.
    if (!button)
        return;
    const VnServices& s = VnGetServices();
    bool valid = FrameSendMsg(Child(self, VN_REGISTER_ENTRY), VN_NAME_ENTRY_MSG_VALID, 0, 0) != 0;
    // The callback is tested before it is called, and without it the button stays off. With a cost
    // of 1000, 999 gold leaves it disabled and 1000 enables it if the other conditions hold.
    FrameEnable(button, !self->transaction.issued && !OwnGuild() && s.gold && s.gold() >= self->cost && valid);
}

FrameId MakeButton(FrameId parent, int32_t code, uint32_t text, const char16_t* name) {
    CtlBtnCreateParam param = {TextMakeCoded(text)};
    return FrameCreate(parent, 0x20100, code, UiCtlBtnProc, &param, name);
}

void BuildMember(VnGuildRegister* self) {
    ASSERTMSG(self->mode == MODE_UNINITIALIZED, "m_mode == MODE_UNINITIALIZED");
    self->mode = MODE_MEMBER;
    const VnServices& s = VnGetServices();
    uint32_t guild = OwnGuild();
    const char16_t* name = s.guildName ? s.guildName(guild) : nullptr;
    FrameId text = FrameCreate(self->frame, 0x100, VN_REGISTER_TEXT, CtlTextProc, nullptr, u"TxtHelp");
    // A missing callback or a null name becomes an empty string here, so the text parameter is not
    // null.
    CtlTextSetCodedText(text, TextMakeCodedV(TEXT_MEMBER, TEXT_PARAM_STR1, name ? name : u"", TEXT_PARAM_END));
    MakeButton(self->frame, VN_REGISTER_BTN_CLOSE, VN_TEXT_CLOSE, u"BtnExit");
    // This form sends no request, so it listens just for the loss of the guild, which makes OnMsg
    // replace it with the register form.
    FrameRegisterMsg(self->frame, MSG_GUILD_CLEARED);
    FrameApplyForm(self->frame, u"VnGuildRegister-Member");
}

void BuildRegister(VnGuildRegister* self) {
    ASSERTMSG(self->mode == MODE_UNINITIALIZED, "m_mode == MODE_UNINITIALIZED");
    self->mode = MODE_REGISTER;
    FrameId id = self->frame;
    for (uint32_t msg : {MSG_GUILD_ARRIVED, MSG_GUILD_CLEARED, VN_MSG_TRANSACTION_FAILED, VN_MSG_TRANSACTION_DONE,
                         GM_MSG_GOLD_CHANGED})
        FrameRegisterMsg(id, msg);
    FrameCreate(id, 0x20100, VN_REGISTER_ENTRY, VnGuildNameEntryProc, nullptr, u"Entry");
    FrameId gold = FrameCreate(id, 0x20100, VN_REGISTER_GOLD, VnGoldProc, nullptr, u"Gold");
    FrameSendMsg(gold, GM_GOLD_MSG_SET, self->cost, 0);
    MakeButton(id, VN_REGISTER_BTN_REGISTER, TEXT_REGISTER, u"BtnRegister");
    MakeButton(id, VN_REGISTER_BTN_CLOSE, VN_TEXT_CLOSE, u"BtnExit");
    // Sets the button's first state. It asks the entry for validity and looks up the button, so
    // both must have been created by now.
    RefreshRegister(self);
    FrameApplyForm(id, u"VnGuildRegister");
}

void Register(VnGuildRegister* self) {
    // What enabled the button is checked again before anything is sent.
    RefreshRegister(self);
    FrameId button = Child(self, VN_REGISTER_BTN_REGISTER);
    // The button's state is the result of the recheck, which keeps the conditions in one place,
    // RefreshRegister.
    if (!FrameIsEnabled(button)) {
        LogMsg(LOG_WARNING, "Vendor: guild registration not sent");
        return;
    }
    FrameEnable(button, 0);
    // Zeroed, so both are valid empty strings even if nothing is written into them. The sizes
    // passed below count the terminator: 33 and 6.
    char16_t name[VN_GUILD_NAME_CHARS + 1] = {};
    char16_t tag[VN_GUILD_TAG_CHARS + 1] = {};
    FrameId entry = Child(self, VN_REGISTER_ENTRY);
    FrameSendMsg(entry, VN_NAME_ENTRY_MSG_NAME, VN_GUILD_NAME_CHARS + 1, (uintptr_t)name);
    FrameSendMsg(entry, VN_NAME_ENTRY_MSG_TAG, VN_GUILD_TAG_CHARS + 1, (uintptr_t)tag);
    const VnServices& s = VnGetServices();
    if (s.guildRegister)
        s.guildRegister(self->cost, name, tag);
    VnTransactionIssued(&self->transaction);
}

void OnFailed(VnGuildRegister* self, const uintptr_t* payload) {
    // Cleared before the refresh, which would otherwise keep the button disabled and stop the
    // player from trying again.
    self->transaction.issued = false;
    RefreshRegister(self);
    uint32_t failure = (uint32_t)payload[1];
    uint32_t textId = VnTransactionErrorText(CHAR_TRANSACTION_GUILD_REGISTER, failure);
    const char16_t* text = TextMakeCoded(textId);
    // The text for this failure takes the name as a parameter, so it is coded again with the name
    // read from the entry.
    if (failure == FAILURE_NAME_TAKEN) {
        char16_t name[VN_GUILD_NAME_CHARS + 1] = {};
        FrameSendMsg(Child(self, VN_REGISTER_ENTRY), VN_NAME_ENTRY_MSG_NAME, VN_GUILD_NAME_CHARS + 1,
                     (uintptr_t)name);
        text = TextMakeCodedV(textId, TEXT_PARAM_STR1, name, TEXT_PARAM_END);
    }
    // A dialog from an earlier failure has the same child code; it goes first, so repeated
    // failures leave one dialog.
    if (FrameId old = Child(self, VN_REGISTER_ERROR))
        FrameDestroy(old);
    UiErrorCreateDialogText(self->frame, VN_REGISTER_ERROR, text, false, false);
}

// Returns true for the messages it knows, even when they change nothing, and the page procedure
// then skips the default handling.
bool OnMsg(VnGuildRegister* self, uint32_t msgId, uintptr_t first) {
    const auto* payload = reinterpret_cast<const uintptr_t*>(first);
    switch (msgId) {
        case MSG_GUILD_ARRIVED:
            FrameNotify(self->frame, VN_NOTIFY_CLOSE, 0, 0);
            return true;
        case MSG_GUILD_CLEARED:
            if (self->mode == MODE_MEMBER) {
                // The old children go first because both forms use the close button's code. The
                // registration is dropped because BuildRegister makes it again, and the mode is
                // reset because BuildRegister asserts it.
                FrameDestroyChildren(self->frame);
                FrameUnregisterMsg(self->frame, MSG_GUILD_CLEARED);
                self->mode = MODE_UNINITIALIZED;
                BuildRegister(self);
            }
            return true;
        case GM_MSG_GOLD_CHANGED: RefreshRegister(self); return true;
        case VN_MSG_TRANSACTION_FAILED:
            if (payload && payload[0] == CHAR_TRANSACTION_GUILD_REGISTER && self->transaction.issued)
                OnFailed(self, payload);
            return true;
        case VN_MSG_TRANSACTION_DONE:
            if (payload && payload[0] == CHAR_TRANSACTION_GUILD_REGISTER && self->transaction.issued) {
                // The flag is cleared before the notification, since closing may destroy the frame
                // and delete self with it.
                self->transaction.issued = false;
                FrameNotify(self->frame, VN_NOTIFY_CLOSE, 0, 0);
            }
            return true;
        default: return false;
    }
}

}  // namespace

int32_t VnGuildNameEntryProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    if (!hdr->frameId)
        return FrameDefProc(hdr, first, second);
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: EntryCreate(hdr->frameId); break;
        case VN_NAME_ENTRY_MSG_NAME:
        case VN_NAME_ENTRY_MSG_TAG: {
            auto* dest = reinterpret_cast<char16_t*>(second);
            ASSERTMSG(dest, "dest");
            // With no room even for a terminator, the destination is left untouched.
            if (!first)
                return 0;
            int32_t code = hdr->msgId == VN_NAME_ENTRY_MSG_NAME ? VN_NAME_ENTRY_NAME : VN_NAME_ENTRY_TAG;
            FrameSendMsg(FrameGetChild(hdr->frameId, code), CTL_EDIT_MSG_GET_TEXT, first, (uintptr_t)dest);
            return 0;
        }
        case VN_NAME_ENTRY_MSG_VALID: {
            std::u16string name = EditText(FrameGetChild(hdr->frameId, VN_NAME_ENTRY_NAME), VN_GUILD_NAME_CHARS);
            std::u16string tag = EditText(FrameGetChild(hdr->frameId, VN_NAME_ENTRY_TAG), VN_GUILD_TAG_CHARS);
            // Only the lower limits are tested here; the buffer sizes given to EditText cap the
            // texts at 32 and 5. "Red Fox" with tag "RF" answers 1, while the tag "R F" answers 0
            // for its space.
            return name.size() >= 3 && Letters(name, true) && tag.size() >= 2 && Letters(tag, false) ? 1 : 0;
        }
        case FRAME_MSG_NOTIFY_PARENT: {
            const auto* rec = reinterpret_cast<const FrameNotifyRec*>(first);
            if ((rec->controlId == VN_NAME_ENTRY_NAME || rec->controlId == VN_NAME_ENTRY_TAG) &&
                rec->notifyId == CTL_EDIT_NOTIFY_CHANGED) {
                // A change in either edit becomes the same notification, 6, on which the page runs
                // RefreshRegister.
                FrameNotify(hdr->frameId, 6, 0, 0);
                return 0;
            }
            break;
        }
        default: break;
    }
    return FrameDefProc(hdr, first, second);
}

int32_t VnGuildRegisterProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    if (!hdr->frameId)
        return FrameDefProc(hdr, first, second);
    auto* self = static_cast<VnGuildRegister*>(*hdr->param);
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            ASSERTMSG(!self, "!*hdr.param");
            // The create parameter arrives as a pointer to the descriptor pointer, hence the
            // double step. The descriptor is then read as an array by VN_DESC_ index.
            const auto* desc = first ? *reinterpret_cast<const VnServiceDesc* const*>(first) : nullptr;
            ASSERTMSG(desc, "msg.createParam");
            ASSERTMSG(desc[VN_DESC_SERVICE] == CHAR_TRANSACTION_GUILD_REGISTER,
                      "tabDesc->service == CHAR_TRANSACTION_GUILD_REGISTER");
            // The state goes into the slot before the form is built, because children created
            // there can already notify this procedure, which ignores them while self is null.
            self = new VnGuildRegister{hdr->frameId, (uint32_t)desc[VN_DESC_VALUE], MODE_UNINITIALIZED,
                                       {CHAR_TRANSACTION_GUILD_REGISTER, VN_REGISTER_ERROR, false}};
            *hdr->param = self;
            if (OwnGuild())
                BuildMember(self);
            else
                BuildRegister(self);
            break;
        }
        case FRAME_MSG_DESTROY:
            delete self;
            *hdr->param = nullptr;
            break;
        case FRAME_MSG_NOTIFY_PARENT: {
            const auto* rec = reinterpret_cast<const FrameNotifyRec*>(first);
            if (self && rec->notifyId == CTL_BTN_NOTIFY_CLICKED && rec->controlId == VN_REGISTER_BTN_REGISTER)
                Register(self);
            else if (self && rec->notifyId == CTL_BTN_NOTIFY_CLICKED && rec->controlId == VN_REGISTER_BTN_CLOSE)
                FrameNotify(hdr->frameId, VN_NOTIFY_CLOSE, 0, 0);
            else if (self && rec->controlId == VN_REGISTER_ENTRY && rec->notifyId == 6)
                RefreshRegister(self);
            // The handlers above may have led the parent to destroy this frame, so the default
            // procedure runs only if the id is still valid.
            if (!FrameIsValid(hdr->frameId))
                return 0;
            break;
        }
        default:
            if (self && OnMsg(self, hdr->msgId, first))
                return 0;
            break;
    }
    return FrameDefProc(hdr, first, second);
}
