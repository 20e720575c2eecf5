// The programmer and tool tables of the constant data: time texts, account
// and character texts, colours, guild emblems and capes, observer and
// tournament texts, map rules and item colour packing.
#pragma once

#include <cstdint>

// Time texts: coded strings (valid until the thread's next text buffer
// release). Times are seconds since 2001-01-01.
const char16_t* ConstTimeFormatDate(uint32_t time);
const char16_t* ConstTimeFormatDateShort(uint32_t time, bool flag);
const char16_t* ConstTimeFormatHms(uint32_t seconds);
struct ConstElapsedDesc {
    uint32_t count;
    uint32_t timeUnit;  // TimeUnit
};
uint32_t ConstTimeFormatElapsedUnit(const ConstElapsedDesc& desc);
const char16_t* ConstTimeFormatElapsed(const ConstElapsedDesc& desc);
const char16_t* ConstTimeFormatHoursMinutes(uint32_t seconds);
uint32_t ConstTimeGetMonthText(uint32_t month, bool shortForm);
// A clock time of a file time (100-ns units since 1601): hours and
// minutes, in universal time with CONST_CLOCK_UNIVERSAL, else local time;
// a 24-hour clock, or a 12-hour one with or without a morning or afternoon
// marker (asking for both is a programming error).
constexpr uint32_t CONST_CLOCK_24_HOUR = 1;
constexpr uint32_t CONST_CLOCK_AM_PM = 2;
constexpr uint32_t CONST_CLOCK_TWO_DIGIT_HOURS = 4;
constexpr uint32_t CONST_CLOCK_UNIVERSAL = 8;
const char16_t* ConstTimeFormatClock(uint64_t fileTime, uint32_t flags);
// Day of the month, month (1..12), year, and day of the week (0 Sunday).
void ConstTimeGetDate(uint32_t time, uint32_t* day, uint32_t* month, uint32_t* year, uint32_t* weekDay);

// Account features.
constexpr uint32_t ACCOUNT_FEATURES = 132;
uint32_t ConstAccountGetFeatureText(uint32_t accountFeature);

// Character tables.
constexpr uint32_t CHAR_APPEARANCES = 8;
constexpr uint32_t CHAR_CAMPAIGNS = 3;
uint32_t ConstCharGetAppearanceCount(uint32_t kind, uint32_t campaign, uint32_t profession, uint32_t sex);
uint32_t ConstCharGetCondition(uint32_t condition);
uint32_t ConstCharGetDamage(uint32_t damage);
uint32_t ConstCharGetDamageText(uint32_t damage);
uint32_t ConstCharGetFaction(uint32_t faction);
uint32_t ConstCharGetKind(uint32_t kind);
uint32_t ConstCharGetKindSlaying(uint32_t kind);
uint32_t ConstCharGetMissionMedal(uint32_t medal);
uint32_t ConstCharGetProfessionText(uint32_t profession);
uint32_t ConstCharGetProfessionAbbrev(uint32_t profession);
uint32_t ConstCharGetProfessionChapter(uint32_t profession);
// Looks and voices of professions 1..10 (file ids) and their non-player
// characters' texts. The arguments come from agents' appearance words and
// records the game server sends: an unknown profession, sex or campaign is
// logged and gives file id 0 or the text CONST_STRING_IDS.
uint32_t ConstCharGetProfessionModel(uint32_t profession, uint32_t sex);
uint32_t ConstCharGetProfessionModel2(uint32_t campaign, uint32_t profession, uint32_t sex);  // the race's head
uint32_t ConstCharGetProfessionVoice(uint32_t profession, uint32_t sex);
uint32_t ConstCharGetProfessionNpcText(uint32_t profession);   // a character of the profession
uint32_t ConstCharGetProfessionNpcText2(uint32_t profession);  // the profession's trainer
// What character creation offers a look of a campaign, profession (1..10)
// and sex: the face values (the three campaigns' faces take consecutive
// values) and hair-style values (campaign 0's are the choices themselves),
// as many as the look's appearance count; and the secondary professions
// open to a primary profession, every other profession of the first
// campaign or of the character's own.
const uint32_t* ConstCharGetFaceChoices(uint32_t campaign, uint32_t profession, uint32_t sex, uint32_t* count);
const uint32_t* ConstCharGetHairChoices(uint32_t campaign, uint32_t profession, uint32_t sex, uint32_t* count);
const uint32_t* ConstCharGetProfessionChoices(uint32_t campaign, uint32_t profession, uint32_t* count);
// A value that changes once a week; the *At forms take the time in minutes
// since 2001-01-01.
uint32_t ConstCharGetWeeklyA();
uint32_t ConstCharGetWeeklyB();
uint32_t ConstCharGetWeeklyAAt(uint32_t minutes);
uint32_t ConstCharGetWeeklyBAt(uint32_t minutes);
uint32_t ConstCharGetMercenaryValue(uint32_t id);

// Colours.
struct ConstColorFloats {
    float value[5];
};
ConstColorFloats ConstColorByteUnpack(const uint8_t record[5]);
// A hue angle and two scales.
void ConstColorStreakUnpack(const int8_t bytes[3], float* hue, float* scale1, float* scale2);
// Colour ids 1..7: blue, red, yellow, cyan, magenta, green, grey.
constexpr uint32_t CONST_COLORS = 8;
uint32_t ConstColorGetArgb(uint32_t colorId);
uint32_t ConstColorGetArgbLight(uint32_t colorId);
uint32_t ConstColorGetNameTextId(uint32_t colorId);
// The five-byte colour record of a named colour.
const uint8_t* ConstColorGetData(uint32_t colorId);

// The blend of several five-byte colour records (at least one): the mean
// brightness, the mean contrast raised by 10 (capped at 255), hue and
// saturation averaged around the hue circle, and the mean value. One
// record blends to itself.
void ConstColorMix(const uint8_t (*records)[5], uint32_t count, uint8_t mixed[5]);

// Guild colours: 16 colours in 16 brightnesses, packed in one byte.
constexpr uint32_t COLOR_COUNT_GUILD = 16;
constexpr uint32_t COLOR_COUNT_GUILD_BRIGHTNESS = 16;
uint32_t ConstColorGuildPack(uint32_t color, uint32_t brightness);
void ConstColorGuildUnpack(uint32_t packed, uint32_t* color, uint32_t* brightness);
const uint8_t* ConstColorGuildGetData(uint32_t color, uint32_t brightness);
const uint8_t* ConstColorGuildGetPacked(uint32_t packed);

// Guild emblems and capes.
uint32_t ConstGuildGetEmblemCount();
uint32_t ConstGuildGetValidEmblemCount();
uint32_t ConstGuildGetEmblem(uint32_t emblem);
uint32_t ConstGuildGetCapePatternCount();
uint32_t ConstGuildGetCapePattern(uint32_t pattern);
uint32_t ConstGuildGetCapeShapeCount();
uint32_t ConstGuildGetCapeShape(uint32_t shape);

// Observer and tournament texts.
uint32_t ConstObserveGetCategoryName(uint32_t category);
uint32_t ConstObserveGetGameText(uint32_t index);
uint32_t ConstTournamentGetTicketName(uint32_t ticket);
// Schedule kinds 0..4 (other kinds: the general text), with the number of
// rounds and the current round.
const char16_t* ConstTournamentGetScheduleText(uint32_t kind, uint32_t rounds, uint32_t currentRound);

// Guild services: {gold cost, name text id, description text id, icon}
// (icon CONST_GUILD_SERVICE_NO_ICON for none).
constexpr uint32_t GUILD_SERVICES = 15;
constexpr uint32_t CONST_GUILD_SERVICE_NO_ICON = 0xFFFFFFFF;
struct ConstGuildService {
    uint32_t cost;
    uint32_t nameTextId;
    uint32_t descTextId;
    uint32_t icon;
};
const ConstGuildService* ConstGuildGetService(uint32_t service);

// Map rules.
bool ConstMapIsSkillVariantMapA(uint32_t mapId);
bool ConstMapIsSkillVariantMapB(uint32_t mapId);

// Countries: the codes that mean none.
bool ConstCountryIsNone(const char code[4]);
// Countries (ISO 3166 two-letter codes) and the regions (states) of one
// country; the name is a coded string. Both give null past the end.
constexpr uint32_t CONST_COUNTRIES = 196;
constexpr uint32_t CONST_REGIONS = 61;
const char* ConstCountryGetCode(uint32_t index);
const char16_t* ConstCountryGetName(uint32_t index);
const char* ConstRegionGetCode(uint32_t index);
const char16_t* ConstRegionGetName(uint32_t index);

// Composite textures: blits, component types, and per blit id the texture
// size, pixel format and the rectangles of each component.
constexpr uint32_t COMPOSITE_BLITS = 8;
constexpr uint32_t COMPOSITE_COMPONENT_TYPES = 20;
constexpr uint32_t COMPOSITE_COMPONENTS = 8;
constexpr uint32_t COMPOSITE_COMPONENT_NONE = 8;
constexpr uint32_t MODEL_NUM_TEX_BLITIDS = 6;
constexpr uint32_t CHAR_APPEARANCE_SEXES = 2;
struct ConstCompositeBlit {
    uint32_t blitId;
    uint32_t firstComponent;
    uint32_t componentCount;
    uint32_t flags;
};
struct ConstCompositeComponentType {
    uint32_t component;  // COMPOSITE_COMPONENT_NONE for none
    uint32_t blitId;     // MODEL_NUM_TEX_BLITIDS for none
    uint32_t flags;
};
struct ConstCompositeRect {
    uint32_t left, top, right, bottom;
};
// Null past the last blit.
const ConstCompositeBlit* ConstCompositeGetBlit(uint32_t index);
const ConstCompositeRect* ConstCompositeGetComponents(uint32_t profession, uint32_t sex, uint32_t blitId,
                                                      uint32_t component, uint32_t* count);
const ConstCompositeComponentType* ConstCompositeGetComponentType(uint32_t type);
void ConstCompositeGetDims(uint32_t blitId, uint32_t* width, uint32_t* height);
uint32_t ConstCompositeGetFormat(uint32_t blitId);

// Item colours: a packed 16-bit colour of five components, or with the
// dye-mix flag up to four 4-bit item colours.
constexpr uint32_t ITEM_COLOR_IDENTITY = 57400;
constexpr uint32_t ITEM_COLOR_FLAG_DYE_MIX = 0x20000000;
bool ConstItemColorIsIdentity(uint32_t packed, uint32_t flags);
ConstColorFloats ConstItemColorUnpack(uint32_t packed, uint32_t flags, uint32_t material);
ConstColorFloats ConstItemColorDyeMix(uint32_t packed, uint32_t material);
