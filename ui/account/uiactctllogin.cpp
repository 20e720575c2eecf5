// The login control: the account e-mail and password fields and the
// remember-e-mail box; it tells its parent after every edit whether the
// input is complete.
#include <cstring>

#include "base/rtl/rtlassert.h"
#include "engine/controls/ctlbtn.h"
#include "engine/controls/ctledit.h"
#include "engine/controls/ctltext.h"
#include "engine/frame/frform.h"
#include "engine/frame/frkey.h"
#include "engine/frame/frmouse.h"
#include "engine/text/textapi.h"
#include "ui/account/uiaccount.h"
#include "ui/account/uiactint.h"
#include "ui/controls/uictlinstance.h"
#include "ui/controls/uictllook.h"

namespace {

// The labels share one child id space with the ACT_CTL_LOGIN_ ids, so these numbers must not
// collide with them.
constexpr int32_t TXT_ACCOUNT = 0;
constexpr int32_t TXT_PASSWORD = 3;
constexpr uint32_t TEXT_ACCOUNT = 171;
constexpr uint32_t TEXT_PASSWORD = 172;
constexpr uint32_t TEXT_REMEMBER = 175;

// The text lives in the two edit children and is read afresh for each question; the class keeps
// only the styles, the territory and the suffix on show. Edits come in through OnChildNotify and
// go out as a completeness report, and the parent fetches the credentials or moves the focus
// through Message.
class LoginCtl : public UiControlInstance {
public:
    void OnCreate(uintptr_t input) override;
    void OnEnable(uintptr_t input) override;
    void OnChildNotify(uintptr_t input) override;

    int32_t Message(uint32_t msg, uintptr_t first, uintptr_t second);

private:
    FrameId Account() const { return FrameGetChild(m_frameId, ACT_CTL_LOGIN_ACCOUNT); }
    FrameId Password() const { return FrameGetChild(m_frameId, ACT_CTL_LOGIN_PASSWORD); }
    bool Complete() const;
    // Sent after each edit even when the answer has not changed, so the parent can simply apply
    // the value.
    void Report() { FrameNotify(m_frameId, ACT_CTL_NOTIFY_COMPLETE, 0, Complete() ? 1 : 0); }
    void FocusFirstEmpty();
    void MarkInvalid();
    void UpdateSuffix(bool forced);
    // Kept from creation because OnEnable has to know later whether the account field must stay
    // disabled.
    uint32_t m_styles = 0;
    // Starts at the count, a value ACT_CTL_MSG_SET_TERRITORY rejects, which marks that no
    // territory has been set.
    uint32_t m_loginTerritory = ACT_LOGIN_TERRITORIES;
    // The kind whose text the suffix frame shows, 0 for none. The credentials are completed from
    // it, so it must match what the player sees.
    uint32_t m_suffixKind = 0;
};

constexpr uint32_t TEXT_LITERAL = 8;
constexpr uint32_t MSG_LANGUAGE = 64;

bool HasAt(const char16_t* text) {
    for (; text && *text; ++text)
        if (*text == u'@')
            return true;
    return false;
}

// The suffix shows where an address without '@' will be completed.
void LoginCtl::UpdateSuffix(bool forced) {
    // One unit larger than the length passed on, so the text ends inside the buffer even if the
    // field fills it.
    char16_t account[ACT_ACCOUNT_UNITS + 1] = {};
    CtlEditGetText(Account(), account, ACT_ACCOUNT_UNITS);
    const auto& services = UiAccountGetServices();
    const uint32_t kind =
        HasAt(account) ? 0
                       : ActLoginSuffixKind(m_loginTerritory, services.textLanguage ? services.textLanguage() : 0,
                                            services.authTerritory ? services.authTerritory() : -1);
    FrameId suffix = FrameGetChild(m_frameId, ACT_CTL_LOGIN_SUFFIX);
    if (!kind) {
        if (suffix)
            FrameDestroy(suffix);
        m_suffixKind = 0;
        return;
    }
    // The frame is made on first need. The form is applied again to take in the new child, and the
    // kind is reset so the test below cannot skip setting its text.
    if (!suffix) {
        CtlTextCreateParam param = {nullptr};
        suffix = FrameCreate(m_frameId, 0x20100, ACT_CTL_LOGIN_SUFFIX, CtlTextProc, &param, u"TxtSuffix");
        FrameApplyForm(m_frameId, u"ActCtlLogin");
        m_suffixKind = 0;
    }
    if (m_suffixKind == kind && !forced)
        return;
    CtlTextSetCodedText(suffix, TextMakeCodedV(TEXT_LITERAL, TEXT_PARAM_STR1, ActLoginSuffixText(kind), TEXT_PARAM_END));
    m_suffixKind = kind;
}

// An empty account is incomplete whatever the password holds; an account with a backslash is
// complete without one; otherwise the password must not be empty. Characters marked by MarkInvalid
// do not count against completeness.
bool LoginCtl::Complete() const {
    char16_t account[ACT_ACCOUNT_UNITS] = {};
    CtlEditGetText(Account(), account, ACT_ACCOUNT_UNITS);
    if (!account[0])
        return false;
    // A backslash stands for an account that logs in without a password.
    for (const char16_t* c = account; *c; ++c)
        if (*c == u'\\')
            return true;
    return CtlEditGetTextLength(Password()) != 0;
}

void LoginCtl::FocusFirstEmpty() {
    // The account gets the focus only when it is both empty and enabled. With both fields filled
    // the password gets it.
    if (CtlEditGetTextLength(Account()) || !FrameIsEnabled(Account()))
        FrameSetFocus(Password());
    else
        FrameSetFocus(Account());
}

// Characters an address cannot hold are marked in the account field.
void LoginCtl::MarkInvalid() {
    if (!UiAccountGetServices().emailCharAllowed)
        return;
    char16_t account[ACT_ACCOUNT_UNITS] = {};
    CtlEditGetText(Account(), account, ACT_ACCOUNT_UNITS);
    uint32_t marks[ACT_ACCOUNT_UNITS] = {};
    uint32_t count = 0;
    for (; count < ACT_ACCOUNT_UNITS && account[count]; ++count) {
        const char16_t c = account[count];
        // Only A to Z are folded, 'A' (65) becoming 'a' (97), so the service needs to know the
        // small letters alone. Other characters are passed as they are.
        const char16_t lower = c >= u'A' && c <= u'Z' ? (char16_t)(c + 32) : c;
        // marks runs parallel to the text, one entry per character, with 1 for a character that is
        // not allowed.
        marks[count] = UiAccountGetServices().emailCharAllowed(lower) ? 0 : 1;
    }
    CtlEditSetMarks(Account(), count, marks);
}

void LoginCtl::OnCreate(uintptr_t input) {
    // input points at the creation parameter, which is itself the record pointer. The record is
    // required; its e-mail may be null or empty.
    const auto* record = input ? *reinterpret_cast<const ActLoginRecord* const*>(input) : nullptr;
    ASSERTMSG(record, "msg.createParam");
    m_styles = FrameTestStyles(m_frameId, 0x17000);
    FrameSetMouseFlags(m_frameId, 0, ~0u);
    CtlTextCreateParam accountText = {TextMakeCoded(TEXT_ACCOUNT)};
    FrameCreate(m_frameId, 0x20000, TXT_ACCOUNT, CtlTextProc, &accountText, u"TxtAccount");
    FrameId account = FrameCreate(m_frameId, 0, ACT_CTL_LOGIN_ACCOUNT, UiCtlEditProc, nullptr, u"EditAccount");
    CtlEditSetMaxChars(account, ACT_ACCOUNT_UNITS);
    if (m_styles & ACT_CTL_LOGIN_STYLE_ACCOUNT_DISABLED)
        FrameEnable(account, 0);
    const bool haveEmail = record->email && record->email[0];
    if (haveEmail)
        CtlEditSetText(account, record->email);
    // Without the box the stored preference stays as it is, because the box's notifications are
    // what write it here.
    if (!(m_styles & ACT_CTL_LOGIN_STYLE_NO_REMEMBER)) {
        CtlBtnCreateParam remember = {TextMakeCoded(TEXT_REMEMBER)};
        FrameId box = FrameCreate(m_frameId, 0x8000, ACT_CTL_LOGIN_REMEMBER, UiCtlBtnProc, &remember, u"BtnRemember");
        FrameSendMsg(box, CTL_BTN_MSG_SET_CHECKED, ACT_CALL(prefGetFlag, ACT_PREF_FLAG_EMAIL_ADDRESS) ? 1 : 0, 0);
    }
    CtlTextCreateParam passwordText = {TextMakeCoded(TEXT_PASSWORD)};
    FrameCreate(m_frameId, 0x20000, TXT_PASSWORD, CtlTextProc, &passwordText, u"TxtPassword");
    FrameId password = FrameCreate(m_frameId, CTL_EDIT_STYLE_PASSWORD, ACT_CTL_LOGIN_PASSWORD, UiCtlEditProc,
                                   nullptr, u"EditPassword");
    CtlEditSetMaxChars(password, ACT_PASSWORD_UNITS);
    FrameSetFocus(haveEmail ? password : account);
    // Has to follow filling in the e-mail, since an '@' in it means no suffix.
    UpdateSuffix(false);
    // Language changes reach Message through ActCtlLoginProc and may change the suffix.
    FrameRegisterMsg(m_frameId, MSG_LANGUAGE);
    FrameApplyForm(m_frameId, u"ActCtlLogin");
}

void LoginCtl::OnEnable(uintptr_t input) {
    const bool enable = input != 0;
    // Enabling the control must not open an account field that was created disabled.
    FrameEnable(Account(), enable && !(m_styles & ACT_CTL_LOGIN_STYLE_ACCOUNT_DISABLED));
    FrameEnable(Password(), enable);
    // On disabling, the focus is dropped only if one of these two fields has it, so a focus
    // elsewhere is left alone.
    if (enable)
        FocusFirstEmpty();
    else if (FrameIsFocused(Account()) || FrameIsFocused(Password()))
        FrameSetFocus(0);
}

void LoginCtl::OnChildNotify(uintptr_t input) {
    const auto* rec = reinterpret_cast<const FrameNotifyRec*>(input);
    if (rec->controlId == ACT_CTL_LOGIN_ACCOUNT || rec->controlId == ACT_CTL_LOGIN_PASSWORD) {
        if (rec->notifyId == CTL_EDIT_NOTIFY_CHANGED) {
            // Only the account affects the marks and the suffix. Both are brought up to date
            // before Report, because the parent may ask for the credentials as soon as it hears of
            // the edit.
            if (rec->controlId == ACT_CTL_LOGIN_ACCOUNT) {
                MarkInvalid();
                UpdateSuffix(false);
            }
            Report();
        }
        else if (rec->notifyId == CTL_EDIT_NOTIFY_TAB)
            FrameSetFocus(rec->controlId == ACT_CTL_LOGIN_ACCOUNT ? Password() : Account());
        else if (rec->notifyId == CTL_EDIT_NOTIFY_ENTER)
            FrameNotify(m_frameId, ACT_CTL_NOTIFY_ENTER, 0, 0);
    } else if (rec->controlId == ACT_CTL_LOGIN_REMEMBER) {
        // The preference is written at once when the box is toggled, not when the login succeeds.
        if (rec->notifyId == CTL_BTN_NOTIFY_CHECKED || rec->notifyId == CTL_BTN_NOTIFY_UNCHECKED)
            ACT_CALL(prefSetFlag, ACT_PREF_FLAG_EMAIL_ADDRESS, rec->notifyId == CTL_BTN_NOTIFY_CHECKED ? 1 : 0);
    }
}

int32_t LoginCtl::Message(uint32_t msg, uintptr_t first, uintptr_t second) {
    switch (msg) {
        case ACT_CTL_MSG_CREDENTIALS: {
            // The structure belongs to the caller and receives the password in plain text, so
            // wiping it is the caller's job, as ReauthDlg::Login does.
            auto* out = reinterpret_cast<ActCredentials*>(second);
            ASSERT(out);
            std::memset(out, 0, sizeof(*out));
            CtlEditGetText(Account(), out->account, ACT_ACCOUNT_UNITS);
            // The suffix once, within the field.
            if (m_suffixKind && FrameGetChild(m_frameId, ACT_CTL_LOGIN_SUFFIX)) {
                // Finds the end of the typed name and appends there: "ann" gives n = 3, and the 11
                // characters of kind 5 put the terminator at index 14. One unit is held back for
                // the terminator, so a long name cuts the suffix short.
                uint32_t n = 0;
                while (n < ACT_ACCOUNT_UNITS && out->account[n])
                    ++n;
                for (const char16_t* c = ActLoginSuffixText(m_suffixKind); *c && n + 1 < ACT_ACCOUNT_UNITS; ++c)
                    out->account[n++] = *c;
                out->account[n] = 0;
            }
            CtlEditGetText(Password(), out->password, ACT_PASSWORD_UNITS);
            return 0;
        }
        case ACT_CTL_MSG_SET_TERRITORY:
            ASSERTMSG(first < ACT_LOGIN_TERRITORIES, "territory < LOGIN_TERRITORIES");
            m_loginTerritory = (uint32_t)first;
            // Forced, so the text is written again even if the new territory gives the same kind.
            UpdateSuffix(true);
            return 0;
        case MSG_LANGUAGE:
            UpdateSuffix(false);
            return 0;
        case ACT_CTL_MSG_CLEAR:
            // The parent gets two reports, one after each field is emptied. The last one is 0,
            // because an empty account is never complete.
            CtlEditSetText(Password(), u"");
            Report();
            CtlEditSetText(Account(), u"");
            FrameSetFocus(Account());
            Report();
            return 0;
        case ACT_CTL_MSG_CLEAR_PASSWORD:
            CtlEditSetText(Password(), u"");
            Report();
            return 0;
        case ACT_CTL_MSG_IS_COMPLETE:
            // The answer goes out both ways, through the optional pointer and as the return value.
            if (second)
                *reinterpret_cast<uint32_t*>(second) = Complete() ? 1 : 0;
            return Complete() ? 1 : 0;
        case ACT_CTL_MSG_FOCUS_ACCOUNT:
            FrameSetFocus(Account());
            return 0;
        case ACT_CTL_MSG_FOCUS_FIRST_EMPTY:
            FocusFirstEmpty();
            return 0;
        default:
            return 0;
    }
}

}  // namespace

// The login territory decides first, then the text language, then the account's own territory; 0
// means no suffix. For example (0, 6, 1) gives 3, because language 6 matches before territory 1 is
// looked at, while (0, 0, 1) gives 1.
uint32_t ActLoginSuffixKind(uint32_t loginTerritory, uint32_t language, int32_t authTerritory) {
    if (loginTerritory == 2)
        return 6;
    if (loginTerritory == 1)
        return 5;
    switch (language) {
        case 1: return 1;
        case 6: return 3;
        case 8: return 4;
        default: break;
    }
    switch (authTerritory) {
        case 1: return 1;
        case 3: return 3;
        case 4: return 4;
        default: return 0;
    }
}

// Each nonzero kind from ActLoginSuffixKind needs a case here; an unknown kind gives the empty
// string, which adds nothing to the account. The results are literals, so the caller has nothing
// to free.
const char16_t* ActLoginSuffixText(uint32_t kind) {
    switch (kind) {
        case 1: return u"@tarnhollow.kr";
        case 3: return u"@tarnhollow.tw";
        case 4: return u"@tarnhollow.jp";
        case 5: return u"@hollowlink";
        case 6: return u"@hollowlink.hk";
        default: return u"";
    }
}

int32_t ActCtlLoginProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    // The range test relies on the control's message ids lying between ACT_CTL_MSG_CREDENTIALS and
    // ACT_CTL_MSG_SET_TERRITORY. A new message outside it would not reach LoginCtl::Message, and
    // neither does one that comes before the instance exists.
    if (((hdr->msgId >= ACT_CTL_MSG_CREDENTIALS && hdr->msgId <= ACT_CTL_MSG_SET_TERRITORY) ||
         hdr->msgId == MSG_LANGUAGE) &&
        hdr->param && *hdr->param)
        return static_cast<LoginCtl*>(static_cast<UiControlInstance*>(*hdr->param))->Message(hdr->msgId, first, second);
    return UiCtlInstanceProc<LoginCtl>(hdr, first, second);
}
