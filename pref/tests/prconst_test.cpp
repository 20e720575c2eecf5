// The preference tables, row by row, against the lists as the game's design
// gives them, and the defaults every row has after start-up.
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "engine/gr/fake/frame/grframefake.h"
#include "pref/prconst.h"
#include "pref/tests/prtest.h"
#include "tests/support/testtext.h"

namespace {

constexpr uint32_t A = PREF_LOCATION_ACCT, C = PREF_LOCATION_CHAR, L = PREF_LOCATION_LOCAL;
// A marker, not a value to compare with: the tests swap it for what PrefDetectGraphicsDefaults
// reports. Cast to int32_t it becomes -1, so an enum row whose real default was -1 could not be
// written in ENUMS. UiScale has -1 among its options but starts at 0, so the two do not clash.
constexpr uint32_t GRAPHICS = 0xFFFFFFFF;  // a default the graphics settings give
// Also a marker. ValueRowsAndDefaults puts 4 in its place, the number it expects under the Italian
// locale it sets.
constexpr uint32_t USER = 0xFFFFFFFE;      // the user's language

// One expected flag row. An empty name stands for a row without one, because Text turns a null
// name into an empty string.
struct FlagCase {
    uint32_t id, key, location;
    std::string name;
    uint32_t value;  // after start-up
};

// "id:key name default; ..." and "id:key, ..." lists.
std::vector<FlagCase> FlagCases() {
    // The cases come out grouped by location, not sorted by id, so a case's position says nothing
    // about its id and callers must use the id field.
    std::vector<FlagCase> cases;
    // The local flags are the ones that carry names, so each item spells out name and default. The
    // other two locations use the shorter lists below, where the default is worked out from the
    // id.
    std::istringstream local(
        "19:49 LanguageAudioMatchText 1; 20:40 AutoHideUi 0; 44:1 PostProcess g; 45:15 EmailAddress 1; "
        "46:2 Windowed 1; 54:34 SoundEax 0; 55:39 SoundGlobalFocus 0; 56:33 SoundHardware3d 0; 65:29 VerticalSync 1; "
        "67:61 WarnOnUrlLaunchGeneric 1; 68:62 WarnOnUrlLaunchWiki 1; 71:80 MarketplaceDelistWarning 1; "
        "72:81 MarketplaceOverdraftWarning 1; 73:82 SealedC0 1; 74:83 SealedC1 1; 75:84 SealedC2 1; "
        "76:85 SealedC3 1; 77:86 SealedC4 1; 78:87 SoundOptimizeStereo 0; 80:89 PortalAuth 0; 81:90 DisablePortal 0; "
        "82:91 PlayerResolution 0; 83:92 WindowedFullscreen 0; 84:93 NoLod 0;");
    std::string item;
    while (std::getline(local, item, ';')) {
        std::istringstream fields(item);
        std::string idKey, name, value;
        fields >> idKey >> name >> value;
        // An item of blanks only, such as a doubled semicolon would leave, yields no idKey. It has
        // to be skipped here because stoul throws on an empty string.
        if (idKey.empty())
            continue;
        // stoul stops at the first character that is not a digit, so "19:49" gives id 19 without
        // cutting the string, and the part after the colon gives key 49.
        uint32_t id = std::stoul(idKey), key = std::stoul(idKey.substr(idKey.find(':') + 1));
        cases.push_back({id, key, L, name, value == "g" ? GRAPHICS : (uint32_t)std::stoul(value)});
    }
    // Adds nameless rows of one location. The space after each comma does no harm, since stoul
    // skips leading blanks: " 12:58" reads as id 12, key 58. valueOf gets the id, not the key, and
    // returns the default.
    auto unnamed = [&](const char* list, uint32_t location, auto valueOf) {
        std::istringstream items(list);
        std::string pair;
        while (std::getline(items, pair, ',')) {
            uint32_t id = std::stoul(pair), key = std::stoul(pair.substr(pair.find(':') + 1));
            cases.push_back({id, key, location, "", valueOf(id)});
        }
    };
    // Character flags start at 1, except id 49.
    unnamed("11:36, 12:58, 13:10, 14:11, 15:12, 16:13, 48:6, 49:7", C, [](uint32_t id) { return id == 49 ? 0u : 1u; });
    // Ids, not keys, of the account flags that start at 1. An account id left out here is expected
    // to be 0, so a new flag that starts on needs an entry in both lists.
    const std::vector<uint32_t> on = {18, 21, 23, 24, 47, 50, 57, 58, 59, 61, 62, 63, 64, 70, 79};
    unnamed("0:72, 1:73, 2:17, 3:16, 4:31, 5:35, 6:18, 7:19, 8:20, 9:21, 10:22, 17:48, 18:76, 21:9, 22:5, 23:3, "
            "24:47, 25:38, 26:37, 27:63, 28:64, 29:65, 30:66, 31:67, 32:68, 33:69, 34:70, 35:71, 36:30, 37:79, "
            "38:53, 39:54, 40:55, 41:56, 42:57, 43:52, 47:4, 50:77, 51:43, 52:42, 53:50, 57:60, 58:75, 59:14, "
            "60:78, 61:25, 62:26, 63:27, 64:28, 66:8, 69:41, 70:74, 79:88, 85:94, 86:95, 87:96, 88:97, 89:98, "
            "90:99, 91:100, 92:101",
            A, [&](uint32_t id) { return std::find(on.begin(), on.end(), id) != on.end() ? 1u : 0u; });
    return cases;
}

// One expected value row. When strict is false the test expects the row's flags to be exactly 0,
// not just to lack the strict flag.
struct ValueCase {
    uint32_t id;
    const char16_t* name;
    bool strict;
    uint32_t key, location, value;
};

// Names are not unique here: ids 3 and 4 share one name, as do 5 and 6, with keys 29 to 32 telling
// them apart. Match rows by id or key, never by name.
const ValueCase VALUES[] = {
    {0, u"AutoTournPartySort", false, 27, A, 0},
    {1, u"ChatState", false, 16, L, 0},
    {2, u"ChatTab", false, 14, L, 0},
    {3, u"DistrictLastVisitedLanguage", false, 29, A, 18},
    {4, u"DistrictLastVisitedLanguage", false, 30, A, 7},
    {5, u"DistrictLastVisitedNonInternationalLanguage", false, 31, A, 18},
    {6, u"DistrictLastVisitedNonInternationalLanguage", false, 32, A, 7},
    {7, u"FloaterScale", true, 21, L, 50},
    {8, u"FullscreenGamma", false, 15, L, 0},
    {9, u"InventoryBag", true, 12, L, 1},
    {10, u"Language", true, 0, L, USER},
    {11, u"LanguageAudio", true, 20, L, USER},
    {12, u"LastDevice", true, 13, L, 0},
    {13, u"Refresh", false, 1, L, 0},
    {14, u"ScreenSizeX", false, 2, L, 1024},
    {15, u"ScreenSizeY", false, 3, L, 768},
    {16, u"SkillListFilterRarity", false, 24, A, 5},
    {17, u"SkillListSortMethod", false, 25, A, 0},
    {18, u"SkillListViewMode", false, 26, A, 2},
    {19, u"SoundQuality", true, 17, L, 2},
    {20, u"StorageBagPage", false, 23, L, 0},
    {21, u"Territory", false, 22, L, 0},
    {22, u"TextureLod", false, 4, L, GRAPHICS},
    {23, u"TexFilterMode", false, 28, L, 0},
    {24, u"VolBackground", true, 9, L, 75},
    {25, u"VolDialog", true, 18, L, 75},
    {26, u"VolEffect", true, 10, L, 75},
    {27, u"VolMusic", true, 11, L, 75},
    {28, u"VolUi", true, 19, L, 75},
    {29, u"Vote", false, 33, A, 0},
    {30, u"WindowPosX", false, 5, L, 0},
    {31, u"WindowPosY", false, 6, L, 0},
    {32, u"WindowSizeX", false, 7, L, 1024},
    {33, u"WindowSizeY", false, 8, L, 768},
    {34, u"SealedSeed", false, 34, L, 0},
    {35, u"SealedCount", false, 35, L, 0},
    {36, u"CameraFov", false, 36, L, 75},
    {37, u"CameraRotationSpeed", false, 37, L, 100},
    {38, u"ScreenBorderless", false, 38, L, 2},
    {39, u"VolMaster", true, 39, L, 100},
    {40, u"ClockMode", true, 40, A, 0},
};

struct EnumCase {
    uint32_t id;
    const char16_t* name;
    // Compared in order and in full, so moving an option fails the test just as adding or dropping
    // one does.
    std::vector<int32_t> options;
    uint32_t key;
    int32_t value;  // option value after start-up, or GRAPHICS
};

const EnumCase ENUMS[] = {
    {0, u"CharSortOrder", {0, 1, 2}, 7, 0},
    {1, u"MultiSample", {0, 1, 2, 3, 4}, 3, 0},
    {2, u"Reflections", {0, 1, 2, 3}, 0, (int32_t)GRAPHICS},
    {3, u"ShaderQuality", {0, 1, 2, 3}, 6, 3},
    {4, u"ShadowQuality", {0, 1, 2, 3, 4}, 2, (int32_t)GRAPHICS},
    {5, u"TerrainQuality", {0, 1, 2, 3, 4}, 1, (int32_t)GRAPHICS},
    {6, u"UiScale", {-1, 0, 1, 2}, 5, 0},
    {7, u"FpsLimit", {0, 1, 2, 3}, 8, 0},
};

// Indexed by window id, holding that window's key: entry 0 is 49, so window 0 has key 49. Too many
// entries would not compile, but too few would, leaving zeros at the end.
const uint32_t WINDOW_KEYS[PREF_WINDOWS] = {
    49, 50, 55, 44, 3,  58, 103, 0,  77, 78, 7,  82, 5,  48, 56, 76, 54, 53, 57,  59, 10, 6,  60, 4,   45, 61,
    29, 62, 11, 13, 12, 8,  63,  9,  1,  14, 15, 28, 18, 19, 20, 90, 21, 22, 23,  47, 24, 25, 80, 26,  27, 68,
    69, 70, 31, 17, 39, 81, 32,  33, 93, 89, 34, 42, 35, 46, 36, 91, 51, 65, 66,  85, 30, 16, 84, 86,  87, 88,
    79, 37, 64, 38, 92, 52, 83,  71, 72, 73, 74, 75, 40, 67, 43, 94, 95, 96, 97,  98, 99, 100, 101, 102,
};

// Makes a null name and an empty one compare equal, and lets name mismatches print as plain text.
std::string Text(const char16_t* text) {
    return text ? Narrow(text) : std::string();
}

class PrefTables : public PrefTest {};

TEST_F(PrefTables, FlagRowsAndDefaults) {
    std::vector<FlagCase> cases = FlagCases();
    // The right count together with the check for repeated ids below means no flag is left out: a
    // missing id would need a duplicate to make up the number. It is an ASSERT because the rows
    // are not worth comparing against a list of the wrong length.
    ASSERT_EQ(cases.size(), PREF_FLAGS);
    std::map<uint32_t, bool> seen;
    PrefGraphicsDefaults graphics;
    In([&] { PrefDetectGraphicsDefaults(PREF_GRAPHICS_SOURCE_ADAPTER, &graphics); });
    for (const FlagCase& c : cases) {
        SCOPED_TRACE(c.id);
        // Looking up an id that is not in the map adds it as false, so the first visit passes and
        // a second one fails.
        EXPECT_FALSE(seen[c.id]);
        seen[c.id] = true;
        const PrefFlagRow* row = PrefFlagInfo(c.id);
        EXPECT_EQ(row->key, c.key);
        EXPECT_EQ(row->location, c.location);
        EXPECT_EQ(Text(row->name), c.name);
        uint32_t value = 0;
        In([&] { value = PrefGetFlag(c.id); });
        EXPECT_EQ(value, c.value == GRAPHICS ? graphics.postProcess : c.value);
    }
}

TEST_F(PrefTables, EnumRowsAndDefaults) {
    PrefGraphicsDefaults graphics;
    In([&] { PrefDetectGraphicsDefaults(PREF_GRAPHICS_SOURCE_ADAPTER, &graphics); });
    // Needs an entry for each ENUMS row marked GRAPHICS, because the lookup below uses at(), which
    // throws on a missing id.
    const std::map<uint32_t, uint32_t> fromGraphics = {
        {PREF_ENUM_REFLECTIONS, graphics.reflections},
        {PREF_ENUM_SHADOW_QUALITY, graphics.shadows},
        {PREF_ENUM_TERRAIN_QUALITY, graphics.terrain}};
    for (const EnumCase& c : ENUMS) {
        SCOPED_TRACE(c.id);
        const PrefEnumRow* row = PrefEnumInfo(c.id);
        EXPECT_EQ(Text(row->name), Text(c.name));
        EXPECT_EQ(std::vector<int32_t>(row->options, row->options + row->optionCount), c.options);
        EXPECT_EQ(row->key, c.key);
        EXPECT_EQ(row->location, L);
        int32_t value = 0;
        In([&] { value = PrefGetEnum(c.id); });
        // The getter returns the option's value, not its position. UiScale shows the difference:
        // it starts at 0, which is the second of -1, 0, 1, 2, so a position would read 1.
        EXPECT_EQ(value, c.value == (int32_t)GRAPHICS ? (int32_t)fromGraphics.at(c.id) : c.value);
    }
}

TEST_F(PrefTables, StringRows) {
    const struct {
        const char16_t* name;
        uint32_t flags, key, location;
    } rows[PREF_STRINGS] = {{u"Email", 0, 0, L}, {u"SlotOrder", 1, 1, A}, {u"SecurityCharacterName", 1, 2, L}};
    for (uint32_t id = 0; id < PREF_STRINGS; ++id) {
        const PrefStringRow* row = PrefStringInfo(id);
        EXPECT_EQ(Text(row->name), Text(rows[id].name));
        EXPECT_EQ(row->flags, rows[id].flags);
        EXPECT_EQ(row->filterProc, nullptr);
        EXPECT_EQ(row->key, rows[id].key);
        EXPECT_EQ(row->location, rows[id].location);
        // Strings start empty, so the first character is already the terminator. The check sits
        // inside the lambda, so the returned pointer is used right where it was obtained.
        In([&] { EXPECT_EQ(PrefGetString(id)[0], 0) << id; });
    }
}

TEST_F(PrefTables, ValueRowsAndDefaults) {
    // The two language rows take their default from the user's locale. Setting it before the reset
    // and the second PrefInitialize makes the defaults get built under Italian, whatever locale
    // the machine runs with.
    setenv("LC_ALL", "it_IT.UTF-8", 1);
    In([] {
        PrefTestReset();
        PrefInitialize();
    });
    PrefGraphicsDefaults graphics;
    In([&] { PrefDetectGraphicsDefaults(PREF_GRAPHICS_SOURCE_ADAPTER, &graphics); });
    ASSERT_EQ(std::size(VALUES), PREF_VALUES);
    for (const ValueCase& c : VALUES) {
        SCOPED_TRACE(c.id);
        const PrefValueRow* row = PrefValueInfo(c.id);
        EXPECT_EQ(Text(row->name), Text(c.name));
        EXPECT_EQ(row->flags, c.strict ? PREF_VALUE_FLAG_STRICT : 0u);
        EXPECT_EQ(row->key, c.key);
        EXPECT_EQ(row->location, c.location);
        // Ids 0 and 16 to 18 are the rows that must have a mapping procedure. Only its presence is
        // checked, not what it returns.
        bool mapped = c.id == 0 || (c.id >= 16 && c.id <= 18);
        EXPECT_EQ(row->getMappingProc != nullptr, mapped);
        uint32_t value = 0;
        In([&] { value = PrefGetValue(c.id); });
        // GRAPHICS marks TextureLod alone, and USER marks Language and LanguageAudio, for which 4
        // is the Italian result. Every other row is compared with the number in its case.
        EXPECT_EQ(value, c.value == GRAPHICS ? graphics.textureDetail : c.value == USER ? 4u : c.value);
    }
    // The environment is shared by the whole process, so a leftover LC_ALL would carry Italian
    // into tests that run later.
    unsetenv("LC_ALL");
}

TEST_F(PrefTables, WindowRowsAndDefaults) {
    for (uint32_t id = 0; id < PREF_WINDOWS; ++id) {
        SCOPED_TRACE(id);
        const PrefWindowRow* row = PrefWindowInfo(id);
        EXPECT_EQ(row->name, nullptr);
        EXPECT_EQ(row->key, WINDOW_KEYS[id]);
        // Windows belong to the account apart from two: 93 is kept per character and 70 locally.
        EXPECT_EQ(row->location, id == 93 ? C : id == 70 ? L : A);
        EXPECT_EQ(row->flags, id <= 50 ? PREF_WINDOW_FLAG_VISIBLE : 0u);
        PrefWindow record;
        In([&] {
            PrefGetWindow(id, &record);
            EXPECT_TRUE(PrefIsWindowDefault(id));
            EXPECT_EQ(PrefIsWindowVisible(id), id <= 50);
        });
        // The value 2 is present for every window at start-up, and 1 is added for ids up to 50,
        // the same ones PrefIsWindowVisible reports. Window 50 therefore gives 3 and window 51
        // gives 2.
        EXPECT_EQ(record.flags, id <= 50 ? 3u : 2u);
        EXPECT_EQ(record.left, 0.0f);
        EXPECT_EQ(record.top, 0.0f);
        EXPECT_EQ(record.right, 0.0f);
        EXPECT_EQ(record.bottom, 0.0f);
    }
}

TEST_F(PrefTables, KeysAreUniqueInEachTable) {
    // emplace refuses a key that is already there, and the failure message names the later id.
    // Keys need to be unique only within one table: key 0 belongs to the Language value, the
    // Reflections enum and the Email string at once.
    auto unique = [](auto info, uint32_t count) {
        std::map<uint32_t, uint32_t> ids;
        for (uint32_t id = 0; id < count; ++id)
            EXPECT_TRUE(ids.emplace(info(id)->key, id).second) << id;
    };
    unique(PrefEnumInfo, PREF_ENUMS);
    unique(PrefFlagInfo, PREF_FLAGS);
    unique(PrefStringInfo, PREF_STRINGS);
    unique(PrefValueInfo, PREF_VALUES);
    unique(PrefWindowInfo, PREF_WINDOWS);
}

// Each walk visits exactly the rows of its location, in id order.
TEST_F(PrefTables, NextWalksVisitALocationInIdOrder) {
    std::vector<uint32_t> ids;
    PrefFlagRow flag;
    // The id goes in as the place to start, itself included, and comes out as the row found, so
    // the loop's increment steps past that row. Starting at 0 finds 11; after 16 the search starts
    // at 17 and finds 48; after 49 it starts at 50 and finds nothing.
    for (uint32_t id = 0; PrefNextFlag(C, &id, &flag); ++id) {
        ids.push_back(id);
        EXPECT_EQ(flag.key, PrefFlagInfo(id)->key);
    }
    EXPECT_EQ(ids, (std::vector<uint32_t>{11, 12, 13, 14, 15, 16, 48, 49}));
    // Each row found must have the walked location and a higher id than the one before, so no row
    // can turn up twice. With that settled, a total equal to the table's size shows that every row
    // was reached.
    auto walk = [](auto next, auto info, uint32_t count) {
        uint32_t total = 0;
        for (uint32_t location = 0; location < PREF_LOCATION_COUNT; ++location) {
            uint32_t previous = 0;
            bool first = true;
            // info returns a pointer to a const row, so both the pointer and the const are
            // stripped to get a local row that next can fill.
            typename std::remove_cv_t<std::remove_pointer_t<decltype(info(0))>> row;
            for (uint32_t id = 0; next(location, &id, &row); ++id) {
                EXPECT_EQ(info(id)->location, location);
                EXPECT_EQ(row.key, info(id)->key);
                // The first flag is needed because a walk may begin at id 0, which is not greater
                // than the initial previous of 0.
                EXPECT_TRUE(first || id > previous);
                previous = id;
                first = false;
                ++total;
            }
        }
        EXPECT_EQ(total, count);
    };
    walk(PrefNextEnum, PrefEnumInfo, PREF_ENUMS);
    walk(PrefNextFlag, PrefFlagInfo, PREF_FLAGS);
    walk(PrefNextString, PrefStringInfo, PREF_STRINGS);
    walk(PrefNextValue, PrefValueInfo, PREF_VALUES);
    walk(PrefNextWindow, PrefWindowInfo, PREF_WINDOWS);
    // Past the last row.
    uint32_t id = PREF_WINDOWS;
    // There is no row to find from here, so the call is given none to fill.
    EXPECT_FALSE(PrefNextWindow(A, &id, nullptr));
    // Window 94 is an account row, so a search that starts on it must return it and leave the id
    // unchanged.
    id = 94;
    PrefWindowRow window;
    EXPECT_TRUE(PrefNextWindow(A, &id, &window));
    EXPECT_EQ(id, 94u);
    id = 94;
    // The only character window is 93, so a search from 94 has nothing left even though account
    // rows follow.
    EXPECT_FALSE(PrefNextWindow(C, &id, &window));
}

TEST_F(PrefTables, FindByKey) {
    uint32_t id = 99;
    PrefWindowRow window;
    // Key 2 does not occur in WINDOW_KEYS. Key 94 below does, at index 93, which shows that the
    // result is the id and not the key passed in.
    EXPECT_FALSE(PrefFindWindow(2, &id, &window));
    EXPECT_TRUE(PrefFindWindow(94, &id, &window));
    EXPECT_EQ(id, 93u);
    EXPECT_EQ(window.location, C);
    PrefFlagRow flag;
    EXPECT_TRUE(PrefFindFlag(1, &id, &flag));
    EXPECT_EQ(id, 44u);
    EXPECT_EQ(Text(flag.name), "PostProcess");
    EXPECT_FALSE(PrefFindFlag(0, &id, &flag));  // no flag has key 0
    PrefValueRow value;
    EXPECT_TRUE(PrefFindValue(0, &id, &value));
    EXPECT_EQ(id, 10u);
    // The value keys fill 0 to 40 without a gap, so 41 is the first one that no row uses.
    EXPECT_FALSE(PrefFindValue(41, &id, &value));
}

// Clamps through the value setter that loading uses: out of range either
// way gives the minimum; the language procedures follow the user's locale.
TEST_F(PrefTables, Clamps) {
    // Fixes the fallback for the language rows: under German an unusable language is expected to
    // become 3.
    setenv("LC_ALL", "de_DE.UTF-8", 1);
    // Most pairs sit on either side of a limit. The fallback is the minimum, not the nearest limit
    // or the start-up default: CameraFov 120 becomes 50 although it starts at 75, and FloaterScale
    // 101 becomes 0 although 100 is accepted. The language rows differ, since 11 becomes 3 for
    // Language while 7 becomes 0 even under German.
    const struct {
        uint32_t pref, in, out;
    } cases[] = {
        {36, 120, 50},         {36, 49, 50},        {36, 100, 100},       {36, 50, 50},     // CameraFov
        {37, 176, 25},         {37, 24, 25},        {37, 175, 175},                         // CameraRotationSpeed
        {30, 0xFFFFFFFF, 0},   {30, 0x7FFFFFFF, 0x7FFFFFFF},                                // WindowPosX
        {14, 639, 640},        {14, 5000, 5000},    {15, 0, 480},                            // ScreenSize
        {32, 19, 20},          {33, 0xFFFFFFFF, 0xFFFFFFFF},                                 // WindowSize
        {7, 101, 0},           {7, 100, 100},       {8, 0x38001, 0},     {8, 0x38000, 0x38000},
        {9, 6, 0},             {12, 65536, 0},      {19, 5, 0},          {20, 8, 0},       {21, 7, 0},
        {22, 3, 0},            {24, 101, 0},        {39, 1000, 1000},    {1, 0xFFFFFFFF, 0xFFFFFFFF},
        {40, 3, 0},            {40, 2, 2},
        {10, 17, 17},          {10, 7, 0},          {10, 11, 3},         {10, 10, 10},     {10, 0, 0},  // Language
        {10, 0xFFFFFFFF, 3},
        {11, 7, 7},            {11, 6, 3},          {11, 5, 5},          {11, 17, 3},     {11, 8, 3},  // LanguageAudio
    };
    for (const auto& c : cases) {
        uint32_t value = 0;
        In([&] {
            PrefSetValueInternal(c.pref, c.in, false);
            value = PrefGetValue(c.pref);
        });
        EXPECT_EQ(value, c.out) << "pref " << c.pref << " value " << c.in;
    }
    // A user language the audio has no voice for gives English; the text
    // language turns simplified Chinese into English too.
    const struct {
        const char* locale;
        uint32_t pref, in, out;
    } users[] = {{"zh_CN.UTF-8", 10, 11, 0}, {"zh_TW.UTF-8", 10, 11, 6}, {"ja_JP.UTF-8", 11, 9, 0},
                 {"zh_CN.UTF-8", 11, 9, 7},  {"pl_PL.UTF-8", 10, 12, 9}, {"C", 11, 100, 0}};
    for (const auto& c : users) {
        // Nothing is initialised again between cases, so the expected results hold only if the
        // clamp looks up the locale on each call instead of keeping an earlier answer.
        setenv("LC_ALL", c.locale, 1);
        uint32_t value = 0;
        In([&] {
            PrefSetValueInternal(c.pref, c.in, false);
            value = PrefGetValue(c.pref);
        });
        EXPECT_EQ(value, c.out) << c.locale << " pref " << c.pref;
    }
    unsetenv("LC_ALL");
}

using PrefTablesDeathTest = PrefTables;

// Valid ids run from 0 to the count minus one, so the count itself is the smallest bad id.
// EXPECT_DEATH runs each call in a child process and matches the pattern against its error output,
// hence the escaped brackets. The alias gives the suite a name ending in DeathTest, which
// GoogleTest runs ahead of other suites.
TEST_F(PrefTablesDeathTest, RowOfABadIdIsFatal) {
    EXPECT_DEATH(PrefEnumInfo(PREF_ENUMS), "pref < arrsize\\(s_enumInfo\\)");
    EXPECT_DEATH(PrefFlagInfo(PREF_FLAGS), "pref < arrsize\\(s_flagInfo\\)");
    EXPECT_DEATH(PrefStringInfo(PREF_STRINGS), "pref < arrsize\\(s_stringInfo\\)");
    EXPECT_DEATH(PrefValueInfo(PREF_VALUES), "pref < arrsize\\(s_valueInfo\\)");
    EXPECT_DEATH(PrefWindowInfo(PREF_WINDOWS), "pref < arrsize\\(s_windowInfo\\)");
}

}  // namespace
