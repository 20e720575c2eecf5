// The bag row of the player inventory and its buttons.
#include "base/rtl/byteio.h"
#include "base/rtl/log.h"
#include "base/rtl/rtlassert.h"
#include "engine/controls/ctlbtn.h"
#include "ui/game/vendor/vninventory.h"
#include "ui/game/vendor/vnservice.h"

namespace {

// Keeps one checkbox for the equipped section and five for bag slots 0 to 4, and tells the parent
// frame which sections to show or hide. VnBagSelectProc builds the buttons on creation, using the
// section number as the child code, so later handlers find a button with FrameGetChild and read
// the section back from controlId. User clicks arrive as child notifications and go through
// OnButton; bag broadcasts are filtered by BagOfBroadcast before they touch a button.
// VnBagButtonProc is layered over the stock button for size and section, and VnBagButtonImage
// picks the image index.
constexpr int32_t BUTTON_ORDER[] = {VN_SECTION_EQUIPPED, 0, 1, 2, 3, 4};
constexpr uint32_t BUTTON_STYLES = CTL_BTN_STYLE_CHECKBOX;
constexpr float BUTTON_SIZE = 32.0f;

// The control writes through the pointer passed as the second argument; starting from zero makes a
// button that does not answer read as unchecked.
bool Checked(FrameId button) {
    uintptr_t checked = 0;
    FrameSendMsg(button, CTL_BTN_MSG_GET_CHECKED, 0, (uintptr_t)&checked);
    return checked != 0;
}

void CreateButtons(FrameId row) {
    const VnServices& s = VnGetServices();
    for (int32_t section : BUTTON_ORDER) {
        FrameId button = FrameCreate(row, BUTTON_STYLES, section, CtlBtnProc, nullptr, nullptr);
        // The class must be pushed before the section message below, because VnBagButtonProc is
        // what handles it.
        FramePushClass(button, VnBagButtonProc, 0);
        FrameSendMsg(button, VN_BAG_BTN_MSG_SECTION, (uintptr_t)section, 0);
        // The equipped section has no bag item and no preference flag, so its initial check comes
        // from the row's style and it skips the bag lookup.
        if (section == VN_SECTION_EQUIPPED) {
            FrameSendMsg(button, CTL_BTN_MSG_SET_CHECKED, FrameTestStyles(row, VN_BAG_ROW_STYLE_EQUIPPED) != 0, 0);
            continue;
        }
        const uint32_t bag = s.bagItem ? s.bagItem((uint32_t)section) : 0;
        // A slot without a bag, or a missing bagItem service, leaves the button disabled and its
        // check state untouched.
        FrameEnable(button, bag != 0);
        if (bag) {
            const uint32_t flag = VnBagGetPrefFlag((uint32_t)section);
            ASSERTMSG(flag != VN_PREF_FLAGS, "flag != PREF_FLAGS");
            FrameSendMsg(button, CTL_BTN_MSG_SET_CHECKED, s.prefFlag && s.prefFlag(flag) ? 1 : 0, 0);
        }
    }
}

void OnButton(FrameId row, const FrameNotifyRec* rec) {
    if (rec->notifyId != CTL_BTN_NOTIFY_CHECKED && rec->notifyId != CTL_BTN_NOTIFY_UNCHECKED)
        return;
    const bool checked = rec->notifyId == CTL_BTN_NOTIFY_CHECKED;
    const int32_t section = rec->controlId;
    const VnServices& s = VnGetServices();
    // Only bag sections have a stored preference; the equipped button skips this step but is still
    // reported to the parent below.
    if (section >= 0 && section < (int32_t)VN_INV_BAGS && s.setPrefFlag)
        s.setPrefFlag(VnBagGetPrefFlag((uint32_t)section), checked ? 1 : 0);
    FrameNotify(row, checked ? VN_BAG_NOTIFY_SHOWN : VN_BAG_NOTIFY_HIDDEN, (uint32_t)section, 0);
}

// {inventory, bag slot} of the local inventory, bags 0-4 only: the
// equipped section's button is not a bag's.
bool BagOfBroadcast(uintptr_t payload, int32_t* slot) {
    if (!payload)
        return false;
    // The payload is read as two 32-bit values, eight bytes in total, and Ok() is tested once
    // after both reads.
    ByteReader reader(reinterpret_cast<const void*>(payload), 8);
    const uint32_t inventory = reader.U32();
    const uint32_t bagSlot = reader.U32();
    const VnServices& s = VnGetServices();
    const uint32_t local = s.inventory ? s.inventory() : 0;
    // A local inventory of 0 is refused explicitly, otherwise a broadcast carrying inventory 0
    // would match when no inventory is available.
    if (!reader.Ok() || !local || inventory != local)
        return false;
    if (bagSlot >= VN_INV_BAGS) {
        LogMsg(LOG_NOTE, "Vendor: bag slot %u has no button", bagSlot);
        return false;
    }
    *slot = (int32_t)bagSlot;
    return true;
}

}  // namespace

// Returns the section's base plus a state from 0 to 3, or -1 for an unknown section. Slots 0 and 4
// share the first group of four images. Section 2 checked and not pushed gives 8 + 2 = 10; the
// equipped section pushed while checked gives 16 + 3 = 19.
int32_t VnBagButtonImage(int32_t section, bool disabled, bool pushed, bool checked) {
    int32_t base;
    switch (section) {
        case 0:
        case 4: base = 0; break;
        case 1: base = 4; break;
        case 2: base = 8; break;
        case 3: base = 12; break;
        case VN_SECTION_EQUIPPED: base = 16; break;
        default: return -1;
    }
    // Disabled wins over the other states and shares state 1 with a pushed, unchecked button.
    int32_t state = disabled ? 1 : pushed && checked ? 3 : pushed ? 1 : checked ? 2 : 0;
    return base + state;
}

int32_t VnBagButtonProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    if (!hdr->frameId)
        return FrameDefProc(hdr, first, second);
    switch (hdr->msgId) {
        case CTL_BTN_MSG_BOX_METRICS: {
            // The caller must supply room for three floats: the two button dimensions and a third
            // value set to zero.
            auto* metrics = reinterpret_cast<float*>(second);
            ASSERTMSG(metrics, "metrics");
            metrics[0] = BUTTON_SIZE;
            metrics[1] = BUTTON_SIZE;
            metrics[2] = 0.0f;
            return 0;
        }
        case VN_BAG_BTN_MSG_SECTION:
            // The section is kept in the class's own slot, one past it so
            // that none reads -1.
            *hdr->param = reinterpret_cast<void*>((uintptr_t)(int32_t)first + 1);
            return 0;
        default: break;
    }
    return FrameDefProc(hdr, first, second);
}

int32_t VnBagSelectProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    if (!hdr->frameId)
        return FrameDefProc(hdr, first, second);
    const FrameId row = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            // Default creation runs first; the buttons are then added to the row and the
            // broadcasts registered.
            int32_t result = FrameDefProc(hdr, first, second);
            CreateButtons(row);
            FrameRegisterMsg(row, VN_MSG_BAG_ADDED);
            FrameRegisterMsg(row, VN_MSG_BAG_REMOVED);
            return result;
        }
        case VN_BAG_MSG_IS_SELECTED: {
            auto* out = reinterpret_cast<uint32_t*>(second);
            ASSERTMSG(out, "isSelected");
            // A section with no button answers 0 rather than failing.
            FrameId button = FrameGetChild(row, (int32_t)first);
            *out = button && Checked(button) ? 1 : 0;
            return 0;
        }
        case FRAME_MSG_NOTIFY_PARENT:
            OnButton(row, reinterpret_cast<const FrameNotifyRec*>(first));
            return 0;
        case VN_MSG_BAG_ADDED: {
            int32_t slot = 0;
            if (!BagOfBroadcast(first, &slot))
                return 0;
            // A broadcast slot is usable as a child code directly, because BagOfBroadcast has
            // limited it to slots that have a button.
            FrameId button = FrameGetChild(row, slot);
            FrameEnable(button, 1);
            FrameSendMsg(button, CTL_BTN_MSG_SET_CHECKED, 1, 0);
            FrameNotify(row, VN_BAG_NOTIFY_SHOWN, (uint32_t)slot, 0);
            return 0;
        }
        case VN_MSG_BAG_REMOVED: {
            int32_t slot = 0;
            if (!BagOfBroadcast(first, &slot))
                return 0;
            FrameId button = FrameGetChild(row, slot);
            FrameEnable(button, 0);
            // The hidden notification goes out only if the bag was being shown, so the parent is
            // not told to hide a section that is already hidden.
            if (Checked(button)) {
                FrameSendMsg(button, CTL_BTN_MSG_SET_CHECKED, 0, 0);
                FrameNotify(row, VN_BAG_NOTIFY_HIDDEN, (uint32_t)slot, 0);
            }
            return 0;
        }
        default: break;
    }
    return FrameDefProc(hdr, first, second);
}
