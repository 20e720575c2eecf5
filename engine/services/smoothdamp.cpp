#include "engine/services/smoothdamp.h"

#include <cmath>

namespace {

// Shared by every value of one spring: omega and the decay factor.
struct Step {
    float omega;
    float decay;
};

// False when the spring must jump (no usable smooth time) or not move at all.
bool MakeStep(float smoothTime, float seconds, Step* step, bool* jump) {
    *jump = false;
    if (!(seconds >= 0.0f) || !std::isfinite(seconds))
        return false;
    if (!(smoothTime > 0.0f) || !std::isfinite(smoothTime)) {
        *jump = true;
        return false;
    }
    const float omega = 2.0f / smoothTime;
    const float x = omega * seconds;
    step->omega = omega;
    step->decay = 1.0f / (1.0f + x + 0.5f * x * x + 0.16666667f * x * x * x);
    return true;
}

void Jump(float* current, float target, float* velocity) {
    *current = target;
    *velocity = 0.0f;
}

void Advance(const Step& step, float seconds, float* current, float target, float* velocity) {
    const float change = *current - target;
    const float temp = (*velocity + step.omega * change) * seconds;
    const float next = target + (change + temp) * step.decay;
    const float nextVelocity = (*velocity - step.omega * temp) * step.decay;
    // A tiny smooth time or a huge step overflows the products while the
    // decay underflows to 0: the spring has long arrived, not gone NaN.
    if (!std::isfinite(next) || !std::isfinite(nextVelocity)) {
        Jump(current, target, velocity);
        return;
    }
    *current = next;
    *velocity = nextVelocity;
}

}  // namespace

void UiSmoothDampStep(UiSpring* spring, float seconds) {
    Step step;
    bool jump;
    if (MakeStep(spring->smoothTime, seconds, &step, &jump))
        Advance(step, seconds, &spring->current, spring->target, &spring->velocity);
    else if (jump)
        Jump(&spring->current, spring->target, &spring->velocity);
}

void UiSmoothDampStep2(UiSpring2* spring, float seconds) {
    Step step;
    bool jump;
    if (MakeStep(spring->smoothTime, seconds, &step, &jump)) {
        Advance(step, seconds, &spring->currentA, spring->targetA, &spring->velocityA);
        Advance(step, seconds, &spring->currentB, spring->targetB, &spring->velocityB);
    } else if (jump) {
        Jump(&spring->currentA, spring->targetA, &spring->velocityA);
        Jump(&spring->currentB, spring->targetB, &spring->velocityB);
    }
}

void UiSmoothDampStep3(UiSpring3* spring, float seconds) {
    Step step;
    bool jump;
    const bool move = MakeStep(spring->smoothTime, seconds, &step, &jump);
    for (int i = 0; i < 3; ++i) {
        if (move)
            Advance(step, seconds, &spring->current[i], spring->target[i], &spring->velocity[i]);
        else if (jump)
            Jump(&spring->current[i], spring->target[i], &spring->velocity[i]);
    }
}
