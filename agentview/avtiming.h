// Attack, skill and channel timing of a character: which animation plays
// when, how fast, and when the swing, hit, second hit, arrow, delayed
// sequence and activation triggers come due, so that the animation's hit
// point meets the moment the server's result shows. Pure plans: the
// character view carries them out.
#pragma once

#include <cstdint>
#include <vector>

// Durations from the server beyond this are taken as this.
constexpr float AV_TIMING_MAX_SECONDS = 60.0f;

struct AvTimedTrigger {
    uint32_t type;
    float time;  // seconds from now
    bool operator==(const AvTimedTrigger&) const = default;
};

// The attack animation by the action: 42 with the next-attack mark, 43
// with a value, 44 after an attack (sticky bit 0x20), else 41.
uint32_t AvAttackAnimation(bool nextAttackMark, uint32_t value, uint32_t animFlags);
// D: modifier x interval, x 1.25 with the mark; not finite or negative
// counts as 0, above AV_TIMING_MAX_SECONDS as that.
float AvAttackDuration(float interval, float modifier, bool nextAttackMark);

struct AvAttackStreak {
    uint32_t streakClass;  // e
    uint32_t flagByte;     // f
    uint32_t actionFlag;   // the action's flag byte (0 unless set here)
};
// By the visible status's field (bits 24..30) and the main-hand type.
AvAttackStreak AvAttackStreakOf(uint32_t visibleStatus, uint32_t mainHandType);

struct AvAttackInput {
    float duration;  // D
    bool nextAttackMark;
    // The sequence: length and trigger times of kinds 1 (hit), 19
    // (release) and 21 (second hit), +infinity for none; a hit at or
    // before the start counts as none.
    float length, hit, release, secondHit;
    uint32_t mainHandType;
    uint32_t streakClass, flagByte;
    bool visible;  // base opacity not 0
};

struct AvAttackPlan {
    float hitTime;  // H
    // The sequence plays now for playDuration, or animation 35 plays first
    // and a type-4 trigger brings the sequence after `wait`.
    bool waits;
    float wait;
    float playDuration;
    bool streak;  // a streak of class e for H starts now
    bool setsActionFlag;
    uint32_t actionFlag;
    std::vector<AvTimedTrigger> triggers;  // in the order they are added
};
AvAttackPlan AvAttackTiming(const AvAttackInput& in);

// The cast animation and its wind-up for an activation of t seconds.
struct AvCastAnimations {
    uint32_t cast, windUp;
};
AvCastAnimations AvSkillCastAnimations(float activation, bool special, uint32_t skillType, bool targetOther);

struct AvSkillInput {
    float activation;  // t
    // The sequence chosen: its length and kind-1 time (+infinity none).
    float length, hit;
};
struct AvSkillPlan {
    bool instant;  // below 0.1 s: no animation
    // The wind-up plays now and a type-5 trigger brings the cast after
    // `rest`, or the cast plays now for playDuration.
    bool windUpFirst;
    float rest;
    float playDuration;
    float shown[2];  // the broadcast's two times
    std::vector<AvTimedTrigger> triggers;
};
// t not finite or negative counts as 0; above AV_TIMING_MAX_SECONDS as that.
AvSkillPlan AvSkillTiming(const AvSkillInput& in);

struct AvChannelInput {
    float duration;  // d
    bool haveBegin, haveEnd;  // animations 56 and 58 resolve
    float beginLength, endLength;
    bool channelling;  // state bit 0x10 with 56 or 57 playing
};
struct AvChannelPlan {
    bool onlyEnd;  // 58 plays over d
    bool discardOne;  // one pending type-19 trigger goes
    bool playsBegin;
    float beginDuration, endDuration;
    std::vector<AvTimedTrigger> triggers;
};
AvChannelPlan AvChannelTiming(const AvChannelInput& in);
