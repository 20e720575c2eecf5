// The walking input's names for the controlled character's calls.
#pragma once

#include <cstdint>

#include "char/charcmd.h"
#include "char/charquery.h"

// (0, 0) without a controlled character.
inline void CharCliGetLookDirection(float out[2]) {
    CharCliGetControlledFaceDir(out);
}
// Keeps bit 0 of the busy value, so 3 gives 1 and 6 gives 0.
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
// Stopping is just a position report here; dropping the path is the work of CharCliClearMove.
inline void CharCliStopMoving() {
    CharCliReportPosition();
}
