// The quest log's neighbours as the program has them: the character
// client's quests, active quest and mission objectives, the mission client's
// map and the mission table's names. Nothing here asks the character client
// about a quest or objective it does not hold (its lookups assert), and
// before the clients exist every answer is empty.
#include "ui/game/default/gmquestdefault.h"

#include "base/rtl/prop.h"
#include "char/charcontext.h"
#include "char/charquest.h"
#include "const/constgame.h"
#include "mission/cli/mscliapi.h"
#include "ui/game/quest/questservice.h"
#include "ui/uitip.h"

namespace {

bool CharReady() {
    return CharCliContextGet() != nullptr;
}

bool QuestHeld(uint32_t id) {
    return CharReady() && id < CHAR_QUEST_ID_LIMIT && CharCliQuestFind(id);
}

bool ObjectiveHeld(uint32_t id) {
    const CharCliContext* context = CharCliContextGet();
    if (!context)
        return false;
    for (uint32_t i = 0; i < context->objectiveArray.Count(); ++i)
        if (context->objectiveArray[i].id == id)
            return true;
    return false;
}

uint32_t MissionNameOf(uint32_t mission) {
    return mission < MISSIONS ? ConstMissionGetNameTextId(ConstMissionGetClientData(mission)) : 0;
}

const GmQuestServices s_questDefault = [] {
    GmQuestServices s = {};
    s.questEnum = [](uint32_t* iterator) { return CharReady() ? CharCliQuestEnum(iterator) : QUEST_ENUM_END; };
    // The character client keeps the quest's name first (the server's
    // name1) and its group text second (name2); the details as description,
    // objectives, giver and the map the quest is given in.
    s.questInfo = [](uint32_t id, GmQuestInfo* out) {
        if (!QuestHeld(id))
            return false;
        CharCliQuestInfoOut info = {};
        CharCliGetQuestInfo(id, &info);
        *out = {info.text2, info.name, info.flags};
        return true;
    };
    s.questDetails = [](uint32_t id, GmQuestDetails* out) {
        CharCliQuestDescOut desc = {};
        if (!QuestHeld(id) || !CharCliGetQuestDesc(id, &desc))
            return false;
        *out = {desc.desc1, desc.desc2, desc.text3, desc.value};
        return true;
    };
    s.activeQuest = [](uint32_t* id) { return CharReady() && CharCliGetActiveQuest(id, nullptr, nullptr) != 0; };
    s.abandonQuest = [](uint32_t id) {
        if (QuestHeld(id))
            CharCliQuestAbandon(id);
    };
    s.requestQuestDetails = [](uint32_t id) {
        if (QuestHeld(id))
            CharCliQuestRequestDesc(id);
    };
    s.setActiveQuest = [](uint32_t id) {
        if (QuestHeld(id))
            CharCliQuestSetActive(id);
    };
    s.clearActiveQuest = [] {
        if (CharReady())
            CharCliQuestClearActive();
    };
    s.objectiveEnum = [](uint32_t* iterator) {
        return CharReady() ? CharCliEnumObjectives(iterator) : QUEST_ENUM_END;
    };
    s.objective = [](uint32_t id, GmQuestObjective* out) {
        if (!ObjectiveHeld(id))
            return false;
        CharCliObjectiveOut objective = {};
        CharCliGetObjective(id, &objective);
        *out = {objective.text, objective.flags};
        return true;
    };
    s.mapKind = [] { return PropGet(PROP_SLOT_MISSION) ? MissionCliGetMap() : 1u; };
    s.currentMapName = [] { return PropGet(PROP_SLOT_MISSION) ? MissionNameOf(MissionCliGetMapId()) : 0u; };
    s.missionName = MissionNameOf;
    s.tipTextProc = UiTipTextProc;
    return s;
}();

}  // namespace

const GmQuestServices& GmQuestServicesDefault() {
    return s_questDefault;
}

void GmQuestServicesInstallDefault() {
    GmQuestSetServices(&s_questDefault);
}
