/*
 * Keeps one slot of group states and attribute bits for each party user, and maps an agent id to
 * its slot. Lists read and toggle states directly, while attribute and hero messages end in a
 * per-attribute update. That update compares a stored bit with the character's present value and
 * sets the deck builder's group when points appear or vanish. States are stored sparsely: a key
 * without a record has its default. A stored change is broadcast after it is written, so a list
 * that reads back gets the new state.
 */
#include "ui/game/controls/gmctlsklistctx.h"

#include <unordered_map>
#include <vector>

#include "base/rtl/hash.h"
#include "base/rtl/log.h"
#include "base/rtl/rtlassert.h"
#include "engine/frame/frapi.h"
#include "ui/game/controls/gmctlsklist.h"

namespace {

// One past the last slot, so it must be tested for before s_users is indexed.
constexpr uint32_t CtxNO_USER = SkillListContext::SKILL_LIST_USERS;
// The first hero index without a slot. With 39 users, hero 37 takes user 38, the last one, and
// hero 38 is refused.
constexpr uint32_t CtxHERO_NONE = SkillListContext::SKILL_LIST_USERS - 1;
constexpr uint32_t CtxATTRIBUTES = SKILL_LIST_NO_ATTRIBUTE;

struct CtxStateKey {
    uint32_t prefType;
    uint32_t sortMethod;
    uint32_t groupCode;
    bool operator==(const CtxStateKey& o) const {
        return prefType == o.prefType && sortMethod == o.sortMethod && groupCode == o.groupCode;
    }
};
// The shared byte mix over the key's twelve bytes.
struct CtxStateKeyHash {
    // Hashes the same three words that operator== compares; a field added to the key has to go
    // into both.
    size_t operator()(const CtxStateKey& k) const {
        const uint32_t words[3] = {k.prefType, k.sortMethod, k.groupCode};
        return HashBytes32(HASH_SEED, words, sizeof(words));
    }
};

struct CtxUser {
    std::unordered_map<CtxStateKey, uint32_t, CtxStateKeyHash> states;
    // One bit per attribute, set while the last evaluation found a nonzero value. Trailing zero
    // words are trimmed, so a bit past the end counts as clear.
    std::vector<uint32_t> attributeBits;
};

// One record per user from the start, so that every lookup finds its user.
std::vector<CtxUser> s_users(SkillListContext::SKILL_LIST_USERS);

// The deck builder's attribute groups start closed and open when points arrive; any other group
// starts open. The result must not change for a key during play, since absent records stand for
// it.
uint32_t CtxDefaultState(const CtxStateKey& k) {
    return k.prefType == GM_CTL_SKILL_LIST_PREF_DECK && k.sortMethod == SKILL_LIST_SORT_ATTRIBUTE &&
                   SkillListIsAttributeGroup(k.groupCode)
               ? 0
               : 1;
}

void CtxCheckKey(const CtxStateKey& k) {
    ASSERTMSG(k.prefType < GM_CTL_SKILL_LIST_PREF_TYPES, "prefType < GM_CTL_SKILL_LIST_PREF_TYPES");
    ASSERTMSG(k.sortMethod < SKILL_LIST_SORT_METHODS, "sortMethod < SKILL_LIST_SORT_METHODS");
}

// The agent's user; hero records come from the server, so an index past
// the table is logged and the agent treated as no user.
uint32_t CtxUserOf(uint32_t agent) {
    if (!agent)
        return CtxNO_USER;
    const GmCtlSkListServices& s = GmCtlSkListGetServices();
    // Tested before the hero lookup, so a controlled agent that is also a hero uses slot 0.
    if (s.controlledAgent && s.controlledAgent() == agent)
        return 0;
    uint32_t hero = 0;
    if (!s.heroOfAgent || !s.heroOfAgent(agent, &hero))
        return CtxNO_USER;
    if (hero >= CtxHERO_NONE) {
        LogMsg(LOG_WARNING, "Skill list: hero index %u of agent %u is past the table", hero, agent);
        return CtxNO_USER;
    }
    return hero + 1;
}

void CtxBroadcast(uint32_t agent, const CtxStateKey& k, uint32_t state) {
    // The message lives on this stack frame; a receiver that needs it later must copy it.
    SkillListGroupStateMsg msg = {agent, k.prefType, k.sortMethod, k.groupCode, state};
    FrameBroadcastMsg(GM_CTL_SKILL_LIST_UI_GROUP_STATE, (uintptr_t)&msg, 0);
}

// Stores and broadcasts a state just when it differs from the present one, recorded or default.
void CtxUserSetState(uint32_t user, const CtxStateKey& k, uint32_t state, uint32_t agent) {
    CtxCheckKey(k);
    auto& states = s_users[user].states;
    auto it = states.find(k);
    if (it == states.end()) {
        // Asking for the default of an unrecorded key adds nothing, so evaluating a whole party
        // leaves no records for attributes without points.
        if (state == CtxDefaultState(k))
            return;
        it = states.emplace(k, CtxDefaultState(k)).first;
    }
    if (it->second == state)
        return;
    it->second = state;
    CtxBroadcast(agent, k, state);
}

// Reads the value from the service instead of taking it from a message, so removal and change
// share this path.
void CtxUserSetAttribute(uint32_t user, uint32_t attribute, uint32_t agent) {
    ASSERTMSG(agent, "agent");
    // Also drops 51, the code for no attribute, which has no bit.
    if (attribute >= CtxATTRIBUTES)
        return;
    const GmCtlSkListServices& s = GmCtlSkListGetServices();
    const bool has = s.attributeValue && s.attributeValue(agent, attribute) != 0;
    auto& bits = s_users[user].attributeBits;
    const uint32_t word = attribute / 32, bit = 1u << (attribute % 32);
    const bool had = word < bits.size() && (bits[word] & bit);
    // Nothing happens while points merely go from 3 to 4, so a group the player closed by hand
    // stays closed until the points vanish and return.
    if (had == has)
        return;
    if (has) {
        if (bits.size() <= word)
            bits.resize(word + 1, 0);
        bits[word] |= bit;
    } else {
        // The index is valid here: the bit was set, so its word exists. Attribute 40, for example,
        // is bit 8 of word 1.
        bits[word] &= ~bit;
        while (!bits.empty() && !bits.back())
            bits.pop_back();
    }
    CtxUserSetState(user, {GM_CTL_SKILL_LIST_PREF_DECK, SKILL_LIST_SORT_ATTRIBUTE,
                        SkillListAttributeGroupCode(attribute, SKILL_LIST_NO_TITLE)},
                 has ? 1 : 0, agent);
}

}  // namespace

uint32_t SkillListContextGetGroupState(uint32_t agent, uint32_t prefType, uint32_t sortMethod, uint32_t groupCode) {
    // The answer for the ownerless type 5 has to come before the key check, which would assert on
    // it.
    if (!agent || prefType == GM_CTL_SKILL_LIST_PREF_TYPES)
        return 1;
    const CtxStateKey k = {prefType, sortMethod, groupCode};
    CtxCheckKey(k);
    // No user keeps no states and takes no toggles: its groups stay open so
    // that none is shut for good.
    const uint32_t user = CtxUserOf(agent);
    if (user == CtxNO_USER)
        return 1;
    const auto& states = s_users[user].states;
    const auto it = states.find(k);
    return it == states.end() ? CtxDefaultState(k) : it->second;
}

void SkillListContextToggleGroupState(uint32_t agent, uint32_t prefType, uint32_t sortMethod, uint32_t groupCode) {
    const CtxStateKey k = {prefType, sortMethod, groupCode};
    CtxCheckKey(k);
    const uint32_t user = CtxUserOf(agent);
    if (user == CtxNO_USER) {
        LogMsg(LOG_WARNING, "Skill list: agent %u keeps no group states", agent);
        return;
    }
    auto& states = s_users[user].states;
    auto it = states.find(k);
    // An unrecorded group is first given its default and then flipped, so the first toggle of a
    // closed deck attribute group stores 1. The attribute bits are left alone.
    if (it == states.end())
        it = states.emplace(k, CtxDefaultState(k)).first;
    it->second = it->second ? 0 : 1;
    CtxBroadcast(agent, k, it->second);
}

void SkillListContextUpdateAttribute(uint32_t agent, uint32_t attribute) {
    const uint32_t user = CtxUserOf(agent);
    if (user != CtxNO_USER)
        CtxUserSetAttribute(user, attribute, agent);
}

void SkillListContextInitAgent(uint32_t agent) {
    const uint32_t user = CtxUserOf(agent);
    if (user == CtxNO_USER)
        return;
    // Runs from 50 down to 0, so on an empty bit vector the first attribute with points sizes it
    // for all the lower ones.
    for (uint32_t a = CtxATTRIBUTES; a-- > 0;)
        CtxUserSetAttribute(user, a, agent);
}

void SkillListContextCreateForParty() {
    const GmCtlSkListServices& s = GmCtlSkListGetServices();
    std::vector<uint32_t> agents;
    if (s.controlledAgent)
        if (const uint32_t own = s.controlledAgent())
            agents.push_back(own);
    if (s.heroAgents) {
        uint32_t heroes[SkillListContext::SKILL_LIST_USERS] = {};
        const uint32_t count = s.heroAgents(heroes, CtxHERO_NONE);
        // Bounded by the array as well as the count, in case the service reports more heroes than
        // it was allowed to fill.
        for (uint32_t i = 0; i < count && i < CtxHERO_NONE; ++i)
            agents.push_back(heroes[i]);
    }
    for (uint32_t agent : agents)
        SkillListContextInitAgent(agent);
}

void SkillListContextOnHeroJoined(uint32_t agent, uint32_t ownerPlayerId) {
    const GmCtlSkListServices& s = GmCtlSkListGetServices();
    if (agent && s.localPlayerId && ownerPlayerId == s.localPlayerId())
        SkillListContextInitAgent(agent);
}

// The slots themselves stay, as lookups index them unchecked. States and bits must go together: a
// bit left set would make the next evaluation see no change and leave its group closed. Nothing is
// broadcast.
void SkillListContextClearAll() {
    for (CtxUser& u : s_users) {
        u.states.clear();
        u.attributeBits.clear();
    }
}

// Counts records that have returned to their default too, since setting a state never erases one.
uint32_t SkillListContextRecordCount(uint32_t user) {
    return user < s_users.size() ? (uint32_t)s_users[user].states.size() : 0;
}

void SkillListContextAttachView(uint32_t frame) {
    for (uint32_t msg : {SKILL_LIST_CONTEXT_UI_ATTRIBUTE_REMOVED, SKILL_LIST_CONTEXT_UI_ATTRIBUTE_CHANGED,
                         SKILL_LIST_CONTEXT_UI_HERO_JOINED})
        FrameRegisterMsg(frame, msg);
    SkillListContextCreateForParty();
}

// A known message returns true even with a null payload, which is then ignored.
bool SkillListContextOnUiMessage(uint32_t msg, uintptr_t first) {
    switch (msg) {
        case SKILL_LIST_CONTEXT_UI_ATTRIBUTE_REMOVED: {
            const auto* words = reinterpret_cast<const uint32_t*>(first);
            if (words)
                SkillListContextUpdateAttribute(words[0], words[1]);
            return true;
        }
        case SKILL_LIST_CONTEXT_UI_ATTRIBUTE_CHANGED: {
            struct Changed {
                uint32_t agent;
                const uint32_t* entry;  // the attribute first
            };
            const auto* changed = reinterpret_cast<const Changed*>(first);
            if (changed && changed->entry)
                SkillListContextUpdateAttribute(changed->agent, changed->entry[0]);
            return true;
        }
        case SKILL_LIST_CONTEXT_UI_HERO_JOINED: {
            struct Joined {
                uint32_t party;
                const uint32_t* hero;  // {agent, owning player, ...}
            };
            const auto* joined = reinterpret_cast<const Joined*>(first);
            if (joined && joined->hero)
                SkillListContextOnHeroJoined(joined->hero[0], joined->hero[1]);
            return true;
        }
        default: return false;
    }
}
