/*
 * Turns a packed appearance word into record ids, colour indices and a model scale.
 * CompositeChoose steers the work: it replaces an out-of-range race or profession with 0, walks
 * combinations through CompositeValidateAssets until one has its assets, then picks face, hair,
 * body and colours for it. The picks rely on that check, since the colour fallback divides by the
 * number of choices of the validated race. The composite records must be loaded first.
 */
#include "composite/compositechoice.h"

#include "base/rtl/log.h"
#include "base/rtl/rtlassert.h"
#include "composite/data/compositedata.h"
#include "const/constgame.h"
#include "const/constprog.h"

namespace {

constexpr uint32_t TYPE_SKELETON = 1;
constexpr uint32_t TYPE_SKELETON_ALT = 2;
constexpr uint32_t TYPE_FACE_SEX1 = 10;
constexpr uint32_t TYPE_FACE_SEX0 = 11;
constexpr uint32_t TYPE_HAIR_SEX1 = 12;
constexpr uint32_t TYPE_HAIR_SEX0 = 13;
// Types of base components 3, 4, 5 and 6.
constexpr uint32_t s_bodyTypes[4] = {3, 5, 6, 4};

constexpr float s_scaleBase[11] = {1.0f, 1.05f, 1.0f, 0.95f, 1.03f, 1.05f, 1.05f, 1.0f, 1.03f, 1.0f, 1.0f};

// Gives 0 for id 0, for an id past the records and for a record whose geometry file is 0, so
// callers test one value for all three.
uint32_t GeometryOf(uint32_t id, uint32_t sex) {
    uint32_t records = 0;
    CompositeDataGetRecords(&records);
    if (!id || id >= records)
        return 0;
    return CompositeDataGetRecord(id).file[sex ? COMPOSITE_FILE_GEOMETRY_SEX1 : COMPOSITE_FILE_GEOMETRY_SEX0];
}

uint32_t FirstId(uint32_t type, uint32_t race, uint32_t profession) {
    uint32_t n = 0;
    const uint16_t* ids = CompositeDataGetTypeIds(type, race, profession, &n);
    return n ? ids[0] : 0;
}

// The appearance choices are counted across the races: a value past the
// race's own choices picks from the next race's.
void SplitByRace(uint32_t kind, uint32_t profession, uint32_t sex, uint32_t* race, uint32_t* value) {
    // For profession 0 nothing is split: race and value stay as the caller set them.
    if (profession == 0)
        return;
    uint32_t v = *value;
    // Counting starts at race 0, not at the incoming race. With counts 5, 4 and 6, value 7 skips
    // the 5 of race 0 and becomes value 2 of race 1. A value of 15 or more runs off the end and
    // leaves both outputs unchanged; the caller's modulo then brings it into range.
    for (uint32_t r = 0; r < COMPOSITE_PLAYER_RACES; ++r) {
        const uint32_t count = ConstCharGetAppearanceCount(kind, r, profession, sex);
        if (v < count) {
            *race = r;
            *value = v;
            return;
        }
        v -= count;
    }
}

// Element value mod n of a list; the composite's own race when the race the
// value picked has no list.
uint32_t PickId(uint32_t type, uint32_t pickedRace, uint32_t ownRace, uint32_t value, uint32_t ownValue,
                uint32_t profession) {
    uint32_t n = 0;
    const uint16_t* ids = CompositeDataGetTypeIds(type, pickedRace, profession, &n);
    if (!n) {
        ids = CompositeDataGetTypeIds(type, ownRace, profession, &n);
        // The split value counts within the other race's list, so the fallback goes back to the
        // unsplit one.
        value = ownValue;
    }
    return n ? ids[value % n] : 0;
}

bool Missing(bool log, const char* what, uint32_t race, uint32_t sex, uint32_t profession) {
    if (log)
        LogMsg(LOG_WARNING, "Composite: %s [race %u, sex %u, profession %u]", what, race, sex, profession);
    return false;
}

}  // namespace

// The fields fill all 32 bits without overlap. Two bits of race can hold 3 and four bits of
// profession can hold 15, so CompositeChoose checks both against the table sizes before using
// them.
CompositeAppearance CompositeAppearanceUnpack(uint32_t word) {
    CompositeAppearance a;
    a.face = (word >> 15) & 0x1F;
    a.hairColor = (word >> 10) & 0x1F;
    a.hairStyle = (word >> 24) & 0x3F;
    a.profession = (word >> 20) & 0xF;
    a.race = (word >> 30) & 0x3;
    a.height = (word >> 1) & 0xF;
    a.sex = word & 0x1;
    a.skin = (word >> 5) & 0x1F;
    return a;
}

bool CompositeValidateAssets(uint32_t flags, uint32_t race, uint32_t sex, uint32_t profession, bool log) {
    ASSERT(race < COMPOSITE_PLAYER_RACES);
    ASSERT(sex < 2);
    ASSERT(profession < CHAR_PROFESSIONS);
    const uint32_t skeletonType = (flags & COMPOSITE_PLAYER_ALT_SKELETON) ? TYPE_SKELETON_ALT : TYPE_SKELETON;
    if (!GeometryOf(FirstId(skeletonType, race, profession), sex))
        return Missing(log, "Missing skeleton", race, sex, profession);
    uint32_t n = 0;
    if (!CompositeDataGetTypeIds(sex ? TYPE_FACE_SEX1 : TYPE_FACE_SEX0, race, profession, &n))
        return Missing(log, "Missing face", race, sex, profession);
    if (!CompositeDataGetTypeIds(sex ? TYPE_HAIR_SEX1 : TYPE_HAIR_SEX0, race, profession, &n))
        return Missing(log, "Missing hair", race, sex, profession);
    ConstColorSkinGetChoices(race, profession, sex, &n);
    if (!n)
        return Missing(log, "Missing skin color", race, sex, profession);
    ConstColorHairGetChoices(race, profession, sex, &n);
    if (!n)
        return Missing(log, "Missing hair color", race, sex, profession);
    // Ids are checked for all four parts before any geometry, so a missing id is logged ahead of
    // missing geometry in an earlier part.
    for (uint32_t type : s_bodyTypes) {
        if (!FirstId(type, race, profession))
            return Missing(log, "Missing base composite", race, sex, profession);
    }
    for (uint32_t type : s_bodyTypes) {
        if (!GeometryOf(FirstId(type, race, profession), sex))
            return Missing(log, "Missing base geometry", race, sex, profession);
    }
    return true;
}

bool CompositeChoose(uint32_t flags, const CompositeAppearance& a, CompositeChoice* choice) {
    // Race and profession come from the network: values past the tables
    // would never come round again in the search.
    const uint32_t r0 = a.race < COMPOSITE_PLAYER_RACES ? a.race : 0;
    const uint32_t s0 = a.sex & 1;
    const uint32_t p0 = a.profession < CHAR_PROFESSIONS ? a.profession : 0;
    uint32_t r = r0, s = s0, p = p0;
    bool first = true;
    // Steps like an odometer, carrying over when a wheel is back at its start. From race 1, sex 0
    // the order is 1/0, 2/0, 0/0, 1/1, 2/1, 0/1, then the next profession. Only the first failure
    // is logged, and when the professions come round too, the function leaves without writing to
    // choice.
    while (!CompositeValidateAssets(flags, r, s, p, first)) {
        first = false;
        r = (r + 1) % COMPOSITE_PLAYER_RACES;
        if (r != r0)
            continue;
        s ^= 1;
        if (s != s0)
            continue;
        p = (p + 1) % CHAR_PROFESSIONS;
        if (p == p0)
            return false;
    }
    if (!first)
        LogMsg(LOG_WARNING, "Composite: %s [race %u, sex %u, profession %u]", "Substituting", r, s, p);

    *choice = {};
    choice->race = r;
    choice->sex = s;
    choice->profession = p;
    const uint32_t skeletonType = (flags & COMPOSITE_PLAYER_ALT_SKELETON) ? TYPE_SKELETON_ALT : TYPE_SKELETON;
    choice->skeletonId = FirstId(skeletonType, r, p);
    choice->skeletonGeometry = GeometryOf(choice->skeletonId, s);

    uint32_t race = r, v = a.face;
    SplitByRace(0, p, s, &race, &v);
    choice->faceId = PickId(s ? TYPE_FACE_SEX1 : TYPE_FACE_SEX0, race, r, v, a.face, p);
    race = r;
    v = a.hairStyle;
    SplitByRace(2, p, s, &race, &v);
    choice->hairStyleId = PickId(s ? TYPE_HAIR_SEX1 : TYPE_HAIR_SEX0, race, r, v, a.hairStyle, p);
    for (uint32_t i = 0; i < 4; ++i)
        choice->bodyId[i] = FirstId(s_bodyTypes[i], r, p);

    // Colour choices of the race the value picks; the composite's own
    // (validated non-empty) when that race has none.
    auto color = [&](uint32_t kind, uint32_t value, uint32_t (*choices)(uint32_t, uint32_t, uint32_t, uint32_t*)) {
        uint32_t colorRace = r, cv = value, n = 0;
        SplitByRace(kind, p, s, &colorRace, &cv);
        uint32_t start = choices(colorRace, p, s, &n);
        if (!n) {
            start = choices(r, p, s, &n);
            cv = value;
        }
        // With start 40, six choices and cv 8 the result is 42. n cannot be 0 here, because
        // validation required choices for race r.
        return start + cv % n;
    };
    choice->hairColor = color(1, a.hairColor, ConstColorHairGetChoices);
    choice->skinColor = color(7, a.skin, ConstColorSkinGetChoices);
    return true;
}

float CompositePlayerScale(uint32_t profession, uint32_t sex, uint32_t height) {
    ASSERT(profession < CHAR_PROFESSIONS);
    const float base = s_scaleBase[profession];
    float low = base - 0.08f, high = base + 0.08f;
    if (sex == 1) {
        low -= 0.06f;
        high -= 0.06f;
    }
    // The slot is a signed 4-bit value around the middle of the range.
    const uint32_t h = ((height & 0xF) + 8) & 0xF;
    // Height 8 gives h 0 (low), height 0 gives 8 and height 7 gives 15 (high). For a base of 1.0
    // and sex 0 the range is 0.92 to 1.08, so height 0 yields about 1.005.
    return low + (high - low) / 15.0f * (float)h;
}

float CompositeVariationScale(uint32_t percent) {
    // Percent 0 means unscaled, not zero size: 0 and 100 both give 1.0, while 3 is raised to 0.05.
    if (percent == 0)
        return 1.0f;
    const float scale = (float)percent * 0.01f;
    // The character views take scales from 0.05 on.
    return scale <= 0.05f ? 0.05f : scale;
}
