// Critically damped springs: a value glides to its target without
// overshooting, at a pace set by its smooth time. Screens and the map's
// effects step them by the frame's elapsed seconds.
#pragma once

struct UiSpring {
    float smoothTime = 1.0f;
    float current = 0.0f;
    float target = 0.0f;
    float velocity = 0.0f;
};

struct UiSpring2 {
    float smoothTime = 1.0f;
    float currentA = 0.0f;
    float currentB = 0.0f;
    float targetA = 0.0f;
    float targetB = 0.0f;
    float velocityA = 0.0f;
    float velocityB = 0.0f;
};

// Three values sharing one smooth time (a point or a colour).
struct UiSpring3 {
    float smoothTime = 1.0f;
    float current[3] = {};
    float target[3] = {};
    float velocity[3] = {};
};

// A smooth time of 0 or less (or not a number) jumps to the target and stops;
// negative or non-finite seconds step nothing.
void UiSmoothDampStep(UiSpring* spring, float seconds);
void UiSmoothDampStep2(UiSpring2* spring, float seconds);
void UiSmoothDampStep3(UiSpring3* spring, float seconds);
