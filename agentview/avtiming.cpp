/*
 * Turns the durations of attacks, skill casts and channels into plans: how long a sequence plays,
 * how long it waits first, and which triggers come due after how many seconds. The three planners
 * put the duration through Sane, then fit the sequence's own times to it, by scaling the sequence
 * or by starting it late. No state is kept between calls; a result of AvAttackDuration can serve
 * as the duration given to AvAttackTiming.
 */
#include "agentview/avtiming.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float kNoHitPoint = 0.001f;
constexpr float kSlack = 0.05f;
constexpr float kSwingLead = 0.1f;
constexpr float kInstant = 0.1f;

// Server times: a broken one must not park the character for good.
float Sane(float seconds) {
    // Written as a negated test so that NaN, for which > is false, also gives 0. Positive infinity
    // passes it and is capped at 60 below.
    if (!(seconds > 0))
        return 0;
    return std::min(seconds, AV_TIMING_MAX_SECONDS);
}

}  // namespace

uint32_t AvAttackAnimation(bool nextAttackMark, uint32_t value, uint32_t animFlags) {
    if (nextAttackMark)
        return 42;
    if (value)
        return 43;
    return (animFlags & 0x20) ? 44 : 41;
}

float AvAttackDuration(float interval, float modifier, bool nextAttackMark) {
    float d = modifier * interval;
    if (nextAttackMark)
        d *= 1.25f;
    return Sane(d);
}

AvAttackStreak AvAttackStreakOf(uint32_t visibleStatus, uint32_t mainHandType) {
    AvAttackStreak s = {1, 2, 0};
    if (((visibleStatus >> 24) & 0x7F) != 2)
        return s;
    switch (mainHandType) {
        case 36: s = {10, 10, 10}; break;
        case 27: s.streakClass = 10; break;
        case 35: s.streakClass = 9; break;
        case 15: s.streakClass = 11; break;
        default: break;
    }
    return s;
}

AvAttackPlan AvAttackTiming(const AvAttackInput& in) {
    AvAttackPlan p = {};
    const float D = Sane(in.duration);
    // A hit trigger at or before the sequence's start (a model's own
    // times) gives nothing to scale by: timed as a sequence without one.
    const float h = in.hit > 0 && std::isfinite(in.hit) ? in.hit : kNoHitPoint;
    float r = INFINITY;
    if (in.mainHandType == 5 || in.mainHandType == 28) {
        p.setsActionFlag = true;
        p.actionFlag = in.flagByte;
        if (in.mainHandType == 5)
            r = in.release;
    }
    // The mark moves the hit from 1/2 to 2/5 of the duration, which cancels the 1.25 of
    // AvAttackDuration: 2 s unmarked and 2.5 s marked both hit at 1 s.
    const float H = in.nextAttackMark ? D * 0.4f : D * 0.5f;
    const float T = H - kSwingLead;
    float s2 = in.secondHit;
    if (std::isinf(s2) && in.nextAttackMark)
        s2 = H + D * 0.3f;
    p.hitTime = H;
    // Too little time for a late start, so the sequence is scaled until its hit falls on H: h = 1
    // and H = 0.5 give k = 0.5, half the length.
    if (H <= h + kSlack) {
        const float k = H / h;
        p.playDuration = in.length * k;
        // +infinity is "none", which stays none (an attack of no duration
        // has k = 0).
        if (!std::isinf(r))
            r *= k;
        if (!std::isinf(s2))
            s2 *= k;
        p.streak = in.streakClass && in.visible;
    } else {
        // Time to spare: D = 2 unmarked with h = 0.4 gives H = 1 and W = 0.6, and a sequence
        // started at 0.6 reaches its hit at 1.
        const float W = H - h;
        p.waits = true;
        p.wait = W;
        p.playDuration = INFINITY;
        // Infinity plus W stays infinity, so absent times need no test here.
        r += W;
        s2 += W;
        p.triggers.push_back({4, W});
    }
    p.triggers.push_back({18, T});
    p.triggers.push_back({8, T + kSlack});
    p.triggers.push_back({6, H});
    if (!std::isinf(r))
        p.triggers.push_back({2, r});
    if (!std::isinf(s2)) {
        p.triggers.push_back({18, std::max(s2 - kSlack, 0.0f)});
        p.triggers.push_back({7, s2});
    }
    return p;
}

AvCastAnimations AvSkillCastAnimations(float t, bool special, uint32_t type, bool targetOther) {
    if (special)
        return type == 22 ? AvCastAnimations{46, 38} : AvCastAnimations{47, 39};
    uint32_t windUp = targetOther ? 37 : 36;
    if (t <= 0.667f)
        return {52, windUp};
    if (t <= 1.5f)
        return {targetOther ? 51u : 50u, windUp};
    return {targetOther ? 49u : 48u, windUp};
}

AvSkillPlan AvSkillTiming(const AvSkillInput& in) {
    AvSkillPlan p = {};
    const float t = Sane(in.activation);
    if (t < kInstant) {
        p.instant = true;
        p.shown[0] = p.shown[1] = t;
        p.triggers.push_back({6, t});
        return p;
    }
    const float d = std::isinf(in.hit) ? 0.0f : in.hit;
    // t = 2 with a hit at 0.5 leaves 1.5 s for the wind-up. t = 0.5 with a hit at 0.45 leaves too
    // little, so the cast is stretched by 0.5 / 0.45.
    const float rest = t - d;
    p.rest = rest;
    if (rest > kInstant) {
        p.windUpFirst = true;
        p.playDuration = INFINITY;
        p.triggers.push_back({5, rest});
    } else {
        // No hit point: the cast plays at its own pace.
        p.playDuration = d > 0 ? in.length * t / d : INFINITY;
    }
    p.triggers.push_back({6, t});
    p.shown[0] = rest + d;
    p.shown[1] = t;
    return p;
}

AvChannelPlan AvChannelTiming(const AvChannelInput& in) {
    AvChannelPlan p = {};
    const float d = Sane(in.duration);
    if (!in.haveBegin || !in.haveEnd) {
        p.onlyEnd = true;
        p.endDuration = d;
        return p;
    }
    float l1 = in.beginLength, l2 = in.endLength;
    // One factor keeps the proportion: 2 s and 1 s within 1.5 s become 1 s and 0.5 s, with the
    // trigger at 1 s.
    if (l1 + l2 > d) {
        float k = d / (l1 + l2);
        l1 *= k;
        l2 *= k;
    }
    p.beginDuration = l1;
    p.endDuration = l2;
    if (in.channelling)
        p.discardOne = true;
    else
        p.playsBegin = true;
    p.triggers.push_back({19, d - l2});
    return p;
}
