/*
 * Builds and runs a message dialog with a text, one to three answer buttons and, by style, an icon
 * and a check box. The children are made at create, given their look once creation is complete,
 * and arranged by one routine that serves both layout and measuring. A child's notice is
 * translated into the dialog's own, passed to the parent and, for an answer or a link, normally
 * followed by closing. The icon images come from one shared list, which has to be set before a
 * dialog is created for its icon to be filled from it.
 */
#include "engine/controls/ctldlgmsg.h"

#include <algorithm>

#include "base/rtl/handle.h"
#include "base/rtl/rtlassert.h"
#include "engine/controls/ctlapi.h"
#include "engine/controls/ctlbtn.h"
#include "engine/controls/ctlimg.h"
#include "engine/controls/ctltextmlproc.h"
#include "engine/controls/ctlview.h"
#include "engine/event/evtapi.h"
#include "engine/frame/frcontent.h"
#include "engine/frame/frmargin.h"
#include "engine/frame/frrect.h"

namespace {

// A duplicate owned by this code, shared by all dialogs and released at quit. While it is null,
// icon frames are created without an image.
HFrameImageList s_imageList = nullptr;

void OnQuit(const EventInfo*, const void*) {
    HandleCloseSafe(s_imageList);
    s_imageList = nullptr;
}

// Contains CTL_BTN_STYLE_WIDTH_4_5 (0x200000) and CTL_BTN_STYLE_NO_BOX (0x20000), so a label 20
// high gives a button at least 90 wide.
constexpr uint32_t BTN_ALWAYS = 0x220300;

// The buttons of the styles: {child code, button styles}.
struct BtnMade {
    int32_t code;
    uint32_t styles;
};

// Fills one to three entries and returns how many. Yes and No count only as a pair. Enter goes to
// the first button and Escape to the last, and a single button gets both: OK with Cancel returns
// 2, OK answering Enter and Cancel answering Escape.
int Buttons(uint32_t styles, BtnMade out[3]) {
    bool ok = styles & DLG_MSG_STYLE_BTN_OK;
    bool yesNo = (styles & DLG_MSG_STYLE_BTN_YES) && (styles & DLG_MSG_STYLE_BTN_NO);
    bool cancel = styles & DLG_MSG_STYLE_BTN_CANCEL;
    constexpr uint32_t ENTER = BTN_ALWAYS | CTL_BTN_STYLE_DEFAULT;
    constexpr uint32_t ESCAPE = BTN_ALWAYS | CTL_BTN_STYLE_ESCAPE;
    constexpr uint32_t BOTH = ENTER | ESCAPE;
    // The set of three is tested first, because it also meets the condition for the plain pair
    // below.
    if (yesNo && cancel) {
        out[0] = {DLG_MSG_BTN_YES, ENTER};
        out[1] = {DLG_MSG_BTN_NO, BTN_ALWAYS};
        out[2] = {DLG_MSG_BTN_CANCEL, ESCAPE};
        return 3;
    }
    if (yesNo) {
        out[0] = {DLG_MSG_BTN_YES, ENTER};
        out[1] = {DLG_MSG_BTN_NO, ESCAPE};
        return 2;
    }
    if (ok && cancel) {
        out[0] = {DLG_MSG_BTN_OK, ENTER};
        out[1] = {DLG_MSG_BTN_CANCEL, ESCAPE};
        return 2;
    }
    if (ok) {
        out[0] = {DLG_MSG_BTN_OK, BOTH};
        return 1;
    }
    // Reached when no usable set was asked for, for example Yes without No; the dialog still gets
    // one button.
    out[0] = {DLG_MSG_BTN_CANCEL, BOTH};
    return 1;
}

bool HasIcon(uint32_t styles) {
    return styles & (DLG_MSG_STYLE_IMAGE_0 | DLG_MSG_STYLE_IMAGE_1 | DLG_MSG_STYLE_IMAGE_2);
}

// Image 2 wins over 0, and 0 over 1, when several styles are set. The last return is right only
// for a dialog that has an icon style, so test HasIcon first.
uint32_t IconIndex(uint32_t styles) {
    if (styles & DLG_MSG_STYLE_IMAGE_2)
        return 2;
    if (styles & DLG_MSG_STYLE_IMAGE_0)
        return 0;
    return 1;
}

void Create(FrameId id, uint32_t styles, const DlgMsgCreate* param) {
    // The frame depends on the style alone, so an icon can still be set by message when there is
    // no shared list.
    if (HasIcon(styles))
        FrameCreate(id, 0, DLG_MSG_ICON, CtlImgProc, nullptr, nullptr);
    CtlViewPage page = {0, CtlTextMlProc, nullptr};
    FrameId text = FrameCreate(id, 0x20300, DLG_MSG_TEXT, CtlViewProc, &page, nullptr);
    BtnMade made[3];
    int count = Buttons(styles, made);
    for (int i = 0; i < count; ++i)
        FrameCreate(id, made[i].styles, made[i].code, CtlBtnProc, nullptr, nullptr);
    // 0x8300 contains CTL_BTN_STYLE_CHECKBOX and not the style that hides the box.
    if (styles & DLG_MSG_STYLE_BTN_CHECK)
        FrameCreate(id, 0x8300, DLG_MSG_BTN_CHECK, CtlBtnProc, nullptr, nullptr);
    if (param && param->codedText)
        CtlTextMlSetCodedText(CtlViewGetPage(text), param->codedText);
    if (s_imageList && HasIcon(styles)) {
        CtlImgImage image = {};
        image.material = FrameImageListGetImage(s_imageList, IconIndex(styles), &image.texSize, &image.texOrigin);
        image.naturalSize = FrameImageListGetDims(s_imageList);
        FrameSendMsg(FrameGetChild(id, DLG_MSG_ICON), CTLIMG_MSG_SET_IMAGE, (uintptr_t)&image, 0);
        // The image handle is released only after the icon frame has received the message.
        HandleCloseSafe(image.material);
    }
}

// Asked once every class of the frame is created, so that a look above the
// dialog answers.
void TakeLook(FrameId id) {
    // The pointers stay null when nothing answers, and the controls then keep their own look.
    DlgMsgLook look = {nullptr, nullptr};
    FrameSendMsg(id, DLG_MSG_MSG_LOOK, 0, (uintptr_t)&look);
    if (look.buttonProc) {
        // Codes with no button in this dialog are skipped. A button whose code lies outside this
        // range would not get the look.
        for (int32_t code = DLG_MSG_BTN_CANCEL; code <= DLG_MSG_BTN_YES; ++code)
            if (FrameId b = FrameGetChild(id, code))
                FramePushClass(b, look.buttonProc, 0);
    }
    if (look.textProc)
        if (FrameId text = FrameGetChild(id, DLG_MSG_TEXT))
            FramePushClass(text, look.textProc, 0);
}

// One pass of the placement; with `occupied` it measures instead of placing.
void Place(FrameId id, FrameRect margins, Coord2f* occupied) {
    // Both passes run the same steps through these two helpers, so the measured size matches the
    // placement. Every step works on the margins the earlier ones left, which makes the order part
    // of the layout.
    auto place = [&](FrameId child, uint32_t flags, FrameMarginsParams* p) {
        if (occupied)
            FrameMeasureMargins(child, flags, &margins, occupied, p);
        else
            FramePlaceInMargins(child, flags, &margins, p);
    };
    auto shrink = [&](float distance, uint32_t flags) {
        if (occupied)
            FrameShrinkMargins(distance, flags, &margins, occupied);
        else
            FrameMarginsShrink(distance, flags, &margins);
    };
    float tallest = 0;
    for (int32_t code : {DLG_MSG_BTN_CANCEL, DLG_MSG_BTN_OK, DLG_MSG_BTN_NO, DLG_MSG_BTN_YES}) {
        FrameId b = FrameGetChild(id, code);
        if (!b)
            continue;
        FrameMarginsParams p = {};
        p.inputMask = FrameMarginsParams::INPUT_MIN_WIDTH;
        // A minimum and not a fixed width, so a longer label can widen its button.
        p.width = 120;
        place(b, 0x89, &p);
        tallest = std::max(tallest, p.placedHeight);
    }
    // The row of buttons is taken off once, by its tallest: heights of 24 and 28 remove 28.
    shrink(tallest, FRAME_MARGINS_Y0);
    FrameId icon = FrameGetChild(id, DLG_MSG_ICON);
    if (icon) {
        FrameMarginsParams p = {};
        // The icon has a fixed size of 56 by 56, whatever image it holds.
        p.inputMask = FrameMarginsParams::INPUT_WIDTH | FrameMarginsParams::INPUT_HEIGHT;
        p.width = 56;
        p.height = 56;
        place(icon, 0x94, &p);
        shrink(10, FRAME_MARGINS_X0);
    }
    FrameId check = FrameGetChild(id, DLG_MSG_BTN_CHECK);
    if (check) {
        shrink(10, FRAME_MARGINS_Y0);
        place(check, 0x105, nullptr);
    }
    // Leaves a slightly larger space when a check box has been placed.
    shrink(check ? 16 : 14, FRAME_MARGINS_Y0);
    shrink(10, FRAME_MARGINS_Y1);
    if (icon)
        shrink(20, FRAME_MARGINS_X1);
    // The text comes last and gets the space that the other children left.
    place(FrameGetChild(id, DLG_MSG_TEXT), 0x114, nullptr);
}

// A button's notice, as the dialog's own.
uint32_t ButtonNotice(int32_t code) {
    // 0 stands for a child that is not an answer button, and the caller then sends no notice.
    switch (code) {
        case DLG_MSG_BTN_CANCEL: return DLG_MSG_NOTIFY_CANCEL;
        case DLG_MSG_BTN_NO: return DLG_MSG_NOTIFY_NO;
        case DLG_MSG_BTN_OK: return DLG_MSG_NOTIFY_OK;
        case DLG_MSG_BTN_YES: return DLG_MSG_NOTIFY_YES;
        default: return 0;
    }
}

// Notifies the parent and closes unless kept open or gone already; false
// when the dialog is gone.
bool NotifyAndClose(FrameId id, uint32_t notice, uint32_t value) {
    FrameNotify(id, notice, value, 0);
    // The parent may have destroyed the dialog during the notice, so this test must come before
    // its styles are read or it is destroyed again.
    if (!FrameIsValid(id) || FrameIsDestroying(id))
        return false;
    if (FrameTestStyles(id, DLG_MSG_STYLE_KEEP_OPEN))
        return true;
    FrameDestroy(id);
    return false;
}

// A dialog without that button ignores the label.
void Label(FrameId id, int32_t code, uintptr_t coded) {
    if (FrameId b = FrameGetChild(id, code))
        CtlBtnSetCodedText(b, reinterpret_cast<const char16_t*>(coded));
}

}  // namespace

// No record is kept for a dialog; its state lives in its styles and its children. Where a notice
// may have destroyed the frame, the code returns 0 at once instead of going on to FrameDefProc.
int32_t DlgMsgProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    if (hdr->msgId == FRAME_MSG_CLASS_QUERY) {
        auto* q = reinterpret_cast<FrameClassQuery*>(first);
        *q->baseProc = CtlDefDlgProc;
        *q->styles |= 0x30;
        return 0;
    }
    if (!hdr->frameId)
        return FrameDefProc(hdr, first, second);
    FrameId id = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            const auto* param = first ? *reinterpret_cast<const DlgMsgCreate* const*>(first) : nullptr;
            Create(id, hdr->styles, param);
            break;
        }
        case FRAME_MSG_CREATED: TakeLook(id); break;
        case FRAME_MSG_NOTIFY_PARENT: {
            const auto* n = reinterpret_cast<const FrameNotifyRec*>(first);
            // The check box reports its changes but does not close the dialog. Its clicked notice,
            // which follows each change, is not passed on from here.
            if (n->controlId == DLG_MSG_BTN_CHECK) {
                if (n->notifyId == CTL_BTN_NOTIFY_CHECKED || n->notifyId == CTL_BTN_NOTIFY_UNCHECKED) {
                    FrameNotify(id, DLG_MSG_NOTIFY_CHECK, n->notifyId == CTL_BTN_NOTIFY_CHECKED ? 1 : 0, 0);
                    if (!FrameIsValid(id))
                        return 0;
                }
            } else if (n->controlId == DLG_MSG_TEXT && n->notifyId == CTLTEXTML_NOTIFY_ACTIVATED) {
                // A link closes the dialog as an answer does, and hands the text's own data to the
                // parent.
                if (!NotifyAndClose(id, DLG_MSG_NOTIFY_LINK, n->notifyData))
                    return 0;
            } else if (uint32_t notice = ButtonNotice(n->controlId); notice && n->notifyId == CTL_BTN_NOTIFY_CLICKED) {
                if (!NotifyAndClose(id, notice, 0))
                    return 0;
            }
            break;
        }
        case FRAME_MSG_LAYOUT: {
            const auto* m = reinterpret_cast<const FrameLayoutMsg*>(first);
            Place(id, {0, 0, m->width, m->height}, nullptr);
            break;
        }
        case FRAME_MSG_MEASURE: {
            const auto* m = reinterpret_cast<const FrameMeasureMsg*>(first);
            // The text is measured in a width of 360 or 560, plus 40 with an icon, so a wide
            // dialog with an icon starts from 600. The result is never below 330 by 130.
            float width = FrameTestStyles(id, DLG_MSG_STYLE_WIDE) ? 560 : 360;
            if (FrameGetChild(id, DLG_MSG_ICON))
                width += 40;
            Coord2f occupied = {0, 0};
            Place(id, {0, 0, width, m->height}, &occupied);
            *m->size = {std::max(occupied.x, 330.0f), std::max(occupied.y, 130.0f)};
            break;
        }
        case DLG_MSG_MSG_IS_CHECKED: {
            // The check box exists only with this style, so asking without it is a caller's error.
            ASSERTMSG(FrameTestStyles(id, DLG_MSG_STYLE_BTN_CHECK), "FrameTestStyles(frameId, DLG_MSG_STYLE_BTN_CHECK)");
            auto* out = reinterpret_cast<uintptr_t*>(second);
            ASSERTMSG(out, "isChecked");
            *out = CtlMsgGet72(FrameGetChild(id, DLG_MSG_BTN_CHECK));
            break;
        }
        case DLG_MSG_MSG_SET_CHECKED:
            ASSERTMSG(FrameTestStyles(id, DLG_MSG_STYLE_BTN_CHECK), "FrameTestStyles(frameId, DLG_MSG_STYLE_BTN_CHECK)");
            // The button changes its check without a notice, so the parent gets no check notice
            // for a change made this way.
            CtlMsgSend71Value(FrameGetChild(id, DLG_MSG_BTN_CHECK), first ? 1 : 0);
            break;
        case DLG_MSG_MSG_SET_TEXT:
            ASSERTMSG(first, "codedText");
            CtlTextMlSetCodedText(CtlViewGetPage(FrameGetChild(id, DLG_MSG_TEXT)),
                                  reinterpret_cast<const char16_t*>(first));
            FrameInvalidateContent(id);
            break;
        case DLG_MSG_MSG_CANCEL_LABEL: Label(id, DLG_MSG_BTN_CANCEL, first); break;
        case DLG_MSG_MSG_CHECK_LABEL: Label(id, DLG_MSG_BTN_CHECK, first); break;
        case DLG_MSG_MSG_NO_LABEL: Label(id, DLG_MSG_BTN_NO, first); break;
        case DLG_MSG_MSG_OK_LABEL: Label(id, DLG_MSG_BTN_OK, first); break;
        case DLG_MSG_MSG_YES_LABEL: Label(id, DLG_MSG_BTN_YES, first); break;
        case DLG_MSG_MSG_SET_ICON:
            // Without an icon style at create there is no icon frame, and the image is ignored.
            if (FrameId icon = FrameGetChild(id, DLG_MSG_ICON))
                FrameSendMsg(icon, CTLIMG_MSG_SET_IMAGE, first, 0);
            FrameInvalidateContent(id);
            break;
        default: break;
    }
    return FrameDefProc(hdr, first, second);
}

void DlgMsgSetImageList(HFrameImageList imageList) {
    ASSERTMSG(imageList, "imageList");
    if (!imageList)
        return;
    // The duplicate is made before the old list is closed, so passing the list already in use does
    // not lose it.
    auto copy = static_cast<HFrameImageList>(HandleDuplicate(imageList));
    HandleCloseSafe(s_imageList);
    s_imageList = copy;
    // Removing the handler first leaves just one registered, however often the list is set.
    EvtUnregisterHandler(EVENT_QUIT, OnQuit);
    EvtRegisterHandler(EVENT_QUIT, OnQuit, 0);
}

// The handle is lent and not duplicated, so the caller must not close it. It is null before a list
// is set and after quit.
HFrameImageList DlgMsgGetImageList() {
    return s_imageList;
}

int DlgMsgIsChecked(FrameId frameId) {
    // Starting from 0 makes a query that nobody answers read as unchecked.
    uintptr_t checked = 0;
    FrameSendMsg(frameId, DLG_MSG_MSG_IS_CHECKED, 0, (uintptr_t)&checked);
    return checked != 0;
}

void DlgMsgSetChecked(FrameId frameId, int checked) {
    FrameSendMsg(frameId, DLG_MSG_MSG_SET_CHECKED, checked ? 1 : 0, 0);
}

// The text must not be null, which the handler asserts. It replaces the text of an open dialog,
// whose buttons stay as they are.
void DlgMsgSetCodedText(FrameId frameId, const char16_t* codedText) {
    FrameSendMsg(frameId, DLG_MSG_MSG_SET_TEXT, (uintptr_t)codedText, 0);
}
