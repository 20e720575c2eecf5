// The preference tables: one constant row per preference id, saying where the
// preference lives (the account, the character or the local machine), under
// which key a server blob keeps it and, for a local preference, under which
// name the local file keeps it.
#pragma once

#include <cstdint>

enum PrefLocation : uint32_t {
    PREF_LOCATION_ACCT = 0,
    PREF_LOCATION_CHAR = 1,
    PREF_LOCATION_LOCAL = 2,
    PREF_LOCATION_COUNT = 3,
};

constexpr uint32_t PREF_ENUMS = 8;
constexpr uint32_t PREF_FLAGS = 93;
constexpr uint32_t PREF_STRINGS = 3;
constexpr uint32_t PREF_VALUES = 41;
constexpr uint32_t PREF_WINDOWS = 102;
constexpr uint32_t PREF_STRING_CHARS = 256;

// Row flags.
constexpr uint32_t PREF_STRING_FLAG_CASE_SENSITIVE = 0x1;
constexpr uint32_t PREF_VALUE_FLAG_STRICT = 0x1;
constexpr uint32_t PREF_WINDOW_FLAG_VISIBLE = 0x1;  // visible by default

// Enum ids.
enum PrefEnum : uint32_t {
    PREF_ENUM_CHAR_SORT_ORDER = 0,
    PREF_ENUM_MULTI_SAMPLE = 1,
    PREF_ENUM_REFLECTIONS = 2,
    PREF_ENUM_SHADER_QUALITY = 3,
    PREF_ENUM_SHADOW_QUALITY = 4,
    PREF_ENUM_TERRAIN_QUALITY = 5,
    PREF_ENUM_UI_SCALE = 6,
    PREF_ENUM_FPS_LIMIT = 7,
};

// Ids the store itself uses.
constexpr uint32_t PREF_FLAG_CHAT_FILTER_STRICT = 2;  // filter level 2
constexpr uint32_t PREF_FLAG_CHAT_FILTER_OFF = 3;     // filter level 0
constexpr uint32_t PREF_FLAG_POST_PROCESS = 44;
constexpr uint32_t PREF_STRING_SLOT_ORDER = 1;
constexpr uint32_t PREF_VALUE_LANGUAGE = 10;
constexpr uint32_t PREF_VALUE_LANGUAGE_AUDIO = 11;
constexpr uint32_t PREF_VALUE_TEXTURE_LOD = 22;
constexpr uint32_t PREF_VALUE_CLOCK_MODE = 40;
constexpr uint32_t PREF_WINDOW_CHARACTER = 93;

// A mapped value's pair: the value the program uses and the value stored.
struct PrefValueMapping {
    uint32_t clientValue;
    uint32_t storedValue;
};

// Writes at most PREF_STRING_CHARS characters, terminated, to `out`.
using PrefStringFilterProc = void (*)(const char16_t* text, char16_t* out);
using PrefClampProc = uint32_t (*)(uint32_t value);
// The pair table of a mapped value and its length.
using PrefMappingProc = void (*)(uint32_t pref, const PrefValueMapping** table, uint32_t* length);

struct PrefEnumRow {
    const char16_t* name;
    uint32_t optionCount;
    const int32_t* options;  // option values
    uint32_t key;
    uint32_t location;
};

struct PrefFlagRow {
    const char16_t* name;
    uint32_t key;
    uint32_t location;
};

struct PrefStringRow {
    const char16_t* name;
    uint32_t flags;
    PrefStringFilterProc filterProc;
    uint32_t key;
    uint32_t location;
};

struct PrefValueRow {
    const char16_t* name;
    uint32_t flags;
    uint32_t key;
    uint32_t location;
    PrefClampProc clampProc;
    PrefMappingProc getMappingProc;
};

struct PrefWindowRow {
    const char16_t* name;  // always null
    uint32_t key;
    uint32_t location;
    uint32_t flags;
};

// The row of an id; a bad id is fatal.
const PrefEnumRow* PrefEnumInfo(uint32_t pref);
const PrefFlagRow* PrefFlagInfo(uint32_t pref);
const PrefStringRow* PrefStringInfo(uint32_t pref);
const PrefValueRow* PrefValueInfo(uint32_t pref);
const PrefWindowRow* PrefWindowInfo(uint32_t pref);

// The row with the key, by a search in id order.
bool PrefFindFlag(uint32_t key, uint32_t* pref, PrefFlagRow* row);
bool PrefFindValue(uint32_t key, uint32_t* pref, PrefValueRow* row);
bool PrefFindWindow(uint32_t key, uint32_t* pref, PrefWindowRow* row);

// Moves *pref to the first row at or after it that lives in the location;
// false when none is left. Every walk over a location's preferences uses
// these, so it visits rows in id order.
bool PrefNextEnum(uint32_t location, uint32_t* pref, PrefEnumRow* row);
bool PrefNextFlag(uint32_t location, uint32_t* pref, PrefFlagRow* row);
bool PrefNextString(uint32_t location, uint32_t* pref, PrefStringRow* row);
bool PrefNextValue(uint32_t location, uint32_t* pref, PrefValueRow* row);
bool PrefNextWindow(uint32_t location, uint32_t* pref, PrefWindowRow* row);

// The clamp procedures of the two language values.
uint32_t PrefClampLanguage(uint32_t value);
uint32_t PrefClampLanguageAudio(uint32_t value);

// The user interface's mapping procedure of the mapped values (the sort and
// view settings); the program installs it before the store is initialised,
// since the store's defaults already need it.
void PrefSetMappingProc(PrefMappingProc proc);
