// The tip frame procedures, on the game's tip control.
#include "ui/uitip.h"

#include <algorithm>

#include "base/rtl/rtlassert.h"
#include "engine/controls/ctltextmlproc.h"
#include "engine/frame/frmouse.h"
#include "engine/frame/frrect.h"
#include "engine/frame/frtip.h"
#include "ui/controls/uictllook.h"

namespace {

constexpr uint32_t TEXT_STYLES = 0x280;

struct TipTextRecord {
    FrameId frameId;
};

// Owns the content object: it is made by the factory on create and deleted with the record on
// destroy.
struct TipRecord {
    FrameId frameId;
    CUiTipContent* content;
};

// Both procedures build their text child here under the same id, which is how Measure and the
// content refresh find it again.
FrameId CreateText(FrameId tip, const char16_t* codedText) {
    FrameId text = FrameCreate(tip, TEXT_STYLES, UI_TIP_CHILD_TEXT, CtlTextMlProc, nullptr, nullptr);
    // The tip's text never takes the mouse from what lies under it.
    FrameSetMouseFlags(text, 0, 0xFFFFFFFF);
    CtlTextMlSetCodedText(text, codedText);
    return text;
}

// The tip takes the size of its text, measured within the smaller of the style's limit and the
// width on offer. With 300 units on offer, a plain tip is limited to 300 rather than 400 and a
// narrow one to 200. With no text child, the size is left untouched.
void Measure(const FrameMsgHdr* hdr, const FrameMeasureMsg* msg) {
    const float limit = (hdr->styles & UI_TIP_STYLE_NARROW) ? UI_TIP_WIDTH_NARROW
                        : (hdr->styles & UI_TIP_STYLE_WIDE) ? UI_TIP_WIDTH_WIDE
                                                            : UI_TIP_WIDTH;
    const Coord2f within = {std::min(limit, msg->width), msg->height};
    FrameId text = FrameGetChild(hdr->frameId, UI_TIP_CHILD_TEXT);
    if (text)
        FrameMeasure(msg->size, text, &within);
}

// A tip shows before its text decodes: once it has, the tip in view grows
// to it and is placed again.
void OnChildNotify(const FrameMsgHdr* hdr, uintptr_t first) {
    // Placing again acts on whichever tip is in view, so a decode reported to another tip frame
    // must not trigger it.
    const auto* rec = reinterpret_cast<const FrameNotifyRec*>(first);
    if (rec && rec->notifyId == CTLTEXTML_NOTIFY_DECODED && rec->controlId == UI_TIP_CHILD_TEXT &&
        FrameGetTipFrame() == hdr->frameId)
        FrameTipPlaceAgain();
}

// Names the tip control as the base class. Callers return 0 at once on true, before touching the
// frame's record.
bool BaseQuery(const FrameMsgHdr* hdr, uintptr_t first) {
    if (hdr->msgId != FRAME_MSG_CLASS_QUERY)
        return false;
    auto* query = reinterpret_cast<FrameClassQuery*>(first);
    *query->baseProc = UiCtlTipProc;
    // The tip control reads its own parameter as a tint: none.
    *query->baseCreateParam = nullptr;
    return true;
}

}  // namespace

int32_t UiTipTextProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    if (BaseQuery(hdr, first))
        return 0;
    // Without a frame there is no record to look up, so such messages go straight to the default
    // procedure.
    if (!hdr->frameId)
        return FrameDefProc(hdr, first, second);
    // The frame's parameter slot holds the record, null until create fills it and null again after
    // destroy.
    auto* obj = static_cast<TipTextRecord*>(*hdr->param);
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            ASSERTMSG(!obj, "!obj");
            // The message carries the address of the create parameter, hence the extra dereference
            // to reach the text itself.
            const auto* coded = *reinterpret_cast<const char16_t* const*>(first);
            ASSERTMSG(coded, "msg.createParam");
            obj = new TipTextRecord{hdr->frameId};
            *hdr->param = obj;
            CreateText(hdr->frameId, coded);
            break;
        }
        case FRAME_MSG_DESTROY:
            delete obj;
            *hdr->param = nullptr;
            break;
        case FRAME_MSG_MEASURE: Measure(hdr, reinterpret_cast<const FrameMeasureMsg*>(first)); break;
        case FRAME_MSG_NOTIFY_PARENT: OnChildNotify(hdr, first); break;
        default: break;
    }
    return FrameDefProc(hdr, first, second);
}

int32_t UiTipProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    if (BaseQuery(hdr, first))
        return 0;
    if (!hdr->frameId)
        return FrameDefProc(hdr, first, second);
    auto* obj = static_cast<TipRecord*>(*hdr->param);
    // Handled ahead of the switch because this message must also reach the content through the
    // default case; a case of its own would keep it from there.
    if (hdr->msgId == FRAME_MSG_NOTIFY_PARENT)
        OnChildNotify(hdr, first);
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            ASSERTMSG(!obj, "!obj");
            const auto* createParam = *reinterpret_cast<const UiTipCreateParam* const*>(first);
            ASSERTMSG(createParam, "msg.createParam");
            ASSERTMSG(createParam->factory, "createParam.factory");
            // The content must exist before the text child is created, since its first text comes
            // from GetText.
            obj = new TipRecord{hdr->frameId, createParam->factory(createParam)};
            *hdr->param = obj;
            CreateText(hdr->frameId, obj->content->GetText());
            // Broadcasts the content asks for are registered on the tip frame, and then arrive
            // through the default case below.
            TArray<uint32_t> ids;
            obj->content->GetMsgIds(&ids);
            for (uint32_t i = 0; i < ids.Count(); ++i)
                FrameRegisterMsg(hdr->frameId, ids[i]);
            break;
        }
        case FRAME_MSG_DESTROY:
            // The content goes first, as its pointer lives in the record. The slot is then cleared
            // so that later messages find no record.
            if (obj)
                delete obj->content;
            delete obj;
            *hdr->param = nullptr;
            break;
        case FRAME_MSG_MEASURE: Measure(hdr, reinterpret_cast<const FrameMeasureMsg*>(first)); break;
        default:
            // The record is null before create and after destroy, so the content is asked only in
            // between. When it returns true, its text is fetched anew and set on the existing
            // child; the decode notification then has the tip placed again if it is in view.
            if (obj && obj->content->OnFrameMsg(hdr, first, second)) {
                FrameId text = FrameGetChild(hdr->frameId, UI_TIP_CHILD_TEXT);
                if (text)
                    CtlTextMlSetCodedText(text, obj->content->GetText());
            }
            break;
    }
    return FrameDefProc(hdr, first, second);
}
