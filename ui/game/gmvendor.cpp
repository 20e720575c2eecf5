/*
 * Turns a vendor service descriptor into an open dialog. The descriptor is checked and matched to
 * one of two dialog codes; a dialog already open is replaced for a new vendor and kept for a
 * further service. Layout and title are settled first, then the descriptor goes on to the dialog.
 */
#include "base/rtl/log.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frform.h"
#include "engine/frame/frnonclient.h"
#include "engine/text/textapi.h"
#include "ui/controls/uictldlg.h"
#include "ui/game/gmview.h"

namespace {

constexpr uint32_t SERVICE_NPC = 6;
constexpr uint32_t SERVICE_BIG_FIRST = 8;
constexpr uint32_t SERVICE_BIG_LAST = 9;
constexpr uint32_t TEXT_NO_NAME = 3;
constexpr uint32_t VENDOR_MSG_SERVICE = 70;
constexpr uintptr_t LAYOUT_BIG = 1;

void SetNpcTitle(FrameId dialog, uint32_t agent) {
    const GmViewServices& s = GmViewGetServices();
    const char16_t* name = s.npcName ? s.npcName(agent) : nullptr;
    FrameSetTitle(dialog, name ? name : TextMakeCoded(TEXT_NO_NAME));
}

// The dialog's user data remembers the large form, so that GmViewOnVendorWindow applies it to an
// open dialog just once. Only the normal form takes the saved window position.
void ApplyLayout(FrameId frame, FrameId dialog, bool big) {
    FrameSetUserData(dialog, big ? LAYOUT_BIG : 0);
    if (big) {
        FrameApplyForm(frame, u"GmView-Vendor-Big");
        FrameSetClassFlags(dialog, UiCtlDlgProc, UI_DLG_FLAG_NO_MOVE_NOTIFY, 0);
    } else {
        FrameApplyForm(frame, u"GmView-Vendor");
        GmViewApplyWindowPref(dialog, false, false, GM_PREF_VENDOR);
    }
}

}  // namespace

// Every descriptor reaches the dialog as message 70: the dialog adds one tab
// per service, so an NPC's services gather in one dialog until a new NPC
// replaces it.
FrameId GmViewOnVendorWindow(FrameId frame, const uintptr_t* record) {
    if (!record)
        return 0;
    uint32_t service = (uint32_t)record[0];
    uint32_t agent = (uint32_t)record[1];
    // Word 0 is the service, word 1 the agent, and a 1 in word 3 marks a new vendor.
    bool newVendor = record[3] == 1;
    if (service >= GM_VENDOR_SERVICES || service == GM_VENDOR_SERVICE_RESERVED) {
        LogMsg(LOG_WARNING, "Game view: vendor service %u has no page, dropped", service);
        return 0;
    }
    uint32_t dialog = service == SERVICE_NPC ? DLG_NPC_INTERACT : DLG_VENDOR;
    FrameId existing = DialogGetFrame(frame, dialog);
    if (existing && newVendor) {
        FrameDestroy(existing);
        // Zeroed so that the creation branch below runs and nothing more is sent to the destroyed
        // frame.
        existing = 0;
    }
    if (newVendor) {
        GmViewSetLastNpcAgent(agent);
        GmViewCloseNpcDialogs(frame);
    }
    bool big = service >= SERVICE_BIG_FIRST && service <= SERVICE_BIG_LAST;
    if (existing) {
        // A normal dialog turns large in place, keeping its tabs.
        if (big && FrameGetUserData(existing) != LAYOUT_BIG)
            ApplyLayout(frame, existing, true);
        if (dialog == DLG_NPC_INTERACT)
            SetNpcTitle(existing, agent);
    } else {
        existing = GmViewShowDialog(frame, dialog, true, nullptr);
        if (!existing)
            return 0;
        ApplyLayout(frame, existing, big);
        SetNpcTitle(existing, agent);
    }
    // Sent by pointer, so the record must stay valid for the length of this call.
    FrameSendMsg(existing, VENDOR_MSG_SERVICE, (uintptr_t)record, 0);
    return existing;
}
