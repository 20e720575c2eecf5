/*
 * Answers what to play when a model lacks a wanted sequence, and holds two geometric helpers that
 * share no state with that. One constant list of rows feeds both kinds of fallback:
 * AvSeqGetFallback searches a hash table built from it on first use, while AvSeqModelFallbacks
 * expands it into per-letter keys that AvSeqRegisterModelFallbacks passes to the model module.
 */
#include "agentview/avseq.h"

#include <cmath>
#include <numbers>

#include "base/rtl/hash.h"
#include "base/rtl/rtlassert.h"
#include "engine/model/mdlanim.h"

namespace {

struct SeqRow {
    uint32_t hash;
    uint32_t fallback[SEQ_FALLBACKS];
    uint32_t modelFallback;
};

// N means "no fallback" in a row and also marks an empty slot of the hash table, so no row may
// have it as its hash.
constexpr uint32_t N = AV_SEQ_NONE;
constexpr uint32_t M = 0x9F04883F;

constexpr SeqRow kRows[] = {
    {0x337C96C1, {0x3712868A, N}, M},          {0x34D2901F, {0x337C96C1, 0x3712868A}, M},
    {0x30213BC4, {0x3001EFF5, N}, M},          {0x3001DCFE, {0x337C96C1, 0x3712868A}, M},
    {0x33E47BF0, {N, N}, N},                   {0x3001EFF5, {0x338019B5, N}, M},
    {0x37128598, {0x3712868A, 0x33E46F23}, N}, {0x33E46E31, {0x33E46F23, N}, N},
    {0x370D234D, {0x33E48D3C, N}, N},          {0x372F7BDC, {0x33E48DF5, N}, N},
    {0x30022D0D, {0x3001CE8E, N}, N},          {0x3001CE8E, {0x3001EFF5, N}, M},
    {0x3011E7B1, {0x337C96C1, N}, M},          {0x35B1C59C, {0x33E46F23, N}, N},
    {0x365BD0E4, {0x365BEA51, 0x365BE353}, M}, {0x37136D6F, {0x371386DC, 0x365BEA51}, M},
    {0x372D0C35, {0x372D25A2, 0x365BEA51}, M}, {0x35A3BF31, {0x365BE353, 0x365BEA51}, M},
    {0x365BEA51, {0x37316AC3, 0x365BE353}, M}, {0x371386DC, {0x365BEA51, 0x365BE353}, M},
    {0x372D25A2, {0x365BEA51, 0x365BE353}, M}, {0x304ED229, {0x365BEA51, 0x365BE353}, M},
    {0x304FEF53, {0x365BEA51, 0x365BE353}, M}, {0x37316AC3, {0x365BEA51, 0x365BE353}, M},
    {0x300025FB, {0x33E46F23, N}, N},          {0x33E48D3C, {0x33E46F23, N}, N},
    {0x305EA15B, {0x30321B82, 0x3158BD67}, M}, {0x34249693, {0x35731EB7, 0x305009BE}, M},
    {0x30398267, {0x305009BE, 0x337C96C1}, M}, {0x3160244C, {0x30398267, 0x305009BE}, M},
    {0x305009BE, {0x3176ABA3, 0x337C96C1}, M}, {0x3176ABA3, {0x305009BE, 0x337C96C1}, M},
    {0x3869A0D8, {0x3712868A, N}, N},          {0x37306E37, {0x305009BE, 0x337C96C1}, M},
    {0x30500FF1, {0x37306E37, 0x337C96C1}, M}, {0x35621277, {0x35731EB7, 0x305009BE}, M},
    {0x30321B82, {0x3158BD67, 0x3712868A}, M}, {0x3158BD67, {0x30321B82, 0x3712868A}, M},
    {0x36557AF2, {0x30321B82, 0x3158BD67}, M}, {0x3719E6E0, {0x30321B82, 0x33E46F23}, M},
    {0x300F0B66, {0x3712868A, N}, N},          {0x3712868A, {0x33E46F23, N}, N},
    {0x33D7112B, {0x300F0B66, 0x3712868A}, N}, {0x33E46F23, {0x3712868A, N}, N},
    {0x370D243F, {0x33D7112B, N}, N},          {0x372F7CCE, {0x370D243F, N}, N},
    {0x338019B5, {N, N}, N},                   {0x36FF1A97, {0x304FEF10, 0x33E46F23}, M},
    {0x304FEF10, {0x36FF1A97, 0x33E46F23}, M}, {0x33E48DF5, {0x33E48D3C, 0x33E46F23}, N},
    {0x36738A6D, {0x338019B5, N}, N},          {0x31B7057B, {0x300025FB, 0x33E46F23}, N},
    {0x33BBD495, {0x300F0B66, 0x305009BE}, M}, {0x337428C9, {0x365BE353, N}, M},
    {0x3712C1C2, {0x365BE353, N}, M},          {0x372C6088, {0x365BE353, N}, M},
    {0x365BE353, {0x365BEA51, 0x337428C9}, M},
};
constexpr uint32_t kRowCount = sizeof(kRows) / sizeof(kRows[0]);
static_assert(kRowCount == 57);

// The 57 rows give p = 64 and a capacity of 128. A power of two lets a mask replace the modulo,
// and a table less than half full guarantees that every probe meets an empty slot and ends.
constexpr uint32_t Capacity() {
    uint32_t p = 1;
    while (p <= kRowCount)
        p <<= 1;
    return p * 2;
}
constexpr uint32_t kCapacity = Capacity();

struct FallbackTable {
    SeqRow entries[kCapacity];
    FallbackTable() {
        for (SeqRow& e : entries)
            e = {N, {N, N}, N};
        for (const SeqRow& row : kRows) {
            // Collisions move on to the next slot, wrapping at the end. AvSeqGetFallback walks the
            // same way and stops at the first empty slot, so nothing may ever be removed from the
            // table.
            uint32_t slot = HashUint32(row.hash) & (kCapacity - 1);
            while (entries[slot].hash != N)
                slot = (slot + 1) & (kCapacity - 1);
            entries[slot] = row;
        }
    }
};

const FallbackTable& Table() {
    static const FallbackTable table;
    return table;
}

constexpr char kStanceLetters[AV_STANCES] = {'u', 's', 'w', 'h', 'b', 't', 'p', 'r', 'c', 'd', 'y', 'a'};
// Each row starts with its own stance and lists eight of the twelve. Row 0 reads u, s, d, t, h, b,
// c, r. Stances 6, 10 and 11 stand in no row but their own, so they never replace another stance.
constexpr uint8_t kStanceOrder[AV_STANCES][8] = {
    {0, 1, 9, 5, 3, 4, 8, 7}, {1, 9, 5, 0, 3, 4, 8, 7}, {2, 1, 9, 5, 0, 3, 4, 7},  {3, 4, 2, 1, 9, 0, 8, 7},
    {4, 1, 2, 9, 0, 3, 8, 7}, {5, 1, 7, 8, 0, 4, 3, 9}, {6, 3, 4, 0, 1, 8, 7, 9},  {7, 1, 2, 8, 9, 0, 4, 3},
    {8, 7, 1, 2, 9, 0, 3, 4}, {9, 1, 2, 5, 0, 3, 8, 4}, {10, 3, 8, 2, 1, 0, 7, 9}, {11, 5, 1, 8, 2, 7, 3, 9},
};

}  // namespace

// Folds 26 letters into the range 0 to 22: k shares 9 with j, v shares 15 with q, and z shares 21
// with x. The argument must be a lowercase letter.
uint32_t AvSeqLetterIndex(char c) {
    return (uint32_t)(c - 'a') - (c >= 'k') - (c >= 'v') - 4 * (c == 'v') - (c >= 'z') - (c == 'z');
}

// The letter index acts as the last digit in base 23, so the keys of one hash differ for letters
// of different index. The arithmetic wraps at 32 bits on purpose: hash 0 with letter b gives
// 0xE0000001.
uint32_t AvSeqKey(uint32_t hash, char letter) {
    return hash * 23u + AvSeqLetterIndex(letter) - 0x20000000u;
}

char AvSeqStanceLetter(uint32_t stance) {
    ASSERTMSG(stance < AV_STANCES, "stance < AV_STANCES");
    return kStanceLetters[stance];
}

const uint8_t* AvSeqStanceOrder(uint32_t stance) {
    ASSERTMSG(stance < AV_STANCES, "stance < AV_STANCES");
    return kStanceOrder[stance];
}

// Each attempt reads the row of the original hash and does not follow the fallback's own row.
// Callers should keep passing the original: 0x3712868A and 0x33E46F23 name each other as first
// fallback, so a chain of first attempts would never end.
uint32_t AvSeqGetFallback(uint32_t hash, uint32_t attempt) {
    ASSERTMSG(attempt <= SEQ_FALLBACKS, "attempt <= SEQ_FALLBACKS");
    if (!attempt)
        return hash;
    const FallbackTable& t = Table();
    for (uint32_t slot = HashUint32(hash) & (kCapacity - 1);; slot = (slot + 1) & (kCapacity - 1)) {
        const SeqRow& e = t.entries[slot];
        if (e.hash == N)
            return N;
        if (e.hash == hash)
            return e.fallback[attempt - 1];
    }
}

const std::vector<AvSeqModelFallback>& AvSeqModelFallbacks() {
    static const std::vector<AvSeqModelFallback> list = [] {
        // Eight of the twelve stance letters; r, c, y and a get no entry.
        static constexpr char kLetters[] = {'b', 'h', 'w', 's', 'u', 't', 'p', 'd'};
        std::vector<AvSeqModelFallback> out;
        for (const SeqRow& row : kRows) {
            if (row.modelFallback == N)
                continue;
            for (char c : kLetters)
                out.push_back({AvSeqKey(row.hash, c), row.modelFallback});
        }
        return out;
    }();
    return list;
}

void AvSeqRegisterModelFallbacks() {
    const std::vector<AvSeqModelFallback>& list = AvSeqModelFallbacks();
    uint32_t replacement;
    // Finding the first key already answered by the model module shows that the list was handed
    // over before.
    if (list.empty() || MdlAnimFallback(list[0].key, &replacement))
        return;
    std::vector<uint32_t> pairs;
    for (const AvSeqModelFallback& f : list) {
        pairs.push_back(f.key);
        pairs.push_back(f.fallback);
    }
    ModelSetAnimFallbacks((uint32_t)(pairs.size() / 2), reinterpret_cast<const uint32_t(*)[2]>(pairs.data()));
}

// Takes off or adds one turn at most, so the result lies within -pi to pi only for input within
// three pi of zero. An angle of 4 becomes about -2.283.
void AvWrapAngle(float* angle) {
    constexpr float pi = std::numbers::pi_v<float>;
    if (*angle > pi)
        *angle -= 2 * pi;
    else if (*angle < -pi)
        *angle += 2 * pi;
}

// Distances count in lengths of the direction vector, which need not be a unit vector. Passing the
// same nearest through a series of tests leaves the closest hit in it; a tie counts as a hit, and
// a miss leaves it unchanged.
uint32_t AvIntersectCylinder(const float centre[2], float radius, float z0, float z1, const float origin[3],
                             const float direction[3], float* nearest) {
    float ox = origin[0] - centre[0], oy = origin[1] - centre[1];
    float dx = direction[0], dy = direction[1];
    float a = dx * dx + dy * dy;
    float tNear, tFar;
    // The limit is relative to the whole length, so the scale of the direction does not matter. It
    // keeps the division by a below away from zero, and a zero direction also lands here and
    // misses.
    if (a <= 1e-12f * (a + direction[2] * direction[2])) {
        // An upright ray never crosses the side; it is inside or outside the
        // whole way, and where inside it enters through the end it meets.
        if (ox * ox + oy * oy > radius * radius || direction[2] == 0)
            return 0;
        float t0 = (z0 - origin[2]) / direction[2], t1 = (z1 - origin[2]) / direction[2];
        tNear = t0 < t1 ? t0 : t1;
        tFar = t0 < t1 ? t1 : t0;
        if (tFar < 0)
            return 0;
        if (tNear < 0)
            tNear = 0;
        if (tNear > *nearest)
            return 0;
        *nearest = tNear;
        return 1;
    }
    // Solves the quadratic with half the usual b. For a cylinder of radius 2 centred 10 ahead
    // along a unit ray, b = -10, c = 96 and disc = 4, so the ray enters at 8 and leaves at 12.
    float b = ox * dx + oy * dy;
    float c = ox * ox + oy * oy - radius * radius;
    float disc = b * b - a * c;
    if (disc < 0)
        return 0;
    float root = std::sqrt(disc);
    tNear = (-b - root) / a;
    tFar = (-b + root) / a;
    // Behind the origin is not on the ray; from inside, the ray starts at 0.
    if (tFar < 0)
        return 0;
    if (tNear < 0)
        tNear = 0;
    if (tNear > *nearest && tFar > *nearest)
        return 0;
    float zNear = origin[2] + tNear * direction[2], zFar = origin[2] + tFar * direction[2];
    // The stretch inside the endless cylinder lies wholly below or above the solid. Merely
    // touching an end plane counts as a miss.
    if ((zNear <= z0 && zFar <= z0) || (zNear >= z1 && zFar >= z1))
        return 0;
    // A ray from above or below may cross the side beyond an end; it meets
    // the solid where it passes that end, which decides between views that
    // stand one above the other.
    if (direction[2] != 0) {
        // With the cylinder above standing from z 0 to 10, a ray from z 20 along (1, 0, -1) is at
        // z 12 when it crosses the side at 8. It reaches the end plane at 10, and that becomes the
        // entry.
        float t0 = (z0 - origin[2]) / direction[2], t1 = (z1 - origin[2]) / direction[2];
        float slabNear = t0 < t1 ? t0 : t1;
        if (slabNear > tNear)
            tNear = slabNear;
    }
    if (tNear > *nearest)
        return 0;
    *nearest = tNear;
    return 1;
}
