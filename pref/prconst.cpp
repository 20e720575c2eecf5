/*
 * Holds the constant rows that tie a preference's id to its location, its key and its other fixed
 * properties, and answers lookups on them. A row's position in its table is its id, so lookups by
 * id are plain indexing, while lookups by key and walks over a location are linear searches
 * written once as templates. Blob readers go from key to id with the find functions, and writers
 * walk a location with the next functions. The one piece of changing state is the installed
 * mapping procedure, which mapped values reach through a fixed forwarding function.
 */
#include "pref/prconst.h"

#include "base/os/ossysteminfo.h"
#include "base/rtl/rtlassert.h"

namespace {

// CASE and STRICT are the same bit, 0x1, in the flags of different row types: CASE belongs in
// string rows and STRICT in value rows, yet swapping them would still compile.
constexpr uint32_t ACCT = PREF_LOCATION_ACCT, CHAR = PREF_LOCATION_CHAR, LOCAL = PREF_LOCATION_LOCAL;
constexpr uint32_t CASE = PREF_STRING_FLAG_CASE_SENSITIVE, STRICT = PREF_VALUE_FLAG_STRICT;
constexpr uint32_t VISIBLE = PREF_WINDOW_FLAG_VISIBLE, HIDDEN = 0;

// The common clamp: out of range either way gives the minimum.
template <uint32_t MIN, uint32_t MAX = 0xFFFFFFFFu>
uint32_t ClampRange(uint32_t value) {
    // A value above the maximum does not become the maximum: with 50 and 100, 120 gives 50. The
    // value is unsigned, so with a maximum of 0x7FFFFFFF a stored -1 arrives as 0xFFFFFFFF and
    // gives 0.
    return value < MIN || value > MAX ? MIN : value;
}

// Null until PrefSetMappingProc is called. The constant rows cannot hold a procedure that is known
// only at run time, so they hold UiMapping, which looks here when it is called.
PrefMappingProc s_mappingProc;

// The mapped values reach the user interface's procedure through here.
void UiMapping(uint32_t pref, const PrefValueMapping** table, uint32_t* length) {
    ASSERTMSG(s_mappingProc, "info.getMappingProc");
    // With no procedure installed, table and length are left unwritten if execution goes on past
    // the assertion, so a caller has to set both beforehand to notice it.
    if (s_mappingProc)
        s_mappingProc(pref, table, length);
}

constexpr int32_t OPTIONS_3[] = {0, 1, 2};
constexpr int32_t OPTIONS_4[] = {0, 1, 2, 3};
constexpr int32_t OPTIONS_5[] = {0, 1, 2, 3, 4};
// Position and value differ here: position 0 holds -1 and position 3 holds 2, so an index into the
// options cannot stand in for the option's value.
constexpr int32_t OPTIONS_SCALE[] = {-1, 0, 1, 2};

// Rows stand in the order of the PrefEnum ids, and the first number must match the length of the
// option array beside it. All eight rows are local, so PrefNextEnum finds nothing for the account
// or the character.
const PrefEnumRow s_enumInfo[PREF_ENUMS] = {
    {u"CharSortOrder", 3, OPTIONS_3, 7, LOCAL},
    {u"MultiSample", 5, OPTIONS_5, 3, LOCAL},
    {u"Reflections", 4, OPTIONS_4, 0, LOCAL},
    {u"ShaderQuality", 4, OPTIONS_4, 6, LOCAL},
    {u"ShadowQuality", 5, OPTIONS_5, 2, LOCAL},
    {u"TerrainQuality", 5, OPTIONS_5, 1, LOCAL},
    {u"UiScale", 4, OPTIONS_SCALE, 5, LOCAL},
    {u"FpsLimit", 4, OPTIONS_4, 8, LOCAL},
};

// The trailing number is the row's id; the second field is its key, the bit a blob's masks use.
// The two are unrelated: id 2 has key 17 and id 3 has key 16. Keys are unique in this table, and a
// new flag needs an unused one. The highest account key, 101, makes each account flag mask 16
// bytes long; the highest character key, 58, makes each character mask 8.
const PrefFlagRow s_flagInfo[PREF_FLAGS] = {
    {nullptr, 72, ACCT},  // 0
    {nullptr, 73, ACCT},  // 1
    {nullptr, 17, ACCT},  // 2
    {nullptr, 16, ACCT},  // 3
    {nullptr, 31, ACCT},  // 4
    {nullptr, 35, ACCT},  // 5
    {nullptr, 18, ACCT},  // 6
    {nullptr, 19, ACCT},  // 7
    {nullptr, 20, ACCT},  // 8
    {nullptr, 21, ACCT},  // 9
    {nullptr, 22, ACCT},  // 10
    {nullptr, 36, CHAR},  // 11
    {nullptr, 58, CHAR},  // 12
    {nullptr, 10, CHAR},  // 13
    {nullptr, 11, CHAR},  // 14
    {nullptr, 12, CHAR},  // 15
    {nullptr, 13, CHAR},  // 16
    {nullptr, 48, ACCT},  // 17
    {nullptr, 76, ACCT},  // 18
    {u"LanguageAudioMatchText", 49, LOCAL},  // 19
    {u"AutoHideUi", 40, LOCAL},  // 20
    {nullptr, 9, ACCT},  // 21
    {nullptr, 5, ACCT},  // 22
    {nullptr, 3, ACCT},  // 23
    {nullptr, 47, ACCT},  // 24
    {nullptr, 38, ACCT},  // 25
    {nullptr, 37, ACCT},  // 26
    {nullptr, 63, ACCT},  // 27
    {nullptr, 64, ACCT},  // 28
    {nullptr, 65, ACCT},  // 29
    {nullptr, 66, ACCT},  // 30
    {nullptr, 67, ACCT},  // 31
    {nullptr, 68, ACCT},  // 32
    {nullptr, 69, ACCT},  // 33
    {nullptr, 70, ACCT},  // 34
    {nullptr, 71, ACCT},  // 35
    {nullptr, 30, ACCT},  // 36
    {nullptr, 79, ACCT},  // 37
    {nullptr, 53, ACCT},  // 38
    {nullptr, 54, ACCT},  // 39
    {nullptr, 55, ACCT},  // 40
    {nullptr, 56, ACCT},  // 41
    {nullptr, 57, ACCT},  // 42
    {nullptr, 52, ACCT},  // 43
    {u"PostProcess", 1, LOCAL},  // 44
    {u"EmailAddress", 15, LOCAL},  // 45
    {u"Windowed", 2, LOCAL},  // 46
    {nullptr, 4, ACCT},  // 47
    {nullptr, 6, CHAR},  // 48
    {nullptr, 7, CHAR},  // 49
    {nullptr, 77, ACCT},  // 50
    {nullptr, 43, ACCT},  // 51
    {nullptr, 42, ACCT},  // 52
    {nullptr, 50, ACCT},  // 53
    {u"SoundEax", 34, LOCAL},  // 54
    {u"SoundGlobalFocus", 39, LOCAL},  // 55
    {u"SoundHardware3d", 33, LOCAL},  // 56
    {nullptr, 60, ACCT},  // 57
    {nullptr, 75, ACCT},  // 58
    {nullptr, 14, ACCT},  // 59
    {nullptr, 78, ACCT},  // 60
    {nullptr, 25, ACCT},  // 61
    {nullptr, 26, ACCT},  // 62
    {nullptr, 27, ACCT},  // 63
    {nullptr, 28, ACCT},  // 64
    {u"VerticalSync", 29, LOCAL},  // 65
    {nullptr, 8, ACCT},  // 66
    {u"WarnOnUrlLaunchGeneric", 61, LOCAL},  // 67
    {u"WarnOnUrlLaunchWiki", 62, LOCAL},  // 68
    {nullptr, 41, ACCT},  // 69
    {nullptr, 74, ACCT},  // 70
    {u"MarketplaceDelistWarning", 80, LOCAL},  // 71
    {u"MarketplaceOverdraftWarning", 81, LOCAL},  // 72
    {u"SealedC0", 82, LOCAL},  // 73
    {u"SealedC1", 83, LOCAL},  // 74
    {u"SealedC2", 84, LOCAL},  // 75
    {u"SealedC3", 85, LOCAL},  // 76
    {u"SealedC4", 86, LOCAL},  // 77
    {u"SoundOptimizeStereo", 87, LOCAL},  // 78
    {nullptr, 88, ACCT},  // 79
    {u"PortalAuth", 89, LOCAL},  // 80
    {u"DisablePortal", 90, LOCAL},  // 81
    {u"PlayerResolution", 91, LOCAL},  // 82
    {u"WindowedFullscreen", 92, LOCAL},  // 83
    {u"NoLod", 93, LOCAL},  // 84
    {nullptr, 94, ACCT},  // 85
    {nullptr, 95, ACCT},  // 86
    {nullptr, 96, ACCT},  // 87
    {nullptr, 97, ACCT},  // 88
    {nullptr, 98, ACCT},  // 89
    {nullptr, 99, ACCT},  // 90
    {nullptr, 100, ACCT},  // 91
    {nullptr, 101, ACCT},  // 92
};

// A blob stores strings in id order without their keys, so adding or moving an account or
// character row changes the blob's layout. Only SlotOrder belongs to the account, and no string
// belongs to a character.
const PrefStringRow s_stringInfo[PREF_STRINGS] = {
    {u"Email", 0, nullptr, 0, LOCAL},
    {u"SlotOrder", CASE, nullptr, 1, ACCT},
    {u"SecurityCharacterName", CASE, nullptr, 2, LOCAL},
};

// Fixed ids such as PREF_VALUE_LANGUAGE, 10, and PREF_VALUE_CLOCK_MODE, 40, point at rows here, so
// a row put in the middle would shift them. The last two fields are the clamp and the mapping,
// null where a value has none. Two names appear twice among the account rows; their keys, 29 to
// 32, tell them apart.
const PrefValueRow s_valueInfo[PREF_VALUES] = {
    {u"AutoTournPartySort", 0, 27, ACCT, nullptr, UiMapping},
    {u"ChatState", 0, 16, LOCAL, nullptr, nullptr},
    {u"ChatTab", 0, 14, LOCAL, nullptr, nullptr},
    {u"DistrictLastVisitedLanguage", 0, 29, ACCT, nullptr, nullptr},
    {u"DistrictLastVisitedLanguage", 0, 30, ACCT, nullptr, nullptr},
    {u"DistrictLastVisitedNonInternationalLanguage", 0, 31, ACCT, nullptr, nullptr},
    {u"DistrictLastVisitedNonInternationalLanguage", 0, 32, ACCT, nullptr, nullptr},
    {u"FloaterScale", STRICT, 21, LOCAL, ClampRange<0, 100>, nullptr},
    {u"FullscreenGamma", 0, 15, LOCAL, ClampRange<0, 0x38000>, nullptr},
    {u"InventoryBag", STRICT, 12, LOCAL, ClampRange<0, 5>, nullptr},
    {u"Language", STRICT, 0, LOCAL, PrefClampLanguage, nullptr},
    {u"LanguageAudio", STRICT, 20, LOCAL, PrefClampLanguageAudio, nullptr},
    {u"LastDevice", STRICT, 13, LOCAL, ClampRange<0, 65535>, nullptr},
    {u"Refresh", 0, 1, LOCAL, nullptr, nullptr},
    {u"ScreenSizeX", 0, 2, LOCAL, ClampRange<640>, nullptr},
    {u"ScreenSizeY", 0, 3, LOCAL, ClampRange<480>, nullptr},
    {u"SkillListFilterRarity", 0, 24, ACCT, nullptr, UiMapping},
    {u"SkillListSortMethod", 0, 25, ACCT, nullptr, UiMapping},
    {u"SkillListViewMode", 0, 26, ACCT, nullptr, UiMapping},
    {u"SoundQuality", STRICT, 17, LOCAL, ClampRange<0, 4>, nullptr},
    {u"StorageBagPage", 0, 23, LOCAL, ClampRange<0, 7>, nullptr},
    {u"Territory", 0, 22, LOCAL, ClampRange<0, 6>, nullptr},
    {u"TextureLod", 0, 4, LOCAL, ClampRange<0, 2>, nullptr},
    {u"TexFilterMode", 0, 28, LOCAL, nullptr, nullptr},
    {u"VolBackground", STRICT, 9, LOCAL, ClampRange<0, 100>, nullptr},
    {u"VolDialog", STRICT, 18, LOCAL, ClampRange<0, 100>, nullptr},
    {u"VolEffect", STRICT, 10, LOCAL, ClampRange<0, 100>, nullptr},
    {u"VolMusic", STRICT, 11, LOCAL, ClampRange<0, 100>, nullptr},
    {u"VolUi", STRICT, 19, LOCAL, ClampRange<0, 100>, nullptr},
    {u"Vote", 0, 33, ACCT, nullptr, nullptr},
    {u"WindowPosX", 0, 5, LOCAL, ClampRange<0, 0x7FFFFFFF>, nullptr},
    {u"WindowPosY", 0, 6, LOCAL, ClampRange<0, 0x7FFFFFFF>, nullptr},
    {u"WindowSizeX", 0, 7, LOCAL, ClampRange<20>, nullptr},
    {u"WindowSizeY", 0, 8, LOCAL, ClampRange<20>, nullptr},
    {u"SealedSeed", 0, 34, LOCAL, nullptr, nullptr},
    {u"SealedCount", 0, 35, LOCAL, nullptr, nullptr},
    {u"CameraFov", 0, 36, LOCAL, ClampRange<50, 100>, nullptr},
    {u"CameraRotationSpeed", 0, 37, LOCAL, ClampRange<25, 175>, nullptr},
    {u"ScreenBorderless", 0, 38, LOCAL, nullptr, nullptr},
    {u"VolMaster", STRICT, 39, LOCAL, nullptr, nullptr},
    {u"ClockMode", STRICT, 40, ACCT, ClampRange<0, 2>, nullptr},
};

// Ids 0 to 50 are visible by default and the rest hidden. Id 70 is the one local window and id 93,
// PREF_WINDOW_CHARACTER, the one character window, so a character's window section is written with
// at most one entry. Keys reach 103, past the number of rows, which works because a key is
// searched for and not used as an index.
const PrefWindowRow s_windowInfo[PREF_WINDOWS] = {
    {nullptr, 49, ACCT, VISIBLE},  // 0
    {nullptr, 50, ACCT, VISIBLE},  // 1
    {nullptr, 55, ACCT, VISIBLE},  // 2
    {nullptr, 44, ACCT, VISIBLE},  // 3
    {nullptr, 3, ACCT, VISIBLE},  // 4
    {nullptr, 58, ACCT, VISIBLE},  // 5
    {nullptr, 103, ACCT, VISIBLE},  // 6
    {nullptr, 0, ACCT, VISIBLE},  // 7
    {nullptr, 77, ACCT, VISIBLE},  // 8
    {nullptr, 78, ACCT, VISIBLE},  // 9
    {nullptr, 7, ACCT, VISIBLE},  // 10
    {nullptr, 82, ACCT, VISIBLE},  // 11
    {nullptr, 5, ACCT, VISIBLE},  // 12
    {nullptr, 48, ACCT, VISIBLE},  // 13
    {nullptr, 56, ACCT, VISIBLE},  // 14
    {nullptr, 76, ACCT, VISIBLE},  // 15
    {nullptr, 54, ACCT, VISIBLE},  // 16
    {nullptr, 53, ACCT, VISIBLE},  // 17
    {nullptr, 57, ACCT, VISIBLE},  // 18
    {nullptr, 59, ACCT, VISIBLE},  // 19
    {nullptr, 10, ACCT, VISIBLE},  // 20
    {nullptr, 6, ACCT, VISIBLE},  // 21
    {nullptr, 60, ACCT, VISIBLE},  // 22
    {nullptr, 4, ACCT, VISIBLE},  // 23
    {nullptr, 45, ACCT, VISIBLE},  // 24
    {nullptr, 61, ACCT, VISIBLE},  // 25
    {nullptr, 29, ACCT, VISIBLE},  // 26
    {nullptr, 62, ACCT, VISIBLE},  // 27
    {nullptr, 11, ACCT, VISIBLE},  // 28
    {nullptr, 13, ACCT, VISIBLE},  // 29
    {nullptr, 12, ACCT, VISIBLE},  // 30
    {nullptr, 8, ACCT, VISIBLE},  // 31
    {nullptr, 63, ACCT, VISIBLE},  // 32
    {nullptr, 9, ACCT, VISIBLE},  // 33
    {nullptr, 1, ACCT, VISIBLE},  // 34
    {nullptr, 14, ACCT, VISIBLE},  // 35
    {nullptr, 15, ACCT, VISIBLE},  // 36
    {nullptr, 28, ACCT, VISIBLE},  // 37
    {nullptr, 18, ACCT, VISIBLE},  // 38
    {nullptr, 19, ACCT, VISIBLE},  // 39
    {nullptr, 20, ACCT, VISIBLE},  // 40
    {nullptr, 90, ACCT, VISIBLE},  // 41
    {nullptr, 21, ACCT, VISIBLE},  // 42
    {nullptr, 22, ACCT, VISIBLE},  // 43
    {nullptr, 23, ACCT, VISIBLE},  // 44
    {nullptr, 47, ACCT, VISIBLE},  // 45
    {nullptr, 24, ACCT, VISIBLE},  // 46
    {nullptr, 25, ACCT, VISIBLE},  // 47
    {nullptr, 80, ACCT, VISIBLE},  // 48
    {nullptr, 26, ACCT, VISIBLE},  // 49
    {nullptr, 27, ACCT, VISIBLE},  // 50
    {nullptr, 68, ACCT, HIDDEN},  // 51
    {nullptr, 69, ACCT, HIDDEN},  // 52
    {nullptr, 70, ACCT, HIDDEN},  // 53
    {nullptr, 31, ACCT, HIDDEN},  // 54
    {nullptr, 17, ACCT, HIDDEN},  // 55
    {nullptr, 39, ACCT, HIDDEN},  // 56
    {nullptr, 81, ACCT, HIDDEN},  // 57
    {nullptr, 32, ACCT, HIDDEN},  // 58
    {nullptr, 33, ACCT, HIDDEN},  // 59
    {nullptr, 93, ACCT, HIDDEN},  // 60
    {nullptr, 89, ACCT, HIDDEN},  // 61
    {nullptr, 34, ACCT, HIDDEN},  // 62
    {nullptr, 42, ACCT, HIDDEN},  // 63
    {nullptr, 35, ACCT, HIDDEN},  // 64
    {nullptr, 46, ACCT, HIDDEN},  // 65
    {nullptr, 36, ACCT, HIDDEN},  // 66
    {nullptr, 91, ACCT, HIDDEN},  // 67
    {nullptr, 51, ACCT, HIDDEN},  // 68
    {nullptr, 65, ACCT, HIDDEN},  // 69
    {nullptr, 66, LOCAL, HIDDEN},  // 70
    {nullptr, 85, ACCT, HIDDEN},  // 71
    {nullptr, 30, ACCT, HIDDEN},  // 72
    {nullptr, 16, ACCT, HIDDEN},  // 73
    {nullptr, 84, ACCT, HIDDEN},  // 74
    {nullptr, 86, ACCT, HIDDEN},  // 75
    {nullptr, 87, ACCT, HIDDEN},  // 76
    {nullptr, 88, ACCT, HIDDEN},  // 77
    {nullptr, 79, ACCT, HIDDEN},  // 78
    {nullptr, 37, ACCT, HIDDEN},  // 79
    {nullptr, 64, ACCT, HIDDEN},  // 80
    {nullptr, 38, ACCT, HIDDEN},  // 81
    {nullptr, 92, ACCT, HIDDEN},  // 82
    {nullptr, 52, ACCT, HIDDEN},  // 83
    {nullptr, 83, ACCT, HIDDEN},  // 84
    {nullptr, 71, ACCT, HIDDEN},  // 85
    {nullptr, 72, ACCT, HIDDEN},  // 86
    {nullptr, 73, ACCT, HIDDEN},  // 87
    {nullptr, 74, ACCT, HIDDEN},  // 88
    {nullptr, 75, ACCT, HIDDEN},  // 89
    {nullptr, 40, ACCT, HIDDEN},  // 90
    {nullptr, 67, ACCT, HIDDEN},  // 91
    {nullptr, 43, ACCT, HIDDEN},  // 92
    {nullptr, 94, CHAR, HIDDEN},  // 93
    {nullptr, 95, ACCT, HIDDEN},  // 94
    {nullptr, 96, ACCT, HIDDEN},  // 95
    {nullptr, 97, ACCT, HIDDEN},  // 96
    {nullptr, 98, ACCT, HIDDEN},  // 97
    {nullptr, 99, ACCT, HIDDEN},  // 98
    {nullptr, 100, ACCT, HIDDEN},  // 99
    {nullptr, 101, ACCT, HIDDEN},  // 100
    {nullptr, 102, ACCT, HIDDEN},  // 101
};

// Answers the first row with the key, so keys must be unique within a table; between tables they
// may repeat, as key 0 does for a value and a window. row may be null when only the id is wanted.
// On a miss both outputs keep what they held, so a caller must test the result before using them.
template <typename Row, uint32_t COUNT>
bool FindByKey(const Row (&table)[COUNT], uint32_t key, uint32_t* pref, Row* row) {
    ASSERT(pref);
    for (uint32_t id = 0; id < COUNT; ++id) {
        if (table[id].key == key) {
            if (pref)
                *pref = id;
            if (row)
                *row = table[id];
            return true;
        }
    }
    return false;
}

// *pref is both the starting point and the answer, so the caller must add one before the next call
// or it gets the same row again. For character flags a walk from 0 stops at ids 11 to 16, 48 and
// 49; the next call, from 50, sets *pref to 93 and answers false.
template <typename Row, uint32_t COUNT>
bool NextInLocation(const Row (&table)[COUNT], uint32_t location, uint32_t* pref, Row* row) {
    ASSERT(pref);
    if (!pref)
        return false;
    for (uint32_t id = *pref; id < COUNT; ++id) {
        if (table[id].location == location) {
            *pref = id;
            if (row)
                *row = table[id];
            return true;
        }
    }
    *pref = COUNT;
    return false;
}

}  // namespace

// The bounds test is repeated after the assertion so that, if execution goes on past it, a bad id
// gives null and not a pointer past the table. The other four id lookups work the same way.
const PrefEnumRow* PrefEnumInfo(uint32_t pref) {
    ASSERTMSG(pref < PREF_ENUMS, "pref < arrsize(s_enumInfo)");
    return pref < PREF_ENUMS ? &s_enumInfo[pref] : nullptr;
}

const PrefFlagRow* PrefFlagInfo(uint32_t pref) {
    ASSERTMSG(pref < PREF_FLAGS, "pref < arrsize(s_flagInfo)");
    return pref < PREF_FLAGS ? &s_flagInfo[pref] : nullptr;
}

const PrefStringRow* PrefStringInfo(uint32_t pref) {
    ASSERTMSG(pref < PREF_STRINGS, "pref < arrsize(s_stringInfo)");
    return pref < PREF_STRINGS ? &s_stringInfo[pref] : nullptr;
}

const PrefValueRow* PrefValueInfo(uint32_t pref) {
    ASSERTMSG(pref < PREF_VALUES, "pref < arrsize(s_valueInfo)");
    return pref < PREF_VALUES ? &s_valueInfo[pref] : nullptr;
}

const PrefWindowRow* PrefWindowInfo(uint32_t pref) {
    ASSERTMSG(pref < PREF_WINDOWS, "pref < arrsize(s_windowInfo)");
    return pref < PREF_WINDOWS ? &s_windowInfo[pref] : nullptr;
}

// The location is not part of the search, so a blob reader must compare row.location itself before
// it stores anything. The row handed out is a copy.
bool PrefFindFlag(uint32_t key, uint32_t* pref, PrefFlagRow* row) {
    return FindByKey(s_flagInfo, key, pref, row);
}

bool PrefFindValue(uint32_t key, uint32_t* pref, PrefValueRow* row) {
    return FindByKey(s_valueInfo, key, pref, row);
}

bool PrefFindWindow(uint32_t key, uint32_t* pref, PrefWindowRow* row) {
    return FindByKey(s_windowInfo, key, pref, row);
}

bool PrefNextEnum(uint32_t location, uint32_t* pref, PrefEnumRow* row) {
    return NextInLocation(s_enumInfo, location, pref, row);
}

bool PrefNextFlag(uint32_t location, uint32_t* pref, PrefFlagRow* row) {
    return NextInLocation(s_flagInfo, location, pref, row);
}

bool PrefNextString(uint32_t location, uint32_t* pref, PrefStringRow* row) {
    return NextInLocation(s_stringInfo, location, pref, row);
}

bool PrefNextValue(uint32_t location, uint32_t* pref, PrefValueRow* row) {
    return NextInLocation(s_valueInfo, location, pref, row);
}

bool PrefNextWindow(uint32_t location, uint32_t* pref, PrefWindowRow* row) {
    return NextInLocation(s_windowInfo, location, pref, row);
}

// Keeps 0 to 10 and 17, apart from 7, which becomes 0. Another number, such as 12, is replaced by
// the system's user language; the test for 7 comes last so that it also catches a user language of
// 7.
uint32_t PrefClampLanguage(uint32_t value) {
    if (value != 17 && value > 10)
        value = OsGetUserLanguage();
    // Traditional Chinese has no text of its own.
    return value == 7 ? 0 : value;
}

// Accepts 0 to 5 and 7, so 7 is kept here although PrefClampLanguage turns it into 0. A 6 gives
// way to the user language if that is accepted, otherwise to 0; a user language of 9 thus gives 0.
uint32_t PrefClampLanguageAudio(uint32_t value) {
    auto spoken = [](uint32_t language) { return language <= 5 || language == 7; };
    if (spoken(value))
        return value;
    uint32_t user = OsGetUserLanguage();
    return spoken(user) ? user : 0;
}

// Replaces the procedure for all mapped rows at once; null puts UiMapping back in the state where
// it asserts.
void PrefSetMappingProc(PrefMappingProc proc) {
    s_mappingProc = proc;
}
