// The game tables of the constant data: skills, missions, worlds,
// attributes, the store, items and the smaller tables. Every accessor checks
// its bound (fatal: the callers are the program's own) and returns a row or
// a value; rows hold text and file ids, never texts.
#pragma once

#include <cstdint>

constexpr uint32_t SKILLS = 3433;
constexpr uint32_t SKILL_NONE = SKILLS;
constexpr uint32_t SKILL_WORDS = 40;
constexpr uint32_t MISSIONS = 877;
constexpr uint32_t CHAPTERS = 6;
constexpr uint32_t MISSION_CHAPTER_COUNT = 5;
constexpr uint32_t CHAR_ATTRIBS = 51;
constexpr uint32_t CHAR_ATTRIB_NONE = CHAR_ATTRIBS;
constexpr uint32_t CHAR_PROFESSIONS = 11;
constexpr uint32_t HEROES = 38;
constexpr uint32_t WORLDS = 9;
constexpr uint32_t EFFECTS = 2077;
constexpr uint32_t EFFECT_NONE = EFFECTS;
constexpr uint32_t LANGUAGE_SLOTS = 18;
constexpr uint32_t STRING_FILES = 99;
constexpr uint32_t CONST_STRING_IDS = 100298;
constexpr uint32_t ITEM_PVP_ITEM_COUNT = 340;
constexpr uint32_t ITEM_PVP_UNLOCK_COUNT = 390;
constexpr uint32_t ITEM_ATTRIBUTES = 549;
constexpr uint32_t ITEM_BOOKS = 33;
constexpr uint32_t ITEM_COLORS = 14;
constexpr uint32_t ITEM_MATERIALS = 50;
constexpr uint32_t ITEM_DESCRIPTIONS = 355;
constexpr uint32_t ITEM_ELEMENTS = 41;
constexpr uint32_t ITEM_FORMULAS = 1498;
constexpr uint32_t ITEM_STARTER_TYPES = 6;
constexpr uint32_t COSTUME_BODY_COUNT = 23;
constexpr uint32_t COSTUME_HAT_COUNT = 59;
constexpr uint32_t COSTUME_BODY_SLOTS = 4;

// Skill row words.
enum ConstSkillWord : uint32_t {
    SKILL_WORD_ID = 0,
    SKILL_WORD_CAMPAIGN = 1,
    SKILL_WORD_ENERGY = 2,  // index of the energy table
    SKILL_WORD_TYPE = 3,
    SKILL_WORD_FLAGS = 4,
    SKILL_WORD_ACTIVATION = 5,
    SKILL_WORD_RECHARGE = 6,
    SKILL_WORD_AVAILABLE = 7,  // low byte 1: a skill players may learn and use
    SKILL_WORD_ADRENALINE = 8,  // low 16 bits: the adrenaline a use costs, 0 none
    SKILL_WORD_BYTES = 10,  // bytes 40..43: profession, attribute, class, elite
    SKILL_WORD_LINKED = 11,
    SKILL_WORD_VALUES = 12,   // three pairs {at level 0, at level 15}
    SKILL_WORD_EFFECTS = 29,  // six effect ids
    SKILL_WORD_ICON = 35,
    SKILL_WORD_NAME = 36,
    SKILL_WORD_DESC = 37,
};
constexpr uint32_t SKILL_EFFECTS = 6;
constexpr uint32_t SKILL_FLAG_ONE_PER_BAR = 0x4;
constexpr uint32_t SKILL_FLAG_MULTIPLE_SLOTS = 0x10;
constexpr uint32_t SKILL_FLAG_THREE_PER_BAR = 0x80000;
constexpr uint32_t SKILL_FLAG_KEEPS_MOVING = 0x800000;
constexpr uint32_t SKILL_BAR_SLOTS = 8;

const uint32_t* ConstSkillGetData(uint32_t skill);
uint32_t ConstSkillGetProfession(const uint32_t* row);
uint32_t ConstSkillGetAttribute(const uint32_t* row);
uint32_t ConstSkillGetClass(const uint32_t* row);
bool ConstSkillIsElite(const uint32_t* row);
bool ConstSkillIsPlayerSkill(const uint32_t* row);
int32_t ConstSkillGetEnergy(uint32_t index);
// start + round((end - start) x level / 15), never below 0.
int32_t ConstSkillInterpolate(uint32_t level, int32_t start, int32_t end);
// The bar slots that conflict with putting `skill` into `slot`.
uint32_t ConstSkillGetConflictMask(uint32_t skill, uint32_t slot, const uint32_t bar[SKILL_BAR_SLOTS]);
bool ConstSkillTypeKeepsMoving(uint32_t type);

// Missions (maps): a row of 31 words (124 bytes).
enum ConstMissionWord : uint32_t {
    MISSION_WORD_CLASS = 0,
    // The world (chapter) the map lies in, 0 to 5.
    MISSION_WORD_CATEGORY = 1,
    // Picks the region's card and loading art.
    MISSION_WORD_REGION = 2,
    // 0 to 21; also the map's display type.
    MISSION_WORD_REGION_TYPE = 3,
    MISSION_WORD_FLAGS = 4,
    // World 2's locations: the guild value a contested one is held against,
    // and the faction that holds it (0 or 1; 4 contested or none).
    MISSION_WORD_FACTION_THRESHOLD = 5,
    MISSION_WORD_FACTION = 6,
    MISSION_WORD_PARTY_MAX = 7,
    // Of the largest party, the places not open to players.
    MISSION_WORD_PARTY_HELD = 8,
    MISSION_WORD_PLAYERS_MAX = 9,
    // Non-zero: the map shows no labels.
    MISSION_WORD_LABEL = 10,
    // The pair of sizes the party's refusals name.
    MISSION_WORD_PARTY_LOW = 12,
    MISSION_WORD_PARTY_HIGH = 13,
    // MISSION_UNLOCK_NONE: the map has none.
    MISSION_WORD_UNLOCK_BIT = 14,
    // The world-map point; (0, 0) is none.
    MISSION_WORD_MAP_X = 15,
    MISSION_WORD_MAP_Y = 16,
    // The row that stands for this one under MISSION_FLAG_SUCCESSOR.
    MISSION_WORD_SUCCESSOR = 17,
    // {x0, y0, x1, y1} in the world minimap: in an outpost, in a game map.
    MISSION_WORD_OUTPOST_RECT = 18,
    MISSION_WORD_GAME_RECT = 22,
    // The map's own minimap image; 0 none.
    MISSION_WORD_IMAGE_FILE = 26,
    // The observe list's icon class (0 none).
    MISSION_WORD_ICON = 28,
    MISSION_WORD_NAME = 29,
    MISSION_WORD_DESC = 30,
};
constexpr uint32_t MISSION_ROW_WORDS = 31;
constexpr uint32_t MISSION_UNLOCK_NONE = 1440;
// Map flags.
constexpr uint32_t MISSION_FLAG_UNLOCK_GATED = 0x100;
constexpr uint32_t MISSION_FLAG_OPEN_TERRITORIES = 0x40000;
constexpr uint32_t MISSION_FLAG_SUCCESSOR = 0x8000000;
const uint32_t* ConstMissionGetChapterData(uint32_t chapter);
const uint32_t* ConstMissionGetClientData(uint32_t mapId);
// The words of a row (ConstMissionGetClientData).
uint32_t ConstMissionGetClass(const uint32_t* row);
uint32_t ConstMissionGetCategory(const uint32_t* row);
uint32_t ConstMissionGetRegion(const uint32_t* row);
uint32_t ConstMissionGetRegionType(const uint32_t* row);
uint32_t ConstMissionGetFlags(const uint32_t* row);
uint32_t ConstMissionGetUnlockBit(const uint32_t* row);
uint32_t ConstMissionGetNameTextId(const uint32_t* row);
uint32_t ConstMissionGetDescTextId(const uint32_t* row);
const uint32_t* ConstMissionGetWorldMissions(uint32_t chapter, uint32_t* count);
const uint32_t* ConstMissionGetGlobal();
uint32_t ConstChapterGetTypeIndex(uint32_t kind, uint32_t type);
uint32_t ConstChapterGetValue(uint32_t chapter);
uint32_t ConstChapterGetLabelTextId(uint32_t chapter);
uint32_t ConstChapterGetNameTextId(uint32_t chapter);

// Worlds and their world-map tiles.
enum ConstWorldWord : uint32_t {
    WORLD_WORD_CAMPAIGN = 0,
    WORLD_WORD_CHUNK_CX = 1,
    WORLD_WORD_CHUNK_CY = 2,
    WORLD_WORD_PARCHMENT_CX = 3,
    WORLD_WORD_PARCHMENT_CY = 4,
    WORLD_WORD_TILE_SIZE = 5,
    WORLD_WORD_SATELLITE_CX = 6,
    WORLD_WORD_SATELLITE_CY = 7,
    WORLD_WORD_OFFSET_X = 8,
    WORLD_WORD_OFFSET_Y = 9,
    WORLD_WORD_EXTENT_X = 10,
    WORLD_WORD_EXTENT_Y = 11,
};
const uint32_t* ConstWorldGetData(uint32_t world);
// The tile's file name (FileIdToName form); null for worlds 7 and 8.
const char16_t* ConstWorldMapGetChunkFile(uint32_t world, uint32_t x, uint32_t y);
const char16_t* ConstWorldMapGetParchmentFile(uint32_t world, uint32_t x, uint32_t y);
const char16_t* ConstWorldMapGetSatelliteFile(uint32_t world, uint32_t x, uint32_t y);

// Attributes: {profession, attribute id, name text, description text,
// primary flag}.
uint32_t ConstAttribEnumByProfession(uint32_t profession, uint32_t* iterator);
uint32_t ConstAttribGetProfession(uint32_t attrib);
bool ConstAttribIsPrimary(uint32_t attrib);
uint32_t ConstAttribGetNameTextId(uint32_t attrib);
uint32_t ConstAttribGetDescTextId(uint32_t attrib);

// The store: rows {id, category (byte 4), price, name text}.
struct ConstStoreCategory {
    const uint32_t* first;
    const uint32_t* last;
};
const uint32_t* ConstStoreGet(uint32_t index);
uint32_t ConstStoreGetCategoryCount();
ConstStoreCategory ConstStoreGetCategory(uint32_t category);

// Texts: the string files of a language and the security bits.
const char16_t* const* ConstTextGetFileId(uint32_t language);
const uint32_t* ConstTextGetSecurityTable();

// The smaller tables, each a row of words.
// Font row (index (language slot x 3 + scale step) x 8 + font number, the
// language slots those of CONST_FONT_LANGUAGES): the first glyph file id,
// effect flags, cell width, height, and the mask of CONST_FONT_RANGES that
// have a file, those files' ids following the first in range order.
constexpr uint32_t CONST_FONT_ROWS = 120;
constexpr uint32_t CONST_FONT_STEPS = 3;
constexpr uint32_t CONST_FONT_NUMBERS = 8;
constexpr uint32_t CONST_FONT_LANGUAGE_COUNT = 5;
constexpr uint32_t CONST_FONT_LANGUAGES[CONST_FONT_LANGUAGE_COUNT] = {0, 1, 6, 7, 8};
constexpr uint32_t CONST_FONT_RANGE_COUNT = 13;
// first <= c < termChar
constexpr uint32_t CONST_FONT_RANGES[CONST_FONT_RANGE_COUNT][2] = {
    {33, 127},     {161, 255},     {256, 384},     {913, 1120},   {8208, 9835},
    {12288, 12320}, {12353, 12544}, {12549, 12586}, {12593, 12687}, {44032, 55204},
    {19968, 40870}, {63744, 64107}, {65281, 65511}};
enum ConstFontWord : uint32_t {
    CONST_FONT_FILE = 0,
    CONST_FONT_FLAGS = 1,
    CONST_FONT_WIDTH = 2,
    CONST_FONT_HEIGHT = 3,
    CONST_FONT_RANGE_MASK = 4,
};
const uint32_t* ConstFontGet(uint32_t index);
// Text style row: the frame system's font number (< CONST_FONT_NUMBERS),
// effect bits ORed into its texts, and the colour's red, green and blue.
constexpr uint32_t CONST_TEXT_STYLES = 15;
enum ConstTextStyleWord : uint32_t {
    CONST_TEXT_STYLE_FONT = 0,
    CONST_TEXT_STYLE_EFFECTS = 1,
    CONST_TEXT_STYLE_RED = 2,
    CONST_TEXT_STYLE_GREEN = 3,
    CONST_TEXT_STYLE_BLUE = 4,
};
const uint32_t* ConstTextStyleGet(uint32_t index);
const uint32_t* ConstTitleGetClientData(uint32_t title);
const uint32_t* ConstHeroGetClientData(uint32_t hero);
const uint32_t* ConstGlowGet(uint32_t index);
const uint32_t* ConstNpcBangGet(uint32_t index);
const uint32_t* ConstEffectGet(uint32_t effect);
const uint32_t* ConstAuraGet(uint32_t index);
const uint32_t* ConstEulaGet(uint32_t territory);
// The next credit row of the category (iterator 0 to start), null at the end.
const uint32_t* ConstCreditsEnum(uint32_t category, uint32_t* iterator);
const uint32_t* ConstFeatGet(uint32_t index);
const uint32_t* ConstStreakGetClass(uint32_t index);
const uint32_t* ConstCostumeGetBody(uint32_t set);
uint32_t ConstCostumeGetBodyFile(uint32_t set, uint32_t slot, uint32_t profession);
uint32_t ConstCostumeFindBody(uint32_t profession, uint32_t slot, uint32_t file);
const uint32_t* ConstCostumeGetHat(uint32_t set);
uint32_t ConstCostumeGetHatFile(uint32_t set, uint32_t profession);
uint32_t ConstCostumeFindHat(uint32_t profession, uint32_t file);
// The default costume of a profession: its body set and hat set.
void ConstCostumeGetDefault(uint32_t index, uint32_t* bodySet, uint32_t* hatSet);

// Hair and skin colour choices; the female list lies before the male one.
uint32_t ConstColorHairGetChoices(uint32_t race, uint32_t profession, uint32_t sex, uint32_t* count);
uint32_t ConstColorSkinGetChoices(uint32_t race, uint32_t profession, uint32_t sex, uint32_t* count);
uint32_t ConstColorHairGetFlags(uint32_t index);
uint32_t ConstColorSkinGetFlags(uint32_t index);
// The five-byte colour record of a hair or skin colour choice.
const uint8_t* ConstColorHairGetRecord(uint32_t index);
const uint8_t* ConstColorSkinGetRecord(uint32_t index);

// Items.
const uint32_t* ConstItemPvpGetItem(uint32_t index);
const uint32_t* ConstItemPvpGetUnlock(uint32_t unlockIndex);
const uint32_t* ConstItemGetAttribute(uint32_t index);
const uint32_t* ConstItemGetBook(uint32_t index);
const uint8_t* ConstItemGetColorMaterial(uint32_t color, uint32_t material);
uint32_t ConstItemGetColor(uint32_t color);
const uint32_t* ConstItemGetDescription(uint32_t index);
const uint32_t* ConstItemGetElement(uint32_t index);
const uint32_t* ConstItemGetFormula(uint32_t index);
uint32_t ConstItemGetStarter(uint32_t chapter, uint32_t profession, uint32_t type, uint32_t* second);
