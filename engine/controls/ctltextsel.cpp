/*
 * Runs a text item that can be selected, showing coded or plain text with an optional number in
 * front. The frame's parameter slot holds one SelRecord, made on the create message and deleted on
 * destroy. Coded text is handed over for decoding and becomes visible when the text tag message
 * brings the result. The item does not select itself: it sends an ask notification and changes its
 * state when a select or deselect message arrives. Painting sends draw messages to the item's own
 * frame, and the default drawing here answers them.
 */
#include "engine/controls/ctltextsel.h"

#include <algorithm>
#include <string>

#include "base/rtl/rtlassert.h"
#include "engine/controls/ctlapi.h"
#include "engine/controls/ctlnatural.h"
#include "engine/frame/frcontent.h"
#include "engine/frame/frfont.h"
#include "engine/frame/frmouse.h"
#include "engine/frame/frrect.h"
#include "engine/frame/frtext.h"

namespace {

// Bit numbers, not masks: the paint code tests 1u << LAYER_TEXT, which is 0x40, against the layers
// of the message.
constexpr uint32_t LAYER_BACKGROUND = 0, LAYER_TEXT = 6;

struct SelRecord {
    FrameId frameId = 0;
    bool selected = false;
    bool selectable = true;
    bool coded = false;
    std::u16string text;  // the coded text with its decoded text behind it, or a plain text
    // Where the shown text starts: 0 for plain text, -1 while a decode is outstanding, otherwise
    // one past the coded text's terminator.
    int32_t resolvedOffset = 0;
    uint32_t layoutFlags = 0;
    int32_t label = -1;
    float labelWidth = 0;

    // An offset equal to the size is allowed: coded "abc" with an empty decoded text has size 4
    // and offset 4, which lands on the string's own terminator. Offset -1 gives an empty text, so
    // the raw coded text is not shown.
    const char16_t* Shown() const {
        return resolvedOffset >= 0 && (size_t)resolvedOffset <= text.size() ? text.c_str() + resolvedOffset : u"";
    }
};

// Both pointers must be non-null. The comparison stops at the first terminator, so a stored coded
// text compares without the decoded text behind it.
bool StrEq(const char16_t* a, const char16_t* b) { return std::u16string_view(a) == std::u16string_view(b); }

void Redraw(FrameId id) { FrameInvalidateContent(id); }
void Relayout(FrameId id) {
    FrameInvalidateLayout(id);
    FrameUpdateLayout(id);
    FrameInvalidateContent(id);
}

// Cuts the buffer back to the coded part, dropping an earlier decoded text, and then asks for a
// new decode. The offset is reset before the request, so an answer arriving during the call would
// not be overwritten. Callers set the coded flag first, because without it the text is emptied.
void Decode(SelRecord* rec) {
    rec->text.resize(rec->coded ? std::char_traits<char16_t>::length(rec->text.c_str()) : 0);
    rec->resolvedOffset = -1;
    FrameTextCreateTag(rec->frameId, rec->text.c_str(), 0);
}

// Null turns the item into an empty plain one. Setting the same coded text again returns early and
// keeps the text already decoded.
void SetCoded(SelRecord* rec, const char16_t* coded) {
    if (!coded) {
        rec->coded = false;
        rec->text.clear();
        rec->resolvedOffset = 0;
        Relayout(rec->frameId);
        return;
    }
    if (rec->coded && StrEq(rec->text.c_str(), coded))
        return;
    rec->coded = true;
    rec->text = coded;
    Decode(rec);
    Relayout(rec->frameId);
}

void SetPlain(SelRecord* rec, const char16_t* plain) {
    if (!rec->coded && plain && rec->resolvedOffset == 0 && StrEq(rec->text.c_str(), plain))
        return;
    if (!plain && !rec->coded && rec->text.empty())
        return;
    rec->coded = false;
    rec->text = plain ? plain : u"";
    rec->resolvedOffset = 0;
    Relayout(rec->frameId);
}

// Only tells the listener; the selected flag stays set until a deselect message comes back.
void LoseSelectability(SelRecord* rec) {
    if (rec->selected)
        FrameNotify(rec->frameId, CTL_TEXTSEL_NOTIFY_LOST, 0, 0);
}

void DefaultText(FrameId id, const FrameDrawTextRecord* draw) {
    uint32_t color = FrameIsEffectivelyEnabled(id) ? 0 : 0xff808080;
    FrameDrawText(id, draw->text, draw->length, &draw->rect, draw->layoutFlags, -1, draw->effectFlags, color,
                  draw->params, draw->models, LAYER_TEXT);
}

// The label takes a strip on the left and the text gets the rest. With a client from 1 to 100 and
// a label width of 20, the label covers 1 to 21 and the text 21 to 100; a width of 150 is cut at
// 100 and leaves the text no room.
void Build(SelRecord* rec, const FramePaintMsg* paint) {
    FrameId id = rec->frameId;
    if (paint->layers & (1u << LAYER_TEXT)) {
        FrameRect rect = paint->client;
        if (rec->label >= 0) {
            char16_t label[16];
            std::string digits = std::to_string(rec->label);
            // The loop runs to size() inclusive to copy the terminator too. A non-negative 32-bit
            // label has at most 10 digits, so 16 characters are enough.
            for (size_t i = 0; i <= digits.size(); ++i)
                label[i] = (char16_t)digits.c_str()[i];
            FrameRect box = rect;
            box.x1 = std::min(rect.x1, rect.x0 + rec->labelWidth);
            FrameDrawTextRecord draw = {label, 0xFFFFFFFF, box, rec->layoutFlags, 0, nullptr, nullptr};
            FrameSendMsg(id, CTL_TEXTSEL_MSG_DRAW_LABEL, (uintptr_t)&draw, 0);
            rect.x0 = box.x1;
        }
        const char16_t* shown = rec->Shown();
        if (*shown) {
            FrameDrawTextRecord draw = {shown, 0xFFFFFFFF, rect, rec->layoutFlags, 0, nullptr, nullptr};
            FrameSendMsg(id, CTL_TEXTSEL_MSG_DRAW_TEXT, (uintptr_t)&draw, 0);
        }
    }
    // Sent whatever layers are being painted, since the handler tests its own layer bit.
    FrameSendMsg(id, CTL_TEXTSEL_MSG_BACKGROUND, (uintptr_t)paint, 0);
}

// Selection and hover combine into four cases; neither one gives color 0, and then no solid is
// added. An unselectable item gets no background even if it is still selected.
void DefaultBackground(SelRecord* rec, const FramePaintMsg* paint) {
    if (!(paint->layers & (1u << LAYER_BACKGROUND)) || !rec->selectable)
        return;
    bool over = FrameIsMouseOver(rec->frameId) != 0;
    uint32_t color = rec->selected ? (over ? 0xff969696 : 0xff808080) : (over ? 0xff404040 : 0);
    if (color)
        FrameAddContentSolid(rec->frameId, &paint->client, color, 0, LAYER_BACKGROUND, nullptr);
}

}  // namespace

int32_t CtlTextSelectableProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    if (hdr->msgId == FRAME_MSG_CLASS_QUERY) {
        *reinterpret_cast<FrameClassQuery*>(first)->baseProc = CtlDefProc;
        return 0;
    }
    if (!hdr->frameId || !hdr->param)
        return FrameDefProc(hdr, first, second);
    FrameId id = hdr->frameId;
    auto* rec = static_cast<SelRecord*>(*hdr->param);
    // Handled ahead of the null check below, because the record does not exist until this message
    // makes it.
    if (hdr->msgId == FRAME_MSG_CREATE) {
        rec = new SelRecord;
        rec->frameId = id;
        *hdr->param = rec;
        if (FrameTestStyles(id, CTL_TEXTSEL_STYLE_ONE_LINE))
            rec->layoutFlags = FRAME_TEXT_SINGLE_LINE;
        FrameRegisterMsg(id, FRAME_MSG_LANGUAGE);
        // The create parameter points to a record whose first word is the text pointer; either
        // pointer may be null.
        const char16_t* coded = first ? *reinterpret_cast<const char16_t* const*>(first) : nullptr;
        if (coded) {
            rec->coded = true;
            rec->text = coded;
            Decode(rec);
        }
        return FrameDefProc(hdr, first, second);
    }
    if (!rec)
        return FrameDefProc(hdr, first, second);
    switch (hdr->msgId) {
        case FRAME_MSG_DESTROY:
            // The slot is cleared after the delete so that a later message takes the path for a
            // missing record.
            delete rec;
            *hdr->param = nullptr;
            return FrameDefProc(hdr, first, second);
        case FRAME_MSG_CLIENT_INSETS:
            *reinterpret_cast<FrameInsets*>(second) = {1, 2, 1, 0};
            return 0;
        case FRAME_MSG_PAINT: Build(rec, reinterpret_cast<const FramePaintMsg*>(first)); break;
        case FRAME_MSG_MEASURE: {
            const auto* m = reinterpret_cast<const FrameMeasureMsg*>(first);
            float labelWidth = rec->label >= 0 ? rec->labelWidth : 0;
            Coord2f size = {0, 0};
            const char16_t* shown = rec->Shown();
            if (*shown) {
                // The text is measured in the width left beside the label, and the label width is
                // added back afterwards. With a limit of 100 and a label of 20, the text gets 80;
                // if it needs 50, the result is 70 wide.
                FrameRect box = {0, 0, std::max(0.0f, m->width - labelWidth), m->height};
                FrameMeasureText(&size, id, shown, 0xFFFFFFFF, &box, rec->layoutFlags, -1, 0, nullptr);
            } else if (FrameTestStyles(id, CTL_TEXTSEL_STYLE_ONE_LINE)) {
                // An empty one-line item keeps the height of a text line, so it does not collapse
                // while its decode is outstanding.
                float th = FrameGetTextHeight(id);
                size.y = m->height > 0 ? std::min(th, m->height) : th;
            }
            size.x += labelWidth;
            // A limit of zero or less does not clamp the result.
            if (m->width > 0)
                size.x = std::min(size.x, m->width);
            if (m->height > 0)
                size.y = std::min(size.y, m->height);
            *m->size = size;
            return 0;
        }
        case FRAME_MSG_TEXT_TAG: {
            const auto* msg = reinterpret_cast<const FrameTextTagMsg*>(first);
            // Ignores a decode result that arrives after the item was switched to plain text.
            if (!rec->coded)
                break;
            rec->text.resize(std::char_traits<char16_t>::length(rec->text.c_str()));
            // Coded "abc" has length 3, its terminator sits at index 3, and the decoded text
            // starts at 4. The offset is taken before the terminator is appended, hence the + 1.
            rec->resolvedOffset = (int32_t)rec->text.size() + 1;
            rec->text.push_back(0);
            rec->text += msg->text ? msg->text : u"";
            Relayout(id);
            // Sent after the new layout, so a listener that asks for the text gets the decoded
            // one.
            FrameNotify(id, CTL_TEXTSEL_NOTIFY_DECODED, msg->key, 0);
            break;
        }
        // Decodes the kept coded text again; plain text stays as it is.
        case FRAME_MSG_LANGUAGE:
            if (rec->coded)
                Decode(rec);
            break;
        case FRAME_MSG_ENABLE:
            if (!first)
                LoseSelectability(rec);
            Redraw(id);
            break;
        case FRAME_MSG_HOVER:
            if (first && !rec->selected && rec->selectable && FrameTestStyles(id, CTL_TEXTSEL_STYLE_HOVER_SELECTS))
                FrameNotify(id, CTL_TEXTSEL_NOTIFY_ASK, 0, 0);
            // Redrawn on entering and leaving alike, because the background color depends on the
            // mouse being over.
            Redraw(id);
            break;
        case FRAME_MSG_MOUSE_DOWN: {
            const auto* mouse = reinterpret_cast<const FrameMouseMsg*>(first);
            if (mouse->button != 0)
                break;
            // An unselectable item does not ask: the list would select it
            // against its will.
            if (!rec->selected && rec->selectable)
                FrameNotify(id, CTL_TEXTSEL_NOTIFY_ASK, 0, 0);
            // The listener may destroy the frame while handling the ask, so validity is checked
            // again and the record is not touched from here on. The click is also reported for
            // selected and unselectable items.
            if (FrameIsValid(id) && !FrameTestStyles(id, CTL_TEXTSEL_STYLE_CLICK_ON_RELEASE))
                FrameNotify(id, CTL_TEXTSEL_NOTIFY_CLICKED, 0, (uintptr_t)mouse);
            break;
        }
        case FRAME_MSG_MOUSE_UP: {
            const auto* mouse = reinterpret_cast<const FrameMouseMsg*>(first);
            // With this style, a release counts as a click only while the mouse is over the item.
            if (mouse->button == 0 && mouse->over && FrameTestStyles(id, CTL_TEXTSEL_STYLE_CLICK_ON_RELEASE))
                FrameNotify(id, CTL_TEXTSEL_NOTIFY_CLICKED, 0, (uintptr_t)mouse);
            break;
        }
        case CTL_TEXTSEL_MSG_DESELECT:
            ASSERTMSG(rec->selected, "m_selected");
            rec->selected = false;
            Redraw(id);
            return 0;
        case CTL_TEXTSEL_MSG_SELECT:
            // The sender must not select twice, nor select an unselectable item.
            ASSERTMSG(!rec->selected, "!m_selected");
            ASSERTMSG(rec->selectable, "m_selectable");
            rec->selected = true;
            Redraw(id);
            return 0;
        case CTL_TEXTSEL_MSG_GET_LABEL:
            *reinterpret_cast<CtlTextSelectableLabel*>(second) = {rec->label, rec->labelWidth};
            return 0;
        // Writes a whole uintptr_t, so the caller must supply storage of that size and not a bool.
        case CTL_TEXTSEL_MSG_GET_SELECTABLE: *reinterpret_cast<uintptr_t*>(second) = rec->selectable; return 0;
        case CTL_TEXTSEL_MSG_GET_SELECTED: *reinterpret_cast<uintptr_t*>(second) = rec->selected; return 0;
        case CTL_TEXTSEL_MSG_GET_TEXT: {
            auto* out = reinterpret_cast<TArray<char16_t>*>(second);
            ASSERTMSG(out, "unencodedText");
            // Replaces the caller's content and ends it with a terminator, so even an empty or
            // undecoded text yields one element.
            out->Clear();
            for (const char16_t* p = rec->Shown(); *p; ++p)
                out->Add(*p);
            out->Add(0);
            return 0;
        }
        case CTL_TEXTSEL_MSG_SET_LABEL: {
            const auto* label = reinterpret_cast<const CtlTextSelectableLabel*>(first);
            // An unchanged label skips the layout work. A negative number removes the label from
            // both measuring and painting.
            if (label->label != rec->label || label->width != rec->labelWidth) {
                rec->label = label->label;
                rec->labelWidth = label->width;
                Relayout(id);
            }
            return 0;
        }
        case CTL_TEXTSEL_MSG_SET_SELECTABLE: {
            bool selectable = first != 0;
            // Stored before the notification, so a listener that queries the item already sees the
            // new value.
            rec->selectable = selectable;
            Redraw(id);
            if (!selectable)
                LoseSelectability(rec);
            return 0;
        }
        case CTL_TEXTSEL_MSG_SET_CODED: SetCoded(rec, reinterpret_cast<const char16_t*>(first)); return 0;
        case CTL_TEXTSEL_MSG_SET_PLAIN: SetPlain(rec, reinterpret_cast<const char16_t*>(first)); return 0;
        case CTL_TEXTSEL_MSG_DRAW_TEXT:
        case CTL_TEXTSEL_MSG_DRAW_LABEL: DefaultText(id, reinterpret_cast<const FrameDrawTextRecord*>(first)); return 0;
        case CTL_TEXTSEL_MSG_BACKGROUND: DefaultBackground(rec, reinterpret_cast<const FramePaintMsg*>(first)); return 0;
        default: break;
    }
    return FrameDefProc(hdr, first, second);
}

// Returns 1 when a sorts after b and 0 otherwise, so equal and smaller are not told apart. Items
// still waiting for their decode compare as empty texts.
int CtlTextSelectableSortProc(FrameId a, FrameId b) {
    TArray<char16_t> ta{32}, tb{32};
    CtlTextSelectableGetText(a, &ta);
    CtlTextSelectableGetText(b, &tb);
    return CtlNaturalCompare(ta.Ptr(), tb.Ptr()) > 0;
}

void CtlTextSelectableSetLabel(FrameId frameId, int32_t label, float width) {
    // A local is enough here, as the handler copies both fields while the message is being sent.
    CtlTextSelectableLabel msg = {label, width};
    FrameSendMsg(frameId, CTL_TEXTSEL_MSG_SET_LABEL, (uintptr_t)&msg, 0);
}

void CtlTextSelectableGetText(FrameId frameId, TArray<char16_t>* text) {
    FrameSendMsg(frameId, CTL_TEXTSEL_MSG_GET_TEXT, 0, (uintptr_t)text);
}
