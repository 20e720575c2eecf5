// The login frame: the pregame's first screen. It hosts the login dialog and
// the dialogs that stand between a successful login and character select,
// one at a time, and runs that road: validation error, licence, matrix
// card, then tells the pregame the account is in.
#include <cstring>

#include "base/rtl/byteio.h"
#include "base/rtl/log.h"
#include "base/rtl/rtlassert.h"
#include "engine/controls/ctlbtn.h"
#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "engine/controls/ctledit.h"
#include "engine/controls/ctlimg.h"
#include "engine/controls/ctlimglist.h"
#include "engine/controls/ctltext.h"
#include "engine/frame/frcontent.h"
#include "engine/frame/frfont.h"
#include "engine/frame/frimglist.h"
#include "engine/frame/frform.h"
#include "engine/frame/frkey.h"
#include "engine/frame/frmouse.h"
#include "engine/frame/frupdate.h"
#include "engine/text/textapi.h"
#include "ui/account/uiaccount.h"
#include "ui/account/uiactint.h"
#include "ui/controls/uictldlg.h"
#include "ui/controls/uictlinstance.h"
#include "ui/controls/uictllook.h"
#include "ui/controls/uictlsmall.h"
#include "ui/dialog/uierrordlg.h"
#include "ui/game/uigameframe.h"

namespace {

// Keeps the login dialog as a lasting child that it hides and shows, while the other dialogs are
// opened when needed and destroyed afterwards. OnLoggedIn stores the login status in m_status, and
// LicenceStep, MatrixStep and Complete read it from there. A step either calls the next one
// directly or opens a dialog and returns; that dialog's notification in OnChildNotify, or the
// matrix result in OnPosted, takes the road up again. Refusing a step logs the account out and
// brings the login dialog back.
constexpr uint32_t TEXT_OPTIONS = 1345;
constexpr uint32_t MSG_OPEN_OPTIONS = 0x1000016d;
constexpr uint32_t TEXT_VALIDATION_SENT = 338;
constexpr uint32_t TEXT_EMAIL_CHANGED = 315;
constexpr uint32_t TEXT_RATING = 73187;
constexpr uint32_t ART_RATING = 106033;
constexpr uint32_t RATING_IMAGES = 3;
constexpr uint32_t RATING_SHOWN = 2;
constexpr int32_t TERRITORY_KOREA = 1;
constexpr uint32_t LOGO_LAYER = 5;


struct DialogRow {
    const char16_t* name;
    FrameProc proc;
};
// Indexed by the DLG_ numbers, so the row order must match them. A row with no procedure makes
// OpenDialog return 0.
const DialogRow s_dialogs[DLGS] = {
    {u"Eula", ActDlgEulaProc},
    {u"Login", ActDlgLoginProc},
    {u"MatrixCard", ActDlgMatrixCardProc},
    {u"Rename", ActCtlChangeEmailProc},
    {u"ValidationError", ActDlgValidationErrorProc},
    {u"ChooseAccount", ActDlgChooseAcctProc},
    {nullptr, ActDlgSecondaryAuthProc},
};

int32_t BottomBarProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    if (hdr->msgId == FRAME_MSG_CREATE && hdr->frameId)
        FrameSetMouseFlags(hdr->frameId, 0, ~0u);
    return FrameDefProc(hdr, first, second);
}

// 82 gives 1, the value of TERRITORY_KOREA. Any other country, including the -1 that stands for no
// answer, gives 0.
int32_t LocaleTerritory(int country) {
    return country == 82 ? 1 : 0;
}

// The message of the day has no panel of its own yet: an empty text holds
// its place.
void CreateMotd(FrameId frame) {
    CtlTextCreateParam none = {nullptr};
    FrameCreate(frame, 0, ACT_LOGIN_MOTD, CtlTextProc, &none, u"Motd");
}

class LoginFrame : public UiControlInstance {
public:
    void OnCreate(uintptr_t input) override;
    void OnPaint(uintptr_t input) override;
    void OnTextScale(uintptr_t) override { FrameInvalidateContent(m_frameId); }
    void OnChildNotify(uintptr_t input) override;
    void OnPosted(uintptr_t input) override;

private:
    // Gives 0 for a dialog that is not open, so it serves as the test for that too.
    FrameId Dialog(uint32_t d) const { return FrameGetChild(m_frameId, ACT_LOGIN_DIALOG_BASE + (int32_t)d); }
    FrameId OpenDialog(uint32_t d, void* createParam);
    void CloseDialog(uint32_t d);
    void ShowLoginDialog();
    void HideLoginDialog();
    void BackToLogin(uint32_t d);
    void LogoutToLogin(uint32_t d);
    // The territory the server reported wins; the one guessed from the user's country stands in
    // while none is known, which -1 marks.
    int32_t Territory() const { return m_authTerritory != -1 ? m_authTerritory : m_localeTerritory; }
    void LicenceStep();
    void MatrixStep();
    void Complete();
    void OnLoggedIn(const ActLoginResult* result);
    void UpdateRating();
    void ShowMotd(bool shown) {
        if (FrameId motd = FrameGetChild(m_frameId, ACT_LOGIN_MOTD))
            FrameShow(motd, shown);
    }

    int32_t m_authTerritory = -1;
    int32_t m_localeTerritory = 0;
    // A member because its address goes out with the create-account notification and so stays
    // valid after the handler returns.
    int32_t m_notifiedTerritory = 0;
    // The copy of the login status that the steps after the login work from, as they run in later
    // messages.
    uint8_t m_status[ACT_STATUS_BYTES] = {};
    uint32_t m_emailStatus = 0;
};

// Opens dialog d, which must not be open yet. Returns 0 if it could not be created, and callers
// have to deal with that, since by then the login dialog is usually hidden. The form is applied
// after creation so that it covers the new child.
FrameId LoginFrame::OpenDialog(uint32_t d, void* createParam) {
    ASSERTMSG(d < DLGS, "dialog < DLGS");
    const int32_t code = ACT_LOGIN_DIALOG_BASE + (int32_t)d;
    ASSERTMSG(!FrameGetChild(m_frameId, code), "!FrameGetChild(frame, code)");
    if (!s_dialogs[d].proc)
        return 0;
    FrameId dialog = FrameCreate(m_frameId, 0, code, s_dialogs[d].proc, createParam, s_dialogs[d].name);
    if (dialog)
        FramePushClass(dialog, UiCtlDlgProc, 0);
    FrameApplyForm(m_frameId, u"ActFrLogin");
    return dialog;
}

// Does nothing if the dialog is not open, so callers need not check first.
void LoginFrame::CloseDialog(uint32_t d) {
    if (FrameId dialog = Dialog(d))
        FrameDestroy(dialog);
}

// Enabling matters as much as showing: Login() left the dialog disabled, and being enabled again
// is what makes it unlock its fields when no login runs.
void LoginFrame::ShowLoginDialog() {
    FrameId login = Dialog(DLG_LOGIN);
    ASSERTMSG(login, "GetDialog(frame, DLG_LOGIN)");
    FrameShow(login, 1);
    FrameEnable(login, 1);
    FrameSetFocus(login);
    ShowMotd(true);
}

// The dialog is hidden, not destroyed: a login may still be running in it, and it is the one that
// receives the portal's answer.
void LoginFrame::HideLoginDialog() {
    FrameId login = Dialog(DLG_LOGIN);
    ASSERTMSG(login, "GetDialog(frame, DLG_LOGIN)");
    FrameShow(login, 0);
    ShowMotd(false);
}

// Returns to the login dialog without ending the session or the running login; LogoutToLogin is
// the one that ends the session.
void LoginFrame::BackToLogin(uint32_t d) {
    CloseDialog(d);
    ShowLoginDialog();
}

void LoginFrame::LogoutToLogin(uint32_t d) {
    CloseDialog(d);
    ACT_CALL(logout);
    ShowLoginDialog();
}

void LoginFrame::OnCreate(uintptr_t) {
    // The hide-UI box keeps its preference and, while checked, hides the
    // cursor after a while without input; it stays out of sight: the login
    // screen's layout has no place for it yet.
    CtlBtnCreateParam hideUi = {nullptr};
    FrameId box = FrameCreate(m_frameId, 0x8000, ACT_LOGIN_HIDE_UI, UiCtlHideUiProc, &hideUi, u"HideUi");
    // The box's message 71 only arms it (it hides the button's "set
    // checked"): a click checks it and arms it, and the preference it
    // reports back is the one it came from.
    if (ACT_CALL(prefGetFlag, ACT_PREF_FLAG_AUTO_HIDE_UI))
        FrameSendMsg(box, CTL_BTN_MSG_CLICK, 0, 0);
    FrameShow(box, 0);
    OpenDialog(DLG_LOGIN, nullptr);
    CtlBtnCreateParam options = {TextMakeCoded(TEXT_OPTIONS)};
    FrameCreate(m_frameId, 0x20000, ACT_LOGIN_OPTIONS, UiCtlBtnProc, &options, u"OptionsBtn");
    FrameId bar = FrameCreate(m_frameId, 0, ACT_LOGIN_BOTTOM_BAR, BottomBarProc, nullptr, u"BottomBar");
    FrameSetLayer(bar, -1);
    m_authTerritory = -1;
    // The services are tested by hand here and not through ACT_CALL, which would give 0 for a
    // missing one. For the server's territory 0 would count as a known value and hide the
    // locale's, so a missing service has to read as -1.
    m_localeTerritory = LocaleTerritory(UiAccountGetServices().userCountry ? UiAccountGetServices().userCountry() : -1);
    // Registered before the current territory is asked for, so that a change posted after the
    // question still arrives.
    FrameRegisterMsg(m_frameId, FRAME_MSG_POSTED);
    const int32_t auth = UiAccountGetServices().authTerritory ? UiAccountGetServices().authTerritory() : -1;
    if (auth != -1)
        m_authTerritory = auth;
    UpdateRating();
    m_emailStatus = 0;
    ShowLoginDialog();
    // The posted message-of-the-day event creates the same child, so it is made here just when it
    // is missing.
    if (!FrameGetChild(m_frameId, ACT_LOGIN_MOTD)) {
        CreateMotd(m_frameId);
        FrameApplyForm(m_frameId, u"ActFrLogin");
        ShowMotd(!Dialog(DLG_SECONDARY_AUTH));
    }
    FrameApplyForm(m_frameId, u"ActFrLogin");
}

void LoginFrame::OnPaint(uintptr_t input) {
    const auto* paint = reinterpret_cast<const FramePaintMsg*>(input);
    // layers is a bit mask with one bit for each layer; layer 5 is bit value 32. Other layers'
    // paints add nothing here.
    if (!paint || !(paint->layers & (1u << LOGO_LAYER)))
        return;
    const ActLoginLogo logo = ActLoginLogoFor(ACT_CALL(textLanguage), ACT_CALL(userLanguage));
    // Without the archive service this is false, and the logo is left out.
    if (!ACT_CALL(archiveHasFile, logo.fileId))
        return;
    // Centres the logo across the width and ties it to the height. On a 1024 by 768 frame the 512
    // by 128 logo with offset -18 spans x from 512 - 256 = 256 to 768 and y from 768 - 128 - 18 =
    // 622 to 750.
    const FrameRect rect = {paint->width / 2 - logo.width / 2, paint->height - logo.height + logo.offset,
                            paint->width / 2 + logo.width / 2, paint->height + logo.offset};
    char16_t name[3];
    FileIdToName(logo.fileId, name);
    Coord2f dims = {logo.width, logo.height}, pos = {0, 0};
    FrameAddContentArt(m_frameId, &rect, name, &dims, &pos, &dims, 7, 18, LOGO_LAYER, nullptr);
}

// The rating marks stand on the screen where the game is rated for Korea.
void LoginFrame::UpdateRating() {
    const int32_t territory = Territory();
    FrameId marks = FrameGetChild(m_frameId, ACT_LOGIN_RATING);
    // The territory the marks were made for is kept as their user data, so a repeated report of
    // the same one does not rebuild them.
    if (marks && (int32_t)FrameGetUserData(marks) == territory)
        return;
    // The parts are taken down together before the new state is built, which also covers a change
    // away from Korea.
    for (int32_t code : {ACT_LOGIN_RATING, ACT_LOGIN_RATING_REASON, ACT_LOGIN_RATING_TEXT})
        if (FrameId child = FrameGetChild(m_frameId, code))
            FrameDestroy(child);
    if (territory == TERRITORY_KOREA) {
        char16_t name[3];
        FileIdToName(ART_RATING, name);
        // Three images of 85 across take 3 * 85 = 255 of the art's 256.
        const Coord2u image = {85, 128}, art = {256, 128};
        HFrameImageList list = FrameImageListCreate(0, 0, 0, &image, &art, name, RATING_IMAGES);
        FrameCreate(m_frameId, 0, ACT_LOGIN_RATING_REASON, CtlImgProc, nullptr, u"RatingKoreaReason");
        CtlImageListImage shown = {list, (int32_t)RATING_SHOWN};
        // If the list could not be made, the child is still created without an image, so the check
        // at the top finds it next time.
        marks = FrameCreate(m_frameId, 0, ACT_LOGIN_RATING, CtlImageListProc, list ? &shown : nullptr, u"RatingKorea");
        // The list belongs to this method, which gives up its handle after the control was created
        // from it, not before.
        HandleCloseSafe(list);
        FrameSetUserData(marks, (uint32_t)TERRITORY_KOREA);
        CtlTextCreateParam text = {TextMakeCoded(TEXT_RATING)};
        FrameId label = FrameCreate(m_frameId, 0x4000, ACT_LOGIN_RATING_TEXT, CtlTextProc, &text, u"RatingKoreaTxt");
        FrameSetTextStyle(label, 7);
    }
    FrameApplyForm(m_frameId, u"ActFrLogin");
}

void LoginFrame::OnPosted(uintptr_t input) {
    const auto* post = reinterpret_cast<const FramePostedMsg*>(input);
    // The shared check for all events below: each needs at least a 4-byte payload, so the reads
    // further down need no test of their own.
    if (!post || post->channel != 0 || !post->data || post->bytes < 4)
        return;
    if (post->code == ACT_EVENT_TERRITORY) {
        // A reported -1 puts the locale's territory back in force, through Territory().
        m_authTerritory = (int32_t)ByteLoadU32(post->data);
        UpdateRating();
    } else if (post->code == ACT_EVENT_MOTD) {
        if (!FrameGetChild(m_frameId, ACT_LOGIN_MOTD)) {
            CreateMotd(m_frameId);
            FrameApplyForm(m_frameId, u"ActFrLogin");
            // The panel accompanies the login dialog, so it stays hidden if another dialog has
            // taken that one's place.
            ShowMotd(!Dialog(DLG_SECONDARY_AUTH) && FrameIsShown(Dialog(DLG_LOGIN)));
        }
    } else if (post->code == ACT_EVENT_MATRIX_RESULT) {
        FrameId matrix = Dialog(DLG_MATRIX_CARD);
        if (!matrix)
            return;
        // The answer's failure is shown and ends in a logout: no later
        // result of it counts.
        if (FrameGetChild(m_frameId, ACT_LOGIN_MATRIX_ERROR)) {
            LogMsg(LOG_WARNING, "Login: a matrix-card result while its failure is shown, dropped");
            return;
        }
        // The card dialog was disabled when its answer was sent; it is released here before the
        // result is judged.
        FrameEnable(matrix, 1);
        const uint32_t error = ByteLoadU32(post->data);
        if (error) {
            UiErrorCreateDialogEvent(m_frameId, ACT_LOGIN_MATRIX_ERROR, ACT_EVENT_MATRIX_RESULT, post->data,
                                     post->bytes);
        } else {
            // Closed before Complete(), which disables the whole frame and hands over to the
            // pregame.
            CloseDialog(DLG_MATRIX_CARD);
            Complete();
        }
    }
}

// Decides whether a licence must be shown. An unknown territory, one without a licence row, no
// licence version, or a version the account has already accepted goes straight on to the matrix
// step.
void LoginFrame::LicenceStep() {
    const int32_t territory = UiAccountGetServices().accountTerritory ? UiAccountGetServices().accountTerritory() : -1;
    if (territory == -1)
        return MatrixStep();
    // The table has rows for the known territories only.
    if ((uint32_t)territory >= ACT_TERRITORIES) {
        LogMsg(LOG_WARNING, "Login: territory %d has no licence row", territory);
        return MatrixStep();
    }
    const uint32_t version = ACT_CALL(eulaVersion, (uint32_t)territory);
    // The status keeps one byte of the accepted version, so just the low byte is compared: version
    // 259 (0x103) matches a stored 3. OnChildNotify sends an accepted version cut to a byte in the
    // same way.
    if (!version || (version & 0xff) == m_status[ACT_STATUS_EULA_VERSION])
        return MatrixStep();
    HideLoginDialog();
    // The number itself travels in the pointer, not an address; EulaDlg::OnCreate turns it back.
    if (!OpenDialog(DLG_EULA, (void*)(uintptr_t)territory)) {
        LogMsg(LOG_WARNING, "Login: no licence dialog; logging out");
        // A licence that cannot be shown cannot be accepted, so the road ends in a logout and does
        // not skip the step.
        ACT_CALL(logout);
        ShowLoginDialog();
    }
}

void LoginFrame::MatrixStep() {
    // A zero flag in the status means that no card is asked for and the login is finished.
    if (!ByteLoadU32(m_status + ACT_STATUS_MATRIX_FLAG))
        return Complete();
    HideLoginDialog();
    // The dialog is given a pointer into m_status, which stays in place as long as this frame
    // does.
    if (!OpenDialog(DLG_MATRIX_CARD, m_status + ACT_STATUS_MATRIX)) {
        LogMsg(LOG_WARNING, "Login: no matrix-card dialog; logging out");
        ACT_CALL(logout);
        ShowLoginDialog();
    }
}

void LoginFrame::Complete() {
    // The whole frame is locked, as the pregame takes over from here.
    FrameEnable(m_frameId, 0);
    // The pregame hands the game frame the login's record in its own form.
    UiLoginComplete done = {};
    std::memcpy(done.accountKey, m_status + ACT_STATUS_ACCOUNT_KEY, sizeof(done.accountKey));
    for (uint32_t i = 0; i < UI_ACCOUNT_NAME_CHARS; ++i)
        done.accountName[i] = ByteLoadU16(m_status + ACT_STATUS_EMAIL + 2 * i);
    done.territory = (int32_t)ByteLoadU32(m_status + ACT_STATUS_TERRITORY);
    // done is a local, so the receiver has to take what it needs during the notification.
    FrameNotify(m_frameId, ACT_LOGIN_NOTIFY_DONE, 0, (uintptr_t)&done);
}

void LoginFrame::OnLoggedIn(const ActLoginResult* result) {
    if (!result || !result->status)
        return;
    // The status belongs to the login dialog's stack and is gone when this call returns, while the
    // steps after it may wait for the player.
    std::memcpy(m_status, result->status, sizeof(m_status));
    m_emailStatus = result->emailStatus;
    // The secondary authentication may still be open when the login succeeds; if it is not, this
    // does nothing.
    CloseDialog(DLG_SECONDARY_AUTH);
    if (m_emailStatus == ACT_MAIL_VALIDATION_REJECTED || m_emailStatus == ACT_MAIL_VALIDATION_RETURNED) {
        HideLoginDialog();
        // Points at the stored status, not at the sender's buffer.
        ActLoginResult copy = {m_status, m_emailStatus};
        if (OpenDialog(DLG_VALIDATION_ERROR, &copy))
            return;
        // If the validation dialog cannot be opened the login is not given up: the status is
        // logged and the road goes on to the licence.
        LogMsg(LOG_NOTE, "Login: e-mail validation status %u", m_emailStatus);
    }
    LicenceStep();
}

// Routes by child number first and by notification second. The bare numbers differ between the
// dialogs: 6 is Accept and 7 Decline for the licence, while for the matrix card 7 carries the
// answer and 6 backs out.
void LoginFrame::OnChildNotify(uintptr_t input) {
    const auto* rec = reinterpret_cast<const FrameNotifyRec*>(input);
    const uint32_t id = rec->notifyId;
    switch (rec->controlId) {
        case ACT_LOGIN_HIDE_UI:
            if (id == CTL_BTN_NOTIFY_CHECKED || id == CTL_BTN_NOTIFY_UNCHECKED)
                ACT_CALL(prefSetFlag, ACT_PREF_FLAG_AUTO_HIDE_UI, id == CTL_BTN_NOTIFY_CHECKED ? 1 : 0);
            break;
        case ACT_LOGIN_OPTIONS:
            if (id == CTL_BTN_NOTIFY_CLICKED)
                FrameBroadcastMsg(MSG_OPEN_OPTIONS, 0, 0);
            break;
        case ACT_LOGIN_MESSAGE_CHANGED:
            if (id == UI_ERROR_NOTIFY_CLOSED)
                FrameDestroy(rec->frameId);
            break;
        case ACT_LOGIN_MESSAGE:
            if (id == UI_ERROR_NOTIFY_CLOSED) {
                FrameDestroy(rec->frameId);
                // The account is still logged in while the validation message stands over the
                // login dialog, so closing the message continues the road.
                LicenceStep();
            }
            break;
        case ACT_LOGIN_MATRIX_ERROR:
            if (id == UI_ERROR_NOTIFY_CLOSED) {
                FrameDestroy(rec->frameId);
                LogoutToLogin(DLG_MATRIX_CARD);
            }
            break;
        case ACT_LOGIN_DIALOG_BASE + DLG_EULA:
            if (id == 6) {
                // The version sent is the one the dialog reported, cut to the single byte that the
                // status holds.
                ACT_CALL(sendEulaAccepted, (uint8_t)rec->notifyParam);
                CloseDialog(DLG_EULA);
                MatrixStep();
            } else if (id == 7) {
                LogMsg(LOG_NOTE, "Login: the licence was declined; logged out");
                LogoutToLogin(DLG_EULA);
            }
            break;
        case ACT_LOGIN_DIALOG_BASE + DLG_LOGIN:
            if (id == ACT_DLG_NOTIFY_LOGGED_IN) {
                OnLoggedIn(reinterpret_cast<const ActLoginResult*>(rec->notifyParam));
            } else if (id == ACT_DLG_NOTIFY_CREATE) {
                m_notifiedTerritory = Territory();
                FrameNotify(m_frameId, ACT_LOGIN_NOTIFY_CREATE, 0, (uintptr_t)&m_notifiedTerritory);
            } else if (id == ACT_DLG_NOTIFY_OTHER) {
                FrameNotify(m_frameId, ACT_LOGIN_NOTIFY_OTHER, 0, 0);
            } else if (id == ACT_DLG_NOTIFY_CHOOSE_ACCOUNT) {
                HideLoginDialog();
                CloseDialog(DLG_SECONDARY_AUTH);
                // OpenDialog asserts that the dialog is not open, so a repeated request is caught
                // here.
                if (!Dialog(DLG_CHOOSE_ACCOUNT))
                    OpenDialog(DLG_CHOOSE_ACCOUNT, nullptr);
            } else if (id == ACT_DLG_NOTIFY_SECONDARY) {
                HideLoginDialog();
                if (!Dialog(DLG_SECONDARY_AUTH))
                    OpenDialog(DLG_SECONDARY_AUTH, (void*)rec->notifyParam);
            }
            break;
        case ACT_LOGIN_DIALOG_BASE + DLG_CHOOSE_ACCOUNT:
            if (id == ACT_CHOOSE_NOTIFY_CHOSEN && rec->notifyParam) {
                // The chosen name is used before BackToLogin destroys the dialog that sent it. The
                // login is still running at this point, so the login dialog comes back with its
                // fields locked until the result arrives.
                ACT_CALL(chooseGameAccount, reinterpret_cast<const char16_t*>(rec->notifyParam));
                BackToLogin(DLG_CHOOSE_ACCOUNT);
            } else if (id == ACT_CHOOSE_NOTIFY_CANCEL) {
                CloseDialog(DLG_CHOOSE_ACCOUNT);
                // This does not end the login dialog's wait; its fields open when the cancelled
                // status reaches it.
                ACT_CALL(cancelLogin);
                ShowLoginDialog();
            }
            break;
        case ACT_LOGIN_DIALOG_BASE + DLG_SECONDARY_AUTH:
            if (id == 6) {
                CloseDialog(DLG_SECONDARY_AUTH);
                ACT_CALL(cancelLogin);
                ShowLoginDialog();
            }
            break;
        case ACT_LOGIN_DIALOG_BASE + DLG_CHANGE_EMAIL:
            if (id == 6 && rec->notifyParam) {
                // Copied by value before LogoutToLogin destroys the control that sent it, as the
                // message below still needs both texts.
                const ActEmailChanged changed = *reinterpret_cast<const ActEmailChanged*>(rec->notifyParam);
                LogoutToLogin(DLG_CHANGE_EMAIL);
                // The address typed for the old login has been replaced, so the login control is
                // emptied.
                FrameSendMsg(Dialog(DLG_LOGIN), ACT_DLG_LOGIN_MSG_CLEAR, 0, 0);
                const char16_t* text = TextMakeCodedV(TEXT_EMAIL_CHANGED, TEXT_PARAM_STR1, changed.email,
                                                      TEXT_PARAM_STR1 + 1, changed.second, TEXT_PARAM_END);
                UiErrorCreateDialogText(m_frameId, ACT_LOGIN_MESSAGE_CHANGED, text, false, false);
            } else if (id == 7) {
                LogoutToLogin(DLG_CHANGE_EMAIL);
            }
            break;
        case ACT_LOGIN_DIALOG_BASE + DLG_VALIDATION_ERROR:
            if (id == ACT_VALIDATION_NOTIFY_CHANGE) {
                CloseDialog(DLG_VALIDATION_ERROR);
                HideLoginDialog();
                OpenDialog(DLG_CHANGE_EMAIL, nullptr);
            } else if (id == ACT_VALIDATION_NOTIFY_CANCEL) {
                LogoutToLogin(DLG_VALIDATION_ERROR);
            } else if (id == ACT_VALIDATION_NOTIFY_CONTINUE) {
                CloseDialog(DLG_VALIDATION_ERROR);
                LicenceStep();
            } else if (id == ACT_VALIDATION_NOTIFY_SENT) {
                // The session is kept: BackToLogin does not log out, and closing the message shown
                // below leads on to LicenceStep.
                BackToLogin(DLG_VALIDATION_ERROR);
                char16_t email[ACT_ACCOUNT_UNITS];
                ActStatusEmail(m_status, email);
                const char16_t* text =
                    TextMakeCodedV(TEXT_VALIDATION_SENT, TEXT_PARAM_STR1, email, TEXT_PARAM_END);
                UiErrorCreateDialogText(m_frameId, ACT_LOGIN_MESSAGE, text, false, false);
            }
            break;
        case ACT_LOGIN_DIALOG_BASE + DLG_MATRIX_CARD:
            if (id == 7) {
                ACT_CALL(sendMatrixAnswer, reinterpret_cast<const char16_t*>(rec->notifyParam));
                // One answer at a time: the dialog stays disabled until OnPosted gets the result.
                FrameEnable(rec->frameId, 0);
            } else if (id == 6) {
                LogoutToLogin(DLG_MATRIX_CARD);
            }
            break;
        default:
            break;
    }
}

}  // namespace

// The fields returned are the file, width, height and vertical offset. Traditional Chinese is
// tested first, in either setting, so a simplified text language with a traditional user language
// gives the 512 by 256 logo with offset 0.
ActLoginLogo ActLoginLogoFor(uint32_t textLanguage, uint32_t userLanguage) {
    const uint32_t traditional = LANGUAGE_CHINESE_TRADITIONAL, simplified = LANGUAGE_CHINESE_SIMPLIFIED;
    if (textLanguage == traditional || userLanguage == traditional)
        return {164309, 512, 256, 0};
    if (textLanguage == simplified || userLanguage == simplified)
        return {199311, 512, 256, 26};
    return {134737, 512, 128, -18};
}

int32_t ActFrLoginProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    return UiCtlInstanceProc<LoginFrame>(hdr, first, second);
}

// Sends just the password: the login dialog takes the address from its own control. The dialog's
// checks apply as they do to a click, so a login already running makes it refuse this one.
void ActFrLoginSendLogin(FrameId login, const char16_t* password) {
    FrameId dialog = FrameGetChild(login, ACT_LOGIN_DIALOG_BASE + DLG_LOGIN);
    if (!dialog) {
        LogMsg(LOG_WARNING, "Login: no login dialog for the scripted login");
        return;
    }
    FrameSendMsg(dialog, ACT_DLG_LOGIN_MSG_LOGIN, (uintptr_t)password, 0);
}

// Puts the address into the login control first and then goes the usual way. An empty address, or
// a control that is not there, leaves the address as it is; a missing dialog is reported by
// ActFrLoginSendLogin.
void ActFrLoginSendLoginAs(FrameId login, const char16_t* email, const char16_t* password) {
    FrameId dialog = FrameGetChild(login, ACT_LOGIN_DIALOG_BASE + DLG_LOGIN);
    FrameId control = dialog ? FrameGetChild(dialog, ACT_DLG_LOGIN_CONTROL) : 0;
    FrameId account = control ? FrameGetChild(control, ACT_CTL_LOGIN_ACCOUNT) : 0;
    if (account && email && email[0])
        CtlEditSetText(account, email);
    ActFrLoginSendLogin(login, password);
}
