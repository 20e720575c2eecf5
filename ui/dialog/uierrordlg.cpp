/*
 * Builds each error dialog as a frame around one message child and turns that child's buttons into
 * an answer for the parent. The create functions choose procedure, styles and text, and pass the
 * text as the create parameter; on FRAME_MSG_CREATE the procedure makes the child from it. Notices
 * from the child come back through ChildNotice, and an answer notifies the parent before the frame
 * destroys itself. The URL launcher, the account class and the activation guard are file-wide, so
 * the dialogs share them.
 */
#include "ui/dialog/uierrordlg.h"

#include <cstdio>

#include "base/rtl/log.h"
#include "base/rtl/rtlassert.h"
#include "base/services/url.h"
#include "engine/controls/ctldlgmsg.h"
#include "engine/text/textapi.h"
#include "ui/controls/uictldlg.h"
#include "ui/controls/uictllook.h"
#include "ui/dialog/uierror.h"

namespace {

constexpr uint32_t UI_MSG_OPEN_URL = 0x1000017B;
constexpr uint32_t TEXT_ERROR_WITH_CODE = 1240;
constexpr uint32_t TEXT_OK = 23;
constexpr uint32_t TEXT_SECOND = 24;
constexpr uint32_t STYLE_ERROR = 0xA0;
constexpr uint32_t STYLE_WIDE = 0x1000;
constexpr uint32_t STYLE_TOP = 0x2000;

void DefaultLaunch(uint32_t urlId) {
    char address[512] = {};
    UrlBuildDefault(urlId, sizeof(address), address);
    // The buffer starts zeroed, so a build that writes nothing lands in the warning branch. It
    // lives on this stack frame: the broadcast pointer is dead once the function returns.
    if (address[0])
        FrameBroadcastMsg(UI_MSG_OPEN_URL, (uintptr_t)address, 0);
    else
        LogMsg(LOG_WARNING, "Error dialog: no address for URL id %u", urlId);
}

// Not null: the setter swaps null for the default, so link handling calls it unchecked.
void (*s_launch)(uint32_t) = DefaultLaunch;
FrameProc s_accountClass = UiCtlDlgMsgProc;
// True while a dialog activates its child. One flag serves the dialogs together, so a second one
// that loses activation meanwhile does not grab it back and start a loop.
bool s_reactivating;

// Link n of an error text opens this URL id.
const uint32_t LINK_URLS[] = {0, 17, 8, 37, 13, 14, 16, 18, 11, 12};

// Pads to three digits but does not cut longer codes: 7 gives "007", 227 gives "227", 50012 stays
// "50012".
const char16_t* WithCode(const char16_t* codedText, uint32_t errorCode) {
    char digits[16];
    snprintf(digits, sizeof(digits), "%03u", errorCode);
    char16_t wide[16] = {};
    // A 32-bit code has at most ten digits, so it fits, and the zeroed array supplies the
    // terminator.
    for (uint32_t i = 0; digits[i] && i < 15; ++i)
        wide[i] = (char16_t)digits[i];
    return TextMakeCodedV(TEXT_ERROR_WITH_CODE, TEXT_PARAM_CODED1, codedText, TEXT_PARAM_STR1 + 1, wide,
                          TEXT_PARAM_END);
}

FrameId CreateQuestion(FrameId parent, int32_t childCode, const char16_t* codedText) {
    return FrameCreate(parent, 0xA0, childCode, UiErrorQuestionDlgProc, (void*)codedText, nullptr);
}

// The cast only fits the text to the untyped create parameter; the frame does not own the text.
FrameId CreateError(FrameId parent, int32_t childCode, const char16_t* codedText, uint32_t styles) {
    return FrameCreate(parent, styles, childCode, UiErrorDlgProc, (void*)codedText, nullptr);
}

// The create message carries the address of the parameter, not the parameter itself, hence the
// extra dereference.
const char16_t* CreateText(void* const* param) {
    return param ? reinterpret_cast<const char16_t*>(*param) : nullptr;
}

// The child gets code 0, the one ChildNotice accepts. The create record is on the stack and ends
// with this call.
FrameId CreateMessage(FrameId id, uint32_t styles, const char16_t* codedText) {
    DlgMsgCreate create = {codedText};
    FrameId child = FrameCreate(id, styles, 0, UiCtlDlgMsgProc, &create, nullptr);
    FramePushClass(id, UiCtlDlgProc, 0);
    return child;
}

const FrameNotifyRec* ChildNotice(const FrameMsgHdr* hdr, uintptr_t first) {
    // The message must be tested first, since only for this one is the argument read as a
    // notification record.
    if (hdr->msgId != FRAME_MSG_NOTIFY_PARENT)
        return nullptr;
    const auto* n = reinterpret_cast<const FrameNotifyRec*>(first);
    return n->controlId == 0 ? n : nullptr;
}

}  // namespace

void UiErrorDlgSetUrlLauncher(void (*launch)(uint32_t urlId)) {
    s_launch = launch ? launch : DefaultLaunch;
}

void UiErrorDlgSetAccountClass(FrameProc proc) {
    s_accountClass = proc ? proc : UiCtlDlgMsgProc;
}

// The code picks the dialog: 14 drops the text, 104 shows it without digits, and the others get
// the digits appended, with 227 also adding the top style.
FrameId UiErrorCreateDialog(FrameId parent, int32_t childCode, const char16_t* codedText, uint32_t errorCode) {
    if (errorCode == UI_ERROR_CODE_ACCOUNT)
        return FrameCreate(parent, 0x80, childCode, UiErrorAccountDlgProc, nullptr, nullptr);
    if (errorCode == UI_ERROR_CODE_QUESTION)
        return CreateQuestion(parent, childCode, codedText);
    uint32_t styles = errorCode == UI_ERROR_CODE_ON_TOP ? STYLE_ERROR | STYLE_TOP : STYLE_ERROR;
    return CreateError(parent, childCode, WithCode(codedText, errorCode), styles);
}

// Codes 25, 29 and 31 put the name into texts 1273, 1274 and 1275; a null name becomes empty.
// Unlike UiErrorCreateDialog, the question also shows its digits here, and code 14 gets an
// ordinary error dialog.
FrameId UiErrorCreateDialogCode(FrameId parent, int32_t childCode, uint32_t errorCode, const char16_t* name) {
    const char16_t* text;
    if (errorCode == 25 || errorCode == 29 || errorCode == 31) {
        uint32_t id = errorCode == 25 ? 1273 : errorCode == 29 ? 1274 : 1275;
        text = TextMakeCodedV(id, TEXT_PARAM_STR1, name ? name : u"", TEXT_PARAM_END);
    } else {
        text = UiErrorGetCodeText(errorCode);
    }
    text = WithCode(text, errorCode);
    if (errorCode == UI_ERROR_CODE_QUESTION)
        return FrameCreate(parent, 0x80, childCode, UiErrorQuestionDlgProc, (void*)text, nullptr);
    return CreateError(parent, childCode, text, 0x80);
}

// Adds no code digits; with both flags set the styles are 0xA0 + 0x1000 + 0x2000 = 0x30A0.
FrameId UiErrorCreateDialogText(FrameId parent, int32_t childCode, const char16_t* codedText, bool wide, bool top) {
    uint32_t styles = STYLE_ERROR | (wide ? STYLE_WIDE : 0) | (top ? STYLE_TOP : 0);
    return CreateError(parent, childCode, codedText, styles);
}

// UiErrorFormat fills in the code along with the text, and that code then also decides which
// dialog appears.
FrameId UiErrorCreateDialogEvent(FrameId parent, int32_t childCode, uint32_t kind, const void* record, size_t size) {
    uint32_t code = 0;
    const char16_t* text = UiErrorFormat(kind, record, size, &code);
    return UiErrorCreateDialog(parent, childCode, text, code);
}

FrameId UiErrorCreateDialogForCode(FrameId parent, int32_t childCode, uint32_t errorCode) {
    return UiErrorCreateDialog(parent, childCode, UiErrorGetCodeText(errorCode), errorCode);
}

FrameId UiErrorCreateAccountDialog(FrameId parent, int32_t childCode) {
    return FrameCreate(parent, 0x80, childCode, UiErrorAccountDlgProc, nullptr, nullptr);
}

int32_t UiErrorDlgProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    if (!hdr->frameId)
        return FrameDefProc(hdr, first, second);
    FrameId id = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            uint32_t styles = (hdr->styles & STYLE_WIDE) ? 0x108000 : 0x188000;
            if (hdr->styles & STYLE_TOP)
                styles |= DLG_MSG_STYLE_WIDE;
            FrameId child = CreateMessage(id, styles, CreateText(reinterpret_cast<void* const*>(first)));
            FrameSendMsg(child, DLG_MSG_MSG_OK_LABEL, (uintptr_t)TextMakeCoded(TEXT_OK), 0);
            break;
        }
        // A zero argument is treated as losing activation; the default handling still runs
        // afterwards.
        case FRAME_MSG_POPUP_ACTIVATE:
            // Stays in front of other windows; two dialogs never take turns.
            if (!first && !s_reactivating) {
                if (FrameId child = FrameGetChild(id, 0)) {
                    s_reactivating = true;
                    FrameActivate(child);
                    s_reactivating = false;
                }
            }
            break;
        default:
            if (const FrameNotifyRec* n = ChildNotice(hdr, first)) {
                if (n->notifyId == DLG_MSG_NOTIFY_OK) {
                    // Notify while the frame still exists, then return at once so that the default
                    // procedure is not handed a destroyed id.
                    FrameNotify(id, UI_ERROR_NOTIFY_CLOSED, 0, 0);
                    FrameDestroy(id);
                    return 0;
                }
                if (n->notifyId == DLG_MSG_NOTIFY_LINK) {
                    uint32_t link = n->notifyData;
                    // Entry 0 is a placeholder, so valid links are 1 to 9: link 3 opens URL id 37,
                    // link 10 is only logged. Following a link leaves the dialog open.
                    if (link >= 1 && link < sizeof(LINK_URLS) / sizeof(LINK_URLS[0]))
                        s_launch(LINK_URLS[link]);
                    else
                        LogMsg(LOG_WARNING, "Error dialog: no address for link %u", link);
                }
            }
            break;
    }
    return FrameDefProc(hdr, first, second);
}

int32_t UiErrorQuestionDlgProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    if (!hdr->frameId)
        return FrameDefProc(hdr, first, second);
    FrameId id = hdr->frameId;
    if (hdr->msgId == FRAME_MSG_CREATE) {
        FrameId child = CreateMessage(id, 0x49000, CreateText(reinterpret_cast<void* const*>(first)));
        FrameSendMsg(child, DLG_MSG_MSG_OK_LABEL, (uintptr_t)TextMakeCoded(TEXT_OK), 0);
        FrameSendMsg(child, DLG_MSG_MSG_CANCEL_LABEL, (uintptr_t)TextMakeCoded(TEXT_SECOND), 0);
    } else if (const FrameNotifyRec* n = ChildNotice(hdr, first)) {
        // Zero can mean "not an answer" because the real answers are 7 and 6.
        uint32_t answer = n->notifyId == DLG_MSG_NOTIFY_OK       ? UI_ERROR_NOTIFY_FIRST
                          : n->notifyId == DLG_MSG_NOTIFY_CANCEL ? UI_ERROR_NOTIFY_CLOSED
                                                                 : 0;
        if (answer) {
            FrameNotify(id, answer, 0, 0);
            FrameDestroy(id);
            return 0;
        }
    }
    return FrameDefProc(hdr, first, second);
}

int32_t UiErrorAccountDlgProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    if (!hdr->frameId)
        return FrameDefProc(hdr, first, second);
    FrameId id = hdr->frameId;
    if (hdr->msgId == FRAME_MSG_CREATE) {
        DlgMsgCreate create = {nullptr};
        // The class is read at creation, so a later UiErrorDlgSetAccountClass leaves open dialogs
        // unchanged.
        FrameCreate(id, 0x30 | DLG_MSG_STYLE_BTN_OK | DLG_MSG_STYLE_BTN_CANCEL, 0, s_accountClass, &create, nullptr);
        FramePushClass(id, UiCtlDlgProc, 0);
    } else if (const FrameNotifyRec* n = ChildNotice(hdr, first)) {
        // The account screens' dialog answers 6 or 7; the stand-in's buttons
        // are read as those.
        uint32_t k = n->notifyId == DLG_MSG_NOTIFY_OK ? 6 : n->notifyId == DLG_MSG_NOTIFY_CANCEL ? 7 : n->notifyId;
        if (k == 6 || k == 7) {
            // The numbers swap on the way out: OK becomes 6 and reaches the parent as 7, cancel
            // becomes 7 and reaches it as 6.
            FrameNotify(id, k == 6 ? UI_ERROR_NOTIFY_FIRST : UI_ERROR_NOTIFY_CLOSED, 0, 0);
            FrameDestroy(id);
            return 0;
        }
    }
    return FrameDefProc(hdr, first, second);
}
