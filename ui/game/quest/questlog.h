// The quest log (floating dialog "Quest"): its quest list of groups and
// entries, the details page of the chosen entry, the abandon button and its
// confirmation.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/frame/frapi.h"
#include "ui/game/quest/questtag.h"

// The dialog's children.
constexpr int32_t QUEST_LOG_CHILD_ABANDON = 0;
constexpr int32_t QUEST_LOG_CHILD_CONFIRM = 1;
constexpr int32_t QUEST_LOG_CHILD_LIST = 3;
constexpr int32_t QUEST_LOG_CHILD_LIST_CAPTION = 4;
constexpr int32_t QUEST_LOG_CHILD_DETAILS_CAPTION = 5;
constexpr int32_t QUEST_LOG_CHILD_DETAILS = 6;

// The quest list (the page of child 3). Its frame list of groups is its
// child 0; groups are keyed by their group key.
constexpr int32_t QUEST_LIST_CHILD_GROUPS = 0;
constexpr uint32_t QUEST_LIST_MSG_ADD = 70;            // first: const QuestTag*; second: uint32_t* full
constexpr uint32_t QUEST_LIST_MSG_GET_SELECTION = 71;  // second: QuestTag*
constexpr uint32_t QUEST_LIST_MSG_REMOVE = 72;         // first: const QuestTag*
constexpr uint32_t QUEST_LIST_MSG_SELECT = 73;         // first: const QuestTag*
constexpr uint32_t QUEST_LIST_NOTIFY_CLEARED = 6;
constexpr uint32_t QUEST_LIST_NOTIFY_SELECTED = 7;  // param: const QuestTag*

// A group: child 0 its header, child 1 its entry list.
constexpr int32_t QUEST_GROUP_CHILD_HEADER = 0;
constexpr int32_t QUEST_GROUP_CHILD_ENTRIES = 1;
struct QuestGroupCreate {
    const char16_t* title;  // coded
    uint32_t sortCode;
};
constexpr uint32_t QUEST_GROUP_MSG_CLEAR_SELECTION = 70;
constexpr uint32_t QUEST_GROUP_MSG_SELECT_FIRST = 71;
constexpr uint32_t QUEST_GROUP_MSG_ADD = 72;            // first: const QuestTag*
constexpr uint32_t QUEST_GROUP_MSG_IS_EMPTY = 73;       // second: uint32_t*
constexpr uint32_t QUEST_GROUP_MSG_GET_TITLE = 74;      // second: const char16_t** (decoded)
constexpr uint32_t QUEST_GROUP_MSG_GET_SELECTION = 75;  // second: QuestTag*
constexpr uint32_t QUEST_GROUP_MSG_GET_SORT = 76;       // second: uint32_t*
constexpr uint32_t QUEST_GROUP_MSG_REMOVE = 77;         // first: const QuestTag*
constexpr uint32_t QUEST_GROUP_MSG_SELECT = 78;         // first: const QuestTag*
constexpr uint32_t QUEST_GROUP_NOTIFY_SELECT_ME = 7;
constexpr uint32_t QUEST_GROUP_NOTIFY_CLEARED = 8;   // param: const QuestTag*
constexpr uint32_t QUEST_GROUP_NOTIFY_SELECTED = 9;  // param: const QuestTag*
constexpr uint32_t QUEST_GROUP_NOTIFY_RESORT = 10;

// An entry (form "GmQuestLog-Entry"): child 0 the selection, child 1 the name.
constexpr int32_t QUEST_ENTRY_CHILD_SELECTION = 0;
constexpr int32_t QUEST_ENTRY_CHILD_NAME = 1;
constexpr uint32_t QUEST_ENTRY_MSG_UNSELECT = 70;
constexpr uint32_t QUEST_ENTRY_MSG_SELECT = 71;
constexpr uint32_t QUEST_ENTRY_MSG_IS_GUIDE = 72;      // second: uint32_t*
constexpr uint32_t QUEST_ENTRY_MSG_GET_NAME = 73;      // second: TArray<char16_t>* (decoded)
constexpr uint32_t QUEST_ENTRY_MSG_GET_TAG = 74;       // second: QuestTag*
constexpr uint32_t QUEST_ENTRY_MSG_REFRESH_NAME = 75;
constexpr uint32_t QUEST_ENTRY_MSG_GET_CODED_NAME = 76;  // second: std::u16string*
constexpr uint32_t QUEST_ENTRY_MSG_GET_GUIDE = 77;       // second: uint32_t*
constexpr uint32_t QUEST_ENTRY_NOTIFY_SELECT_ME = 7;
constexpr uint32_t QUEST_ENTRY_NOTIFY_NAME_CHANGED = 8;
// The item code of a tag inside its group: 0 for the mission entry, the
// quest id with its top bit flipped for a quest. Quest ids from
// QUEST_ENTRY_ID_END up have no code (a fatal assertion).
constexpr uint32_t QUEST_ENTRY_ID_END = 0x7FFFFFFFu;
int32_t QuestEntryKey(QuestTag tag);

// Details pages: message 70 answers the page's tag (second: QuestTag*).
constexpr uint32_t QUEST_PAGE_MSG_GET_TAG = 70;
constexpr int32_t QUEST_PAGE_CHILD_OBJECTIVES = 0;
constexpr int32_t QUEST_PAGE_CHILD_DESCRIPTION = 1;
constexpr int32_t QUEST_PAGE_CHILD_LOCATION = 2;

// A task: child 0 its bullet (unless style QUEST_TASK_STYLE_NO_BULLET),
// child 1 its text.
constexpr uint32_t QUEST_TASK_STYLE_NO_BULLET = 0x1000;
constexpr int32_t QUEST_TASK_CHILD_BULLET = 0;
constexpr int32_t QUEST_TASK_CHILD_TEXT = 1;
struct QuestTaskCreate {
    const char16_t* codedText;
    uint32_t done;
};
constexpr uint32_t QUEST_TASK_MSG_SET_DONE = 70;  // first: 1 done, 0 open
constexpr uint32_t QUEST_TASK_MSG_SET_TEXT = 71;  // first: coded text, not empty
constexpr uint32_t QUEST_TASK_MSG_IS_DONE = 72;   // second: uint32_t*

// The confirmation: message 81 stores a tag, 80 returns it.
constexpr uint32_t QUEST_CONFIRM_MSG_GET_TAG = 80;  // second: QuestTag*
constexpr uint32_t QUEST_CONFIRM_MSG_SET_TAG = 81;  // first: const QuestTag*

int32_t QuestLogProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second);
int32_t QuestLogConfirmProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second);
int32_t QuestListProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second);
int32_t QuestEntryGroupProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second);
int32_t QuestEntryProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second);
int32_t QuestChallengeEntryProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second);
int32_t QuestMissionEntryProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second);
int32_t QuestChallengePageProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second);
int32_t QuestMissionPageProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second);
int32_t QuestTaskCtlProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second);

// Shows an entry's details; with select the list selects it too.
void QuestLogShow(FrameId log, QuestTag tag, bool select);
// Splits a decoded objectives text into its tasks: {literal text, done}.
struct QuestObjectiveSegment {
    std::u16string text;
    bool done;
};
void QuestSplitObjectives(const char16_t* decoded, std::vector<QuestObjectiveSegment>* out);
