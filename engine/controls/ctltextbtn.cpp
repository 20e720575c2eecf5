/*
 * Runs a piece of clickable text whose record lives in the frame's parameter between create and
 * destroy. Presses by key or mouse set a pressed bit, and either the press or the release notifies
 * the parent, depending on a style. Coded and decoded text share one array: SetCoded stores the
 * coded part and asks for a decode, and the answer is appended behind it and triggers a new
 * layout. The functions at the end pack their arguments on the stack and send them by numbered
 * messages, so they rely on the message being handled before the send returns.
 */
#include "engine/controls/ctltextbtn.h"

#include <algorithm>

#include "base/rtl/array.h"
#include "base/rtl/rtlassert.h"
#include "base/rtl/str.h"
#include "engine/controls/ctlapi.h"
#include "engine/frame/frcontent.h"
#include "engine/frame/frcursor.h"
#include "engine/frame/frfont.h"
#include "engine/frame/frkey.h"
#include "engine/frame/frmouse.h"
#include "engine/frame/frtext.h"

namespace {

constexpr uint32_t KEY_ENTER = 20, KEY_SPACE = 21, KEY_NUMPAD_ENTER = 105;

// textStart tells the kinds of text apart: -1 for none yet or one still being decoded, 0 for a
// plain text, above 0 for a decoded text behind its coded one. A decoded text cannot start at 0,
// because even an empty coded text has its terminator in front.
struct BtnRecord {
    uint32_t state = 0;  // bit 0: pressed
    TArray<char16_t> text{128};
    int32_t textStart = -1;
    uint32_t color = CTLTEXTBTN_DEFAULT_COLOR;
    uint32_t hoverColor = CTLTEXTBTN_DEFAULT_HOVER_COLOR;
    uint32_t flags = CTLTEXTBTN_DEFAULT_FLAGS;
    TArray<HGrModel> models{64};
    uint32_t modelColor = 0;

    const char16_t* Displayable() const {
        return textStart >= 0 && (uint32_t)textStart < text.Count() ? text.Ptr() + textStart : nullptr;
    }
    // Must run before the array is refilled by a paint and before the record is deleted, since the
    // record owns the handles.
    void ReleaseModels() {
        for (HGrModel model : models)
            HandleClose(model);
        models.Clear();
    }
};

bool IsActivationKey(uint32_t key) {
    return key == KEY_ENTER || key == KEY_SPACE || key == KEY_NUMPAD_ENTER;
}

// Goes back to the coded text by cutting at textStart: "ab" decoded to "xyz" holds 3 + 4
// characters and shrinks to 3. A plain text must not come here, as cutting at 0 would leave
// nothing.
void Decode(FrameId frameId, BtnRecord* rec, uint32_t key) {
    if (rec->textStart >= 0) {
        rec->text.SetCount((uint32_t)rec->textStart);
        rec->textStart = -1;
    }
    FrameTextCreateTag(frameId, rec->text.Ptr(), key);
}

// coded must not point into rec->text, which is emptied before the copy.
void SetCoded(FrameId frameId, BtnRecord* rec, const char16_t* coded) {
    rec->text.Clear();
    rec->textStart = -1;
    for (const char16_t* p = coded; *p; ++p)
        rec->text.Add(*p);
    rec->text.Add(0);
    Decode(frameId, rec, 0);
}

// A layout is asked for when the measured size can change, that is for a new text or new text
// flags; colour, focus and hover just need a repaint.
void Rebuild(FrameId frameId, bool layout) {
    FrameInvalidateContent(frameId);
    if (layout) {
        FrameInvalidateLayout(frameId);
        FrameUpdateLayout(frameId);
    }
}

void Activate(FrameId frameId, uint32_t data) {
    FrameNotify(frameId, CTLTEXTBTN_NOTIFY_ACTIVATED, data, 0);
}

}  // namespace

int32_t CtlTextBtnProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    if (hdr->msgId == FRAME_MSG_CLASS_QUERY) {
        *reinterpret_cast<FrameClassQuery*>(first)->baseProc = CtlDefProc;
        return 0;
    }
    if (!hdr->frameId || !hdr->param)
        return FrameDefProc(hdr, first, second);
    FrameId id = hdr->frameId;
    auto* rec = static_cast<BtnRecord*>(*hdr->param);
    // Create and destroy are handled ahead of the record check: one makes the record, the other
    // accepts that there may be none.
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            rec = new BtnRecord;
            *hdr->param = rec;
            const char16_t* coded = first ? *reinterpret_cast<const char16_t* const*>(first) : nullptr;
            FrameRegisterMsg(id, FRAME_MSG_LANGUAGE);
            FrameSetCursor(id, 1);
            if (coded)
                SetCoded(id, rec, coded);
            return FrameDefProc(hdr, first, second);
        }
        case FRAME_MSG_DESTROY:
            if (rec) {
                rec->ReleaseModels();
                delete rec;
                *hdr->param = nullptr;
            }
            return FrameDefProc(hdr, first, second);
        default: break;
    }
    if (!rec)
        return FrameDefProc(hdr, first, second);
    bool onPress = FrameTestStyles(id, CTLTEXTBTN_STYLE_ON_PRESS);
    switch (hdr->msgId) {
        case FRAME_MSG_PAINT: {
            const char16_t* text = rec->Displayable();
            if (!text)
                break;
            const auto* paint = reinterpret_cast<const FramePaintMsg*>(first);
            FrameRect rect = {0, 0, paint->width, paint->height};
            bool models = FrameTestStyles(id, CTLTEXTBTN_STYLE_MODELS);
            // A hover message invalidates the content, so the colour is chosen anew when the
            // pointer enters or leaves.
            uint32_t color = FrameIsMouseOver(id) ? rec->hoverColor : rec->color;
            if (models) {
                // The handles of the last paint are closed before the array is filled again. The
                // model colour takes the place of both the normal and the hover colour.
                rec->ReleaseModels();
                color = rec->modelColor;
            }
            FrameDrawText(id, text, 0xFFFFFFFF, &rect, FRAME_TEXT_VCENTER, -1, rec->flags, color, nullptr,
                          models ? &rec->models : nullptr, FRAME_CONTENT_TEXT_LAYER);
            break;
        }
        case FRAME_MSG_KEY_DOWN: {
            const auto* key = reinterpret_cast<const FrameKeyMsg*>(first);
            if (IsActivationKey(key->key)) {
                // The bit is set in both styles, because it lets the key-up case tell a release
                // that belongs to a press seen here from one whose press went elsewhere.
                rec->state |= 1;
                if (onPress)
                    Activate(id, 0);
            }
            break;
        }
        case FRAME_MSG_FOCUS: Rebuild(id, false); break;
        case FRAME_MSG_HOVER:
            Rebuild(id, false);
            FrameNotify(id, CTLTEXTBTN_NOTIFY_HOVER, (uint32_t)first, 0);
            break;
        case FRAME_MSG_KEY_UP: {
            const auto* key = reinterpret_cast<const FrameKeyUpMsg*>(first);
            if (IsActivationKey(key->key) && (rec->state & 1)) {
                // Cleared before Activate, so the record is not touched again once the parent has
                // been told.
                rec->state &= ~1u;
                if (!onPress)
                    Activate(id, 0);
            }
            break;
        }
        case FRAME_MSG_MOUSE_DOWN: {
            const auto* mouse = reinterpret_cast<const FrameMouseMsg*>(first);
            if (mouse->button == 0) {
                rec->state |= 1;
                // The double-click bit is passed on here alone; the other activations send 0.
                if (onPress)
                    Activate(id, mouse->doubleClick & 1);
            }
            break;
        }
        case FRAME_MSG_MOUSE_MOVE: {
            const auto* mouse = reinterpret_cast<const FrameMouseMsg*>(first);
            // While the left button is held the bit follows the pointer: dragging off the text
            // disarms the button and dragging back arms it again.
            if (mouse->buttonState & 1) {
                if (mouse->over)
                    rec->state |= 1;
                else
                    rec->state &= ~1u;
            }
            break;
        }
        case FRAME_MSG_MOUSE_UP: {
            const auto* mouse = reinterpret_cast<const FrameMouseMsg*>(first);
            if (mouse->button == 0 && (rec->state & 1)) {
                rec->state &= ~1u;
                // A release outside the text clears the bit without activating, which lets the
                // user back out of a click.
                if (mouse->over && !onPress)
                    Activate(id, 0);
            }
            break;
        }
        case FRAME_MSG_MEASURE: {
            const auto* m = reinterpret_cast<const FrameMeasureMsg*>(first);
            const char16_t* text = rec->Displayable();
            if (!text) {
                *m->size = {0, 0};
                break;
            }
            FrameRect rect = {0, 0, m->width, m->height};
            FrameMeasureText(m->size, id, text, 0xFFFFFFFF, &rect, 0, -1, rec->flags, nullptr);
            break;
        }
        case 53: Rebuild(id, true); break;
        case FRAME_MSG_TEXT_TAG: {
            const auto* msg = reinterpret_cast<const FrameTextTagMsg*>(first);
            // One answer is taken per decode: at 0 or above the text is plain or already decoded.
            // Decode sets -1 again before it asks for the next one.
            if (rec->textStart >= 0)
                break;
            rec->textStart = (int32_t)rec->text.Count();
            // A null answer still leaves an empty decoded text with a terminator, which counts as
            // displayable.
            for (const char16_t* p = msg->text; p && *p; ++p)
                rec->text.Add(*p);
            rec->text.Add(0);
            Rebuild(id, true);
            // The parent gets a pointer into rec->text, good until the text next changes.
            FrameNotify(id, CTLTEXTBTN_NOTIFY_DECODED, 0, (uintptr_t)rec->Displayable());
            break;
        }
        case FRAME_MSG_LANGUAGE: {
            // The count is 0 while no text was ever set. A text still waiting for its answer is
            // asked for again with the new flag.
            const auto* msg = reinterpret_cast<const FrameLanguageMsg*>(first);
            // A plain text has nothing to decode.
            if (rec->text.Count() && rec->textStart != 0)
                Decode(id, rec, msg ? msg->flag : 0);
            break;
        }
        case 70:
            // Ignored while a key or the button holds the text pressed, as that press decides
            // about the activation itself.
            if (!(rec->state & 1))
                Activate(id, 0);
            break;
        case 71: *reinterpret_cast<uintptr_t*>(second) = rec->color; break;
        case 72: *reinterpret_cast<uintptr_t*>(second) = rec->hoverColor; break;
        case 73: {
            const auto* out = reinterpret_cast<const std::pair<char16_t*, uint32_t>*>(first);
            // With a capacity of 0 the buffer is left untouched, without even a terminator.
            if (out->second) {
                const char16_t* text = rec->Displayable();
                StrCopy(out->first, text ? text : u"", out->second);
            }
            break;
        }
        case 74: {
            const char16_t* text = rec->Displayable();
            *reinterpret_cast<uint32_t*>(first) = text ? StrLen(text) : 0;
            break;
        }
        case 75:
            rec->color = *reinterpret_cast<const uint32_t*>(first);
            Rebuild(id, false);
            break;
        case 76:
            rec->flags = *reinterpret_cast<const uint32_t*>(first);
            Rebuild(id, true);
            break;
        case 77:
            rec->hoverColor = *reinterpret_cast<const uint32_t*>(first);
            Rebuild(id, false);
            break;
        case 78:
            rec->modelColor = *reinterpret_cast<const uint32_t*>(first);
            if (FrameTestStyles(id, CTLTEXTBTN_STYLE_MODELS))
                Rebuild(id, false);
            break;
        case 79: SetCoded(id, rec, *reinterpret_cast<const char16_t* const*>(first)); break;
        case 80: {
            const auto* in = reinterpret_cast<const std::pair<const char16_t*, uint32_t>*>(first);
            rec->text.Clear();
            // Ends at the terminator or at the limit: "abcdef" with a limit of 3 stores "abc" and
            // a terminator. The source must not lie in rec->text, which is already empty.
            for (uint32_t i = 0; i < in->second && in->first[i]; ++i)
                rec->text.Add(in->first[i]);
            rec->text.Add(0);
            // Start 0 marks the text as plain, so a late decode answer and language changes pass
            // it by.
            rec->textStart = 0;
            Rebuild(id, true);
            break;
        }
        default: break;
    }
    return FrameDefProc(hdr, first, second);
}

void CtlTextBtnGetText(FrameId frameId, char16_t* text, uint32_t capacity) {
    ASSERTMSG(text, "text");
    std::pair<char16_t*, uint32_t> out = {text, capacity};
    FrameSendMsg(frameId, 73, (uintptr_t)&out, 0);
}

// The length leaves out the terminator, so a buffer that takes the whole text in CtlTextBtnGetText
// needs one character more.
uint32_t CtlTextBtnGetTextLength(FrameId frameId) {
    uint32_t textLen = 0;
    FrameSendMsg(frameId, 74, (uintptr_t)&textLen, 0);
    return textLen;
}

void CtlTextBtnSetFont(FrameId frameId, uint32_t flags) {
    FrameSendMsg(frameId, 76, (uintptr_t)&flags, 0);
}

void CtlTextBtnSetCodedText(FrameId frameId, const char16_t* codedText) {
    // The address of the pointer is sent, because the handler reads through one more level, as it
    // does for the create parameter.
    ASSERTMSG(codedText, "codedText");
    FrameSendMsg(frameId, 79, (uintptr_t)&codedText, 0);
}

void CtlTextBtnSetText(FrameId frameId, const char16_t* text, uint32_t maxChars) {
    ASSERTMSG(text, "text");
    std::pair<const char16_t*, uint32_t> in = {text, maxChars};
    FrameSendMsg(frameId, 80, (uintptr_t)&in, 0);
}
