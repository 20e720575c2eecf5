/*
 * Paints a dialog's border, title, close box and tint, and answers its hit tests, close key and
 * move notices. UiCtlDlgProc turns the class flags into one settled set, which painting, insets
 * and hit testing all use, so that they agree on the layout. The tint is kept per frame in the
 * param slot, while the close box images and the source of the preference are shared by all
 * dialogs. The close key is set up at creation and again whenever the preference changes.
 * Coordinates have y upwards, so the title is at the high end of y.
 */
#include "ui/controls/uictldlg.h"

#include <string>

#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "base/rtl/rtlassert.h"
#include "engine/frame/frcontent.h"
#include "engine/frame/frimglist.h"
#include "engine/frame/frkey.h"
#include "engine/frame/frnonclient.h"
#include "engine/frame/frrect.h"
#include "engine/gr/grmodel.h"
#include "pref/prapi.h"
#include "ui/controls/uiart.h"

namespace {

HFrameImageList s_imgList = nullptr;
// Never null: UiCtlDlgSetFlagSource puts PrefGetFlag back when it is given null.
uint32_t (*s_getFlag)(uint32_t) = PrefGetFlag;

// A dialog that can be sized always has a caption: 0x08 becomes 0x48. Code that reads the raw
// class flags would miss this.
uint32_t Flags(uint32_t classFlags) {
    if (classFlags & (UI_DLG_FLAG_SIZE_X | UI_DLG_FLAG_SIZE_Y))
        classFlags |= UI_DLG_FLAG_CAPTION;
    return classFlags;
}

struct CloseOffset {
    float cx, cy;
};

// Where the close box's top right corner lies from the window's. Paint and HitTest both use it, so
// the box drawn is the box hit. In a window 300 wide with a caption it spans x from 276 to 292.
CloseOffset Offset(uint32_t f) {
    return (f & UI_DLG_FLAG_CAPTION) ? CloseOffset{-8, -2} : CloseOffset{-10, 2};
}

// The slot holds the colour itself, not a pointer, so there is nothing to free, and an empty slot
// means no tint.
uint32_t Tint(const FrameMsgHdr* hdr) {
    return (uint32_t)(uintptr_t)*hdr->param;
}

// The tint matters only for dialogs that can be sized; the plain body has one art for both cases.
uint32_t BodyArt(uint32_t f, bool tinted) {
    bool x = f & UI_DLG_FLAG_SIZE_X, y = f & UI_DLG_FLAG_SIZE_Y;
    if (!x && !y)
        return UI_ART_DLG_BODY;
    if (tinted)
        return UI_ART_DLG_BODY_TINTED;
    if (x && y)
        return UI_ART_DLG_BODY_SIZE;
    return x ? UI_ART_DLG_BODY_SIZE_X : UI_ART_DLG_BODY_SIZE_Y;
}

// The layers mask has one bit per content layer: 1 is the tint on layer 0, 2 the art on layer 1, 4
// the close box on layer 2 and 8 the title on layer 3. A new piece must test the bit of the layer
// it draws to.
void Paint(const FrameMsgHdr* hdr, const FramePaintMsg* paint) {
    FrameId id = hdr->frameId;
    uint32_t f = Flags(hdr->classFlags);
    bool caption = f & UI_DLG_FLAG_CAPTION;
    uint32_t tint = Tint(hdr);
    bool tinted = (tint >> 24) != 0;
    const FrameRect& w = paint->window;
    // The art reaches past the window: 3 at each side, 5 below and 12 above.
    FrameRect r = {w.x0 - 3, w.y0 - 5, w.x1 + 3, w.y1 + 12};
    if (caption) {
        // The title takes the top 32 units and the body the rest. For a window from y 0 to 100 the
        // art runs from -5 to 112 and the two meet at 80.
        FrameRect title = {r.x0, r.y1 - 32, r.x1, r.y1};
        FrameRect body = {r.x0, r.y0, r.x1, r.y1 - 32};
        if (paint->layers & 2)
            UiArtThirds(id, &title, UI_ART_DLG_TITLE, 128, 32, 1);
        if ((paint->layers & 1) && tinted) {
            FrameRect quad = {body.x0 + 10, body.y0 + 14, body.x1 - 10, body.y1};
            FrameAddContentSolid(id, &quad, tint, 0, 0, nullptr);
        }
        if (paint->layers & 2)
            UiArtThirds(id, &body, BodyArt(f, tinted), 128, 128, 1);
    } else if (paint->layers & 2) {
        bool translucent = f & UI_DLG_FLAG_TRANSLUCENT;
        HGrModel model = nullptr;
        // A model is asked for only when it must be made translucent. Its handle is then owned
        // here and closed after the colour is set.
        UiArtThirds(id, &r, UI_ART_DLG_FRAME, 128, 128, 1, 0, translucent ? &model : nullptr);
        if (model) {
            uint32_t color = 0x50FFFFFF;
            GrModelSetColor(model, &color);
            HandleClose(model);
        }
    }
    if ((paint->layers & 8) && caption) {
        std::u16string text = FrameGetTitle(id) ? FrameGetTitle(id) : u"";
        const char16_t* hotkey = FrameGetHotkeyText(id);
        if (hotkey && *hotkey)
            text += u"  [" + std::u16string(hotkey) + u"]";
        // The limit counts the hotkey too, so a long title can lose part or all of it.
        if (text.size() > 64)
            text.resize(64);
        // With a close box the text stops 28 before the right edge; the box starts 24 before it,
        // which leaves a gap of 4.
        FrameRect band = {w.x0 + 16, w.y1 - 20, w.x1 - ((f & UI_DLG_FLAG_CLOSE) ? 28 : 16), w.y1};
        FrameDrawText(id, text.c_str(), (uint32_t)text.size(), &band, 20, 1, 0x40, 0xFFDCDCDC, nullptr, nullptr, 3);
    }
    if ((paint->layers & 4) && (f & UI_DLG_FLAG_CLOSE) && s_imgList) {
        CloseOffset o = Offset(f);
        FrameRect box = {w.x1 + o.cx - 16, w.y1 + o.cy - 16, w.x1 + o.cx, w.y1 + o.cy};
        // The pressed image needs both the pointer and the click on the box; dragging off it goes
        // back to image 0.
        uint32_t image = paint->trackElement == UI_DLG_HIT_CLOSE
                             ? (paint->clickElement == UI_DLG_HIT_CLOSE ? 2 : 1)
                             : 0;
        FrameAddContentImage(id, &box, s_imgList, image, 2, nullptr);
    }
}

// Leaves the result as it was when no part is hit. The close box must be tested before the
// caption, because it lies within the caption's band.
void HitTest(uint32_t f, FrameHitTestMsg* m) {
    bool grip = f & (UI_DLG_FLAG_SIZE_X | UI_DLG_FLAG_SIZE_Y);
    CloseOffset o = Offset(f);
    if (grip && m->x >= m->width - 28 && m->x < m->width && m->y >= 0 && m->y < 24) {
        bool x = f & UI_DLG_FLAG_SIZE_X, y = f & UI_DLG_FLAG_SIZE_Y;
        *m->result = x && y ? UI_DLG_HIT_GRIP : x ? UI_DLG_HIT_GRIP_X : UI_DLG_HIT_GRIP_Y;
    } else if ((f & UI_DLG_FLAG_CLOSE) && m->x >= m->width + o.cx - 16 && m->x < m->width + o.cx &&
               m->y >= m->height + o.cy - 16 && m->y < m->height + o.cy) {
        *m->result = UI_DLG_HIT_CLOSE;
    } else if ((f & UI_DLG_FLAG_CAPTION) && m->x >= 0 && m->x < m->width && m->y >= m->height - 20 &&
               m->y < m->height) {
        *m->result = UI_DLG_HIT_CAPTION;
    }
}

}  // namespace

int32_t UiCtlDlgProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_REGISTERED: {
            ASSERTMSG(!s_imgList, "!s_imgList");
            char16_t name[3];
            FileIdToName(UI_ART_DLG_CLOSE, name);
            Coord2u img = {16, 16}, art = {64, 16};
            s_imgList = FrameImageListCreate(0, 0, 0, &img, &art, name, 3);
            return 0;
        }
        case FRAME_MSG_CLASS_UNREGISTERED:
            HandleCloseSafe(s_imgList);
            s_imgList = nullptr;
            return 0;
        default: break;
    }
    if (!hdr->frameId)
        return FrameDefProc(hdr, first, second);
    FrameId id = hdr->frameId;
    uint32_t f = Flags(hdr->classFlags);
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE:
            UiCtlDlgUpdateCloseKey(id, f & UI_DLG_FLAG_CLOSE, f & UI_DLG_FLAG_NO_ESCAPE);
            FrameRegisterMsg(id, PREF_MSG_FLAG_CHANGED);
            break;
        case FRAME_MSG_CLIENT_INSETS: {
            FrameInsets b = {9, 10, 9, 3};
            // In the order left, bottom, right, top this gives {14, 16, 14, 10}.
            if (!(f & UI_DLG_FLAG_THIN))
                b = {b.left + 5, b.bottom + 6, b.right + 5, b.top + 7};
            // A caption adds to the top inset, giving 30, or 23 when thin. A close box alone sets
            // it to 16, which clears the box's lower edge, 14 below the top.
            if (f & UI_DLG_FLAG_CAPTION)
                b.top += 20;
            else if (f & UI_DLG_FLAG_CLOSE)
                b.top = 16;
            *reinterpret_cast<FrameInsets*>(second) = b;
            return 0;
        }
        case FRAME_MSG_HIT_TEST_WINDOW:
            HitTest(f, reinterpret_cast<FrameHitTestMsg*>(first));
            return 0;
        case FRAME_MSG_PAINT: Paint(hdr, reinterpret_cast<const FramePaintMsg*>(first)); break;
        case FRAME_MSG_KEY_DOWN:
            if (reinterpret_cast<const FrameKeyMsg*>(first)->key == UI_DLG_KEY_CLOSE) {
                // If the dialog does not close, the key goes on to the default handling.
                if (FrameClose(id))
                    return 0;
            }
            break;
        case FRAME_MSG_NONCLIENT:
            if (reinterpret_cast<const FrameNonclientMsg*>(first)->changed & 4)
                FrameInvalidateContentLayers(id, 4);
            break;
        case FRAME_MSG_MOVE_END:
        case FRAME_MSG_RESIZE_END:
            if (!(f & UI_DLG_FLAG_NO_MOVE_NOTIFY)) {
                UiDlgMoved moved = {id};
                FrameBroadcastMsg(UI_MSG_DLG_MOVED, (uintptr_t)&moved, 0);
                // A receiver of the broadcast may have destroyed the dialog, and the default
                // handling must not run for a dead frame.
                if (!FrameIsValid(id))
                    return 0;
            }
            break;
        case PREF_MSG_FLAG_CHANGED:
            if (reinterpret_cast<const PrefNotice*>(first)->pref == UI_PREF_FLAG_NO_ESCAPE_CLOSE)
                UiCtlDlgUpdateCloseKey(id, f & UI_DLG_FLAG_CLOSE, f & UI_DLG_FLAG_NO_ESCAPE);
            break;
        case UI_DLG_MSG_SET_TINT: {
            uint32_t color = *reinterpret_cast<const uint32_t*>(first);
            // Setting the same tint again causes no repaint.
            if (color != Tint(hdr)) {
                *hdr->param = (void*)(uintptr_t)color;
                FrameInvalidateContent(id);
            }
            return 0;
        }
        default: break;
    }
    return FrameDefProc(hdr, first, second);
}

// Each call settles the key either way, so it can be repeated whenever one of the three conditions
// may have changed.
void UiCtlDlgUpdateCloseKey(FrameId frameId, bool closeBox, bool noEscape) {
    if (closeBox && !noEscape && !s_getFlag(UI_PREF_FLAG_NO_ESCAPE_CLOSE))
        FrameRegisterKey(frameId, UI_DLG_KEY_CLOSE, 0);
    else
        FrameUnregisterKey(frameId, UI_DLG_KEY_CLOSE, 0);
}

void UiCtlDlgSetTint(FrameId frameId, uint32_t argb) {
    // The address of a local is enough, since the handler reads the colour during the call.
    FrameSendMsg(frameId, UI_DLG_MSG_SET_TINT, (uintptr_t)&argb, 0);
}

// Dialogs already open keep their key as it is until their next update.
void UiCtlDlgSetFlagSource(uint32_t (*getFlag)(uint32_t pref)) {
    s_getFlag = getFlag ? getFlag : PrefGetFlag;
}
