/*
 * Picks the design of the tabard and its variant with four arrow buttons: the large ones step the
 * design, the small ones step the variant and carry over into the design at either end. A click
 * changes the two numbers and notifies the parent, which then asks for them with the write
 * message. Writing also fills in the flags word, taken from the guild's present cape.
 */
#include "base/rtl/random.h"
#include "base/rtl/rtlassert.h"
#include "engine/controls/ctlbtn.h"
#include "engine/controls/ctltext.h"
#include "engine/frame/frform.h"
#include "engine/text/textapi.h"
#include "ui/controls/uictllook.h"
#include "ui/game/vendor/vnservice.h"
#include "ui/game/vendor/vntabard.h"

namespace {

constexpr uint32_t TEXT_PATTERN = 1028;

struct VnTabardPattern {
    FrameId frame;
    // Stays below VN_TABARD_DESIGNS, and variant below VN_TABARD_VARIANTS: the steps wrap, the
    // random draws use a remainder and Read accepts valid tabards alone.
    uint32_t design;
    uint32_t variant;
};

// Wraps at both ends and keeps the variant. Going back from 0 gives (0 + 9 - 1) % 9 = 8; without
// the added 9 the unsigned subtraction would wrap around and end at design 3.
void StepDesign(VnTabardPattern* self, bool forward) {
    self->design = forward ? (self->design + 1) % VN_TABARD_DESIGNS
                           : (self->design + VN_TABARD_DESIGNS - 1) % VN_TABARD_DESIGNS;
}

// Counts through designs and variants as one ring of 9 * 32 = 288 steps. Forward from design 2,
// variant 31 leads to design 3, variant 0; back from design 0, variant 0 leads to design 8,
// variant 31.
void StepVariant(VnTabardPattern* self, bool forward) {
    if (forward) {
        if (++self->variant == VN_TABARD_VARIANTS) {
            self->variant = 0;
            StepDesign(self, true);
        }
    } else if (self->variant == 0) {
        self->variant = VN_TABARD_VARIANTS - 1;
        StepDesign(self, false);
    } else {
        --self->variant;
    }
}

// A null or out-of-range tabard leaves both numbers alone, so a new picker without a cape stays at
// design 0, variant 0.
void Read(VnTabardPattern* self, const uint32_t* tabard) {
    if (!tabard || !VnTabardCapeIsValid(tabard))
        return;
    self->design = tabard[VN_TABARD_DESIGN];
    self->variant = tabard[VN_TABARD_VARIANT];
}

void Create(VnTabardPattern* self, const uint32_t* cape) {
    FrameId id = self->frame;
    FrameId text = FrameCreate(id, 0x4000, VN_PATTERN_TEXT, CtlTextProc, nullptr, u"TxtPattern");
    CtlTextSetCodedText(text, TextMakeCoded(TEXT_PATTERN));
    struct Arrow {
        int32_t code;
        const char16_t* name;
    };
    for (Arrow arrow : {Arrow{VN_PATTERN_BTN_LEFT_LARGE, u"BtnLeftLarge"}, Arrow{VN_PATTERN_BTN_LEFT, u"BtnLeft"},
                        Arrow{VN_PATTERN_BTN_RIGHT, u"BtnRight"}, Arrow{VN_PATTERN_BTN_RIGHT_LARGE, u"BtnRightLarge"}})
        FrameCreate(id, 0x20000, arrow.code, UiCtlBtnProc, nullptr, arrow.name);
    Read(self, cape);
    FrameApplyForm(id, u"VnGuldTabardPattern");
}

}  // namespace

int32_t VnGuildTabardPatternProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    if (!hdr->frameId)
        return FrameDefProc(hdr, first, second);
    auto* self = static_cast<VnTabardPattern*>(*hdr->param);
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE:
            ASSERTMSG(!self, "!*hdr.param");
            self = new VnTabardPattern{hdr->frameId, 0, 0};
            *hdr->param = self;
            Create(self, first ? *reinterpret_cast<const uint32_t* const*>(first) : nullptr);
            break;
        case FRAME_MSG_DESTROY:
            delete self;
            *hdr->param = nullptr;
            break;
        case VN_PICKER_MSG_RANDOMIZE:
            // Sends no notification; the page asks for the new numbers itself.
            if (self) {
                self->design = RandomGet() % VN_TABARD_DESIGNS;
                self->variant = RandomGet() % VN_TABARD_VARIANTS;
            }
            return 0;
        case VN_PICKER_MSG_WRITE: {
            auto* tabard = reinterpret_cast<uint32_t*>(first);
            ASSERTMSG(tabard, "tabard");
            if (!self)
                return 0;
            tabard[VN_TABARD_DESIGN] = self->design;
            tabard[VN_TABARD_VARIANT] = self->variant;
            // The flags stay the guild's own.
            const VnServices& s = VnGetServices();
            // The flags become 0 when there is no guild, no cape or no service to ask. Taking them
            // from the cape lets an unchanged design compare equal to it in all seven words.
            uint32_t guild = s.ownGuild ? s.ownGuild() : 0;
            const uint32_t* cape = guild && s.guildCape ? s.guildCape(guild) : nullptr;
            tabard[VN_TABARD_FLAGS] = cape ? cape[VN_TABARD_FLAGS] : 0;
            return 0;
        }
        case VN_PICKER_MSG_READ:
            if (self)
                Read(self, reinterpret_cast<const uint32_t*>(first));
            return 0;
        case FRAME_MSG_NOTIFY_PARENT: {
            const auto* rec = reinterpret_cast<const FrameNotifyRec*>(first);
            if (!self || rec->notifyId != CTL_BTN_NOTIFY_CLICKED)
                break;
            switch (rec->controlId) {
                case VN_PATTERN_BTN_LEFT_LARGE: StepDesign(self, false); break;
                case VN_PATTERN_BTN_LEFT: StepVariant(self, false); break;
                case VN_PATTERN_BTN_RIGHT: StepVariant(self, true); break;
                case VN_PATTERN_BTN_RIGHT_LARGE: StepDesign(self, true); break;
                // A click from another child is no step, so it gets the default handling and the
                // parent hears of no change.
                default: return FrameDefProc(hdr, first, second);
            }
            FrameNotify(hdr->frameId, VN_PICKER_NOTIFY_CHANGED, 0, 0);
            return 0;
        }
        default: break;
    }
    return FrameDefProc(hdr, first, second);
}
