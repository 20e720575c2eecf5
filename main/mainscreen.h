// The game frame's screens whose windows are not built yet (account
// creation and edit, character creation, the offer after login): each
// closes at its first frame with the notification that hands the player
// back where the screen was opened from.
#pragma once

#include <cstdint>

#include "engine/frame/frapi.h"

// The notification a placeholder of that child code sends as it closes
// (0: none, it only closes).
uint32_t MainPlaceholderNotification(int32_t code);

int32_t MainPlaceholderScreenProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second);
