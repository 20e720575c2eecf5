#include "engine/frame/frapi.h"
#include "engine/frame/frform.h"
#include "engine/frame/frnonclient.h"
#include "engine/text/textapi.h"
#include "ui/controls/uictldlg.h"
#include "ui/game/gmview.h"

namespace {

constexpr uint32_t KIND_NPC = 6;
constexpr uint32_t KIND_BIG_FIRST = 8;
constexpr uint32_t KIND_BIG_LAST = 9;
constexpr uint32_t TEXT_NO_NAME = 3;
constexpr uint32_t VENDOR_MSG_RECORD = 70;

}  // namespace

FrameId GmViewOnVendorWindow(FrameId frame, const uintptr_t* record) {
    if (!record)
        return 0;
    uint32_t kind = (uint32_t)record[0];
    uint32_t agent = (uint32_t)record[1];
    bool closeOthers = record[3] != 0;
    uint32_t dialog = kind == KIND_NPC ? DLG_NPC_INTERACT : DLG_VENDOR;
    if (dialog == DLG_VENDOR && closeOthers) {
        GmViewShowDialog(frame, DLG_VENDOR, false, nullptr);
        GmViewSetLastNpcAgent(agent);
        GmViewCloseNpcDialogs(frame);
    }
    bool big = kind >= KIND_BIG_FIRST && kind <= KIND_BIG_LAST;
    if (FrameId existing = DialogGetFrame(frame, dialog)) {
        // A window that takes its records as they come keeps its state.
        if (FrameGetUserData(existing) || kind > KIND_BIG_LAST) {
            FrameSendMsg(existing, VENDOR_MSG_RECORD, (uintptr_t)record, 0);
            return existing;
        }
    }
    FrameId created = GmViewShowDialog(frame, dialog, true, record);
    if (!created)
        return 0;
    FrameSetUserData(created, big ? 1 : 0);
    if (kind > KIND_BIG_LAST) {
        FrameApplyForm(frame, u"GmView-Vendor");
        GmViewApplyWindowPref(created, false, false, GM_PREF_VENDOR);
    } else if (big) {
        FrameApplyForm(frame, u"GmView-Vendor-Big");
        FrameSetClassFlags(created, UiCtlDlgProc, UI_DLG_FLAG_NO_MOVE_NOTIFY, 0);
    }
    const GmViewServices& s = GmViewGetServices();
    const char16_t* name = s.npcName ? s.npcName(agent) : nullptr;
    FrameSetTitle(created, name ? name : TextMakeCoded(TEXT_NO_NAME));
    return created;
}
