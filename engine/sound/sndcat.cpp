/*
 * Keeps the sound categories in a table keyed by a number worked out from the name, and sets how
 * many sounds each may have playing. SndLoadCategories fills one category from each section of a
 * profile, and the lookups hand out pointers to the objects, which also carry a count of playing
 * sounds. SndCategoryUpdateAllowances moves the allowances between each category's minimum and
 * maximum as the headroom changes. The solo and no-file flags are shared by all categories, and
 * SndCategoryDestroyAll resets them along with the table.
 */
#include "engine/sound/sndcat.h"

#include <climits>
#include <cmath>
#include <cstring>
#include <memory>
#include <unordered_map>

#include "base/rtl/file.h"
#include "base/rtl/log.h"
#include "base/services/profile.h"
#include "engine/sound/sndint.h"

namespace {

class CSndCategoryImp final : public CSndCategory {
public:
    uint32_t m_key = 0;
    int32_t m_volume = 0;
    int32_t m_effects = 0;
    int32_t m_playing = 0;
    int32_t m_maxSounds = 0;
    int32_t m_allowance = 0;
    int32_t m_minSounds = 0;
    int32_t m_soundType = 0;
    int32_t m_3dMode = 0;
    int32_t m_solo = 0;
    int32_t m_mute = 0;
    char m_name[8] = {};

    int32_t Volume() const override { return m_volume; }
    int32_t Effects() const override { return m_effects; }
    int32_t Allowance() const override { return m_allowance; }
    int32_t GetNumPlaying() const override { return m_playing; }
    void IncPlaying() override { ++m_playing; }
    void DecPlaying() override { --m_playing; }
    int32_t SoundType() const override { return m_soundType; }
    int32_t ThreeDMode() const override { return m_3dMode; }
    int32_t Solo() const override { return m_solo; }
    int32_t Mute() const override { return m_mute; }
    const char* Name() const override { return m_name; }

    // Headroom slides the target from the minimum (0) to the maximum (1), rounded to the nearest
    // whole number. A change of less than 2 is ignored, so small swings do not move the limit:
    // with 4, 12 and an allowance of 8, headroom 0.6 gives 9 and is dropped, 0.75 gives 10 and is
    // taken.
    void UpdateAllowance(bool soloSet, float headroom) {
        // Mute wins even over the category's own solo. This path skips the step of two below, so a
        // cut to 0 takes effect at once.
        if ((soloSet && !m_solo) || m_mute) {
            m_allowance = 0;
            return;
        }
        // Limits come from a file: worked in doubles, so no value overflows.
        double n = std::floor((double)m_minSounds + ((double)m_maxSounds - m_minSounds) * headroom + 0.5);
        // Clamped before the cast, as converting a double outside the range of int32_t is
        // undefined behaviour.
        n = n < INT32_MIN ? INT32_MIN : (n > INT32_MAX ? INT32_MAX : n);
        if (std::fabs(n - m_allowance) >= 2.0)
            m_allowance = (int32_t)n;
    }
};

// Held by pointer, so objects handed out stay where they are while the map grows.
std::unordered_map<uint32_t, std::unique_ptr<CSndCategoryImp>> s_categories;
// Set by a section with solo and kept until SndCategoryDestroyAll; loading another file does not
// clear it.
bool s_solo;
bool s_noFile = true;

int32_t Clamp(int32_t v, int32_t low, int32_t high) {
    return v < low ? low : (v > high ? high : v);
}

void LoadSection(HProfile profile, const char16_t* section) {
    size_t length = 0;
    while (section[length])
        ++length;
    // Seven characters and the terminator fill the name buffer, and the key covers seven as well.
    // A longer name loses its whole section.
    if (length > 7) {
        LogMsgW(LOG_WARNING, u"Sound: Category name '%s' is longer than seven characters", section);
        return;
    }
    char name[8] = {};
    for (size_t i = 0; i < length; ++i)
        name[i] = section[i] < 0x80 ? (char)section[i] : '?';
    int32_t volume = ProfileGetInt(profile, section, u"Volume", 0, 0);
    int32_t effects = ProfileGetInt(profile, section, u"Effects", -10000, 0);
    int32_t minSounds = ProfileGetInt(profile, section, u"MinSounds", 4, 0);
    int32_t maxSounds = ProfileGetInt(profile, section, u"MaxSounds", 8, 0);
    int32_t soundType = ProfileGetInt(profile, section, u"SoundType", 0, 0);
    int32_t mode3d = ProfileGetInt(profile, section, u"3DMode", 0, 0);
    int32_t solo = ProfileGetInt(profile, section, u"Solo", 0, 0);
    int32_t mute = ProfileGetInt(profile, section, u"Mute", 0, 0);

    // The key decides identity: a section whose key is already in the table overwrites that
    // category, name included. The cast holds because the table stores nothing but
    // CSndCategoryImp.
    auto* category = static_cast<CSndCategoryImp*>(SndCategoryFindOrCreate(SndCategoryKey(name)));
    // Both are added to other levels later; beyond this span they mean nothing.
    category->m_volume = Clamp(volume, -10000, 10000);
    category->m_effects = Clamp(effects, -10000, 10000);
    category->m_minSounds = minSounds;
    category->m_maxSounds = maxSounds;
    // Starting from the maximum, the update below changes it only when the target is at least 2
    // away: limits 4 and 8 at headroom 0.8 give 7, so it stays 8.
    category->m_allowance = maxSounds;
    // A type or mode out of range would index past the type tables later.
    category->m_soundType = Clamp(soundType, 0, (int32_t)SND_NUM_TYPES - 1);
    category->m_3dMode = Clamp(mode3d, 0, 2);
    category->m_solo = solo;
    category->m_mute = mute;
    // Categories read before the first solo section keep their allowance until the next
    // SndCategoryUpdateAllowances.
    if (solo)
        s_solo = true;
    std::memcpy(category->m_name, name, sizeof(name));
    category->UpdateAllowance(s_solo, SndGetHeadroom());
}

}  // namespace

// Reads the name as a base-23 number whose first letter is the lowest digit. Other characters,
// capitals included, add nothing and take no place. "music" has the digits 11, 19, 17, 8, 2, which
// make 0xa2b5b, so its key is SND_CATEGORY_MUSIC. Seven digits reach at most 23^7 - 1, which still
// fits 32 bits with the offset added.
uint32_t SndCategoryKey(const char* name) {
    uint32_t digit[7] = {};
    uint32_t mult[7] = {};
    bool ended = false;
    for (int i = 0; i < 7; ++i) {
        // After the terminator the name is not read again, so a short string is not overrun.
        char c = ended ? 0 : name[i];
        if (!c)
            ended = true;
        if (c >= 'a' && c <= 'z') {
            mult[i] = 23;
            // The 26 letters fit 23 digits because three pairs share one: j and k are 9, q and v
            // are 15, x and z are 21. Names that differ only within such a pair get the same key.
            digit[i] = (uint32_t)(c - 'a') - (c >= 'k') - (c >= 'v') - 4 * (c == 'v') - (c >= 'z') - (c == 'z');
        } else {
            mult[i] = 1;
            digit[i] = 0;
        }
    }
    uint32_t acc = digit[6];
    for (int i = 5; i >= 0; --i)
        acc = digit[i] + mult[i] * acc;
    return 0x30000000u + acc;
}

CSndCategory* SndCategoryFindOrCreate(uint32_t key) {
    auto it = s_categories.find(key);
    if (it != s_categories.end())
        return it->second.get();
    auto category = std::make_unique<CSndCategoryImp>();
    category->m_key = key;
    // Once a file is loaded, a category created here has zero limits and a zero allowance until
    // LoadSection fills it.
    if (s_noFile) {
        category->m_minSounds = 4;
        category->m_allowance = 8;
        category->m_maxSounds = 12;
    }
    CSndCategoryImp* result = category.get();
    s_categories.emplace(key, std::move(category));
    return result;
}

// An unknown key is not added to the table; it gets the default category, which is created here on
// first need.
CSndCategory* SndCategoryLookup(uint32_t key) {
    auto it = s_categories.find(key);
    if (it != s_categories.end())
        return it->second.get();
    return SndCategoryFindOrCreate(SND_CATEGORY_DEFAULT);
}

void SndCategoryUpdateAllowances(float headroom) {
    for (auto& entry : s_categories)
        entry.second->UpdateAllowance(s_solo, headroom);
}

// Pointers handed out by the lookups dangle after this.
void SndCategoryDestroyAll() {
    s_categories.clear();
    s_solo = false;
    s_noFile = true;
}

void SndLoadCategories(const char16_t* path) {
    // Cleared up front and set again on both early exits, so a missing path or a failed load
    // leaves the built-in limits in force. Categories already in the table stay, and the file's
    // sections are merged over them.
    s_noFile = false;
    if (!path || !*path) {
        s_noFile = true;
        return;
    }
    HProfile profile = ProfileCreate();
    if (!ProfileLoad(profile, path)) {
        if (uint32_t fileId = FileIdFromName(path))
            LogMsg(LOG_ERROR, "Sound: Failed to load category init file %#08x", fileId);
        else
            LogMsgW(LOG_ERROR, u"Sound: Failed to load category init file %s", path);
        s_noFile = true;
        HandleClose(profile);
        return;
    }
    HProfSectionEnum sections = ProfileSectionEnumCreate(profile);
    while (const char16_t* section = ProfileSectionEnumNext(sections))
        LoadSection(profile, section);
    HandleClose(sections);
    HandleClose(profile);
}
