// Whether a character may be the target of a skill of a given target type.
#include "base/rtl/log.h"
#include "base/rtl/rtlassert.h"
#include "char/charbase.h"
#include "char/charquery.h"
#include "char/charqueryint.h"
#include "party/cli/partycli.h"

namespace {

// CharCliIsValidTarget looks up the target and the controlled character and reduces them to a few
// facts: friendly, alive, self and the class flags. The switch then combines these for the given
// target type. InOwnParty and IsOwnPet supply the two facts that need the party client or the pet
// rows, and are asked only by the types that use them.
constexpr uint32_t STATUS_BIT_TYPE11 = 0x4;

bool InOwnParty(uint32_t agent, const CharBase* character) {
    // Players are looked up by a number derived from their class, the offset from
    // CHAR_CLASS_PLAYER_BASE; other characters by their agent id.
    if (character->IsPlayer())
        return PartyCliGetInviteRequest(0, character->m_class - CHAR_CLASS_PLAYER_BASE) != 0;
    return PartyCliGetJoinRequest(0, agent) != 0;
}

bool IsOwnPet(uint32_t agent, uint32_t owner) {
    const CharPet* pet = CharCliContextGet()->pets.Find(agent);
    // Find yields null for an agent without a pet row, so that counts as not owned.
    return pet && pet->owner == owner;
}

}  // namespace

uint32_t CharCliIsValidTarget(uint32_t targetType, uint32_t targetAgent) {
    ASSERT(targetAgent);
    const CharBase* target = CharBaseFind(targetAgent);
    // An agent id without a character is an ordinary case and simply no valid target; only id 0
    // asserts.
    if (!target)
        return 0;
    const uint32_t controlledAgent = CharCliAgentGetControlled();
    ASSERT(controlledAgent);
    if (!CharBaseFind(controlledAgent)) {
        // The player row names the agent before the agent layer has it.
        LogMsg(LOG_WARNING, "Char: controlled agent %u is no character yet", controlledAgent);
        return 0;
    }
    const CharCliCharData* data = CharCliGetCharDataOfClass(target->m_class);
    const uint32_t relation = CharCliRelationOf(targetAgent, target, data);
    const bool friendly = CharCliIsFriendlyRelation(relation) != 0;
    const bool alive = !(target->m_status & CHAR_STATUS_DEAD);
    const bool self = targetAgent == controlledAgent;
    const uint32_t flags = data->charFlags;
    switch (targetType) {
        case 0:
            return alive && self;
        case 1:
            return alive;
        case 2:
            return alive && !self;
        case 3:
            return friendly && alive;
        case 4:
            return friendly && alive && !self;
        case 5:
        case 16:
            // Every relation that is not friendly passes, for both types.
            return !friendly && alive;
        case 6:
            // The party is asked last, only for a dead character other than the controlled one.
            return !alive && !self && InOwnParty(targetAgent, target);
        case 7:
            return !alive && IsOwnPet(targetAgent, controlledAgent);
        case 8:
        // These types are known but accept no target, so they return 0 without reaching the
        // assertion below.
        case 10:
            return 0;
        case 9:
            // The && turns the masked flag into 0 or 1, so the bit's own value never leaves the
            // function.
            return alive && (flags & CHAR_FLAG_KIND6);
        case 11:
            // Needs a dead player-flagged character whose status bit 0x4 is clear.
            return !alive && !(target->m_status & STATUS_BIT_TYPE11) && (flags & CHAR_FLAG_PLAYER);
        case 12:
            return target->IsPlayer() && alive;
        case 13:
            return target->IsPlayer() && alive && !self;
        case 14:
            return friendly && alive && (flags & CHAR_FLAG_KIND5);
        case 15:
            return friendly && !alive && !self;
        case 18:
            return friendly && alive && (flags & CHAR_FLAG_TARGET14);
        case 19:
            return alive && (flags & CHAR_FLAG_TARGET14);
        // Type 17 has no case and ends up here, as does anything above 19.
        default:
            ASSERTMSG(false, "No valid case for switch variable 'targetType'");
            return 0;
    }
}
