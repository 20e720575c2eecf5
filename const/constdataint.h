// The generated long tables (tools/genconsttables.py), as the accessors of
// the constant tables read them.
#pragma once

#include <cstdint>

// Declares the constant tables that the accessors index, and three structs that pair pointers with
// counts where lists differ in length. The array bounds matter beyond documentation: several
// accessors take their range checks from them through std::size, and static assertions compare
// some with the program's own constants. A table's length must therefore change here and in its
// definition together. Tables with 10 profession entries start at profession 1 and are indexed
// with one subtracted, while s_charProfessionRows and its like keep 11 entries, with 0 included.
struct ConstSealedPools {
    const uint32_t* fixed;
    uint32_t fixedCount;
    const uint32_t* main;
    uint32_t mainCount;
    const uint32_t* extraA;
    uint32_t extraACount;
    const uint32_t* extraB;
    uint32_t extraBCount;
    const uint32_t* elite;
    uint32_t eliteCount;
    uint32_t mainShare;   // with the standard size 20
    uint32_t eliteShare;  // with the standard size 20
};

// The count comes first here but last in ConstTileFiles, which matters to initialisers that list
// values by position.
struct ConstWorldMissions {
    uint32_t count;
    const uint32_t* missions;
};

struct ConstTileFiles {
    const uint32_t* files;
    uint32_t count;
};

extern const uint32_t s_fileIdNumbers[18][99];
extern const uint32_t s_securityBits[3135];
extern const uint32_t s_attribRows[51][5];
extern const uint32_t s_skillRows[3433][40];
extern const ConstSealedPools s_sealedPools[10];
extern const uint32_t s_missionRows[877][31];
extern const uint32_t s_missionChapterRows[6][5];
extern const ConstWorldMissions s_worldMissionRows[6];
extern const uint32_t s_missionGlobal[4];
extern const uint32_t s_fontRows[120][5];
extern const uint32_t s_textStyleRows[15][5];
extern const uint32_t s_storeRows[100][4];
extern const uint32_t s_chapterTextRows[6][3];
extern const uint32_t s_colorInfoRows[44][8];
extern const uint32_t s_hairFlagsRows[243];
extern const uint32_t s_skinFlagsRows[161];
extern const uint8_t s_hairColorRecordRows[243][5];
extern const uint8_t s_skinColorRecordRows[161][5];
extern const uint32_t s_pvpItemRows[340][9];
extern const uint32_t s_pvpUnlockRows[390][10];
extern const uint32_t s_itemAttributeRows[549][2];
extern const uint32_t s_itemBookRows[33][2];
extern const uint32_t s_itemColorRows[14];
extern const uint32_t s_itemDescriptionRows[355][2];
extern const uint32_t s_itemElementRows[41][3];
extern const uint32_t s_itemFormulaRows[1498][4];
extern const uint32_t s_itemStarterRows[5][11][6][2];
extern const uint32_t s_titleRows[48][2];
extern const uint32_t s_heroRows[38][7];
extern const uint32_t s_glowRows[11][4];
extern const uint32_t s_npcBangRows[8][4];
extern const uint32_t s_effectRows[2077][4];
extern const uint32_t s_auraRows[44][4];
extern const uint32_t s_eulaRows[7][3];
extern const uint32_t s_creditsRows[209][5];
extern const uint32_t s_featRows[13][4];
extern const uint32_t s_streakRows[12][4];
extern const uint8_t s_itemColorMaterialRows[14][50][5];
extern const ConstTileFiles s_worldTileRows[7][3];
extern const uint32_t s_costumeBodyRecords[23][2];
extern const uint32_t s_costumeBodyFiles[23][11][4];
extern const uint32_t s_costumeHatRecords[59][2];
extern const uint32_t s_costumeHatFiles[59][11];
extern const uint32_t s_keyInfoRows[170];
extern const uint32_t s_keyTextRows[117];
extern const uint32_t s_monthRows[26];
extern const uint32_t s_dayRows[7];
extern const uint32_t s_unitRows[7];
extern const uint32_t s_charConditionRows[9];
// Column 0 is what ConstCharGetDamage returns, column 1 the text id.
extern const uint32_t s_charDamageRows[14][2];
extern const uint32_t s_charFactionRows[4];
extern const uint32_t s_charKindRows[12];
// Indexed by the same kind as s_charKindRows, so the two must keep the same length and order.
extern const uint32_t s_charKindSlayingRows[12];
extern const uint32_t s_charMedalRows[4];
extern const uint32_t s_charProfessionRows[11];
extern const uint32_t s_charProfessionAbbrevRows[11];
// ProfessionIsOpen treats 0 and 1 as open in every campaign; a higher value opens the profession
// only in the campaign numbered one less.
extern const uint32_t s_profChapterRows[11];
// Indexed by appearance kind, campaign, sex, then profession less one. Kinds 0 and 2 also give the
// used lengths of the face and hair rows.
extern const uint32_t s_appearanceRows[8][3][2][10];
extern const uint32_t s_observeCategoryRows[10];
extern const uint32_t s_ticketRows[32];
extern const uint32_t s_observeGameRows[103];
extern const uint32_t s_emblemRows[174];
extern const uint32_t s_capePatternRows[9];
extern const uint32_t s_capeShapeRows[32];
// Row 0 fills the place of colour id 0, which the accessors refuse.
extern const uint32_t s_colorNameRows[8];
// Indexed by guild colour, then brightness, with five bytes to a record, the length
// ConstColorByteUnpack reads.
extern const uint8_t s_guildColorRows[16][16][5];
extern const uint8_t s_colorRecordRows[8][5];
extern const uint32_t s_countryNameRows[196];
extern const uint32_t s_regionNameRows[61];
extern const uint32_t s_clockTextRows[3];
// The columns are width, height and format, one row for each blit id.
extern const uint32_t s_compositeDimsRows[6][3];
extern const uint32_t s_compositeBlitRows[8][4];
extern const uint32_t s_compositeTypeRows[20][3];
// Has no length here, so std::size cannot be used on it; the accessor works out the extent from
// s_compositeRectIndexRows.
extern const uint32_t s_compositeRectsRows[][4];
// Each row is a start in s_compositeRectsRows and a count. Both must stay inside that table, since
// the largest sum decides how many rows are copied.
extern const uint32_t s_compositeRectIndexRows[11 * 2 * 6 * 8][2];
extern const uint32_t s_costumeDefaultRows[11][2];
extern const uint32_t s_profModelRows[10][2];
extern const uint32_t s_profHeadRows[3][10][2];
extern const uint32_t s_profVoiceRows[10][2];
// Column 0 serves ConstCharGetProfessionNpcText and column 1 ConstCharGetProfessionNpcText2.
extern const uint32_t s_profNpcTextRows[10][2];
// Indexed by campaign, sex, then profession less one. The matching count in s_appearanceRows must
// not exceed the 24 slots, or callers would read into the next row.
extern const uint32_t s_faceChoiceRows[3][2][10][24];
extern const uint32_t s_hairChoiceRows[3][2][10][24];
