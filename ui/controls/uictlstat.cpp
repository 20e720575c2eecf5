// Statistics rows and the small looks beside them.
#include "ui/controls/uictlstat.h"

#include <cstdlib>
#include <string>

#include "base/rtl/rtlassert.h"
#include "engine/controls/ctlbtn.h"
#include "engine/controls/ctltext.h"
#include "engine/frame/fralias.h"
#include "engine/frame/frcontent.h"
#include "engine/frame/frmouse.h"
#include "engine/frame/frrect.h"
#include "engine/text/textapi.h"
#include "ui/controls/uiart.h"
#include "ui/controls/uictllook.h"
#include "ui/controls/uictlmeasure.h"

namespace {

constexpr uint32_t NAME_STYLES = 0x80300;
constexpr uint32_t VALUE_STYLES = 0x300;
// Added through the class query, on top of the styles the value frame is created with.
constexpr uint32_t VALUE_ADDED_STYLES = 0xA4000;
constexpr uint32_t VALUE_FONT = 64;
constexpr uint32_t PLUS_ADDED_STYLES = 0x20000;
constexpr float PLUS_EXTRA = 16;

// The message carries the colour's address, not the colour itself.
void SetColour(FrameId text, uint32_t colour) {
    FrameSendMsg(text, CTLTEXT_MSG_SET_COLOR, (uintptr_t)&colour, 0);
}


}  // namespace

// The row keeps no state of its own. The set messages go straight to the two text children, found
// by their child codes, and measure and layout ask the children for their sizes each time.
int32_t UiCtlStatProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    if (!hdr->frameId)
        return FrameDefProc(hdr, first, second);
    const FrameId id = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            // The base handles the create message before the children are added. Its result is
            // returned directly, since a break would run the base a second time.
            const int32_t result = FrameDefProc(hdr, first, second);
            FrameId name = FrameCreate(id, NAME_STYLES, UI_STAT_CHILD_NAME, CtlTextProc, nullptr, nullptr);
            SetColour(name, UI_STAT_NAME_COLOR);
            // Neither child takes the mouse, which leaves the pointer to the row.
            FrameSetMouseFlags(name, 0, ~0u);
            FrameId value = FrameCreate(id, VALUE_STYLES, UI_STAT_CHILD_VALUE, UiCtlStatValueProc, nullptr, nullptr);
            FrameSetMouseFlags(value, 0, ~0u);
            return result;
        }
        case UI_STAT_MSG_SET_NAME:
            // A null text trips the assertion and is otherwise ignored, so the child keeps the
            // text it had.
            ASSERTMSG(first, "codedName");
            if (first)
                CtlTextSetCodedText(FrameGetChild(id, UI_STAT_CHILD_NAME), reinterpret_cast<const char16_t*>(first));
            return 0;
        case UI_STAT_MSG_SET_VALUE:
            ASSERTMSG(first, "codedText");
            if (first)
                CtlTextSetCodedText(FrameGetChild(id, UI_STAT_CHILD_VALUE), reinterpret_cast<const char16_t*>(first));
            return 0;
        case UI_STAT_MSG_SET_NUMBER: {
            const int32_t number = (int32_t)first;
            // Negates in unsigned arithmetic, because negating the lowest int32_t would overflow:
            // -5 gives 5 and -2147483648 gives 2147483648. The minus sign comes from the choice of
            // text below.
            const uint32_t magnitude = number < 0 ? 0u - (uint32_t)number : (uint32_t)number;
            CtlTextSetCodedText(FrameGetChild(id, UI_STAT_CHILD_VALUE),
                                TextMakeCodedV(number < 0 ? UI_STAT_TEXT_NEGATIVE : UI_STAT_TEXT_NUMBER,
                                               TEXT_PARAM_NUM1, magnitude, TEXT_PARAM_END));
            return 0;
        }
        case FRAME_MSG_CLIENT_INSETS: *reinterpret_cast<FrameInsets*>(second) = {0, 2, 0, 2}; return 0;
        case FRAME_MSG_LAYOUT: {
            const auto* m = reinterpret_cast<const FrameLayoutMsg*>(first);
            const FrameId name = FrameGetChild(id, UI_STAT_CHILD_NAME);
            const FrameId value = FrameGetChild(id, UI_STAT_CHILD_VALUE);
            // The value is measured first because it has priority: it gets its full width up to
            // that of the row, and the name takes what remains.
            const Coord2f valueSize = UiCtlMeasureChild(value, m->width, m->height);
            const float valueWidth = valueSize.x < m->width ? valueSize.x : m->width;
            if (value) {
                const Coord2f at = {m->width - valueWidth, 0}, size = {valueWidth, m->height};
                FrameSetPosition(value, &at, &size);
            }
            if (name) {
                // In a row 100 wide a value of 30 sits at 70 and the name gets 100 - 30 - 5 = 65.
                // In a row 25 wide the value is cut to 25 and the rest is -5, so the name's width
                // becomes 0 instead of negative.
                const float rest = m->width - valueWidth - UI_STAT_GAP;
                const Coord2f at = {0, 0}, size = {rest > 0 ? rest : 0, m->height};
                FrameSetPosition(name, &at, &size);
            }
            return 0;
        }
        case FRAME_MSG_MEASURE: {
            const auto* m = reinterpret_cast<const FrameMeasureMsg*>(first);
            // The widths add up with the gap and the larger height wins: a 60 x 14 name and a 30 x
            // 16 value measure 95 x 16. The gap is the one layout subtracts, so a row of this
            // width fits both texts.
            const Coord2f name = UiCtlMeasureChild(FrameGetChild(id, UI_STAT_CHILD_NAME), m->width, m->height);
            const Coord2f value = UiCtlMeasureChild(FrameGetChild(id, UI_STAT_CHILD_VALUE), m->width, m->height);
            *m->size = {value.x + UI_STAT_GAP + name.x, value.y > name.y ? value.y : name.y};
            return 0;
        }
        default: break;
    }
    return FrameDefProc(hdr, first, second);
}

// A text that pushes two more classes on itself once it is created: the panel look, then the class
// that trims the panel's bottom inset.
int32_t UiCtlStatValueProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    if (hdr->msgId == FRAME_MSG_CLASS_QUERY) {
        auto* query = reinterpret_cast<FrameClassQuery*>(first);
        *query->baseProc = CtlTextProc;
        *query->styles |= VALUE_ADDED_STYLES;
        return 0;
    }
    if (!hdr->frameId)
        return FrameDefProc(hdr, first, second);
    const FrameId id = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATED:
            SetColour(id, UI_STAT_VALUE_COLOR);
            FrameSendMsg(id, CTLTEXT_MSG_SET_FLAGS, VALUE_FONT, 0);
            // The order matters: the stat frame class goes on after the panel because it adjusts
            // the insets that the panel supplies.
            FramePushClass(id, UiCtlPanelProc, 0);
            FramePushClass(id, UiCtlStatFrameProc, 0);
            break;
        case FRAME_MSG_MEASURE: {
            // The base has to write the size first; the minimum is then applied to it. A width of
            // 12 becomes 23, and 40 stays 40.
            const int32_t result = FrameDefProc(hdr, first, second);
            const auto* m = reinterpret_cast<const FrameMeasureMsg*>(first);
            if (m->size->x < UI_STAT_VALUE_WIDTH)
                m->size->x = UI_STAT_VALUE_WIDTH;
            return result;
        }
        default: break;
    }
    return FrameDefProc(hdr, first, second);
}

int32_t UiCtlStatFrameProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    if (hdr->frameId && hdr->msgId == FRAME_MSG_CLIENT_INSETS) {
        const int32_t result = FrameDefProc(hdr, first, second);
        // Changes the insets just written by the base call, so that call has to come first: a
        // bottom of 6 becomes 4.
        reinterpret_cast<FrameInsets*>(second)->bottom -= 2;
        return result;
    }
    return FrameDefProc(hdr, first, second);
}

int32_t UiCtlTitledPanelProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    if (!hdr->frameId)
        return FrameDefProc(hdr, first, second);
    const FrameId id = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_PAINT: {
            const auto* paint = reinterpret_cast<const FramePaintMsg*>(first);
            // Works from the window rectangle, not the client, because the band and the title lie
            // outside the client.
            const FrameRect& r = paint->window;
            if (paint->layers & 0x1) {
                // The frame grown by 3 at the sides, 5 below and 12 above,
                // then 8 in at the sides; the band is its top 32.
                const float x0 = r.x0 - 3 + 8, x1 = r.x1 + 3 - 8, top = r.y1 + 12;
                // The y axis grows upward. For a window from (0, 0) to (200, 100) the band runs
                // from (5, 80) to (195, 112), so it covers the window's top 20 and stands 12 above
                // it.
                const FrameRect band = {x0, top - 32, x1, top};
                UiArtThirds(id, &band, UI_ART_TITLED_PANEL_BAND, 128, 32, 0);
            }
            // The title goes in content layer 3, apart from the band in layer 0. A frame without a
            // title text shows the band alone.
            if (paint->layers & 0x8) {
                if (const char16_t* title = FrameGetTitleText(id)) {
                    const FrameRect place = {r.x0 + 32, r.y1 - 20, r.x1 - 32, r.y1};
                    FrameDrawText(id, title, (uint32_t)std::char_traits<char16_t>::length(title), &place, 20, 1,
                                  64, 0xFFDCDCDC, nullptr, nullptr, 3);
                }
            }
            break;
        }
        // The top inset of 20 equals the part of the band inside the window, so the client begins
        // right below the band.
        case FRAME_MSG_CLIENT_INSETS: *reinterpret_cast<FrameInsets*>(second) = {0, 0, 0, 20}; return 0;
        default: break;
    }
    return FrameDefProc(hdr, first, second);
}

int32_t UiCtlPlusBtnProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    if (hdr->msgId == FRAME_MSG_CLASS_QUERY) {
        // Styles and flags are ORed in, which keeps the bits already set in the query.
        auto* query = reinterpret_cast<FrameClassQuery*>(first);
        *query->baseProc = UiCtlBtnProc;
        *query->styles |= PLUS_ADDED_STYLES;
        *query->baseFlags |= UI_BTN_FLAG_CHECKBOX;
        return 0;
    }
    if (!hdr->frameId)
        return FrameDefProc(hdr, first, second);
    switch (hdr->msgId) {
        case FRAME_MSG_CREATED: CtlBtnSetText(hdr->frameId, u"+"); break;
        case FRAME_MSG_MEASURE: {
            // The base measures the button with its caption, then the extra is added to the width
            // only: 20 becomes 36.
            const int32_t result = FrameDefProc(hdr, first, second);
            reinterpret_cast<const FrameMeasureMsg*>(first)->size->x += PLUS_EXTRA;
            return result;
        }
        default: break;
    }
    return FrameDefProc(hdr, first, second);
}
