// The defaults of the store, and the graphics settings recommended for the
// machine.
#include "base/os/ossysteminfo.h"
#include "base/rtl/rtlassert.h"
#include "engine/frame/frkey.h"
#include "engine/gr/gralias.h"
#include "engine/gr/grgeo.h"
#include "engine/gr/grmat.h"
#include "engine/gr/grrender.h"
#include "engine/gr/grtex.h"
#include "engine/gr/img/imgfmt.h"
#include "pref/prapiint.h"

namespace {

// Puts default settings into the store, one reset each for the account, character and local
// preferences, and works out graphics settings from the adapter or device. The tables pair a
// preference with its starting value, and the resets walk them through the internal setters,
// passing false so that nothing is marked for writing. The local reset first runs the graphics
// detection, then fills from its result the settings its tables leave out.
struct Default {
    uint32_t pref;
    uint32_t value;
};

constexpr uint32_t GR_METRIC_CAPS = 19;
constexpr uint32_t GR_METRIC_COUNT_C = 20;
constexpr uint32_t GR_METRIC_COUNT_B = 21;
constexpr uint32_t GR_METRIC_VIDEO_MEMORY = 25;
// Tested against the adapter's caps word and the device's metric 19 alike, so both sources must
// use the same bit layout.
constexpr uint32_t CAPS_A = 0x100;
constexpr uint32_t CAPS_B = 0x8000;
constexpr uint32_t CAPS_C = 0x800000;

// Flags a login sets to 1 and to 0; flags 17, 25 to 35, 69 and 92 keep
// what they hold.
constexpr uint32_t ACCOUNT_FLAGS_ON[] = {18, 21, 23, 24, 47, 50, 57, 58, 59, 61, 62, 63, 64, 70, 79};
constexpr uint32_t ACCOUNT_FLAGS_OFF[] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 22, 36, 37, 38, 39,
                                          40, 41, 42, 43, 51, 52, 53, 60, 66, 85, 86, 87, 88, 89, 90, 91};
// These have a stored form beside the client value: value 0 starts at client value 0 but stored
// value 3. PrefResetMappedValue therefore takes no number from here.
constexpr uint32_t MAPPED_VALUES[] = {0, 16, 17, 18};
constexpr Default KEPT_VALUES[] = {{3, 18}, {4, 7}, {5, 18}, {6, 7}, {29, 0}};

constexpr Default CHARACTER_FLAGS[] = {{11, 1}, {12, 1}, {13, 1}, {14, 1}, {15, 1}, {16, 1}, {48, 1}, {49, 0}};

// The local flags but PostProcess, which the graphics settings give.
constexpr Default LOCAL_FLAGS[] = {{19, 1}, {20, 0}, {45, 1}, {46, 1}, {54, 0}, {55, 0}, {56, 0}, {65, 1},
                                   {67, 1}, {68, 1}, {71, 1}, {72, 1}, {73, 1}, {74, 1}, {75, 1}, {76, 1},
                                   {77, 1}, {78, 0}, {80, 0}, {81, 0}, {82, 0}, {83, 0}, {84, 0}};
// Option values of the enums the graphics settings leave alone.
constexpr Default LOCAL_ENUMS[] = {{0, 0}, {1, 0}, {3, 3}, {6, 0}, {7, 0}};
// The local values but the languages and TextureLod.
constexpr Default LOCAL_VALUES[] = {{1, 0},   {2, 0},   {7, 50},  {8, 0},    {9, 1},   {12, 0},  {13, 0},
                                    {14, 1024}, {15, 768}, {19, 2},  {20, 0},  {21, 0},  {23, 0},  {24, 75},
                                    {25, 75}, {26, 75}, {27, 75}, {28, 75},  {30, 0},  {31, 0},  {32, 1024},
                                    {33, 768}, {34, 0}, {35, 0},  {36, 75},  {37, 100}, {38, 2}, {39, 100}};

}  // namespace

// Separate from PrefResetAccount so that a login leaves these values alone: value 3 starts at 18,
// and if it was set to 99 it is still 99 after the reset.
void PrefInitKeptValues() {
    for (const Default& d : KEPT_VALUES)
        PrefSetValueInternal(d.pref, d.value, false);
}

void PrefResetAccount() {
    PrefSetStringInternal(PREF_STRING_SLOT_ORDER, u"", false);
    for (uint32_t pref : ACCOUNT_FLAGS_ON)
        PrefSetFlagInternal(pref, 1, false);
    for (uint32_t pref : ACCOUNT_FLAGS_OFF)
        PrefSetFlagInternal(pref, 0, false);
    for (uint32_t pref : MAPPED_VALUES)
        PrefResetMappedValue(pref, false);
    PrefSetValueInternal(PREF_VALUE_CLOCK_MODE, 0, false);
    // The store takes the bindings first, because the frames are then given the store's own table
    // through PrefGetKeys.
    PrefSetKeysInternal(KEYS, ConstKeyGetDefaultBindings(), false);
    // Handed over whether or not they changed.
    FrameSetKeyRemapTable(KEYS, PrefGetKeys());
}

void PrefResetCharacter() {
    for (const Default& d : CHARACTER_FLAGS)
        PrefSetFlagInternal(d.pref, d.value, false);
}

void PrefResetLocal() {
    PrefGraphicsDefaults graphics;
    // The adapter source does not ask for a device, so this reset does not depend on one existing.
    PrefDetectGraphicsDefaults(PREF_GRAPHICS_SOURCE_ADAPTER, &graphics);
    for (const Default& d : LOCAL_FLAGS)
        PrefSetFlagInternal(d.pref, d.value, false);
    PrefSetFlagInternal(PREF_FLAG_POST_PROCESS, graphics.postProcess, false);
    // These are option values, not indexes, and the setter takes them signed, since an option's
    // value may be -1.
    for (const Default& d : LOCAL_ENUMS)
        PrefSetEnumInternal(d.pref, (int32_t)d.value, false);
    PrefSetEnumInternal(PREF_ENUM_REFLECTIONS, (int32_t)graphics.reflections, false);
    PrefSetEnumInternal(PREF_ENUM_TERRAIN_QUALITY, (int32_t)graphics.terrain, false);
    PrefSetEnumInternal(PREF_ENUM_SHADOW_QUALITY, (int32_t)graphics.shadows, false);
    for (const Default& d : LOCAL_VALUES)
        PrefSetValueInternal(d.pref, d.value, false);
    uint32_t language = OsGetUserLanguage();
    PrefSetValueInternal(PREF_VALUE_LANGUAGE, language, false);
    PrefSetValueInternal(PREF_VALUE_LANGUAGE_AUDIO, language, false);
    PrefSetValueInternal(PREF_VALUE_TEXTURE_LOD, graphics.textureDetail, false);
}

// Collects caps, memory and two counts from the source, then grades each setting by thresholds. An
// unknown source returns early with the freshly initialized result.
void PrefDetectGraphicsDefaults(uint32_t source, PrefGraphicsDefaults* result) {
    ASSERT(result);
    if (!result)
        return;
    *result = PrefGraphicsDefaults{};
    uint32_t caps = 0;
    uint64_t memory = 0;
    uint32_t adapterMemory = 0;
    // Adapter enumeration gives neither count, so both stay 1 there and reflections reach 2 at
    // most. They are signed so that a metric of 0xFFFFFFFF reads as -1 and fails the tests for
    // more than zero.
    int32_t c = 1, b = 1;
    switch (source) {
        case PREF_GRAPHICS_SOURCE_ADAPTER:
            GrDeviceEnumAdapters(GrDeviceSelectInterface(), 0, 0, nullptr, &caps, &adapterMemory);
            memory = adapterMemory;
            break;
        case PREF_GRAPHICS_SOURCE_DEVICE:
            // Without a device there is nothing to detect: the lowest
            // defaults.
            if (!GrDeviceExists())
                break;
            caps = GrDeviceGetMetric(nullptr, GR_METRIC_CAPS);
            memory = GrDeviceGetMetric(nullptr, GR_METRIC_VIDEO_MEMORY);
            c = (int32_t)GrDeviceGetMetric(nullptr, GR_METRIC_COUNT_C);
            b = (int32_t)GrDeviceGetMetric(nullptr, GR_METRIC_COUNT_B);
            break;
        default:
            ASSERT_SWITCH(source);
            return;
    }
    // Rounds to the nearest megabyte: 524288 bytes short of 32 MB still counts as 32, one byte
    // less gives 31. The sum is 64 bits wide because a 32-bit one would wrap near 4 GB and give 0.
    const uint64_t mb = (memory + 524288) >> 20;
    const bool a = caps & CAPS_A, bBit = caps & CAPS_B, cBit = caps & CAPS_C;
    if (!a || mb < 32)
        result->reflections = 0;
    else
        result->reflections = b > 1 ? 3 : b == 1 ? 2 : 1;
    // Any nonzero count is enough here, even -1. Level 3 needs more than 32 MB, so exactly 32 MB
    // gives 2 even with bBit set.
    if (mb >= 16 && a && (c || b))
        result->terrain = mb > 32 && bBit ? 3 : 2;
    else
        result->terrain = 1;
    result->shadows = mb > 32 && b > 0 ? 2 : 1;
    result->postProcess = bBit && mb >= 64 && cBit && c > 0;
    // Memory plays no part: 63 MB with c at 5 turns this on while postProcess stays off.
    result->extra = bBit && cBit && c > 1;
    // Runs the other way from the rest: the less memory, the higher the number, with 2 up to 8 MB,
    // 1 up to 16 MB and 0 above.
    result->textureDetail = mb <= 8 ? 2 : mb <= 16 ? 1 : 0;
}
