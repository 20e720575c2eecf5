// The local player's quests, the active quest, the completed-quest bits, the
// mission objectives and the data of the quest-complete window. Quest ids
// from the server at CHAR_QUEST_ID_LIMIT or above, and operations on a quest
// the client does not hold, are logged and change nothing.
#pragma once

#include <cstdint>

#include "char/charcontext.h"

constexpr uint32_t CHAR_QUEST_ID_LIMIT = 1u << 20;
constexpr uint32_t CHAR_CHALLENGE_FLAG_DESC_FILLED = 0x1;
constexpr uint32_t CHAR_CHALLENGE_FLAG_MARKER = 0x2;
constexpr uint32_t CHAR_OBJECTIVE_FLAG_DONE = 0x2;
// The map id of a quest without a marker: the number of mission rows.
constexpr uint32_t CHAR_QUEST_NO_MAP = 877;
constexpr uint32_t CHAR_QUEST_NONE = 0xffffffff;
// Rows a server may pile up before the message that consumes or clears them.
constexpr uint32_t CHAR_QUEST_REWARD_ROWS_MAX = 4096;
constexpr uint32_t CHAR_OBJECTIVES_MAX = 4096;

enum CharQuestUiMsg : uint32_t {
    CHAR_UI_OBJECTIVES_CLEARED = 0x10000013,  // none
    CHAR_UI_QUEST_ADDED = 0x10000149,  // quest payload
    CHAR_UI_QUEST_DESC = 0x1000014a,  // quest payload, map id not filled
    CHAR_UI_QUEST_ACTIVE_CLEARED = 0x1000014b,  // none
    CHAR_UI_QUEST_ACTIVE = 0x1000014c,  // quest payload
    CHAR_UI_QUEST_DELETED = 0x1000014d,  // {id}
    CHAR_UI_QUEST_LOCATION = 0x1000014e,  // quest payload
    CHAR_UI_QUEST_MARKER = 0x1000014f,  // quest payload
    CHAR_UI_QUEST_COMPLETE_VALUE = 0x10000150,  // reward list
    CHAR_UI_QUEST_COMPLETE_VALUE2 = 0x10000151,  // reward list
    CHAR_UI_QUEST_COMPLETE = 0x10000152,  // {text, row count, rows, value}
    CHAR_UI_QUEST_COMPLETE_INFO = 0x10000153,  // reward list with two flag words
    CHAR_UI_BITS_B_SET = 0x10000154,  // reward list
    CHAR_UI_OBJECTIVE_ADDED = 0x10000155,  // {id, flags, text}
    CHAR_UI_OBJECTIVE_DONE = 0x10000156,  // {id}
    CHAR_UI_OBJECTIVE_TEXT = 0x10000157,  // {id}
};

// The payload of the quest broadcasts.
struct CharCliQuestPayload {
    uint32_t id;
    CharCliPosition marker;
    uint32_t mapId;
    uint32_t flags;
};

// The payload of the reward broadcasts: the rows, then (0x10000153) two flag
// words, then the one row the pointer names when the list is built here.
struct CharCliRewardList {
    uint32_t zero;
    uint32_t count;
    const CharCliRewardRow* rows;
};
struct CharCliRewardListInfo {
    CharCliRewardList list;
    uint32_t flagsB;
    uint32_t flagsA;
    CharCliRewardRow row;
};

struct CharCliQuestCompletePayload {
    const char16_t* text;
    uint32_t count;
    const CharCliRewardRow* rows;
    uint32_t value;
};

struct CharCliObjectiveAdded {
    uint32_t id;
    uint32_t flags;
    const char16_t* text;
};

struct CharCliQuestInfoOut {
    const char16_t* name;
    const char16_t* text2;
    uint32_t flags;
};

struct CharCliQuestDescOut {
    const char16_t* desc1;
    const char16_t* desc2;
    const char16_t* text3;
    uint32_t value;
};

struct CharCliObjectiveOut {
    const char16_t* text;
    uint32_t flags;
};

// Queries. The quest and objective lookups assert that the record exists.
uint32_t CharCliQuestEnum(uint32_t* index);
void CharCliGetQuestInfo(uint32_t id, CharCliQuestInfoOut* out);
uint32_t CharCliGetQuestDesc(uint32_t id, CharCliQuestDescOut* out);
uint32_t CharCliGetActiveQuest(uint32_t* id, CharCliPosition* marker, uint32_t* mapId);
const CBitArray* CharCliGetQuestDoneBits();
uint32_t CharCliEnumObjectives(uint32_t* index);
void CharCliGetObjective(uint32_t id, CharCliObjectiveOut* out);
const CBitArray* CharCliGetBitsB();
// The record of a quest, or none.
const CharCliQuest* CharCliQuestFind(uint32_t id);

// Commands of the quest log; the quest must exist.
void CharCliQuestSetActive(uint32_t id);
void CharCliQuestClearActive();
void CharCliQuestAbandon(uint32_t id);
void CharCliQuestRequestDesc(uint32_t id);

// Receive operations (messages 72 to 83, 107, 149 to 151, 170, 186 to 188,
// 249, 250).
void CharCliQuestAdd(uint32_t id, const CharCliPosition& marker, uint32_t mapId, uint32_t flags,
                     const char16_t* name, const char16_t* text2, const char16_t* text3, uint32_t value);
void CharCliQuestDone(uint32_t id);
void CharCliQuestDoneBits(uint32_t bytes, const uint8_t* data);
void CharCliQuestSetDescription(uint32_t id, const char16_t* desc1, const char16_t* desc2);
void CharCliQuestSetMarker(uint32_t id, const CharCliPosition& marker, uint32_t mapId);
void CharCliQuestCompleteValue(uint32_t a, uint32_t b, uint32_t c);
void CharCliQuestInfo(uint32_t id, uint32_t flags, const char16_t* name, const char16_t* text2,
                      const char16_t* text3, uint32_t value);
void CharCliQuestSetTarget(uint32_t id, const CharCliPosition& marker, uint32_t mapId);
void CharCliQuestDelete(uint32_t id);
void CharCliQuestSetLocation(uint32_t id, const CharCliPosition& marker, uint32_t mapId);
void CharCliQuestSetDesc2(uint32_t id, const char16_t* text);
void CharCliQuestCompleteValue2(uint32_t a, uint32_t b, uint32_t c);
void CharCliQuestCompleteInfo(uint32_t flagsA, uint32_t flagsB, uint32_t a, uint32_t b, uint32_t c);
void CharCliQuestComplete(uint32_t value, const char16_t* text);
void CharCliQuestRewardRowAdd(uint32_t a, uint32_t b, uint32_t c, uint32_t d);
void CharCliObjectivesClear();
void CharCliObjectiveAdd(uint32_t id, uint32_t flags, const char16_t* text);
void CharCliObjectiveComplete(uint32_t id);
void CharCliObjectiveSetText(uint32_t id, const char16_t* text);
void CharCliBitsBSetAll(uint32_t bytes, const uint8_t* data);
void CharCliBitsBSet(uint32_t bit, uint32_t b, uint32_t c);

// What the map-change reset empties: the quests, objectives and reward rows.
void CharCliQuestsReset(CharCliContext* context);
