/*
 * Packs a character's summary into a choice record and notifies the frame with it.
 */
#include <algorithm>
#include <cstring>

#include "const/constgame.h"
#include "ui/char/uichint.h"
#include "ui/game/uigameframe.h"

void UiCharSelectNotifyPlay(FrameId frame, uint32_t notifyId, const GcCharacterSummary& info, uint32_t status) {
    UiCharChosen chosen = {};
    std::memcpy(chosen.key, info.id, sizeof(chosen.key));
    std::memcpy(chosen.name, info.name, sizeof(chosen.name));
    // No map of its own: the travel takes the summary's.
    chosen.map = MISSIONS;
    chosen.friendStatus = status;
    chosen.summaryKind = 0;
    // Points into the caller's info and is not copied, so a receiver that keeps the record must
    // copy these bytes.
    chosen.summary = info.data;
    chosen.summaryBytes = std::min<uint32_t>(info.dataBytes, GC_CHARACTER_DATA_BYTES);
    FrameNotify(frame, notifyId, 0, (uintptr_t)&chosen);
}
