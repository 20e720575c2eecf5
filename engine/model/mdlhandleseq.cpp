// The handle calls on an instance's sequences, blends, layers and
// animation variables; the animation state does the work.
#include <algorithm>

#include "base/rtl/rtlassert.h"
#include "engine/model/mdlhandle.h"

void ModelBlendSequence(HModel model, uint32_t sequenceIndex, float startTime, float blendTime, float rampIn,
                        float rampOut, float blendRatio) {
    MdlAnimBlendSequence(ModelInstFrom(model), sequenceIndex, startTime, blendTime, rampIn, rampOut, blendRatio);
}

void ModelAddAnimLayer(HModel model, uint32_t animationId, float weight, uint32_t playFlags) {
    MdlAnimAddLayer(ModelInstFrom(model), animationId, weight, playFlags);
}

void ModelSetAnimLayerPhase(HModel model, uint32_t animationId, float phase) {
    MdlAnimSetLayerPhase(ModelInstFrom(model), animationId, phase);
}

void ModelSetAnimFlag(HModel model, uint32_t nameHash, uint32_t value) {
    auto& vars = ModelInstFrom(model)->m_animVars;
    auto at = std::lower_bound(vars.begin(), vars.end(), std::pair<uint32_t, uint32_t>{nameHash, 0});
    if (at != vars.end() && at->first == nameHash)
        at->second = value;
    else
        vars.insert(at, {nameHash, value});
}

uint32_t ModelGetAnimFlag(HModel model, uint32_t nameHash) {
    const auto& vars = ModelInstFrom(model)->m_animVars;
    auto at = std::lower_bound(vars.begin(), vars.end(), std::pair<uint32_t, uint32_t>{nameHash, 0});
    return at != vars.end() && at->first == nameHash ? at->second : 0;
}

void ModelRemoveAnimLayer(HModel model, uint32_t animationId) {
    MdlAnimRemoveLayer(ModelInstFrom(model), animationId);
}

void ModelSetAnimLayerWeight(HModel model, uint32_t animationId, float weight) {
    MdlAnimSetLayerWeight(ModelInstFrom(model), animationId, weight);
}

void ModelFindSequences(HModel model, uint32_t animationId, uint32_t* countOut, uint32_t* startOut) {
    ASSERTMSG(countOut, "seqCount");
    ASSERTMSG(startOut, "seqStartIndex");
    int32_t first = MdlSkelFindSequence(&ModelInstFrom(model)->m_skelData->m_skel, animationId, countOut);
    *startOut = first < 0 ? 0 : (uint32_t)first;
}

void ModelGetSequenceInfo(HModel model, uint32_t sequenceIndex, ModelSequenceInfo* data) {
    MdlSkelSequenceInfo(ModelInstFrom(model)->m_skelData, sequenceIndex, data);
}

std::vector<ModelSequenceEvent> ModelGetSequenceEvents(HModel model, uint32_t sequenceIndex) {
    return MdlSkelSequenceEvents(&ModelInstFrom(model)->m_skelData->m_skel, sequenceIndex);
}

void ModelGetSequenceIds(HModel model, std::vector<uint32_t>* ids) {
    MdlSkelSequenceIds(&ModelInstFrom(model)->m_skelData->m_skel, ids);
}
