// The toggle box: a click turns it on or off and tells the parent; how it
// looks is asked of the frame's top class, part by part, so that a class
// pushed over it (the drop menu's button) draws each state its own way.
#include "engine/frame/frcontent.h"
#include "engine/frame/frmouse.h"
#include "ui/controls/uictlinstance.h"
#include "ui/controls/uictlsmall.h"

namespace {

constexpr uint32_t STATE_HOVERED = 0x1;
constexpr uint32_t STATE_ON = 0x2;
constexpr uint32_t STYLE_NO_MOUSE = UI_TOGGLE_STYLE_NO_MOUSE;
// Upper limit for the square that OnMeasure asks for.
constexpr float LARGEST_SIDE = 24;

class Toggle : public UiControlInstance {
public:
    uint32_t m_state = 0;
    uintptr_t m_value = 0;

    bool On() const { return (m_state & STATE_ON) != 0; }
    // Changes one state bit and redraws only on a real change. It does not notify the parent, so a
    // state set by message stays silent while a click is reported by OnMouseButton.
    void Set(uint32_t bit, bool on) {
        const uint32_t state = on ? m_state | bit : m_state & ~bit;
        if (state == m_state)
            return;
        m_state = state;
        FrameInvalidateContent(m_frameId);
    }

    // The input points to a pointer-sized creation value, which is read through once; a null input
    // gives 0. The no-mouse style clears all mouse flags, leaving a box that only displays its
    // state.
    void OnCreate(uintptr_t input) override {
        m_value = input ? (uintptr_t) * reinterpret_cast<void* const*>(input) : 0;
        if (FrameTestStyles(m_frameId, STYLE_NO_MOUSE))
            FrameSetMouseFlags(m_frameId, 0, ~0u);
    }
    void OnPaint(uintptr_t input) override {
        const auto* paint = reinterpret_cast<const FramePaintMsg*>(input);
        const FrameRect* r = &paint->client;
        if ((paint->layers & 0x1) && !FrameTestStyles(m_frameId, STYLE_NO_MOUSE))
            FrameSendMsgRect(m_frameId, On() ? UI_TOGGLE_PART_ON : UI_TOGGLE_PART_OFF, 0, r, 0, nullptr);
        if (paint->layers & 0x2)
            FrameSendMsgRect(m_frameId, On() ? UI_TOGGLE_PART_VALUE_ON : UI_TOGGLE_PART_VALUE_OFF, (uint32_t)m_value,
                             r, 1, nullptr);
        // Hover comes either from the mouse itself or from UI_TOGGLE_MSG_SET_HOVERED, so a parent
        // can light the box while the mouse is elsewhere. A box that is on gets no hover part.
        const bool hovered = (m_state & STATE_HOVERED) || FrameIsMouseOver(m_frameId);
        if ((paint->layers & 0x4) && !On() && hovered)
            FrameSendMsgRect(m_frameId, UI_TOGGLE_PART_HOVER, 0, r, 2, nullptr);
    }
    // Acts only for button 0 with the mouse still over the box. The state changes before the
    // notification, so a parent that asks during it sees the new state.
    void OnMouseButton(uintptr_t input) override {
        const auto* mouse = reinterpret_cast<const FrameMouseMsg*>(input);
        if (mouse->button != 0 || !mouse->over)
            return;
        Set(STATE_ON, !On());
        FrameNotify(m_frameId, On() ? UI_TOGGLE_NOTIFY_ON : UI_TOGGLE_NOTIFY_OFF, 0, 0);
    }
    // No bit is stored here; OnPaint asks the frame system whether the mouse is over.
    void OnHover(uintptr_t) override { FrameInvalidateContent(m_frameId); }
    void OnMeasure(uintptr_t input) override {
        const auto* m = reinterpret_cast<const FrameMeasureMsg*>(input);
        // The box is square: 40 by 18 gives 18, and 100 by 60 is capped at 24.
        float side = m->width < m->height ? m->width : m->height;
        side = side > LARGEST_SIDE ? LARGEST_SIDE : side;
        *m->size = {side, side};
    }
};

}  // namespace

int32_t UiCtlToggleProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    // The toggle's own messages need the instance, so without one they fall through to
    // UiCtlInstanceProc.
    if (hdr->frameId && hdr->param && *hdr->param) {
        auto* toggle = static_cast<Toggle*>(static_cast<UiControlInstance*>(*hdr->param));
        switch (hdr->msgId) {
            case UI_TOGGLE_MSG_SET_HOVERED: toggle->Set(STATE_HOVERED, first != 0); return 0;
            case UI_TOGGLE_MSG_SET_VALUE:
                if (toggle->m_value != first) {
                    toggle->m_value = first;
                    FrameInvalidateContent(hdr->frameId);
                }
                return 0;
            case UI_TOGGLE_MSG_SET_ON: toggle->Set(STATE_ON, first != 0); return 0;
            case FRAME_MSG_MEASURE: toggle->OnMeasure(first); return 0;
            default: break;
        }
    }
    return UiCtlInstanceProc<Toggle>(hdr, first, second);
}
