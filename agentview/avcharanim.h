// The character animations: the 63 rows of priorities, state bits and
// sequence hashes, their resolution to a model's sequence by weapon stance,
// the choice of movement and stand animations, the weapon stance of the
// held items, the state bits across a change and the time scale of a
// sequence played for a duration.
#pragma once

#include <cstdint>

#include "agentview/avanimdata.h"

constexpr uint32_t AV_ANIM_NONE = 63;
// Hash columns of rows whose sequence the caller gives.
constexpr uint32_t AV_ANIM_HASH_CALLER = 0xFFFFFFFEu;   // -2
constexpr uint32_t AV_ANIM_HASH_EMOTE = 0xFFFFFFFDu;    // -3
constexpr uint32_t AV_ANIM_HASH_SKILL = 0xFFFFFFFCu;    // -4

// m_animFlags bits the animations own.
constexpr uint32_t AV_ANIM_STATE_CAST = 0x1;
constexpr uint32_t AV_ANIM_STATE_EMOTE = 0x2;
constexpr uint32_t AV_ANIM_STATE_NOT_ONCE = 0x4;
constexpr uint32_t AV_ANIM_STATE_MOVING = 0x8;
constexpr uint32_t AV_ANIM_STATE_CHANNEL = 0x10;
constexpr uint32_t AV_ANIM_STICKY_ATTACKED = 0x20;
constexpr uint32_t AV_ANIM_STATE_HOLD = 0x400;

struct AvCharAnimRow {
    uint32_t hash[2];  // AV_SEQ_NONE for none
    uint32_t priority;
    uint32_t exact;
    uint32_t state;
    uint32_t sticky;
    uint32_t keep;
    uint32_t playFlags;
};

const AvCharAnimRow& AvCharAnimGetRow(uint32_t animation);

// The model's sequence of an animation in a stance, through the data's
// cell for the pair: false (key AV_SEQ_NONE, index 0) when the model has
// none. With several variants one is picked at random.
bool AvCharAnimResolve(AvCharAnimData* data, uint32_t stance, uint32_t animation, uint32_t* key, uint32_t* index);

// What the movement and stand choices read of the character.
struct AvCharMotion {
    float velocity[2];  // smoothed, units a second
    float facing[2];    // unit vector
    bool turningUp, turningDown;  // the base turns toward a larger or smaller angle
    bool statusMoving;            // visible status bit 0x8
    bool player;
    bool combat;
};
// The direction of travel against the facing: 0 ahead, 4 behind, 1..3 and
// 5..7 between, 5..7 on the facing's left-hand side.
uint32_t AvCharMoveBucket(const float velocity[2], const float facing[2]);
// AV_ANIM_NONE when neither moving nor turning.
uint32_t AvCharMovementAnimation(const AvCharMotion& motion);

struct AvCharStandState {
    bool dead;
    uint32_t status;  // visible status bits
    bool combat;
    bool randomCombatIdles;  // the definition's flag 0x8000
};
// random: the context's generator, drawn only where the choice needs it.
uint32_t AvCharStandAnimation(const AvCharStandState& state, uint32_t (*random)());
// Dead: 61; else the movement animation, or the stand animation when none.
uint32_t AvCharMovementOrStand(const AvCharMotion& motion, const AvCharStandState& state, uint32_t (*random)());

struct AvCharStance {
    uint32_t stance;
    uint32_t soundClass;
};
// From the item types of both hands; attr598: the main-hand item's computed
// attribute 598; soundClass587: the sound class of its attribute 587.
AvCharStance AvCharStanceOfItems(uint32_t mainType, uint32_t offType, uint32_t attr598, uint32_t soundClass587);

// m_animFlags after a change from one animation (AV_ANIM_NONE for none) to
// another.
uint32_t AvCharAnimSwitchFlags(uint32_t flags, uint32_t from, uint32_t to);

// The time scale of a sequence of that length played for the duration
// (+infinity: its own length); a scale above 50 is logged with the name and
// replaced by 1.
float AvCharAnimScale(float length, float duration, const char16_t* name);
