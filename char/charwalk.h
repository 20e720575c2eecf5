// What the walking input asks of the controlled character: its look
// direction, whether it moved lately, its busy bit, a stop of its movement,
// and the walking input's names for the movement commands.
#pragma once

#include <cstdint>

#include "char/charcmd.h"
#include "char/charquery.h"

// (0, 0) without a controlled character.
void CharCliGetLookDirection(float out[2]);
// Ignored without a controlled living character or while it is held
// (record flag 0x10).
void CharCliSetLookDirection(const float direction[2]);
// The controlled character moved less than 2500 ms ago (agent clock).
bool CharCliPlayerMovedRecently();
// Drops the controlled character's path; the path-stopped broadcast
// (0x1000004f) follows.
void CharCliClearMove();

constexpr uint32_t CHAR_MOVED_RECENTLY_MS = 2500;

inline uint32_t CharCliPlayerGetMoveFlag0() {
    return CharCliIsControlledBusy() & 1;
}
inline void CharCliMoveInDirection(const float direction[2], float distance, float forward, float strafe,
                                   uint32_t send) {
    CharCliMoveDirection(direction, distance, forward, strafe, send);
}
inline void CharCliSetRotation(float rotation) {
    CharCliTurn(rotation);
}
inline void CharCliStopMoving() {
    CharCliReportPosition();
}
