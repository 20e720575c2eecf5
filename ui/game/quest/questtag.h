// What names an entry of the quest log, and the messages its frames answer.
#pragma once

#include <cstdint>
#include <string>

#include "engine/frame/frapi.h"

enum QuestType : uint32_t {
    QUEST_TYPE_CHALLENGE = 0,  // a quest; challengeCode its id
    QUEST_TYPE_MISSION = 1,    // the current mission's objectives; code -1
    QUEST_TYPE_NONE = 2,       // nothing; code -1
};

struct QuestTag {
    uint32_t questType;
    uint32_t challengeCode;
};
inline bool operator==(const QuestTag& a, const QuestTag& b) {
    return a.questType == b.questType && a.challengeCode == b.challengeCode;
}
constexpr QuestTag QUEST_TAG_NONE = {QUEST_TYPE_NONE, 0xffffffffu};
constexpr QuestTag QUEST_TAG_MISSION = {QUEST_TYPE_MISSION, 0xffffffffu};

// Quest record flags.
constexpr uint32_t QUEST_FLAG_DESC_FILLED = 0x1;
constexpr uint32_t QUEST_FLAG_MAP_POSITION = 0x2;
constexpr uint32_t QUEST_FLAG_GUIDE = 0x4;
constexpr uint32_t QUEST_FLAG_NO_ABANDON = 0x8;
constexpr uint32_t QUEST_FLAG_CURRENT_AREA = 0x10;
constexpr uint32_t QUEST_FLAG_GROUP_1 = 0x20;
constexpr uint32_t QUEST_FLAG_GROUP_2 = 0x40;

// Mission objective flags.
constexpr uint32_t QUEST_OBJECTIVE_BULLET = 0x1;
constexpr uint32_t QUEST_OBJECTIVE_DONE = 0x2;

// The group an entry belongs to.
struct QuestGroupInfo {
    uint32_t key;
    uint32_t sortCode;
    std::u16string title;  // coded
};
// False (logged) for a quest the character client does not hold; an
// impossible type is a fatal assertion.
bool QuestGroupOf(QuestTag tag, QuestGroupInfo* out);

// A group title's expanded flag, kept for the program's life (created
// expanded); at most QUEST_GROUP_TITLES_MAX titles are remembered, the
// oldest open ones forgotten first.
constexpr uint32_t QUEST_GROUP_TITLES_MAX = 1024;
bool QuestGroupIsExpanded(const char16_t* codedTitle);
void QuestGroupSetExpanded(const char16_t* codedTitle, bool expanded);
uint32_t QuestGroupStaticCount();
void QuestGroupStaticReset();

// Texts (string ids of the string files).
enum QuestText : uint32_t {
    QUEST_TEXT_EMPTY = 1,
    QUEST_TEXT_TASK = 8,
    QUEST_TEXT_OK = 23,
    QUEST_TEXT_CANCEL = 24,
    QUEST_TEXT_ABANDON = 1117,
    QUEST_TEXT_ABANDON_TITLE = 1118,
    QUEST_TEXT_ABANDON_OUTPOST_ONLY = 1119,
    QUEST_TEXT_LIST_CAPTION = 1120,
    QUEST_TEXT_NAME_WITH_MARKER = 1121,
    QUEST_TEXT_MISSION_ENTRY = 1122,
    QUEST_TEXT_GROUP_AREA = 1123,
    QUEST_TEXT_GROUP_1 = 1124,
    QUEST_TEXT_GROUP_OTHER = 1125,
    QUEST_TEXT_LOCATION_ONE = 1126,
    QUEST_TEXT_LOCATION_BOTH = 1127,
    QUEST_TEXT_DETAILS_CAPTION = 1128,
    QUEST_TEXT_GROUP_2 = 71288,
    QUEST_TEXT_CANNOT_ABANDON = 73947,
};

// Broadcasts of the character client the log listens to.
enum QuestUiMsg : uint32_t {
    QUEST_UI_ADDED = 0x10000149,       // {quest id, ...}
    QUEST_UI_DETAILS = 0x1000014a,     // {quest id}
    QUEST_UI_REMOVED = 0x1000014d,     // {quest id}
    QUEST_UI_MADE_ACTIVE = 0x1000014e,  // {quest id, ...}
    QUEST_UI_MARKER = 0x1000014f,      // {quest id, ...}
    QUEST_UI_OBJECTIVE_ADDED = 0x10000155,  // {objective id, ...}
    QUEST_UI_OBJECTIVE_DONE = 0x10000156,   // {objective id}
    QUEST_UI_OBJECTIVE_TEXT = 0x10000157,   // {objective id}
};

// Colours (ARGB).
constexpr uint32_t QUEST_COLOR_NORMAL = 0xFFF0F0F0;
constexpr uint32_t QUEST_COLOR_SELECTED = 0xFFFFEAB8;
constexpr uint32_t QUEST_COLOR_DONE = 0xFFA0A0A0;

// How much a server can make the log hold while it is open.
constexpr uint32_t QUEST_LOG_ENTRIES_MAX = 512;
constexpr uint32_t QUEST_TASKS_MAX = 256;

// A coded text from the server fit to nest in another: the text itself, or
// the empty text (logged) when it is missing or malformed.
std::u16string QuestNestable(const char16_t* coded, const char* what, uint32_t id);
