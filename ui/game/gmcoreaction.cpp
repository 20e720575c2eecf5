/*
 * Works out which world actions suit an agent and sends the request for the one chosen. What it
 * knows of agents comes through one installed service table, asked afresh on each call, so no
 * answer is remembered between listing and running. GmCoreActionList builds a bit mask of the
 * permitted actions and turns it into codes with the default in front. A chosen code comes back
 * through GmCoreActionExecute, which either calls out or strips the code's offset and passes the
 * action to GmCoreActionRun.
 */
#include "ui/game/gmcoreaction.h"

#include "base/rtl/log.h"
#include "base/rtl/rtlassert.h"

namespace {

constexpr uint32_t CA_VIEW_CHAR = 219, CA_VIEW_GADGET = 512, CA_VIEW_ITEM = 1024;
constexpr uint32_t CA_STATUS_DEAD = 0x10;
constexpr uint32_t CALL_OUT_DEAD = 0, CALL_OUT_AGENT = 10, CALL_OUT_GO_TO = 3;
// World action numbers in the order they are listed: attack, pick up, use, go to, talk, trade. An
// action missing here could be listed only as the default.
constexpr uint32_t CA_DISPLAY_ORDER[WORLD_ACTIONS] = {0, 3, 5, 1, 2, 4};

// Stands in when no table is installed, so s_caSvc is never null and the macros need to test only
// the member.
const GmCoreActionServices s_caNone = {};
const GmCoreActionServices* s_caSvc = &s_caNone;

#define CA_ASK(fn, ...) (s_caSvc->fn ? s_caSvc->fn(__VA_ARGS__) : 0)
// The do-while makes the macro a single statement, which lets it stand in an unbraced if with an
// else, as in GmCoreActionRun.
#define CA_SEND(fn, ...)               \
    do {                            \
        if (s_caSvc->fn)              \
            s_caSvc->fn(__VA_ARGS__); \
    } while (0)

bool CaDead(uint32_t agent) {
    return (CA_ASK(status, agent) & CA_STATUS_DEAD) != 0;
}

bool CaIsCharacter(uint32_t agent) {
    return CA_ASK(viewType, agent) == CA_VIEW_CHAR;
}

// Friendly characters are walked to on a game map, and talked to elsewhere
// when their definition says they talk.
bool CaFriendTalks(uint32_t agent) {
    return !CA_ASK(onGameMap) && CA_ASK(defFlag, agent);
}

// Bit n stands for world action n. A living player of allegiance 2, faced with a weapon that can
// attack, gives attack 1 + go to 2 + trade 16 = 19.
uint32_t CaWorldMask(uint32_t agent) {
    constexpr uint32_t GO_TO = 1u << WORLD_ACTION_GO_TO;
    switch (CA_ASK(viewType, agent)) {
        case CA_VIEW_GADGET: return GO_TO | 1u << WORLD_ACTION_USE;
        case CA_VIEW_ITEM: return GO_TO | 1u << WORLD_ACTION_PICK_UP;
        case CA_VIEW_CHAR: break;
        default: return GO_TO;
    }
    const uint32_t allegiance = CA_ASK(allegiance, agent);
    uint32_t mask = GO_TO;
    // Death removes attack and talk only; the trade test below stands outside this block, so a
    // dead player can still be offered a trade.
    if (!CaDead(agent)) {
        if (allegiance == 2 || allegiance == 3) {
            if (GmCoreActionCanAttack())
                mask |= 1u << WORLD_ACTION_ATTACK;
        } else if (allegiance == 6 || ((allegiance == 1 || allegiance == 4 || allegiance == 5) && CaFriendTalks(agent))) {
            mask |= 1u << WORLD_ACTION_TALK;
        }
    }
    if (CA_ASK(playerId, agent) && allegiance != 3)
        mask |= 1u << WORLD_ACTION_TRADE;
    return mask;
}

}  // namespace

void GmCoreActionSetServices(const GmCoreActionServices* services) {
    s_caSvc = services ? services : &s_caNone;
}

const GmCoreActionServices& GmCoreActionGetServices() {
    return *s_caSvc;
}

// Carrying a bundle rules out attacking, whatever the weapon's flags say.
bool GmCoreActionCanAttack() {
    return (CA_ASK(weaponFlags) & GM_ITEM_FLAG_CAN_ATTACK) && !CA_ASK(bundle);
}

// WORLD_ACTIONS means no default, for an unlisted view type or allegiance.
uint32_t GmCoreActionGetDefault(uint32_t agent) {
    switch (CA_ASK(viewType, agent)) {
        case CA_VIEW_GADGET: return WORLD_ACTION_USE;
        case CA_VIEW_ITEM: return WORLD_ACTION_PICK_UP;
        case CA_VIEW_CHAR: break;
        default: return WORLD_ACTIONS;
    }
    // Tested before allegiance, so a dead character defaults to go to even when its allegiance is
    // not listed below.
    if (CaDead(agent))
        return WORLD_ACTION_GO_TO;
    switch (CA_ASK(allegiance, agent)) {
        case 2:
        case 3: return GmCoreActionCanAttack() ? WORLD_ACTION_ATTACK : WORLD_ACTION_GO_TO;
        case 6: return WORLD_ACTION_TALK;
        case 1:
        case 4:
        case 5: return CaFriendTalks(agent) ? WORLD_ACTION_TALK : WORLD_ACTION_GO_TO;
        default: return WORLD_ACTIONS;
    }
}

// An action out of range trips the assertion, while an agent that is no longer valid is logged and
// dropped.
void GmCoreActionRun(uint32_t action, uint32_t agent, uint32_t suppressCallOut) {
    ASSERTMSG(action < WORLD_ACTIONS, "action < WORLD_ACTIONS");
    if (!CA_ASK(valid, agent)) {
        LogMsg(LOG_WARNING, "Core action: agent %u is gone, action %u not run", agent, action);
        return;
    }
    const uint32_t callOut = !suppressCallOut && CA_ASK(linkKeyDown) ? 1 : 0;
    switch (action) {
        case WORLD_ACTION_ATTACK:
            CA_SEND(attack, agent, callOut);
            if (agent == CA_ASK(autoSelection))
                CA_SEND(selectAgent, agent);
            break;
        case WORLD_ACTION_GO_TO:
            // A living character may move and is followed; a corpse, gadget or item is approached
            // where it stands.
            if (!CaIsCharacter(agent) || CaDead(agent))
                CA_SEND(walkTo, agent);
            else
                CA_SEND(follow, agent);
            // Neither follow nor walkTo takes a call-out argument, so it is sent as a request of
            // its own.
            if (callOut)
                CA_SEND(callOut, CALL_OUT_GO_TO, agent);
            break;
        case WORLD_ACTION_TALK: CA_SEND(talk, agent, callOut); break;
        case WORLD_ACTION_PICK_UP: CA_SEND(pickUp, agent, callOut); break;
        case WORLD_ACTION_TRADE: CA_SEND(broadcast, GM_MSG_OFFER_TRADE, agent); break;
        case WORLD_ACTION_USE: CA_SEND(use, agent, callOut); break;
    }
}

void GmCoreActionExecute(uint32_t code, uint32_t agent) {
    if (code == CORE_ACTION_CALL_OUT) {
        if (!CA_ASK(valid, agent))
            return;
        // A dead status counts only for a known agent; one that is not known gets the general
        // call-out.
        const bool knownDead = CA_ASK(known, agent) && CaDead(agent);
        CA_SEND(callOut, knownDead ? CALL_OUT_DEAD : CALL_OUT_AGENT, agent);
    } else if (code >= CORE_ACTION_WORLD_FIRST && code < CORE_ACTION_WORLD_FIRST + WORLD_ACTIONS) {
        GmCoreActionRun(code - CORE_ACTION_WORLD_FIRST, agent, 0);
    }
}

void GmCoreActionList(uint32_t agent, std::vector<uint32_t>* out) {
    out->clear();
    if (!CA_ASK(valid, agent) || CA_ASK(isObserver))
        return;
    const uint32_t controlled = CA_ASK(controlledAgent);
    // Targeting oneself, or being dead, leaves the call-out as the only entry.
    if (agent != controlled && !CaDead(controlled)) {
        uint32_t mask = CaWorldMask(agent);
        const uint32_t first = GmCoreActionGetDefault(agent);
        // The range test keeps "none" out of the shift. Clearing the bit afterwards stops the
        // default from being listed twice: mask 19 with attack as default gives 24, 25, 28 and
        // then 3.
        if (first < WORLD_ACTIONS && (mask & 1u << first)) {
            out->push_back(CORE_ACTION_WORLD_FIRST + first);
            mask &= ~(1u << first);
        }
        for (uint32_t n : CA_DISPLAY_ORDER)
            if (mask & 1u << n)
                out->push_back(CORE_ACTION_WORLD_FIRST + n);
    }
    out->push_back(CORE_ACTION_CALL_OUT);
}

#undef CA_ASK
#undef CA_SEND
