/*
 * Shows an amount of gold as plain decimal digits in a text child. The frame keeps no state of its
 * own: its style, tested at each message, decides whether the amount is read again from the
 * services or set by the owner.
 */
#include "ui/game/vendor/vngold.h"

#include <cstdio>

#include "engine/controls/ctltext.h"
#include "ui/game/vendor/vnservice.h"

namespace {

void Show(FrameId frame, uint64_t amount) {
    char narrow[24];
    // The largest 64-bit value has 20 digits, so 24 characters hold it with its terminator; digits
    // widen to char16_t unchanged.
    snprintf(narrow, sizeof(narrow), "%llu", (unsigned long long)amount);
    char16_t text[24];
    uint32_t i = 0;
    for (; narrow[i]; ++i)
        text[i] = (char16_t)narrow[i];
    text[i] = 0;
    if (FrameId child = FrameGetChild(frame, GM_GOLD_TEXT))
        CtlTextSetText(child, text);
}

uint64_t PlayerGold() {
    const VnServices& s = VnGetServices();
    return s.gold ? s.gold() : 0;
}

}  // namespace

int32_t VnGoldProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    if (!hdr->frameId)
        return FrameDefProc(hdr, first, second);
    bool player = FrameTestStyles(hdr->frameId, GM_GOLD_STYLE_PLAYER) != 0;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE:
            FrameCreate(hdr->frameId, 0x8000, GM_GOLD_TEXT, CtlTextProc, nullptr, u"TxtGold");
            Show(hdr->frameId, player ? PlayerGold() : 0);
            if (player)
                FrameRegisterMsg(hdr->frameId, GM_MSG_GOLD_CHANGED);
            break;
        case GM_MSG_GOLD_CHANGED:
            if (player)
                Show(hdr->frameId, PlayerGold());
            return 0;
        case GM_GOLD_MSG_SET:
            // Also works with the player style, but the next gold change then overwrites the
            // amount.
            Show(hdr->frameId, (uint64_t)first);
            return 0;
        default: break;
    }
    return FrameDefProc(hdr, first, second);
}
