/*
 * Holds the reverb presets read from a profile and mixes the ones a caller names into a single
 * current reverb for the device. SndLoadEax turns each section into a SndReverb and appends it, so
 * a preset's number is its place in load order. SndReverbBlend looks presets up by that number,
 * weights them by volume, clamps the sum and passes it on only when it differs from the current
 * reverb. WORD_TABLE drives loading, mixing and clamping alike. The EAX level has a fader of its
 * own, stepped by SndReverbStepEax.
 */
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "base/rtl/file.h"
#include "base/rtl/log.h"
#include "base/services/profile.h"
#include "engine/sound/snddevice.h"
#include "engine/sound/sndint.h"

namespace {

constexpr uint32_t WORDS = 23;
static_assert(sizeof(SndReverb) == WORDS * 4);

struct Word {
    const char16_t* key;
    uint32_t item;  // list item of the pan keys
    bool isInt;
    float def;
    float min;
    float max;
};

// Row n describes word n of SndReverb, so the rows must stay in the order of its fields. The pan
// vectors take three rows that share a key and differ by item.
const Word WORD_TABLE[WORDS] = {
    {u"RoomEffect", 0, true, -1000, -10000, 0},
    {u"RoomEffectHF", 0, true, -100, -10000, 0},
    {u"RoomEffectLF", 0, true, 0, -10000, 0},
    {u"RoomRolloffFactor", 0, false, 0, 0, 10},
    {u"DecayTime", 0, false, 1.49f, 0.1f, 20.1f},
    {u"DecayHFRatio", 0, false, 0.83f, 0.1f, 2},
    {u"DecayLFRatio", 0, false, 1, 0.1f, 2},
    {u"Reflections", 0, true, -2602, -10000, 1000},
    {u"ReflectionsDelay", 0, false, 0.007f, 0, 0.3f},
    {u"ReflectionsPan", 0, false, 0, -1, 1},
    {u"ReflectionsPan", 1, false, 0, -1, 1},
    {u"ReflectionsPan", 2, false, 0, -1, 1},
    {u"EchoTime", 0, false, 0.25f, 0.075f, 0.25f},
    {u"EchoDepth", 0, false, 0, 0, 1},
    {u"ModulationTime", 0, false, 0.25f, 0.04f, 4},
    {u"ModulationDepth", 0, false, 0, 0, 1},
    {u"Reverb", 0, true, 200, -10000, 2000},
    {u"ReverbDelay", 0, false, 0.011f, 0, 1},
    {u"ReverbPan", 0, false, 1, -1, 1},
    {u"ReverbPan", 1, false, 0, -1, 1},
    {u"ReverbPan", 2, false, 0, -1, 1},
    {u"EnvironmentDiffusion", 0, false, 0, 0, 1},
    {u"AirAbsorptionHF", 0, false, -5, -100, 0},
};

// A record as its 23 words: integers and floats in their own slots.
struct Words {
    int32_t i[WORDS];
    float f[WORDS];
};

// Copies the raw bytes, so the bit patterns survive the round trip through FromWords; the slot a
// word does not use stays zero.
Words ToWords(const SndReverb& r) {
    Words w{};
    for (uint32_t n = 0; n < WORDS; ++n) {
        unsigned char bytes[4];
        std::memcpy(bytes, reinterpret_cast<const unsigned char*>(&r) + n * 4, 4);
        std::memcpy(WORD_TABLE[n].isInt ? (void*)&w.i[n] : (void*)&w.f[n], bytes, 4);
    }
    return w;
}

SndReverb FromWords(const Words& w) {
    SndReverb r;
    for (uint32_t n = 0; n < WORDS; ++n)
        std::memcpy(reinterpret_cast<unsigned char*>(&r) + n * 4,
                    WORD_TABLE[n].isInt ? (const void*)&w.i[n] : (const void*)&w.f[n], 4);
    return r;
}

Words Table(bool defaults) {
    Words w{};
    for (uint32_t n = 0; n < WORDS; ++n) {
        float v = defaults ? WORD_TABLE[n].def : WORD_TABLE[n].min;
        if (WORD_TABLE[n].isInt)
            w.i[n] = (int32_t)v;
        else
            w.f[n] = v;
    }
    return w;
}

void ClampWords(Words* w) {
    for (uint32_t n = 0; n < WORDS; ++n) {
        const Word& t = WORD_TABLE[n];
        if (t.isInt) {
            int32_t low = (int32_t)t.min, high = (int32_t)t.max;
            w->i[n] = w->i[n] < low ? low : (w->i[n] > high ? high : w->i[n]);
        } else {
            float v = w->f[n];
            // The lower test is written negated so that a float that is not a number also lands on
            // the minimum.
            w->f[n] = !(v >= t.min) ? t.min : (v > t.max ? t.max : v);
        }
    }
}

std::vector<SndReverb> s_presets;
SndReverb s_current = FromWords(Table(true));
SndFader s_eaxFader = {1.0f, 1.0f, 1.0f, 0, 0, 0, 0};

}  // namespace

bool SndLoadEax(const char16_t* path) {
    // The fader returns to full level before the file is opened, so this holds after a failed load
    // too.
    SndFaderStart(&s_eaxFader, 1.0f, 0, SndGetNow());
    HProfile profile = ProfileCreate();
    if (!path || !ProfileLoad(profile, path)) {
        if (uint32_t fileId = path ? FileIdFromName(path) : 0)
            LogMsg(LOG_ERROR, "Sound: Failed to load eax init file %#08x", fileId);
        else
            LogMsgW(LOG_ERROR, u"Sound: Failed to load eax init file %s", path ? path : u"");
        HandleClose(profile);
        return false;
    }
    HProfSectionEnum sections = ProfileSectionEnumCreate(profile);
    while (const char16_t* section = ProfileSectionEnumNext(sections)) {
        Words w{};
        for (uint32_t n = 0; n < WORDS; ++n) {
            const Word& t = WORD_TABLE[n];
            if (t.isInt) {
                w.i[n] = ProfileGetInt(profile, section, t.key, (int32_t)t.def, t.item);
            } else {
                float v = ProfileGetFloat(profile, section, t.key, t.def, t.item);
                // Not a number would slip through every later clamp.
                w.f[n] = std::isnan(v) ? t.def : v;
            }
        }
        // Values go in unclamped; SndReverbBlend clamps the mix. Growing the vector can move the
        // records, so pointers from SndReverbPreset must not be kept across a load.
        s_presets.push_back(FromWords(w));
    }
    HandleClose(sections);
    HandleClose(profile);
    return !s_presets.empty();
}

uint32_t SndReverbPresetCount() {
    return (uint32_t)s_presets.size();
}

const SndReverb* SndReverbPreset(uint32_t index) {
    return index < s_presets.size() ? &s_presets[index] : nullptr;
}

const SndReverb* SndReverbCurrent() {
    return &s_current;
}

void SndReverbBlend(const SndEnvSound* sounds, uint32_t count) {
    if (s_presets.empty() || !count)
        return;
    // The mix starts at the minimums and each preset adds its weighted distance from them:
    // RoomEffect -1000 at volume -2000 has weight 0.1 and adds 0.1 * 9000 = 900, giving -9100.
    Words min = Table(false);
    Words result = min;
    // Preset words are the file's, unclamped: the integer sums are kept
    // wide and saturated, or a word near the i32 limits would overflow.
    int64_t sums[WORDS];
    for (uint32_t n = 0; n < WORDS; ++n)
        sums[n] = min.i[n];
    // Only the first four entries count, and a refused one still uses up its place.
    uint32_t taken = count < 4 ? count : 4;
    for (uint32_t s = 0; s < taken; ++s) {
        // Preset numbers come from compiled scripts: refuse what the file lacks.
        if (sounds[s].preset >= s_presets.size()) {
            LogMsg(LOG_WARNING, "Sound: reverb preset %u out of range", sounds[s].preset);
            continue;
        }
        float weight = std::pow(10.0f, (float)sounds[s].volume / 2000.0f);
        Words p = ToWords(s_presets[sounds[s].preset]);
        for (uint32_t n = 0; n < WORDS; ++n) {
            if (WORD_TABLE[n].isInt) {
                float term = weight * (float)((int64_t)p.i[n] - min.i[n]);
                // Bounding the term first keeps the conversion to int64_t defined even for an
                // infinite weight, and four such terms cannot overflow the sum.
                term = std::isnan(term) ? 0.0f : (term < -4e9f ? -4e9f : (term > 4e9f ? 4e9f : term));
                sums[n] += (int64_t)term;
            } else
                result.f[n] += weight * (p.f[n] - min.f[n]);
        }
    }
    for (uint32_t n = 0; n < WORDS; ++n) {
        if (WORD_TABLE[n].isInt)
            result.i[n] = (int32_t)(sums[n] < INT32_MIN ? INT32_MIN : (sums[n] > INT32_MAX ? INT32_MAX : sums[n]));
    }
    // The weights are not normalised, so sums can pass the limits: two presets with RoomEffect
    // -1000 at volume 0 give -10000 + 9000 + 9000 = 8000, which is cut to 0.
    ClampWords(&result);
    SndReverb blended = FromWords(result);
    // Comparing bytes works because the record is exactly its 23 words, with no padding between
    // them.
    if (std::memcmp(&blended, &s_current, sizeof(blended)) != 0) {
        s_current = blended;
        if (SndGetEax())
            SndGetDevice()->SetReverb(&s_current);
    }
}

// Builds on the defaults, then puts RoomEffect at its minimum of -10000 and the two other room
// words at 0.
void SndReverbOff() {
    Words w = Table(true);
    w.i[0] = -10000;
    w.i[1] = 0;
    w.i[2] = 0;
    s_current = FromWords(w);
    SndGetDevice()->SetReverb(&s_current);
}

void SndReverbFreePresets() {
    s_presets.clear();
}

void SndReverbFadeEax(float level, uint32_t ms) {
    SndFaderStart(&s_eaxFader, level, ms, SndGetNow());
}

void SndReverbStepEax() {
    if (s_eaxFader.active)
        SndFaderStep(&s_eaxFader, SndGetNow());
}

int32_t SndReverbEaxLevel() {
    return s_eaxFader.current;
}
