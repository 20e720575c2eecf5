#include "agentview/avcharanim.h"

#include <cmath>

#include "agentview/avseq.h"
#include "base/rtl/filedisplay.h"
#include "base/rtl/log.h"
#include "base/rtl/mem.h"
#include "base/rtl/random.h"
#include "base/rtl/rtlassert.h"

namespace {

constexpr uint32_t N = AV_SEQ_NONE;
constexpr uint32_t CALLER = AV_ANIM_HASH_CALLER, EMOTE = AV_ANIM_HASH_EMOTE, SKILL = AV_ANIM_HASH_SKILL;

// {hash 0, hash 1}, priority, exact, state, sticky, keep, play flags.
constexpr AvCharAnimRow kRows[AV_CHAR_ANIMATIONS] = {
    {{0x33E48DF5, N}, 0x0, 0, 0, 0, 0, 0},            // 0 idle of status 0x4000
    {{0x33E48D3C, N}, 0x0, 0, 0, 0, 0, 0},            // 1 idle of status 0x2000
    {{0x33E46F23, N}, 0x0, 0, 0, 0, 0, 0},            // 2 stand
    {{0x3712868A, N}, 0x1, 0, 0, 0, 0x20, 0},         // 3 combat idle
    {{0x372F7BDC, N}, 0x10, 0, 0, 0, 0, 4},           // 4 fidget of 0
    {{0x370D234D, 0x33E3FEA7}, 0x10, 0, 0, 0, 0, 4},  // 5 fidget of 1
    {{0x33E46E31, N}, 0x10, 0, 0, 0, 0, 4},           // 6 fidget of stand
    {{0x37128598, N}, 0x11, 0, 0, 0, 0x20, 4},        // 7 combat idle variant
    {{0x31B7057B, N}, 0x18, 0, 0, 0, 0, 4},           // 8 status 0x4000 begins
    {{0x372F7CCE, N}, 0x18, 0, 0, 0, 0, 4},           // 9 status 0x4000 ends
    {{0x300025FB, N}, 0x18, 0, 0, 0, 0, 4},           // 10 status 0x2000 begins
    {{0x370D243F, N}, 0x18, 0, 0, 0, 0, 4},           // 11 status 0x2000 ends
    {{EMOTE, N}, 0x20, 0, 0x2, 0, 0, 4},              // 12 emote
    {{EMOTE, N}, 0x20, 0, 0x2, 0, 0, 0},              // 13 looping emote
    {{0x3001CE8E, N}, 0x30, 0, 0, 0, 0, 4},           // 14 status 0x1000 begins
    {{0x30022D0D, N}, 0x30, 0, 0, 0, 0, 4},           // 15 model replaced
    {{0x33BBD495, N}, 0x30, 0, 0, 0, 0, 4},           // 16 status 0x1000 ends
    {{0x365BE353, N}, 0x40, 0, 0x8, 0, 0, 0},         // 17 walk
    {{0x337428C9, N}, 0x40, 0, 0x8, 0, 0, 0},         // 18 walk backward
    {{0x3712C1C2, N}, 0x40, 0, 0x8, 0, 0, 0},         // 19 backward diagonal
    {{0x372C6088, N}, 0x40, 0, 0x8, 0, 0, 0},         // 20 backward diagonal
    {{0x365BD0E4, N}, 0x40, 0, 0x8, 0, 0, 0},         // 21 combat run forward
    {{0x37136D6F, N}, 0x40, 0, 0x8, 0, 0, 0},         // 22 combat run diagonal
    {{0x372D0C35, N}, 0x40, 0, 0x8, 0, 0, 0},         // 23 combat run diagonal
    {{0x365BEA51, N}, 0x40, 0, 0x8, 0, 0, 0},         // 24 run forward
    {{0x304ED229, N}, 0x40, 0, 0x8, 0, 0, 0},         // 25 sideways
    {{0x304FEF53, N}, 0x40, 0, 0x8, 0, 0, 0},         // 26 sideways
    {{0x371386DC, N}, 0x40, 0, 0x8, 0, 0, 0},         // 27 run diagonal
    {{0x372D25A2, N}, 0x40, 0, 0x8, 0, 0, 0},         // 28 run diagonal
    {{0x35A3BF31, 0}, 0x40, 0, 0x8, 0, 0, 0},         // 29 movement with status 0x8
    {{0x365BF223, 0x37316AC3}, 0x40, 0, 0x8, 0, 0, 0},  // 30 fast run
    {{0x36FF1A97, N}, 0x40, 0, 0x8, 0, 0, 0},         // 31 turn (flag 0x2000)
    {{0x304FEF10, N}, 0x40, 0, 0x8, 0, 0, 0},         // 32 turn (flag 0x4000)
    {{0x35B1C59C, N}, 0x50, 0, 0, 0, 0, 4},           // 33 pick up
    {{0x33D7112B, 0x300F0B66}, 0x50, 0, 0x400, 0, 0, 4},  // 34 resurrection
    {{0x3712868A, N}, 0x110, 0, 0, 0x20, 0, 0},       // 35 attack wait
    {{0x30321B82, N}, 0x110, 0, 0x1, 0, 0, 0},        // 36 cast wind-up (self)
    {{0x3158BD67, N}, 0x110, 0, 0x1, 0, 0, 0},        // 37 cast wind-up (other)
    {{0x36557AF2, N}, 0x110, 0, 0x1, 0, 0, 0},        // 38 cast wind-up, kind 22
    {{0x3719E6E0, N}, 0x110, 0, 0x1, 0, 0, 0},        // 39 cast wind-up, other kinds
    {{0x305EA15B, N}, 0x110, 0, 0, 0, 0, 0},          // 40
    {{0x337C96C1, N}, 0x120, 0, 0, 0x20, 0, 4},       // 41 attack
    {{0x3001DCFE, N}, 0x120, 0, 0, 0x20, 0, 4},       // 42 attack with next-attack mark
    {{0x3011E7B1, N}, 0x120, 0, 0, 0x20, 0, 4},       // 43 attack with value
    {{0x34D2901F, N}, 0x120, 1, 0, 0x20, 0, 4},       // 44 follow-up attack
    {{SKILL, N}, 0x120, 0, 0, 0, 0, 4},               // 45 attack skill
    {{0x34249693, N}, 0x120, 0, 0x1, 0, 0, 4},        // 46 special skill, kind 22
    {{0x35621277, N}, 0x120, 0, 0x1, 0, 0, 4},        // 47 special skill
    {{0x30398267, N}, 0x120, 0, 0x1, 0, 0, 4},        // 48 long cast (self)
    {{0x3160244C, N}, 0x120, 0, 0x1, 0, 0, 4},        // 49 long cast (other)
    {{0x305009BE, N}, 0x120, 0, 0x1, 0, 0, 4},        // 50 medium cast (self)
    {{0x3176ABA3, N}, 0x120, 0, 0x1, 0, 0, 4},        // 51 medium cast (other)
    {{0x37306E37, 0x30500FF1}, 0x120, 0, 0x1, 0, 0, 4},  // 52 short cast
    {{0x338019B5, N}, 0x180, 0, 0, 0, 0, 4},          // 53 hit reaction
    {{0x36738A6D, N}, 0x180, 0, 0, 0, 0, 4},          // 54 hit reaction in status 0x4000
    {{0x338019B5, 0x36D2D133}, 0x200, 0, 0x410, 0, 0, 4},  // 55 channel
    {{0x3001EFF5, N}, 0x201, 0, 0x410, 0, 0, 4},      // 56 channel begins
    {{0x33E47BF0, N}, 0x200, 0, 0x410, 0, 0, 0},      // 57 channel loop
    {{0x33D7112B, 0x300F0B66}, 0x201, 0, 0x410, 0, 0, 4},  // 58 channel ends
    {{CALLER, N}, 0x300, 0, 0, 0, 0, 4},              // 59 caller sequence
    {{CALLER, N}, 0x300, 0, 0, 0, 0, 0},              // 60 caller sequence, looping
    {{0x30213BC4, N}, 0x500, 0, 0, 0, 0, 7},          // 61 dead
    {{0x30213BC4, N}, 0x500, 0, 0x400, 0, 0, 4},      // 62 death
};

constexpr uint32_t kAllStances = 0xFFF;
constexpr float kMaxScale = 50.0f;

bool IsSequenceHash(uint32_t h) {
    return h != N && h != CALLER && h != EMOTE && h != SKILL;
}

// The entry of the hash in the first stance of the order that has it.
uint32_t TryStances(const AvCharAnimData* data, uint32_t hash, uint32_t stance, uint32_t tries) {
    uint32_t left = kAllStances;
    const uint8_t* order = AvSeqStanceOrder(stance);
    for (uint32_t i = 0; i < tries; ++i) {
        left &= ~(1u << order[i]);
        if (uint32_t entry = AnimFindEntry(data, AvSeqKey(hash, AvSeqStanceLetter(order[i]))))
            return entry;
    }
    if (tries > 1)
        for (uint32_t s = 0; s < AV_STANCES; ++s)
            if (left & (1u << s))
                if (uint32_t entry = AnimFindEntry(data, AvSeqKey(hash, AvSeqStanceLetter(s))))
                    return entry;
    return 0;
}

}  // namespace

const AvCharAnimRow& AvCharAnimGetRow(uint32_t animation) {
    ASSERTMSG(animation < AV_CHAR_ANIMATIONS, "animation < CHAR_ANIMATIONS");
    return kRows[animation];
}

bool AvCharAnimResolve(AvCharAnimData* data, uint32_t stance, uint32_t animation, uint32_t* key, uint32_t* index) {
    const AvCharAnimRow& row = AvCharAnimGetRow(animation);
    ASSERTMSG(stance < AV_STANCES, "stance < AV_STANCES");
    ASSERT(data && data->m_seqCache.size() == AV_ANIM_CELLS);
    uint16_t& cell = data->m_seqCache[animation * AV_STANCES + stance];
    uint32_t entry = cell == AV_ANIM_CELL_NOT_AVAILABLE ? 0 : cell;
    if (!cell) {
        for (uint32_t h = 0; h < 2 && !entry; ++h) {
            if (!IsSequenceHash(row.hash[h]))
                continue;
            for (uint32_t attempt = 0; attempt <= SEQ_FALLBACKS && !entry; ++attempt) {
                uint32_t f = AvSeqGetFallback(row.hash[h], attempt);
                if (f == N)
                    continue;
                entry = TryStances(data, f, stance, attempt == 0 && row.exact ? 1 : 8);
            }
        }
        cell = entry ? (uint16_t)entry : AV_ANIM_CELL_NOT_AVAILABLE;
    }
    if (!entry) {
        *key = N;
        *index = 0;
        return false;
    }
    const IAgentView::CCharAnimEntry& e = data->m_dataArray[entry];
    *key = e.key;
    *index = e.first + (e.count > 1 ? RandomGet() % e.count : 0);
    return true;
}

uint32_t AvCharMoveBucket(const float v[2], const float f[2]) {
    float s = std::sqrt(v[0] * v[0] + v[1] * v[1]);
    float ux = v[0] / s, uy = v[1] / s;
    float d = f[0] * ux + f[1] * uy;
    bool side = uy * f[0] - f[1] * ux >= 0;
    if (d > 0.92388f)
        return 0;
    if (d < -0.92388f)
        return 4;
    if (d > 0.382683f)
        return side ? 7 : 1;
    if (d > -0.382683f)
        return side ? 6 : 2;
    return side ? 5 : 3;
}

uint32_t AvCharMovementAnimation(const AvCharMotion& m) {
    static constexpr uint8_t kTable[5][8] = {
        {29, 29, 29, 20, 18, 19, 29, 29}, {30, 30, 26, 20, 18, 19, 25, 30}, {24, 28, 26, 20, 18, 19, 25, 27},
        {21, 23, 26, 20, 18, 19, 25, 22}, {17, 17, 17, 20, 18, 19, 17, 17},
    };
    float s2 = m.velocity[0] * m.velocity[0] + m.velocity[1] * m.velocity[1];
    // Not a speed at all (a broken reading) is standing.
    if (!(s2 > 0) || !std::isfinite(s2))
        return m.turningUp ? 31 : m.turningDown ? 32 : AV_ANIM_NONE;
    uint32_t row = m.statusMoving                ? 0
                   : m.player && s2 >= 99225.0f ? 1
                   : s2 >= 22500.0f             ? (m.combat ? 3 : 2)
                                                : 4;
    return kTable[row][AvCharMoveBucket(m.velocity, m.facing)];
}

uint32_t AvCharStandAnimation(const AvCharStandState& s, uint32_t (*random)()) {
    if (s.dead)
        return 61;
    if (s.status & 0x4000)
        return 0;
    if (s.status & 0x2000)
        return 1;
    if (s.combat || (s.randomCombatIdles && (random() & 3) == 3))
        return random() % 8 < 5 ? 7 : 3;
    return 2;
}

uint32_t AvCharMovementOrStand(const AvCharMotion& motion, const AvCharStandState& state, uint32_t (*random)()) {
    if (state.dead)
        return 61;
    uint32_t move = AvCharMovementAnimation(motion);
    return move != AV_ANIM_NONE ? move : AvCharStandAnimation(state, random);
}

AvCharStance AvCharStanceOfItems(uint32_t mainType, uint32_t offType, uint32_t attr598, uint32_t soundClass587) {
    AvCharStance r = {0, 0};
    switch (mainType) {
        case 2: r = {2, 2}; break;
        case 5: r = {4, 1}; break;
        case 6: r = {attr598 ? 3u : 6u, 0}; break;
        case 15: r = {3, 3}; break;
        case 22: r = {7, soundClass587}; break;
        case 26: r = {8, soundClass587}; break;
        case 27: r = {2, 7}; break;
        case 28:
        case 42: r = {5, 0}; break;
        case 32: r = {9, 4}; break;
        case 35: r = {10, 5}; break;
        case 36: r = {11, 6}; break;
        default: break;
    }
    if (offType == 24 && mainType != 22 && mainType != 36)
        r.stance = 1;
    return r;
}

uint32_t AvCharAnimSwitchFlags(uint32_t flags, uint32_t from, uint32_t to) {
    const AvCharAnimRow& next = AvCharAnimGetRow(to);
    uint32_t clear = from == AV_ANIM_NONE ? 0 : AvCharAnimGetRow(from).state;
    if (!next.keep)
        clear |= AV_ANIM_STICKY_ATTACKED;
    return (flags & ~clear) | next.state | next.sticky;
}

float AvCharAnimScale(float length, float duration, const char16_t* name) {
    if (std::isinf(duration) && duration > 0)
        return 1.0f;
    float scale = length / duration;
    // A sequence of no length, or a duration of none or below it, would
    // time its end trigger at no finite moment.
    const bool usable = scale > 0 && std::isfinite(scale);
    if (scale <= kMaxScale && usable)
        return scale;
    // The name is the model's file: an archive file shows as its id.
    char16_t* shown = FileGetDisplayName(name ? name : u"");
    if (scale > kMaxScale)
        AvLog(LOG_ERROR, u"Animation scale limit exceeded: %s", shown);
    else
        AvLog(LOG_ERROR, u"Animation scale not usable (%g s for %g s): %s", (double)length, (double)duration, shown);
    MemFree(shown);
    return 1.0f;
}
