/*
 * Picks and plays positioned sounds for hits, footsteps, armour, projectiles and model events.
 * Each request is turned into a sound file, either a fixed id from the tables or a file the model
 * lists under a key, and then goes to the sound system. Some sounds are fired and forgotten, while
 * others are held by handle so that volume or script variables can be set before the start. One
 * module-wide state holds the hit table, a scratch file list and a count of recent hits that lets
 * busy fights add an extra sound. AvSoundInitialize must run first, or hit lookups find only the
 * per-class defaults.
 */
#include "agentview/avsound.h"

#include <bit>
#include <cmath>
#include <limits>
#include <unordered_map>

#include "agentview/avtrigger.h"
#include "base/rtl/array.h"
#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "base/rtl/random.h"
#include "base/rtl/rtlassert.h"
#include "engine/model/mdlhandle.h"
#include "engine/sound/sndcompat.h"

namespace {

constexpr uint32_t FLAGS_3D = 0x41;
constexpr uint32_t FLAGS_HANDLE = 1;
constexpr uint32_t FLAG_LOCAL = 0x2000;

constexpr uint32_t kModelKeys[AV_SOUND_MODEL_KEYS] = {0x300F0AA8, 0xC0933155, 0x9D240AA8,
                                                      0x4FA575C2, 0x7F99CF5D, 0x3282286F};

// Rows are sound classes 1 to 7 and columns are armour bit numbers 0 to 9; AvSoundInitialize turns
// both into map keys.
constexpr uint32_t kHitTable[7][10] = {
    {79815, 87269, 79822, 79828, 175198, 89729, 79839, 79840, 175204, 79839},
    {78310, 111855, 78332, 78343, 175210, 111855, 78354, 78522, 175214, 78354},
    {78959, 78970, 78981, 78986, 175220, 111856, 79008, 79019, 175221, 79008},
    {175238, 175249, 175260, 175271, 175272, 175283, 175294, 175300, 175311, 175294},
    {205556, 205567, 205578, 205589, 205590, 205601, 205612, 205623, 205634, 205612},
    {205645, 205656, 205667, 205678, 205679, 205690, 205701, 205712, 205723, 205701},
    {80405, 79041, 79050, 79504, 175316, 111857, 79085, 79096, 175320, 79085},
};
// Indexed by sound class, for pairs the hit table lacks; 0 means no sound.
constexpr uint32_t kDefaultHit[15] = {0, 0, 0, 0, 0, 0, 0, 0, 111858, 107746, 111859, 107738, 111861, 107742, 111860};
constexpr uint32_t kCrowd[15] = {0, 0, 78952, 78953, 175227, 205545, 0, 35027, 0, 0, 0, 0, 0, 0, 0};
// One row per armour bit number, tried left to right until the model has a file for a key.
constexpr uint32_t kModelHitKeys[10][2] = {
    {0x301369CE, 0x314AC299}, {0x34BCBF43, 0x33D97C67}, {0x3002959E, 0x314AC299}, {0x32F8E42D, 0x4C0EC2AB},
    {0x3732DB6D, 0x32F8E42D}, {0x33D97C67, 0x34BCBF43}, {0x4C0EC2AB, 0x32F8E42D}, {0x314AC299, 0x301369CE},
    {0x300F55E9, 0x314AC299}, {0x4C0EC2AB, 0x32F8E42D},
};
constexpr uint32_t kModelHitGeneral = 0x371374D6;

struct ArmorSound {
    uint32_t flag, fileId;
};
// The first index is the kind. Order within a row is priority, since the search stops at the first
// matching flag.
constexpr ArmorSound kArmor[2][4] = {
    {{0x20, 230139}, {0x2, 230040}, {0x200, 230106}, {0x40, 230073}},
    {{0x20, 230128}, {0x2, 230029}, {0x200, 230095}, {0x40, 230062}},
};

constexpr double kBucketSeconds = 1.5;
// The reciprocal of kBucketSeconds; the two must change together.
constexpr double kBucketRate = 2.0 / 3.0;

// The four buckets form a ring of hit counts: head is the oldest, start is its time, and total
// must stay equal to their sum.
struct SoundState {
    std::unordered_map<uint32_t, uint32_t> impact;
    TArray<const char16_t*> files;
    uint32_t buckets[4] = {};
    uint32_t head = 0;
    uint32_t total = 0;
    double start = 0;
};

SoundState& S() {
    static SoundState state;
    return state;
}

uint32_t Flags(uint32_t flags, bool local) {
    return local ? flags | FLAG_LOCAL : flags;
}

HSound PlayId(uint32_t fileId, uint32_t flags, const float position[3], bool local) {
    char16_t name[3];
    FileIdToName(fileId, name);
    return SndPlay3d(name, Flags(flags, local), position, 0);
}

// Sounds played without a handle; a sound system that still answers one
// gets it back at once.
void PlayDetached(uint32_t fileId, const float position[3], bool local) {
    if (HSound h = PlayId(fileId, FLAGS_3D, position, local))
        HandleClose(h);
}

// Adds one hit to a sliding window of four 1.5 second buckets. After 12 seconds or more without
// the window moving, it starts afresh.
void CountHit() {
    SoundState& s = S();
    double now = TriggerGetClock();
    uint32_t n = 0;
    if (now - s.start >= 8 * kBucketSeconds) {
        s.total = 0;
        s.start = now;
        s.head = 0;
        for (uint32_t& b : s.buckets)
            b = 0;
    } else {
        // Rounds to the nearest bucket, so a hit 0.75 seconds after start already counts in the
        // next one. At 6.9 seconds n is 5: two turns drop the two oldest buckets and move start on
        // by 3 seconds, leaving n at 3, the newest bucket.
        n = (uint32_t)std::lround((now - s.start) * kBucketRate);
        while (n > 3) {
            s.start += kBucketSeconds;
            s.total -= s.buckets[s.head];
            s.buckets[s.head] = 0;
            s.head = (s.head + 1) % 4;
            --n;
        }
    }
    ++s.buckets[(s.head + n) % 4];
    ++s.total;
}

}  // namespace

void AvSoundInitialize() {
    SoundState& s = S();
    s = SoundState();
    // The class sits above bit 16 and the armour bit below it, so class 2 with bit 3 has the key
    // 0x20008.
    for (uint32_t c = 0; c < 7; ++c)
        for (uint32_t b = 0; b < 10; ++b)
            s.impact[(c + 1) << 16 | 1u << b] = kHitTable[c][b];
}

void AvSoundShutdown() {
    SoundState& s = S();
    s.impact.clear();
    s.files.Clear();
}

uint32_t AvSoundHitFileId(uint32_t soundClass, uint32_t bit) {
    auto it = S().impact.find(soundClass << 16 | bit);
    if (it != S().impact.end())
        return it->second;
    return soundClass < 15 ? kDefaultHit[soundClass] : 0;
}

// Returns one of the model's files for the key, chosen at random if there are several, or null
// without a model or file. The scratch list is shared, so it must be empty on entry and is emptied
// again before returning.
const char16_t* AvSoundPickModelSound(HModel model, uint32_t key) {
    if (!model)
        return nullptr;
    SoundState& s = S();
    ASSERTMSG(!s.files.Count(), "!s_reusableFileArray.Count()");
    ModelGetSoundFiles(model, key, &s.files);
    const char16_t* file = nullptr;
    if (s.files.Count() == 1)
        file = s.files[0];
    else if (s.files.Count())
        file = s.files[RandomGet() % s.files.Count()];
    s.files.Clear();
    return file;
}

void AvSoundPlayHit(HModel attacker, uint32_t soundClass, uint32_t armorBits, const float position[3], float volume,
                    bool flagA, bool flagB, bool local) {
    ASSERTMSG(armorBits, "armorBits");
    CountHit();
    SoundState& s = S();
    // The current hit is already counted, so the extra sound becomes possible from the 16th hit in
    // the window, with a chance of one in six.
    if (s.total > 15 && soundClass < 15 && kCrowd[soundClass] && RandomGet() % 6 == 0)
        PlayDetached(kCrowd[soundClass], position, local);

    uint32_t bits = armorBits;
    // Chooses one set bit at random by clearing a random number of the lowest ones. With 0x16 and
    // a skip of 1, 0x14 remains and the lowest bit, 0x4, is used.
    if (uint32_t c = (uint32_t)std::popcount(bits); c > 1) {
        for (uint32_t skip = RandomGet() % c; skip; --skip)
            bits &= bits - 1;
    }
    uint32_t bit = bits & (~bits + 1);

    HSound h = nullptr;
    if (soundClass) {
        if (uint32_t id = AvSoundHitFileId(soundClass, bit))
            h = PlayId(id, FLAGS_HANDLE, position, local);
    } else {
        // Class 0 takes its sound from the attacker's model: first the keys for this bit, then the
        // general key, and last the table sound of class 3.
        uint32_t index = (uint32_t)std::countr_zero(bit);
        const char16_t* file = nullptr;
        if (index < 10)
            for (uint32_t key : kModelHitKeys[index])
                if (!file)
                    file = AvSoundPickModelSound(attacker, key);
        if (!file)
            file = AvSoundPickModelSound(attacker, kModelHitGeneral);
        if (file)
            h = SndPlay3d(file, Flags(FLAGS_HANDLE, local), position, 0);
        else if (uint32_t id = AvSoundHitFileId(3, bit))
            h = PlayId(id, FLAGS_HANDLE, position, local);
    }
    if (!h)
        return;
    // Volume and variables are set before SndStart, so the sound begins with them in place.
    SndSetSoundVolume(h, volume);
    if (flagA)
        SndScriptSetVar(h, 0xD2064289, 1);
    if (flagB)
        SndScriptSetVar(h, 0xD204D98E, 1);
    SndStart(h);
    HandleClose(h);
}

// Returns 0 when the index falls outside the table. Tile type 3, step class 2, foot 1 gives index
// 43, which splits into t 3, s 1, f 1 and the key 0x3644ED43. The 64-bit sum makes tile type 0
// wrap to a huge index for step classes 1 to 10.
uint32_t AvSoundFootstepKey(uint32_t tileType, uint32_t stepClass, uint32_t foot) {
    uint64_t index = 20ull * (tileType - 1ull) + 2ull * (stepClass - 1ull) + foot;
    if (index >= AV_FOOTSTEP_KEYS)
        return 0;
    // The table is read by index alone: a step class past 10 reads on into
    // the next tile type's keys.
    uint32_t t = (uint32_t)index / 20 + 1, s = (uint32_t)index % 20 / 2, f = (uint32_t)index % 2;
    // Tile type 12 shares the keys of type 2.
    if (t == 12)
        t = 2;
    uint32_t base = t == 1 ? 0xD5197425u : 0x3634EAA8u + (t - 2) * 0x100000u;
    return base + s * 0x211u + f * 0x8Au;
}

void AvSoundPlayFootstep(HModel model, uint32_t foot, uint32_t stepClass, uint32_t tileType,
                         const float position[3], bool local) {
    // The tile type comes from the map's surface bytes: type 0 has no keys
    // and steps there are silent.
    uint32_t key = AvSoundFootstepKey(tileType, stepClass ? stepClass : 2, foot);
    if (!key)
        return;
    if (const char16_t* file = AvSoundPickModelSound(model, key))
        if (HSound h = SndPlay3d(file, Flags(FLAGS_3D, local), position, 0))
            HandleClose(h);
}

// Silent at quality 0; at quality 1 only local sounds play. Flags 0x22 play just the 0x20 sound,
// as it comes first in the table.
void AvSoundPlayArmor(uint32_t kind, uint32_t armorFlags, const float position[3], bool local) {
    int32_t quality = SndGetQuality();
    if (quality < 1 || (quality < 2 && !local) || kind > 1)
        return;
    for (const ArmorSound& a : kArmor[kind]) {
        if (armorFlags & a.flag) {
            PlayDetached(a.fileId, position, local);
            return;
        }
    }
}

// Plays at nine tenths of the way to the target. A flight of 1 second gives a delay of about 780
// ms, and short flights are held to at least 100 ms.
void AvSoundPlayProjectileArrival(float flightSeconds, const float start[3], const float target[3], bool local) {
    float at[3];
    for (int i = 0; i < 3; ++i)
        at[i] = start[i] + 0.9f * (target[i] - start[i]);
    HSound h = PlayId(301114, FLAGS_HANDLE, at, local);
    if (!h)
        return;
    // The flight time comes from the server: a huge or infinite one holds
    // the whistle back as long as a script variable can say, NaN is the least.
    float ms = std::fmax(100.0f, (flightSeconds - 0.22f) * 1000);
    // The limit is tested before the cast because converting a float beyond the int32_t range is
    // undefined; 2147483520 is the largest float below 2^31.
    int32_t delay = ms >= 2147483520.0f ? std::numeric_limits<int32_t>::max() : (int32_t)ms;
    SndScriptSetVar(h, 0xF604410C, delay);
    SndStart(h);
    HandleClose(h);
}

// The caller owns the returned handle and must close it; null means nothing was played.
HSound AvSoundPlayModelSound(HModel model, uint32_t index, const float position[3], bool local) {
    ASSERTMSG(index < AV_SOUND_MODEL_KEYS, "index < AV_SOUND_MODEL_KEYS");
    const char16_t* file = AvSoundPickModelSound(model, kModelKeys[index]);
    return file ? SndPlay3d(file, Flags(FLAGS_3D, local), position, 0) : nullptr;
}

void AvSoundPlayScriptedHit(uint32_t soundClass, uint32_t armorBits, uint32_t outcome, const float position[3],
                            bool local) {
    HSound h = PlayId(276806, FLAGS_HANDLE, position, local);
    if (!h)
        return;
    SndScriptSetVar(h, 0x590BA63D, (int32_t)soundClass);
    SndScriptSetVar(h, 0x590BC47E, (int32_t)outcome);
    // Passes the number of the highest set bit, so 0x14 gives 4. No bits gives 0, the same as bit
    // 0 alone.
    SndScriptSetVar(h, 0x590BC668, armorBits ? 31 - std::countl_zero(armorBits) : 0);
    SndStart(h);
    HandleClose(h);
}

void AvSoundPlayEffect(uint32_t effect, const float position[3], bool local) {
    ASSERTMSG(effect < SOUND_EFFECTS, "effect < SOUND_EFFECTS");
    PlayDetached(230194, position, local);
}

HSound AvSoundPlay3d(const char16_t* file, const float position[3], bool local) {
    return SndPlay3d(file, Flags(FLAGS_3D, local), position, 0);
}

// Used as a sound class for hits, results 8 to 14 have no rows in the hit table and take their
// default sound, while the fallback 3 has a full row.
uint32_t AvSoundGetItemClass(uint32_t itemType) {
    switch (itemType) {
    case 3: return 9;
    case 4: return 12;
    case 5: return 13;
    case 6: return 8;
    case 7:
    case 13: return 10;
    case 8: return 14;
    case 11: return 11;
    default: return 3;
    }
}
