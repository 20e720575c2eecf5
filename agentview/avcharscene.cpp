/*
 * Finds the agent's character view anew for each call and then drives the view's main animation,
 * the overlay layers on its model, or its sounds. Main sequences go through PlayAnimation as
 * animation 59 or 60 and so take part in the view's priorities. Layers bypass that state and are
 * addressed on the model by hash. Nothing is remembered here between calls.
 */
#include "agentview/avcharscene.h"

#include <cmath>
#include <limits>

#include "agentview/avcharanim.h"
#include "agentview/avcharview.h"
#include "agentview/avmanager.h"
#include "agentview/avseq.h"
#include "base/rtl/log.h"
#include "base/rtl/rtlassert.h"
#include "engine/model/mdlanim.h"
#include "engine/model/mdlhandle.h"

namespace {

constexpr uint32_t kAnimSceneOnce = 59;
constexpr uint32_t kAnimSceneLoop = 60;
constexpr uint32_t kPlayOnce = MODEL_PLAY_ONCE, kPlayHold = MODEL_PLAY_HOLD;

// Agent 0 is turned away before the lookup, and the cast gives null for a view of another class as
// well as for none.
AvCharView* View(AgentId agent) {
    return agent ? dynamic_cast<AvCharView*>(ManagerFindCharView(agent)) : nullptr;
}

// The model that shows the layers: none while the view has no model.
HModel Model(AgentId agent) {
    AvCharView* v = View(agent);
    return v ? v->m_model : nullptr;
}

}  // namespace

int32_t AvCharPlaySequence(AgentId agent, uint32_t hash, uint32_t looping, uint32_t variant) {
    AvCharView* v = View(agent);
    if (!v)
        return 0;
    // The comparison is strict: a current animation of priority 768 is replaced, while one of 769
    // stays and 769 is returned.
    if (v->m_animation != AV_ANIM_NONE) {
        const uint32_t priority = AvCharAnimGetRow(v->m_animation).priority;
        if (priority > AV_CHAR_SCENE_PRIORITY)
            return (int32_t)priority;
    }
    const int32_t index = v->m_model ? AvSeqGetIndex(v->m_model, hash, variant) : -1;
    if (index < 0)
        return -1;
    // The hash and index are passed directly, because PlayAnimationById would look the sequence up
    // by animation number instead.
    v->PlayAnimation(looping ? kAnimSceneLoop : kAnimSceneOnce, hash, index,
                     std::numeric_limits<float>::infinity());
    return 0;
}

void AvCharEndSequence(AgentId agent) {
    AvCharView* v = View(agent);
    // Animation 59 needs no call: AnimationEnded takes it back to standing, but replays 60 each
    // time it ends.
    if (v && v->m_animation == kAnimSceneLoop)
        v->PlayAnimationById(v->MovementOrStand());
}

void AvCharSequenceStart(AgentId agent, uint32_t hash, uint32_t flag) {
    if (HModel model = Model(agent))
        ModelAddAnimLayer(model, hash, 1.0f, flag ? kPlayOnce : kPlayOnce | kPlayHold);
}

void AvCharSequenceStop(AgentId agent, uint32_t hash) {
    if (HModel model = Model(agent))
        ModelRemoveAnimLayer(model, hash);
}

// The model places a layer by the fraction of its sequence; a time that is
// not a number is a script's fault and changes nothing.
void AvCharSequenceSetTime(AgentId agent, uint32_t hash, float seconds) {
    HModel model = Model(agent);
    if (!model)
        return;
    if (std::isnan(seconds)) {
        LogMsg(LOG_ERROR, "AvCharSequenceSetTime: agent %u: time not a number", agent);
        return;
    }
    const int32_t index = AvSeqGetIndex(model, hash, 1);
    if (index < 0)
        return;
    const float length = AvSeqGetLength(model, index);
    // Seconds become a fraction: 1.5 s in a 6 s sequence gives 0.25. A length of 0 gives 0 rather
    // than a division by zero.
    ModelSetAnimLayerPhase(model, hash, length > 0 ? seconds / length : 0.0f);
}

void AvCharLipSyncStart(AgentId agent, HSound sound) {
    if (AvCharView* v = View(agent))
        v->LipSyncStart(sound);
}

void AvCharLipSyncStop(AgentId agent) {
    if (AvCharView* v = View(agent))
        v->LipSyncStop();
}

void AvCharPlaySound(AgentId agent, const char16_t* fileName, uint32_t flags) {
    if (AvCharView* v = View(agent))
        v->PlayCharSound(fileName, flags);
}

uint32_t* AvCharGetNameColor(uint32_t* out, AgentId agent, bool light) {
    AvCharView* v = View(agent);
    ASSERTMSG(v, "agent");
    *out = v->NameColor(light);
    return out;
}

void AvCharAnimate(uint32_t agent, uint32_t animation, uint32_t loop, uint32_t offset) {
    AvCharPlaySequence(agent, animation, loop, offset);
}

void AvCharAnimateLoopEnd(uint32_t agent) {
    AvCharEndSequence(agent);
}

void AvCharSequencePlay(uint32_t agent, uint32_t sequence, uint32_t loop) {
    AvCharSequenceStart(agent, sequence, loop);
}

void AvCharSequenceSetValue(uint32_t agent, uint32_t sequence, float value) {
    // The value is already a fraction, so no length is needed. Not a number counts as 0 here,
    // where AvCharSequenceSetTime leaves the layer as it was.
    if (HModel model = Model(agent))
        ModelSetAnimLayerPhase(model, sequence, std::isnan(value) ? 0.0f : value);
}

void AvCharLipSyncAttach(uint32_t agent, HSound sound) {
    AvCharLipSyncStart(agent, sound);
}
