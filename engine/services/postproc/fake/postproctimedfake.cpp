/*
 * Stands in for the timed effect calls by appending each one's name and arguments to a shared list
 * that grows until a test clears it.
 */
#include "engine/services/postproc/fake/postproctimedfake.h"

#include "engine/services/postproc/postproc.h"

std::vector<PostProcTimedCall>& PostProcTimedFakeCalls() {
    static std::vector<PostProcTimedCall> calls;
    return calls;
}

void PostProcFadeIn(float smoothTime) {
    PostProcTimedFakeCalls().push_back({"PostProcFadeIn", {smoothTime}});
}

void PostProcFadeOut(float smoothTime) {
    PostProcTimedFakeCalls().push_back({"PostProcFadeOut", {smoothTime}});
}

void PostProcSetIntensity(float intensity) {
    PostProcTimedFakeCalls().push_back({"PostProcSetIntensity", {intensity}});
}

void PostProcSetEffectRange(float a, float b) {
    PostProcTimedFakeCalls().push_back({"PostProcSetEffectRange", {a, b}});
}

void PostProcSetEffectTint(float strength, uint32_t color, float saturation) {
    // A double holds any 32-bit colour exactly; the cast is needed because braces reject the
    // narrowing conversion.
    PostProcTimedFakeCalls().push_back({"PostProcSetEffectTint", {strength, (double)color, saturation}});
}
