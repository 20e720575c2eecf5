/*
 * Holds the one table through which the quest log reaches the game. It starts neutral, and setting
 * null makes it so again: queries find nothing and actions do nothing.
 */
#include "ui/game/quest/questservice.h"

namespace {

GmQuestServices Neutral() {
    GmQuestServices s = {};
    s.questEnum = [](uint32_t*) { return QUEST_ENUM_END; };
    s.questInfo = [](uint32_t, GmQuestInfo*) { return false; };
    s.questDetails = [](uint32_t, GmQuestDetails*) { return false; };
    s.activeQuest = [](uint32_t*) { return false; };
    s.abandonQuest = [](uint32_t) {};
    s.requestQuestDetails = [](uint32_t) {};
    s.setActiveQuest = [](uint32_t) {};
    s.clearActiveQuest = [] {};
    s.objectiveEnum = [](uint32_t*) { return QUEST_ENUM_END; };
    s.objective = [](uint32_t, GmQuestObjective*) { return false; };
    // Any kind but 0 is no outpost, so the neutral map is not one.
    s.mapKind = [] { return 1u; };
    s.currentMapName = [] { return 0u; };
    s.missionName = [](uint32_t) { return 0u; };
    return s;
}

GmQuestServices s_services = Neutral();

}  // namespace

void GmQuestSetServices(const GmQuestServices* services) {
    s_services = services ? *services : Neutral();
}

const GmQuestServices& GmQuestGetServices() {
    return s_services;
}
