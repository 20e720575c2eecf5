// The character client's state, one per property context (slot 11). The
// members come with the operations that fill them; so far the ones the
// context itself owns.
#pragma once

#include <cstdint>

struct CharCliPosition {
    float x, y;
    uint32_t plane, word;
};

struct CharCliContext {
    // No hero flag is placed: x and y are +infinity.
    CharCliPosition heroFlagPoint;
    uint32_t clientFlags;
    uint32_t controlledPlayerId;
    // Nothing reported yet: x and y are +infinity.
    CharCliPosition lastReportedPos;
    uint32_t playerTeamToken;
};

// Registers the context's creator and destroyer for slot 11; contexts made
// afterwards hold one.
void CharContextRegister();
// The current property context's character context; none when the context
// was made before the registration.
CharCliContext* CharCliContextGet();
