/*
 * Steers the controlled character for the walking input and tells whether it moved lately. The
 * character is looked up afresh on a call, and having none is a normal case.
 */
#include "char/charwalk.h"

#include "char/charbase.h"
#include "char/charcontext.h"
#include "engine/agent/agent.h"

namespace {

CharBase* Controlled() {
    const CharCliContext* context = CharCliContextGet();
    return context ? context->playerControlledChar : nullptr;
}

}  // namespace

void CharCliGetLookDirection(float out[2]) {
    CharCliGetControlledFaceDir(out);
}

void CharCliSetLookDirection(const float direction[2]) {
    CharBase* character = Controlled();
    if (!character || character->IsDead() || (character->m_flags & CHAR_BASE_FLAG_NPC_20))
        return;
    character->SetFaceDir(direction);
}

bool CharCliPlayerMovedRecently() {
    const CharBase* character = Controlled();
    // A last move time of 0 counts as not having moved.
    if (!character || !character->m_lastMoveMs)
        return false;
    // The agent clock wraps: the age is the signed difference.
    const int32_t age = (int32_t)(AgentGetSyncTime() - character->m_lastMoveMs);
    // A move stamped slightly ahead of the clock has a negative age and counts as recent.
    return age < (int32_t)CHAR_MOVED_RECENTLY_MS;
}

void CharCliClearMove() {
    if (CharBase* character = Controlled())
        character->StopPath();
}
