// The drop menu's entries: an icon and a text in a row that lights under the
// mouse; a click reports the entry to the list that holds it. The label is
// a text in the entries' colour.
#include "engine/controls/ctltext.h"
#include "engine/frame/frcontent.h"
#include "engine/frame/frmouse.h"
#include "ui/controls/uiart.h"
#include "ui/controls/uictlsmall.h"
#include "ui/controls/uictlmeasure.h"

namespace {

// Layout and measure share EDGE and GAP. Both must keep using the same values, or a row given its
// measured width would no longer fit its text exactly.
constexpr uint32_t ICON_STYLES = 0x1300;
constexpr uint32_t TEXT_STYLES = 0xA0200;
constexpr uint32_t TEXT_FONT = 64;
constexpr float EDGE = 2, GAP = 4;

// Brings the text colour, the icon and the highlight in line with the entry's present state. It
// asks the frame instead of taking the state from a message, so it can be called after creation,
// enabling and hovering alike. A child that was not created is skipped.
void ShowState(FrameId id) {
    const bool enabled = FrameIsEffectivelyEnabled(id) != 0;
    const bool hovered = FrameIsMouseOver(id) != 0;
    if (FrameId text = FrameGetChild(id, UI_DROP_ENTRY_CHILD_TEXT)) {
        // Disabled wins over hovered: a disabled entry under the mouse keeps the disabled colour,
        // and its icon is told 0. The colour goes as the address of a local, so the text has to
        // read it during the call.
        const uint32_t colour = !enabled ? UI_DROP_ENTRY_COLOR_DISABLED
                                : hovered ? UI_DROP_ENTRY_COLOR_HOVER
                                          : UI_DROP_ENTRY_COLOR;
        FrameSendMsg(text, CTLTEXT_MSG_SET_COLOR, (uintptr_t)&colour, 0);
    }
    if (FrameId icon = FrameGetChild(id, UI_DROP_ENTRY_CHILD_ICON))
        FrameSendMsg(icon, UI_DROP_ENTRY_ICON_MSG_HOVER, hovered && enabled ? 1 : 0, 0);
    // Bit 0x1 is the layer the paint message tests before it draws the highlight, so the two masks
    // must stay the same.
    FrameInvalidateContentLayers(id, 0x1);
}


}  // namespace

int32_t UiCtlDropMenuEntryProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    if (!hdr->frameId)
        return FrameDefProc(hdr, first, second);
    const FrameId id = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            // The first argument is the address of a pointer to the create data, so both the
            // argument and the pointer it leads to are tested. Without data the entry gets no
            // children, and layout and measure cope with that.
            const auto* create = first ? *reinterpret_cast<const UiDropMenuEntryCreate* const*>(first) : nullptr;
            if (create && create->iconProc)
                FrameCreate(id, ICON_STYLES, UI_DROP_ENTRY_CHILD_ICON, create->iconProc, create->iconParam, nullptr);
            if (create && create->codedText) {
                FrameId text = FrameCreate(id, TEXT_STYLES, UI_DROP_ENTRY_CHILD_TEXT, CtlTextProc, nullptr, nullptr);
                FrameSendMsg(text, CTLTEXT_MSG_SET_FLAGS, TEXT_FONT, 0);
                CtlTextSetCodedText(text, create->codedText);
                // With its mouse flags cleared the text takes no mouse input, which leaves
                // hovering and clicks over the words to the entry itself.
                FrameSetMouseFlags(text, 0, ~0u);
            }
            const int32_t result = FrameDefProc(hdr, first, second);
            // The children must exist by now, since this call gives the new text its first colour.
            ShowState(id);
            return result;
        }
        case FRAME_MSG_ENABLE:
        case FRAME_MSG_HOVER: {
            // The default handler runs first, and the state is read from the frame only
            // afterwards.
            const int32_t result = FrameDefProc(hdr, first, second);
            ShowState(id);
            return result;
        }
        case FRAME_MSG_PAINT: {
            const auto* paint = reinterpret_cast<const FramePaintMsg*>(first);
            if (paint->layers & 0x1)
                UiArtDrawHighlight(id, &paint->client, 0, false, FrameIsMouseOver(id) != 0);
            break;
        }
        case FRAME_MSG_MOUSE_UP: {
            const auto* mouse = reinterpret_cast<const FrameMouseMsg*>(first);
            // The click counts on release, and only while the mouse is still over the entry, so
            // dragging off before letting go cancels it. Other buttons and disabled entries report
            // nothing, but the message ends here all the same.
            if (mouse->button == 0 && mouse->over && FrameIsEffectivelyEnabled(id))
                FrameNotify(id, UI_DROP_ENTRY_NOTIFY_CLICKED, 0, 0);
            return 0;
        }
        case FRAME_MSG_CLIENT_INSETS: *reinterpret_cast<FrameInsets*>(second) = {0, 2, 0, 2}; return 0;
        case FRAME_MSG_LAYOUT: {
            const auto* m = reinterpret_cast<const FrameLayoutMsg*>(first);
            // x is the running left edge. In a row 100 wide and 20 high, a 16 by 16 icon sits at
            // (2, 2), x moves on to 2 + 16 + 4 = 22, and the text gets 98 - 22 = 76.
            float x = EDGE;
            const float right = m->width - EDGE;
            if (FrameId icon = FrameGetChild(id, UI_DROP_ENTRY_CHILD_ICON)) {
                const Coord2f size = UiCtlMeasureChild(icon, right - x, m->height);
                const Coord2f at = {x, (m->height - size.y) / 2};
                FrameSetPosition(icon, &at, &size);
                x += size.x + GAP;
            }
            if (FrameId text = FrameGetChild(id, UI_DROP_ENTRY_CHILD_TEXT)) {
                // When the icon has used up the row, the width stops at 0 instead of going
                // negative: in a row 20 wide with a 16 wide icon, right is 18 and x is 22.
                const Coord2f at = {x, 0}, size = {right > x ? right - x : 0, m->height};
                FrameSetPosition(text, &at, &size);
            }
            return 0;
        }
        case FRAME_MSG_MEASURE: {
            const auto* m = reinterpret_cast<const FrameMeasureMsg*>(first);
            const FrameId iconId = FrameGetChild(id, UI_DROP_ENTRY_CHILD_ICON);
            const FrameId textId = FrameGetChild(id, UI_DROP_ENTRY_CHILD_TEXT);
            const Coord2f icon = UiCtlMeasureChild(iconId, m->width, m->height);
            const Coord2f text = UiCtlMeasureChild(textId, m->width, m->height);
            // The gap counts only between two children. A 16 wide icon and a 50 wide text ask for
            // 2 + 16 + 4 + 50 + 2 = 74, and layout at 74 gives the text its 50 again. The taller
            // child decides the height.
            const float gap = iconId && textId ? GAP : 0;
            *m->size = {EDGE + icon.x + gap + text.x + EDGE, icon.y > text.y ? icon.y : text.y};
            return 0;
        }
        default: break;
    }
    return FrameDefProc(hdr, first, second);
}

// A text control with one change, its colour. Naming CtlTextProc as the base leaves everything
// else to the engine's text.
int32_t UiCtlDropMenuLabelProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    if (hdr->msgId == FRAME_MSG_CLASS_QUERY) {
        *reinterpret_cast<FrameClassQuery*>(first)->baseProc = CtlTextProc;
        return 0;
    }
    if (hdr->frameId && hdr->msgId == FRAME_MSG_CREATED) {
        // The colour is set once the frame is created, and the message still goes on to the
        // default handler.
        const uint32_t colour = UI_DROP_ENTRY_COLOR;
        FrameSendMsg(hdr->frameId, CTLTEXT_MSG_SET_COLOR, (uintptr_t)&colour, 0);
    }
    return FrameDefProc(hdr, first, second);
}
