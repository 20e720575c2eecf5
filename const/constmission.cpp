// Missions (maps), chapters and the missions of each world.
#include <iterator>

#include "base/rtl/rtlassert.h"
#include "const/constdataint.h"
#include "const/constgame.h"

const uint32_t* ConstMissionGetChapterData(uint32_t chapter) {
    ASSERTMSG(chapter < std::size(s_missionChapterRows), "index < arrsize(s_missionChapterData)");
    return s_missionChapterRows[chapter];
}

// Ties the table's width to the word enum, whose last index, MISSION_WORD_DESC, is 30. A row of
// another width fails to compile instead of shifting the fields.
static_assert(std::size(s_missionRows[0]) == MISSION_ROW_WORDS);

const uint32_t* ConstMissionGetClientData(uint32_t mapId) {
    ASSERTMSG(mapId < std::size(s_missionRows), "index < arrsize(s_missionClientData)");
    return s_missionRows[mapId];
}

// This and the following word accessors read a row already obtained from ConstMissionGetClientData
// and check nothing, so the caller must pass a valid row.
uint32_t ConstMissionGetClass(const uint32_t* row) {
    return row[MISSION_WORD_CLASS];
}

uint32_t ConstMissionGetCategory(const uint32_t* row) {
    return row[MISSION_WORD_CATEGORY];
}

uint32_t ConstMissionGetRegion(const uint32_t* row) {
    return row[MISSION_WORD_REGION];
}

uint32_t ConstMissionGetRegionType(const uint32_t* row) {
    return row[MISSION_WORD_REGION_TYPE];
}

uint32_t ConstMissionGetFlags(const uint32_t* row) {
    return row[MISSION_WORD_FLAGS];
}

// MISSION_UNLOCK_NONE is returned as stored; test for it before using the result as a bit number.
uint32_t ConstMissionGetUnlockBit(const uint32_t* row) {
    return row[MISSION_WORD_UNLOCK_BIT];
}

uint32_t ConstMissionGetNameTextId(const uint32_t* row) {
    return row[MISSION_WORD_NAME];
}

uint32_t ConstMissionGetDescTextId(const uint32_t* row) {
    return row[MISSION_WORD_DESC];
}

// Count and list come from the same entry, so read only that many elements.
const uint32_t* ConstMissionGetWorldMissions(uint32_t chapter, uint32_t* count) {
    ASSERTMSG(chapter < std::size(s_worldMissionRows), "index < arrsize(s_worldMissions)");
    ASSERT(count);
    *count = s_worldMissionRows[chapter].count;
    return s_worldMissionRows[chapter].missions;
}

const uint32_t* ConstMissionGetGlobal() {
    return s_missionGlobal;
}

// Only kind 2 looks at the type; all other kinds give 1. The mapping is not in order: types 2, 3,
// 4 and 5 give 3, 5, 4 and 6, and the rest, 0 and 1 included, give 2.
uint32_t ConstChapterGetTypeIndex(uint32_t kind, uint32_t type) {
    if (kind != 2)
        return 1;
    switch (type) {
        case 2:
            return 3;
        case 3:
            return 5;
        case 4:
            return 4;
        case 5:
            return 6;
        default:
            return 2;
    }
}

// Shared bound check for the three accessors below, whose words are label text, name text and
// value in that order.
static const uint32_t* ChapterRow(uint32_t chapter) {
    ASSERTMSG(chapter < CHAPTERS, "chapter < CHAPTERS");
    return s_chapterTextRows[chapter];
}

uint32_t ConstChapterGetLabelTextId(uint32_t chapter) {
    return ChapterRow(chapter)[0];
}

uint32_t ConstChapterGetNameTextId(uint32_t chapter) {
    return ChapterRow(chapter)[1];
}

uint32_t ConstChapterGetValue(uint32_t chapter) {
    return ChapterRow(chapter)[2];
}
