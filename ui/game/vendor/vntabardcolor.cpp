/*
 * Edits the three guild colours of a tabard, holding them as pairs of colour id and brightness and
 * packing them into tabard words on request. One pair is current: the buttons choose it, and the
 * slider and the swatches show and change that pair alone. Player input arrives as child
 * notifications, changes the current pair and goes on to the parent as notification 6, while
 * randomize, write and read work on the three pairs together. The swatch control keeps its own
 * copy of the packed colours, so the picker sends them again when the current pair or its
 * brightness changes.
 */
#include <algorithm>

#include "base/rtl/random.h"
#include "base/rtl/rtlassert.h"
#include "const/constprog.h"
#include "engine/controls/ctlbtn.h"
#include "engine/controls/ctlslider.h"
#include "engine/frame/frform.h"
#include "engine/text/textapi.h"
#include "ui/controls/uictllook.h"
#include "ui/game/vendor/vntabard.h"

namespace {

constexpr uint32_t SWATCHES = COLOR_COUNT_GUILD;
constexpr uint32_t DEFAULT_BRIGHTNESS = 8;

struct ColorPair {
    uint32_t color;
    uint32_t brightness;
};

// Colour index -> the tabard word it is kept in: 0 background, 1 emblem,
// 2 design.
constexpr uint32_t s_colorWords[3] = {VN_TABARD_BACKGROUND, VN_TABARD_EMBLEM_COLOR, VN_TABARD_DESIGN_COLOR};

struct VnTabardColor {
    FrameId frame;
    // Indexed by the colour button's control code. s_colorWords turns the same index into a tabard
    // word, where the order differs: the emblem colour is index 1 but word 2, the design colour
    // index 2 but word 1.
    ColorPair colors[3];
    // Must stay below 3, because it indexes colors without a further check.
    uint32_t current;
};

FrameId Child(const VnTabardColor* self, int32_t code) {
    return FrameGetChild(self->frame, code);
}

// Shows every colour id at the brightness of the current pair. With brightness 8, swatch 3 gets id
// 3 and brightness 8, which the record's rule packs as 3 * 16 + 8 = 56.
void RebuildSwatches(VnTabardColor* self) {
    uint32_t packed[SWATCHES];
    const ColorPair& edited = self->colors[self->current];
    for (uint32_t i = 0; i < SWATCHES; ++i)
        packed[i] = ConstColorGuildPack(i, edited.brightness);
    // The swatches copy the array while they handle this message, so a local array is enough.
    FrameSendMsg(Child(self, VN_COLOR_SWATCHES), VN_SWATCH_MSG_SET, (uintptr_t)packed, edited.color);
}

void ShowBrightness(VnTabardColor* self) {
    CtlSliderSetPosition(Child(self, VN_COLOR_BRIGHTNESS), (int32_t)self->colors[self->current].brightness);
}

// A null or out-of-range tabard puts all three pairs back to colour 0 at brightness 8. The words
// of a valid one are below 256, so they unpack to an id and a brightness of 0 to 15.
void Read(VnTabardColor* self, const uint32_t* tabard) {
    for (uint32_t i = 0; i < 3; ++i) {
        if (tabard && VnTabardCapeIsValid(tabard))
            ConstColorGuildUnpack(tabard[s_colorWords[i]], &self->colors[i].color, &self->colors[i].brightness);
        else
            self->colors[i] = {0, DEFAULT_BRIGHTNESS};
    }
}

void Create(VnTabardColor* self, const uint32_t* cape) {
    FrameId id = self->frame;
    struct Button {
        int32_t code;
        uint32_t styles, text;
        const char16_t* name;
    };
    const Button buttons[] = {{VN_COLOR_BTN_EMBLEM, 0xc0000, 1029, u"BtnEmblem"},
                              {VN_COLOR_BTN_BACKGROUND, 0x40000, 1030, u"BtnBackground"},
                              {VN_COLOR_BTN_DESIGN, 0x40000, 1031, u"BtnPattern"}};
    for (const Button& b : buttons) {
        CtlBtnCreateParam text = {TextMakeCoded(b.text)};
        FrameCreate(id, b.styles, b.code, UiCtlBtnProc, &text, b.name);
    }
    // A new record starts with current at 1, the emblem colour, so this is the button that has to
    // show as checked.
    FrameSendMsg(Child(self, VN_COLOR_BTN_EMBLEM), CTL_BTN_MSG_SET_CHECKED, 1, 0);
    FrameCreate(id, 0, VN_COLOR_SWATCHES, VnColorSwatchProc, nullptr, u"ColorPick");
    CtlSliderRange range = {0, (int32_t)COLOR_COUNT_GUILD_BRIGHTNESS - 1};
    FrameCreate(id, 0, VN_COLOR_BRIGHTNESS, UiCtlSliderProc, &range, u"Brightness");
    // The slider and the swatches are looked up by code, so they have to exist before the values
    // are shown in them.
    Read(self, cape);
    ShowBrightness(self);
    RebuildSwatches(self);
    FrameApplyForm(id, u"VnGuildTabardColor");
}

void OnChild(VnTabardColor* self, const FrameNotifyRec* rec) {
    switch (rec->controlId) {
        case VN_COLOR_BTN_BACKGROUND:
        case VN_COLOR_BTN_EMBLEM:
        case VN_COLOR_BTN_DESIGN:
            if (rec->notifyId != CTL_BTN_NOTIFY_CLICKED)
                return;
            self->current = (uint32_t)rec->controlId;
            ASSERTMSG(self->current < std::size(self->colors), "m_currColor < arrsize(m_colors)");
            ShowBrightness(self);
            RebuildSwatches(self);
            return;
        case VN_COLOR_BRIGHTNESS:
            if (rec->notifyId != CTLSLIDER_NOTIFY_CHANGED && rec->notifyId != CTLSLIDER_NOTIFY_RELEASED)
                return;
            // The cast comes before the limit, so a negative position turns into a huge unsigned
            // value and also ends at the highest brightness. The limit keeps the packed word from
            // running into the colour id.
            self->colors[self->current].brightness =
                std::min((uint32_t)CtlSliderGetPosition(rec->frameId), COLOR_COUNT_GUILD_BRIGHTNESS - 1);
            // Brightness is part of all sixteen packed colours, so one slider move changes the
            // whole set.
            RebuildSwatches(self);
            FrameNotify(self->frame, VN_PICKER_NOTIFY_CHANGED, 0, 0);
            return;
        case VN_COLOR_SWATCHES:
            if (rec->notifyId != VN_SWATCH_NOTIFY_CHOSEN || rec->notifyData >= COLOR_COUNT_GUILD)
                return;
            // The packed swatch colours depend on index and brightness, not on the chosen id, so
            // they are not built again here.
            self->colors[self->current].color = (uint32_t)rec->notifyData;
            FrameNotify(self->frame, VN_PICKER_NOTIFY_CHANGED, 0, 0);
            return;
        default: return;
    }
}

}  // namespace

int32_t VnGuildTabardColorProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    if (!hdr->frameId)
        return FrameDefProc(hdr, first, second);
    auto* self = static_cast<VnTabardColor*>(*hdr->param);
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE:
            ASSERTMSG(!self, "!*hdr.param");
            // The record is stored before Create runs, so a child's notification during the build
            // already finds it.
            self = new VnTabardColor{hdr->frameId, {}, 1};
            *hdr->param = self;
            Create(self, first ? *reinterpret_cast<const uint32_t* const*>(first) : nullptr);
            break;
        case FRAME_MSG_DESTROY:
            delete self;
            *hdr->param = nullptr;
            break;
        case VN_PICKER_MSG_RANDOMIZE:
            if (self) {
                // No notification 6 follows, so whoever sends this message has to fetch the result
                // with the write message, as the tabard page does.
                for (ColorPair& pair : self->colors) {
                    pair.brightness = RandomGet() % COLOR_COUNT_GUILD_BRIGHTNESS;
                    pair.color = RandomGet() % COLOR_COUNT_GUILD;
                }
                ShowBrightness(self);
                RebuildSwatches(self);
            }
            return 0;
        // Fills words 0 to 2 and leaves the rest of the tabard to the other pickers.
        case VN_PICKER_MSG_WRITE: {
            auto* tabard = reinterpret_cast<uint32_t*>(first);
            ASSERTMSG(tabard, "tabard");
            if (self)
                for (uint32_t i = 0; i < 3; ++i)
                    tabard[s_colorWords[i]] = ConstColorGuildPack(self->colors[i].color, self->colors[i].brightness);
            return 0;
        }
        case VN_PICKER_MSG_READ:
            if (self) {
                Read(self, reinterpret_cast<const uint32_t*>(first));
                ShowBrightness(self);
                RebuildSwatches(self);
            }
            return 0;
        case FRAME_MSG_NOTIFY_PARENT:
            if (self)
                OnChild(self, reinterpret_cast<const FrameNotifyRec*>(first));
            // The parent may have destroyed this frame while it handled the notification, so the
            // default handling runs only for a frame that still exists.
            if (!FrameIsValid(hdr->frameId))
                return 0;
            break;
        default: break;
    }
    return FrameDefProc(hdr, first, second);
}

// The swatches until the skills interface's colour picker lands: they keep
// the colours and the chosen index, and draw nothing yet; a choice reaches
// the colour picker as their notification 6.
namespace {

struct VnSwatches {
    uint32_t colors[SWATCHES];
    uint32_t chosen;
};

}  // namespace

int32_t VnColorSwatchProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    if (!hdr->frameId)
        return FrameDefProc(hdr, first, second);
    auto* self = static_cast<VnSwatches*>(*hdr->param);
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE:
            ASSERTMSG(!self, "!*hdr.param");
            *hdr->param = new VnSwatches{};
            break;
        case FRAME_MSG_DESTROY:
            delete self;
            *hdr->param = nullptr;
            break;
        case VN_SWATCH_MSG_SET:
            // The sender must supply a full set of SWATCHES words. The index is stored as given,
            // without a range check.
            if (self && first) {
                std::copy_n(reinterpret_cast<const uint32_t*>(first), SWATCHES, self->colors);
                self->chosen = (uint32_t)second;
            }
            return 0;
        case VN_SWATCH_MSG_GET:
            if (self && second) {
                // The receiver needs room for one word more than the colours, as the chosen index
                // goes behind them at out[SWATCHES].
                auto* out = reinterpret_cast<uint32_t*>(second);
                std::copy_n(self->colors, SWATCHES, out);
                out[SWATCHES] = self->chosen;
            }
            return 0;
        default: break;
    }
    return FrameDefProc(hdr, first, second);
}
