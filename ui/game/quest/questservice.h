// What the quest log asks of the game's modules: the character client's
// quests, active quest and mission objectives, and the mission client's map.
// Every query answers false for a quest or objective the client does not
// hold, so that the log never asks the client about one.
#pragma once

#include <cstdint>

#include "engine/frame/frapi.h"

constexpr uint32_t QUEST_ENUM_END = 0xffffffffu;
// The map id of a quest whose details name no map: the mission table's
// row count.
constexpr uint32_t QUEST_NO_MAP = 877;

struct GmQuestInfo {
    const char16_t* group;  // coded, may be empty
    const char16_t* name;   // coded
    uint32_t flags;
};
struct GmQuestDetails {
    const char16_t* description;  // coded
    const char16_t* objectives;   // coded; decodes to "{s}" and "{sc}" marked text
    const char16_t* giver;        // coded, may be empty
    uint32_t mapId;               // QUEST_NO_MAP: none
};
struct GmQuestObjective {
    const char16_t* text;  // coded
    uint32_t flags;        // QUEST_OBJECTIVE_*
};

struct GmQuestServices {
    // The next quest id, QUEST_ENUM_END after the last.
    uint32_t (*questEnum)(uint32_t* iterator);
    bool (*questInfo)(uint32_t id, GmQuestInfo* out);
    // False until the details have arrived.
    bool (*questDetails)(uint32_t id, GmQuestDetails* out);
    bool (*activeQuest)(uint32_t* id);
    void (*abandonQuest)(uint32_t id);
    void (*requestQuestDetails)(uint32_t id);
    void (*setActiveQuest)(uint32_t id);
    void (*clearActiveQuest)();
    uint32_t (*objectiveEnum)(uint32_t* iterator);
    bool (*objective)(uint32_t id, GmQuestObjective* out);
    // The current map's kind (0 an outpost).
    uint32_t (*mapKind)();
    // Name string ids: the current map's, a mission's (0 when none).
    uint32_t (*currentMapName)();
    uint32_t (*missionName)(uint32_t mission);
    // The tooltip procedure of a coded text (create data: the text).
    FrameProc tipTextProc;
};

// The table is copied; null installs one whose every answer is neutral.
void GmQuestSetServices(const GmQuestServices* services);
const GmQuestServices& GmQuestGetServices();
