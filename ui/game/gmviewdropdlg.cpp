// The gold split and item split dialogs as the game view's drop dialogs:
// the view's create record becomes each dialog's own, and the split
// dialog's answer record becomes the count in the notification's data word,
// so the view reads both answers alike.
#include "ui/game/gmgold.h"
#include "ui/game/gmitemsplit.h"
#include "ui/game/gmviewdrop.h"

namespace {

const GmDropDialogParam* DropParam(uintptr_t first) {
    return first ? *reinterpret_cast<const GmDropDialogParam* const*>(first) : nullptr;
}

}  // namespace

int32_t GmViewGoldDropProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    if (hdr->msgId == FRAME_MSG_CREATE) {
        const GmDropDialogParam* drop = DropParam(first);
        GmGoldSplitParam param = {drop ? drop->promptText : nullptr, drop ? drop->okText : nullptr};
        void* own = drop ? &param : nullptr;
        return GmGoldSplitProc(hdr, (uintptr_t)&own, second);
    }
    return GmGoldSplitProc(hdr, first, second);
}

int32_t GmViewDropSplitProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    if (hdr->msgId == FRAME_MSG_CREATE) {
        const GmDropDialogParam* drop = DropParam(first);
        GmItemSplitParam param = {drop ? drop->item : 0, drop ? drop->okText : nullptr,
                                  drop ? drop->promptText : nullptr};
        void* own = drop ? &param : nullptr;
        return GmItemSplitProc(hdr, (uintptr_t)&own, second);
    }
    if (hdr->msgId == FRAME_MSG_NOTIFY_SELF && first) {
        auto* rec = reinterpret_cast<FrameNotifyRec*>(first);
        if (rec->frameId == hdr->frameId && rec->notifyId == GM_NOTIFY_DROP_AMOUNT) {
            // An answer for another item than the one asked about is none.
            const auto* result = reinterpret_cast<const GmItemSplitResult*>(rec->notifyParam);
            const bool ours = result && result->itemId == FrameGetUserData(hdr->frameId);
            rec->notifyData = ours ? result->count : 0;
            rec->notifyParam = 0;
        }
    }
    return GmItemSplitProc(hdr, first, second);
}
