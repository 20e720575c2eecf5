// The game frame's screens whose windows are not built yet (account
// creation and edit, character creation, the offer after login): each
// closes at its first frame with the notification that hands the player
// back where the screen was opened from, and one the player asked for says
// on screen that it is not built (a message with its OK).
#pragma once

#include <cstdint>

#include "engine/frame/frapi.h"

// The notification a placeholder of that child code sends as it closes
// (0: none, it only closes).
uint32_t MainPlaceholderNotification(int32_t code);
// What a placeholder of that child code says as it closes; null for a
// screen nobody asks for (the offer after login).
const char16_t* MainPlaceholderMessage(int32_t code);

int32_t MainPlaceholderScreenProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second);
