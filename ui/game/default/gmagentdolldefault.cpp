/*
 * Gathers what the agent doll and roster need to know about agents, heroes, composites and the
 * party into one table of function pointers. The table is filled once, during static
 * initialisation, and filling it calls none of the clients, it just stores functions for later.
 * Installing passes the address of that one constant object. Composites leave here as plain doll
 * handles, and closeComposite is the matching release for them.
 */
#include "ui/game/default/gmagentdolldefault.h"

#include "agentview/avcharequip.h"
#include "base/rtl/handle.h"
#include "char/charheroapi.h"
#include "char/charquery.h"
#include "char/charstat.h"
#include "composite/compositeobj.h"
#include "engine/text/textapi.h"
#include "mission/cli/mscliapi.h"
#include "party/cli/partycli.h"

namespace {

constexpr uint32_t HERO_ALT_BOUNDS = 16;
// The file number sits in the low 24 bits of an appearance word, so 0x05001234 yields 0x001234 and
// the top byte is dropped.
constexpr uint32_t HERO_FILE_MASK = 0xFFFFFF;
constexpr uint32_t AGENT_INFO_ENTRIES = 5;

GmAgentDollServices BuildAgentDollServices() {
    GmAgentDollServices s = {};
    s.controlledAppearance = [] {
        uint32_t summary[COMPOSITE_SUMMARY_WORDS] = {};
        // A failed summary answers 0, the same as an appearance word that is 0.
        return CompositeGetSummary(nullptr, summary) ? summary[0] : 0u;
    };
    s.agentAppearance = CharCliGetAgentAppearance;
    s.agentCompositeItem = [](uint32_t agent, uint32_t entry, uint32_t out[3]) {
        if (entry >= AGENT_INFO_ENTRIES)
            return false;
        const uint32_t params = CharCliGetAgentInfoParams(agent, entry);
        // The low half of the word names the item and the high half goes out beside it: 0x00030012
        // gives 0x12 and 3. A low half of 0 means an empty entry, and out is then left as it was.
        if (!(params & 0xFFFF))
            return false;
        out[0] = params & 0xFFFF;
        out[1] = params >> 16;
        out[2] = CharCliGetAgentInfoValue(agent, entry);
        return true;
    };
    s.heroComposite = [](uint32_t agent, bool* altBounds) {
        const CharHeroActive* active = CharCliHeroGetByAgent(agent);
        const CharHeroData* data = active ? CharCliHeroGetData(active->hero) : nullptr;
        // Without an active hero, hero data or a file number there is no composite, and altBounds
        // stays unwritten, so it has a meaning only beside a handle that is not null.
        if (!data || !(data->appearance[0] & HERO_FILE_MASK))
            return (GmDollHandle) nullptr;
        const float at[3] = {0, 0, 0};
        HModel model = nullptr;
        HComposite composite = CompositeCreate(data->appearance[0] & HERO_FILE_MASK,
                                               data->appearance[1] & HERO_FILE_MASK, at, &model, nullptr);
        // The doll reaches the model through the composite.
        HandleCloseSafe(model);
        *altBounds = active->hero == HERO_ALT_BOUNDS;
        return (GmDollHandle)composite;
    };
    s.viewComposite = [](uint32_t agent) {
        HModel model = nullptr;
        HComposite composite = nullptr;
        if (!AvCharCreateDoll(agent, &model, &composite))
            return (GmDollHandle) nullptr;
        // The model handle is given up here as for a hero, since the caller receives and later
        // closes just the composite.
        HandleCloseSafe(model);
        return (GmDollHandle)composite;
    };
    s.closeComposite = [](GmDollHandle composite) { HandleCloseSafe(composite); };
    s.visibilityFlags = CharCliGetAccountFlags;
    s.mapKind = MissionCliGetMap;
    s.mapFlags = MissionCliGetMapFlags;
    // The character client keeps names coded (a player's as its literal,
    // a hero's or an NPC's as its text): the tip takes one as it is.
    s.agentNameText = [](uint32_t agent) -> const char16_t* {
        const char16_t* name = CharCliGetAgentName(agent);
        return name && *name && TextValidateCoded(name) ? name : nullptr;
    };
    s.playerAgent = [] { return CharCliPlayerGetAgentId(MissionCliGetPlayerId()); };
    s.partyHero = [](uint32_t index, uint32_t* agent, uint32_t* owner) {
        const uint32_t party = PartyCliGetPartyId();
        // The index is tested against the current count because a roster may still ask for a hero
        // who has left; agent and owner are written only on success.
        if (!party || index >= PartyCliGetHeroCount(party))
            return false;
        const PartyCliHero* hero = PartyCliGetHero(party, index);
        if (!hero)
            return false;
        *agent = hero->agentId;
        *owner = hero->ownerPlayerId;
        return true;
    };
    s.localPlayer = MissionCliGetPlayerId;
    return s;
}

const GmAgentDollServices s_agentDollDefault = BuildAgentDollServices();

}  // namespace

const GmAgentDollServices& GmAgentDollServicesDefault() {
    return s_agentDollDefault;
}

void GmAgentDollServicesInstallDefault() {
    GmAgentDollSetServices(&s_agentDollDefault);
}
