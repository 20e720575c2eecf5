/*
 * Supplies the core actions with their questions about agents and with the commands they give,
 * such as attacking, following, talking or walking. Each entry forwards to a client or the agent
 * view, and the lambdas reshape arguments and results to fit. The table is built once during
 * static initialisation without calling any client, and installing hands over its address.
 */
#include "ui/game/default/gmcoredefault.h"

#include "agentview/avcharops.h"
#include "agentview/avquery.h"
#include "agentview/avselect.h"
#include "char/charcmd.h"
#include "char/charequip.h"
#include "char/charquery.h"
#include "engine/agent/agent.h"
#include "engine/frame/frapi.h"
#include "item/cli/itemcli.h"
#include "mission/cli/mscliapi.h"
#include "ui/game/gmchat.h"
#include "ui/game/gmwalk.h"

namespace {

constexpr uint32_t CORE_EQUIP_SLOT_WEAPON = 0;

GmCoreActionServices BuildCoreActionServices() {
    GmCoreActionServices s = {};
    s.valid = [](uint32_t agent) { return AvValidate(agent) != 0; };
    s.viewType = AvGetType;
    s.allegiance = [](uint32_t agent) { return (uint32_t)AvCharGetAllegiance(agent); };
    s.status = AvCharGetStatus;
    s.known = AvCharIsKnown;
    s.defFlag = [](uint32_t agent) { return AvCharTestDefFlag(agent) != 0; };
    s.playerId = AvCharGetPlayerId;
    s.onGameMap = [] { return MissionCliGetMap() == MISSION_MAP_GAME; };
    s.isObserver = [] { return MissionCliIsObserver() != 0; };
    s.controlledAgent = CharCliAgentGetControlled;
    // Items known only in outline have no data to ask of.
    s.weaponFlags = [] {
        // There may be no inventory yet, and it has to exist before its weapon slot is looked up;
        // without one the flags are 0, the same as for an empty slot.
        if (!ItemCliHasInventory())
            return 0u;
        uint32_t visible = 0;
        const uint32_t item = ItemCliGetEquipSlotItem(ItemCliGetInventory(), CORE_EQUIP_SLOT_WEAPON, &visible);
        return item && ItemCliIsDetailed(item) ? ItemCliGetData(item)->flags : 0u;
    };
    s.bundle = [] {
        // What is carried belongs to the controlled character; 0 stands for no such character.
        const uint32_t agent = CharCliAgentGetControlled();
        return agent ? CharCliGetBundleItem(agent) : 0u;
    };
    s.linkKeyDown = GmChatIsLinkKeyDown;
    s.autoSelection = AvSelectGetAutoAgent;
    s.selectAgent = AvSelectSetAgent;
    s.attack = CharCliWorldAction0;
    s.follow = CharCliWorldAction1;
    // The position is read once, so the walk leads to where the agent stood at that moment and
    // does not follow it afterwards. The plane is passed on as well, since x and y alone do not
    // tell a bridge from the ground under it.
    s.walkTo = [](uint32_t agent) {
        AgentPoint at = {};
        AgentGetPosition(&at, agent);
        GmWalkMoveToPoint({at.x, at.y, at.plane, at.reserved});
    };
    s.talk = CharCliWorldAction2;
    s.pickUp = CharCliWorldAction3;
    s.use = CharCliWorldAction5;
    s.callOut = CharCliCallAgent;
    // The message's second parameter is unused here and goes out as 0.
    s.broadcast = [](uint32_t msg, uint32_t agent) { FrameBroadcastMsg(msg, agent, 0); };
    return s;
}

const GmCoreActionServices s_coreDefault = BuildCoreActionServices();

}  // namespace

const GmCoreActionServices& GmCoreActionServicesDefault() {
    return s_coreDefault;
}

void GmCoreActionServicesInstallDefault() {
    GmCoreActionSetServices(&s_coreDefault);
}
