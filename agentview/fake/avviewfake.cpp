#include "agentview/fake/avviewfake.h"

#include "agentview/fake/avfakeweak.h"

#include <cstring>

#include "agentview/fake/avcharfake.h"

namespace {

AvViewFake s_fake;

}  // namespace

AvViewFake& AvViewFakeGet() {
    return s_fake;
}

void AvViewFakeReset() {
    s_fake = AvViewFake{};
}

AV_FAKE_WEAK void AvStep(float seconds) {
    if (seconds == 0)
        return;
    ++s_fake.steps;
    s_fake.stepSeconds = seconds;
}

AV_FAKE_WEAK bool AvRender(float seconds, std::vector<HGrModel>* drawList, uint32_t* firstViewModel, uint32_t* viewModelCount) {
    ++s_fake.renders;
    s_fake.renderSeconds = seconds;
    // Taken before the append, so it names the first added model: with 5 models in the list and 2
    // in renderModels, the caller gets first 5 and count 2. A null list gives 0 and 0.
    uint32_t first = drawList ? (uint32_t)drawList->size() : 0;
    if (drawList)
        drawList->insert(drawList->end(), s_fake.renderModels.begin(), s_fake.renderModels.end());
    if (firstViewModel)
        *firstViewModel = first;
    if (viewModelCount)
        *viewModelCount = drawList ? (uint32_t)drawList->size() - first : 0;
    return false;
}

AV_FAKE_WEAK void AvSetCamera(const float eye[3], const float target[3]) {
    ++s_fake.cameras;
    memcpy(s_fake.eye, eye, sizeof(s_fake.eye));
    memcpy(s_fake.target, target, sizeof(s_fake.target));
}

AV_FAKE_WEAK uint32_t AvPickAgent(uint32_t mask, const float point[2]) {
    ++s_fake.picks;
    s_fake.pickMask = mask;
    s_fake.pickPoint[0] = point[0];
    s_fake.pickPoint[1] = point[1];
    return s_fake.pickAnswer;
}

AV_FAKE_WEAK uint32_t AvGetFocusAgent() {
    return AvCharFakeGet().controlled;
}

AV_FAKE_WEAK void AvPrefSetShadow(uint32_t, uint32_t quality) {
    s_fake.shadowQuality = quality < 4 ? quality : 4;
}

AV_FAKE_WEAK uint32_t AvPrefGetShadow() {
    return s_fake.shadowQuality;
}
