// A character's own sounds: the last sound it made, which follows it while
// it plays, and the mouth overlay whose weight follows a voice's loudness.
#include "agentview/avcharview.h"

#include <algorithm>

#include "base/rtl/handle.h"
#include "base/rtl/rtlassert.h"
#include "engine/model/mdlhandle.h"

namespace {

constexpr uint32_t kMouthSequence = 0x339EC012;
// The sound keeps a handle; a player's sounds go before others'.
constexpr uint32_t kNoHandle = 0x40;
constexpr uint32_t kHighPriority = 0x2000;
constexpr uint32_t kLipSync = 0x10000;

void Release(HSound* sound) {
    HandleCloseSafe(*sound);
    *sound = nullptr;
}

}  // namespace

namespace IAgentView {

void CCharView::PlayCharSound(const char16_t* name, uint32_t flags) {
    if (!name || !*name)
        return;
    if (m_lastSound && SndIsActive(m_lastSound))
        return;
    Release(&m_lastSound);
    flags &= ~kNoHandle;
    if (m_playerId)
        flags |= kHighPriority;
    const float position[3] = {m_position.x, m_position.y, m_position.z};
    m_lastSound = SndPlay3d(name, flags, position, 0);
    if (m_lastSound && (flags & kLipSync))
        LipSyncStart(m_lastSound);
}

void CCharView::LipSyncStart(HSound sound) {
    LipSyncStop();
    ASSERTMSG(!m_lipSyncSound, "!m_lipSyncSound");
    if (!sound)
        return;
    m_lipSyncSound = (HSound)HandleDuplicate(sound);
    m_lipSyncWeight = 0;
    if (m_model)
        ModelAddAnimLayer(m_model, kMouthSequence, 0, 0);
}

void CCharView::LipSyncStop() {
    if (!m_lipSyncSound)
        return;
    if (SndIsActive(m_lipSyncSound))
        SndStop(m_lipSyncSound, 0);
    Release(&m_lipSyncSound);
    m_lipSyncWeight = 0;
    if (m_model)
        ModelRemoveAnimLayer(m_model, kMouthSequence);
}

void CCharView::SoundStep() {
    if (!m_lastSound)
        return;
    const float position[3] = {m_position.x, m_position.y, m_position.z};
    if (!SndIsActive(m_lastSound) || !SndSetPosition(m_lastSound, position))
        Release(&m_lastSound);
}

// A voice that ended closes its mouth too, rather than leaving it open at
// the last loudness heard.
void CCharView::LipSyncStep() {
    if (!m_lipSyncSound)
        return;
    if (!SndIsActive(m_lipSyncSound)) {
        LipSyncStop();
        return;
    }
    const float level = SndGetLevel(m_lipSyncSound);
    m_lipSyncWeight = level > 0 ? std::min(level, 1.0f) : 0;
    if (m_model)
        ModelSetAnimLayerWeight(m_model, kMouthSequence, m_lipSyncWeight);
}

void CCharView::ReleaseSounds() {
    Release(&m_lipSyncSound);
    Release(&m_lastSound);
}

}  // namespace IAgentView
