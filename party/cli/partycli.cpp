// The party client's record, its queries and the requests of the user
// interface.
#include <algorithm>

#include "base/rtl/byteio.h"
#include "base/rtl/log.h"
#include "base/rtl/prop.h"
#include "base/rtl/rtlassert.h"
#include "comm/commcli.h"
#include "const/constgame.h"
#include "engine/frame/frapi.h"
#include "net/gamelib/gcapi.h"
#include "net/msg/msgconn.h"
#include "party/cli/partyint.h"

namespace {

// While set, it receives each outgoing record in place of the game connection; null means normal
// sending.
PartySendObserver s_observer;

// Client-to-server ids.
enum : uint32_t {
    // These numbers are shared with the server, so they are written out one by one and must not be
    // renumbered; note the jump from 167 to 173.
    MSG_GUIDE_OPEN = 150,
    MSG_GUIDE_CLOSE = 151,
    MSG_OPTIONS = 152,
    MSG_MODE = 153,
    MSG_INVITE_ACCEPT = 154,
    MSG_INVITE_CANCEL = 155,
    MSG_INVITE_DECLINE = 156,
    MSG_INVITE_AGENT = 157,
    MSG_INVITE_PLAYER = 158,
    MSG_INVITE_NAME = 159,
    MSG_LEAVE = 160,
    MSG_CANCEL_ENTER = 161,
    MSG_ENTER_BATTLE = 162,
    MSG_ENTER_MISSION = 163,
    MSG_ENTER_MAP = 164,
    MSG_REDIRECT = 165,
    MSG_KICK_HENCHMAN = 166,
    MSG_KICK_PLAYER = 167,
    MSG_CHECKED = 173,
    MSG_TRAVEL_0 = 174,
    MSG_TRAVEL_1 = 175,
    MSG_TRAVEL_2 = 176,
};


// The property slot stores untyped pointers, so this pair adapts the typed create and destroy
// functions to the callbacks that PartyContextRegister passes on.
void* ContextCreate() {
    return PartyCliContextCreate();
}

void ContextDestroy(void* context) {
    PartyCliContextDestroy(static_cast<PartyCliContext*>(context));
}

PartyCliContext* Ctx() {
    return PartyCliGetContext();
}

PartyRecord* Party(uint32_t party) {
    return PartyFind(Ctx(), party);
}

// Asserts that the player has a party of their own. Many requests call it for that check alone and
// ignore the result.
PartyRecord* Own() {
    PartyCliContext* context = Ctx();
    ASSERT(context->own);
    return context->own;
}

bool Leader() {
    return (Ctx()->flags & PARTY_FLAG_LEADER) != 0;
}

// Binary search in one of the party's sorted indexes, giving null for a null party or an unknown
// id. The index comes as an accessor function so that the party is not dereferenced before the
// null check. The returned pointer leads into the member list and goes stale at the next rebuild.
const PartyCliMember* FindMember(PartyRecord* party, const std::vector<PartyIndexEntry>& (*index)(PartyRecord*),
                                 uint32_t id) {
    if (!party)
        return nullptr;
    // Members and indexes are derived data, so they must be brought up to date before the search
    // or the position could point at the wrong member.
    if (party->dirty)
        PartyRebuildMembers(party);
    const std::vector<PartyIndexEntry>& entries = index(party);
    auto it = std::lower_bound(entries.begin(), entries.end(), id,
                               [](const PartyIndexEntry& e, uint32_t key) { return e.key < key; });
    if (it == entries.end() || it->key != id)
        return nullptr;
    return &party->members[it->position];
}

bool InList(const std::vector<PartyRecord*>& list, const PartyRecord* party) {
    return party && std::find(list.begin(), list.end(), party) != list.end();
}

// An invitation action for a party that a server message has just taken
// out of its list is refused, not fatal: the window may still show it.
void InviteAction(uint32_t id, uint32_t party, bool incoming) {
    Own();
    if (!Leader())
        return;
    PartyCliContext* context = Ctx();
    PartyRecord* record = PartyFind(context, party);
    // A record that still exists is not enough: it must be in the list that fits the action,
    // incoming for accept and decline, outgoing for cancel.
    if (!InList(incoming ? context->incoming : context->outgoing, record)) {
        LogMsg(LOG_WARNING, "Party: party %u is no longer invited, message %u not sent", party, id);
        return;
    }
    PartyOut(id).U(party).Send();
}

// Passes the payload by address. Several callers hand over a local variable, so a receiver must
// copy what it wants to keep beyond the call.
void Broadcast(uint32_t msg, const void* payload) {
    FrameBroadcastMsg(msg, (uintptr_t)payload, 0);
}

// Refusal of the battle guide requests: a chat line and the result.
void ShowResult(uint32_t code) {
    const char16_t* text = PartyCliResultText(code);
    CommCliDisplayText(PARTY_CHAT_CHANNEL, text);
    const PartyUiCode payload = {code, text};
    Broadcast(PARTY_UI_RESULT, &payload);
}

// Opening is refused while open, closing while shut.
uint32_t GuideCode(bool opening) {
    // Later tests overrule earlier ones: a pending request beats a wrong state, which beats
    // missing leadership. A member who is not leader and asks to open a guide that is already open
    // therefore gets PARTY_RESULT_STATE, not PARTY_RESULT_NOT_LEADER.
    const uint32_t flags = Ctx()->flags;
    uint32_t code = flags & PARTY_FLAG_LEADER ? PARTY_RESULT_ALLOWED : PARTY_RESULT_NOT_LEADER;
    if (((flags & PARTY_FLAG_GUIDE_OPEN) != 0) == opening)
        code = PARTY_RESULT_STATE;
    if (flags & PARTY_FLAGS_PENDING)
        code = PARTY_RESULT_PENDING;
    return code;
}

void GuideRequest(uint32_t id, bool opening) {
    Own();
    const uint32_t code = GuideCode(opening);
    if (code != PARTY_RESULT_ALLOWED) {
        ShowResult(code);
        return;
    }
    // Marked before sending and left set on return, since the answer arrives later.
    Ctx()->flags |= PARTY_FLAG_GUIDE_PENDING;
    PartyOut(id).Send();
}

// Entry requests: the pending request keeps its flag when a second one is
// refused, so that no third request goes out before the server answers.
bool EntryAllowed(uint32_t code) {
    // A true result has already marked the entry as pending, so the caller must send its request
    // at once, and every other check has to be done beforehand and passed in as the code. A
    // refusal is broadcast here, so callers need no message of their own.
    PartyCliContext* context = Ctx();
    if (context->flags & PARTY_FLAGS_PENDING)
        code = PARTY_RESULT_PENDING;
    if (code == PARTY_RESULT_ALLOWED) {
        context->flags |= PARTY_FLAG_ENTRY_PENDING;
        return true;
    }
    if (code != PARTY_RESULT_PENDING)
        context->flags &= ~PARTY_FLAG_ENTRY_PENDING;
    const PartyUiEntryResult payload = {code, 8, PartyCliResultText(code)};
    Broadcast(PARTY_UI_ENTRY_RESULT, &payload);
    return false;
}

// Wrong state is reported before missing leadership: a member who is not leader and names an
// unknown battle gets PARTY_RESULT_STATE. The guide must be open, no entry may be under way and
// the battle must exist.
uint32_t BattleCode(uint32_t battleId) {
    PartyCliContext* context = Ctx();
    if (!(context->flags & PARTY_FLAG_GUIDE_OPEN) || context->entryState)
        return PARTY_RESULT_STATE;
    if (!PartyCliGetBattle(battleId))
        return PARTY_RESULT_STATE;
    return context->flags & PARTY_FLAG_LEADER ? PARTY_RESULT_ALLOWED : PARTY_RESULT_NOT_LEADER;
}

// Unlike BattleCode this does not ask for an open battle guide, since missions are not picked from
// it.
uint32_t MissionCode() {
    PartyCliContext* context = Ctx();
    if (context->entryState)
        return PARTY_RESULT_STATE;
    return context->flags & PARTY_FLAG_LEADER ? PARTY_RESULT_ALLOWED : PARTY_RESULT_NOT_LEADER;
}

const std::vector<PartyIndexEntry>& AgentIndex(PartyRecord* party) {
    return party->agentIndex;
}
const std::vector<PartyIndexEntry>& PlayerIndex(PartyRecord* party) {
    return party->playerIndex;
}

}  // namespace

// ---------------------------------------------------------------------------
// Context

void PartyContextRegister() {
    // Both callbacks belong to the same slot, so a context made with new here is also deleted
    // here. PartyCliGetContext asserts when the slot yields nothing.
    PropRegister(PROP_SLOT_PARTY, ContextCreate);
    PropRegisterDestroy(PROP_SLOT_PARTY, ContextDestroy);
}

PartyCliContext* PartyCliContextCreate() {
    return new PartyCliContext;
}

void PartyCliContextDestroy(PartyCliContext* context) {
    delete context;
}

PartyCliContext* PartyCliGetContext() {
    PartyCliContext* context = static_cast<PartyCliContext*>(PropGet(PROP_SLOT_PARTY));
    ASSERT(context);
    return context;
}

// Party 0 means the player's own party, which may be null; any other number is an index into the
// party table. Numbers past its end and empty entries give null, so with five entries party 4 may
// be found and party 5 is not.
PartyRecord* PartyFind(PartyCliContext* context, uint32_t party) {
    if (!party)
        return context->own;
    return party < context->parties.size() ? context->parties[party].get() : nullptr;
}

// The reverse of PartyFind: the own party becomes 0 again, others give their partyId, which
// therefore has to equal their index in the table. The party may not be null while an own party
// exists.
uint32_t PartyUiIndex(const PartyCliContext* context, const PartyRecord* party) {
    return party == context->own ? 0 : party->partyId;
}

void PartyCliReset() {
    LogMsg(LOG_NOTE, "Party client: reset");
    PartyCliContext* context = Ctx();
    context->building.reset();
    // The invitation lists hold plain pointers to party records, so they are emptied before the
    // table lets the records go.
    context->incoming.clear();
    context->outgoing.clear();
    context->parties.clear();
    context->battles.clear();
    context->assistOrder.clear();
    context->own = nullptr;
    context->flags = 0;
    context->entryState = 0;
    context->membershipLockRefCount = 0;
    context->contextFlags = 0;
    context->optionValues.clear();
    context->optionRecords.clear();
    PartySearchReset(&context->search);
}

// Builds the flat member list in display order: each player followed by that player's heroes, then
// henchmen, then team agents. With players 7 and 9, hero 40 owned by 9 and henchman 50, the
// positions are 7 at 0, 9 at 1, 40 at 2 and 50 at 3. Players go into one index and agents into the
// other, since the two kinds of id may coincide.
void PartyRebuildMembers(PartyRecord* party) {
    party->members.clear();
    party->agentIndex.clear();
    party->playerIndex.clear();
    auto addAgent = [party](uint32_t agent) {
        const uint32_t position = (uint32_t)party->members.size();
        party->members.push_back({position, PARTY_MEMBER_AGENT, agent});
        party->agentIndex.push_back({agent, position});
    };
    for (const PartyCliPlayer& player : party->players) {
        const uint32_t position = (uint32_t)party->members.size();
        party->members.push_back({position, PARTY_MEMBER_PLAYER, player.playerId});
        party->playerIndex.push_back({player.playerId, position});
        // A hero whose owner is not among the players is matched by no pass of this loop and so is
        // not a member; PartyCliGetJoinRequest follows the same rule.
        for (const PartyCliHero& hero : party->heroes) {
            if (hero.ownerPlayerId == player.playerId)
                addAgent(hero.agentId);
        }
    }
    for (const PartyCliHenchman& henchman : party->henchmen)
        addAgent(henchman.agentId);
    for (uint32_t agent : party->teamAgents)
        addAgent(agent);
    auto byKey = [](const PartyIndexEntry& a, const PartyIndexEntry& b) { return a.key < b.key; };
    // FindMember's binary search needs sorted keys. The stable sort keeps member order among equal
    // ids, so a duplicate resolves to its first position.
    std::stable_sort(party->agentIndex.begin(), party->agentIndex.end(), byKey);
    std::stable_sort(party->playerIndex.begin(), party->playerIndex.end(), byKey);
    // Code that changes players, heroes, henchmen or team agents has to set this flag again, or
    // lookups keep answering from the old list.
    party->dirty = false;
}

// Takes a party out of the invitation list that its link field names. Without a link the reference
// falls on the outgoing list but is not used, so a second call changes nothing. The record itself
// stays alive.
void PartyUnlink(PartyCliContext* context, PartyRecord* party) {
    std::vector<PartyRecord*>& list = party->link == PARTY_LINK_INCOMING ? context->incoming : context->outgoing;
    if (party->link != PARTY_LINK_NONE)
        list.erase(std::remove(list.begin(), list.end(), party), list.end());
    party->link = PARTY_LINK_NONE;
}

// Locks nest, and the interface hears only of the outer edges: two locks followed by two unlocks
// give one broadcast at the first lock and one at the last unlock.
void PartyLockMembership(PartyCliContext* context) {
    if (context->membershipLockRefCount++)
        return;
    const uint32_t locked = 1;
    Broadcast(PARTY_UI_MEMBERSHIP_LOCK, &locked);
}

void PartyUnlockMembership(PartyCliContext* context) {
    // A release the server sends without a take is its fault, not ours.
    if (!context->membershipLockRefCount) {
        LogMsg(LOG_WARNING, "Party: membership lock released while not held, dropped");
        return;
    }
    if (--context->membershipLockRefCount)
        return;
    const uint32_t locked = 0;
    Broadcast(PARTY_UI_MEMBERSHIP_LOCK, &locked);
}

// Drops players who have left the own party or have no assist target any more; without an own
// party the whole list empties. The player lookup goes through the current context, so the
// argument must be that same context.
void PartyPruneAssists(PartyCliContext* context) {
    std::vector<uint32_t>& order = context->assistOrder;
    order.erase(std::remove_if(order.begin(), order.end(),
                               [context](uint32_t player) {
                                   uint32_t slot;
                                   // The order of the tests matters: the own party is checked
                                   // before it is used, and the slot is read only after the lookup
                                   // has succeeded.
                                   return !context->own || !PartyCliFindPlayer(0, player, &slot) ||
                                          !context->own->players[slot].assistTarget;
                               }),
                order.end());
}

void PartyCliSetSendObserver(PartySendObserver observer) {
    s_observer = observer;
}

void PartyOut::Send() const {
    PartyCliSend((uint32_t)m_bytes.size(), m_bytes.data());
}

// The final step for every request here. With neither an observer nor a game connection the record
// is dropped, and the caller is not told.
void PartyCliSend(uint32_t bytes, const void* record) {
    if (s_observer) {
        s_observer(bytes, record);
        return;
    }
    if (MsgConn* conn = GcGetGameConnection())
        MsgConnSendStruct(conn, bytes, record);
}

// ---------------------------------------------------------------------------
// Queries

uint32_t PartyCliGetPartyId() {
    // 0 when there is no own party.
    const PartyCliContext* context = Ctx();
    return context->own ? context->own->partyId : 0;
}
bool PartyCliIsLeader() {
    return Leader();
}
bool PartyCliGetMode() {
    return (Ctx()->flags & PARTY_FLAG_MODE) != 0;
}
bool PartyCliIsBattleGuideOpen() {
    return (Ctx()->flags & PARTY_FLAG_GUIDE_OPEN) != 0;
}
bool PartyCliIsPartyEnabled() {
    return (Ctx()->flags & PARTY_FLAG_ENABLED) != 0;
}
bool PartyCliIsMembershipLocked() {
    return Ctx()->membershipLockRefCount != 0;
}
bool PartyCliIsEnteringMission() {
    return Ctx()->entryState != 0;
}
bool PartyCliIsEntryFinal() {
    const PartyCliContext* context = Ctx();
    // Bit 0 of the option word makes the entry final whatever the entry state is.
    return context->entryState == PARTY_ENTRY_FINAL || (context->optionWord & 1);
}

// As in the queries that follow, party 0 is the own party, and an unknown party reads as empty
// instead of failing.
uint32_t PartyCliGetPartySize(uint32_t party) {
    const PartyRecord* record = Party(party);
    return record ? (uint32_t)record->players.size() : 0;
}
// The pointer leads into the party's player vector, so it holds only until that vector changes.
const PartyCliPlayer* PartyCliGetPartyPlayer(uint32_t party, uint32_t n) {
    const PartyRecord* record = Party(party);
    return record && n < record->players.size() ? &record->players[n] : nullptr;
}
// The slot is set to 0 on failure, which is also a valid slot, so callers must go by the return
// value. Null is accepted when only membership matters.
bool PartyCliFindPlayer(uint32_t party, uint32_t playerId, uint32_t* slot) {
    if (slot)
        *slot = 0;
    const PartyRecord* record = Party(party);
    if (!record)
        return false;
    for (uint32_t i = 0; i < record->players.size(); ++i) {
        if (record->players[i].playerId == playerId) {
            if (slot)
                *slot = i;
            return true;
        }
    }
    return false;
}
uint32_t PartyCliGetHenchmanCount(uint32_t party) {
    const PartyRecord* record = Party(party);
    return record ? (uint32_t)record->henchmen.size() : 0;
}
const PartyCliHenchman* PartyCliGetHenchman(uint32_t party, uint32_t n) {
    const PartyRecord* record = Party(party);
    return record && n < record->henchmen.size() ? &record->henchmen[n] : nullptr;
}
bool PartyCliFindHenchman(uint32_t party, uint32_t agentId, uint32_t* slot) {
    if (slot)
        *slot = 0;
    const PartyRecord* record = Party(party);
    if (!record)
        return false;
    for (uint32_t i = 0; i < record->henchmen.size(); ++i) {
        if (record->henchmen[i].agentId == agentId) {
            if (slot)
                *slot = i;
            return true;
        }
    }
    return false;
}
uint32_t PartyCliGetHeroCount(uint32_t party) {
    const PartyRecord* record = Party(party);
    return record ? (uint32_t)record->heroes.size() : 0;
}
const PartyCliHero* PartyCliGetHero(uint32_t party, uint32_t n) {
    const PartyRecord* record = Party(party);
    return record && n < record->heroes.size() ? &record->heroes[n] : nullptr;
}
// Hands back the owner's player id, not a slot as the other searches do. It does not check that
// the owner is in the party, while PartyCliGetJoinRequest does.
bool PartyCliFindHero(uint32_t party, uint32_t agentId, uint32_t* owner) {
    if (owner)
        *owner = 0;
    const PartyRecord* record = Party(party);
    if (!record)
        return false;
    for (const PartyCliHero& hero : record->heroes) {
        if (hero.agentId == agentId) {
            if (owner)
                *owner = hero.ownerPlayerId;
            return true;
        }
    }
    return false;
}
uint32_t PartyCliGetTeamAgentCount(uint32_t party) {
    const PartyRecord* record = Party(party);
    return record ? (uint32_t)record->teamAgents.size() : 0;
}
const uint32_t* PartyCliGetTeamAgent(uint32_t party, uint32_t n) {
    const PartyRecord* record = Party(party);
    return record && n < record->teamAgents.size() ? &record->teamAgents[n] : nullptr;
}
// A read that may rebuild the list first, which is why the record is not const. Pointers from
// earlier calls can go stale here.
const PartyCliMember* PartyCliGetMember(uint32_t party, uint32_t n) {
    PartyRecord* record = Party(party);
    if (!record)
        return nullptr;
    if (record->dirty)
        PartyRebuildMembers(record);
    return n < record->members.size() ? &record->members[n] : nullptr;
}
const PartyCliMember* PartyCliFindMemberByAgent(uint32_t party, uint32_t agentId) {
    return FindMember(Party(party), AgentIndex, agentId);
}
const PartyCliMember* PartyCliFindMemberByPlayer(uint32_t party, uint32_t playerId) {
    return FindMember(Party(party), PlayerIndex, playerId);
}
uint32_t PartyCliGetPartyValue(uint32_t party) {
    const PartyRecord* record = Party(party);
    return record ? record->partyValue : 0;
}
// An unknown party counts as checked, just like a player who has left, so that nobody waits for an
// answer that cannot come.
bool PartyCliIsPlayerChecked(uint32_t party, uint32_t playerId) {
    const PartyRecord* record = Party(party);
    if (!record)
        return true;
    uint32_t slot;
    // A player who left has no mark to wait for.
    if (!PartyCliFindPlayer(party, playerId, &slot))
        return true;
    return (record->players[slot].flags & PARTY_PLAYER_CHECKED) != 0;
}
// Appends to the caller's vector without clearing it.
void PartyCliGetIncomingInvites(std::vector<uint32_t>* parties) {
    for (const PartyRecord* party : Ctx()->incoming)
        parties->push_back(party->partyId);
}
void PartyCliGetOutgoingInvites(std::vector<uint32_t>* parties) {
    for (const PartyRecord* party : Ctx()->outgoing)
        parties->push_back(party->partyId);
}
// An outgoing invitation is a whole party record, so a player counts as invited when listed in any
// of those parties.
bool PartyCliIsPlayerInvited(uint32_t playerId) {
    for (const PartyRecord* party : Ctx()->outgoing) {
        for (const PartyCliPlayer& player : party->players) {
            if (player.playerId == playerId)
                return true;
        }
    }
    return false;
}
// Counts from the newest entry backwards: with the order 5, 8, 3, n = 0 gives player 3 and n = 2
// gives player 5. The size check also keeps the subtraction from wrapping.
const PartyCliPlayer* PartyCliGetAssistPlayer(uint32_t n) {
    const PartyCliContext* context = Ctx();
    const std::vector<uint32_t>& order = context->assistOrder;
    if (n >= order.size())
        return nullptr;
    uint32_t slot;
    // Fails as well when there is no own party, so the own record below is not reached while null.
    if (!PartyCliFindPlayer(0, order[order.size() - 1 - n], &slot))
        return nullptr;
    return &context->own->players[slot];
}
const PartyBattle* PartyCliGetBattle(uint32_t battleId) {
    const PartyCliContext* context = Ctx();
    return battleId < context->battles.size() ? context->battles[battleId].get() : nullptr;
}
// Start with a cursor of 0 and pass it back unchanged. It is left one past the battle returned, so
// a skipped battle is not looked at twice, and at the table size once null is returned.
const PartyBattle* PartyCliNextBattle(uint32_t* cursor) {
    const PartyCliContext* context = Ctx();
    for (uint32_t i = *cursor; i < context->battles.size(); ++i) {
        const PartyBattle* battle = context->battles[i].get();
        if (!battle)
            continue;
        uint32_t entryValue = 0;
        // Tournament id 0 means no tournament: nothing is looked up and the value stays unknown,
        // which rules out types 6, 7 and 8 below.
        const bool known = battle->tournamentId && PartyTournamentEntryValue(battle->tournamentId, &entryValue);
        if (battle->tournamentId && !known)
            continue;
        // Type 6 is listed for an entry value of exactly 0 and types 7 and 8 for any other value,
        // so one tournament never shows both sorts. Other types pass either way.
        if (battle->type == 6 && !(known && entryValue == 0))
            continue;
        if ((battle->type == 7 || battle->type == 8) && !(known && entryValue != 0))
            continue;
        *cursor = i + 1;
        return battle;
    }
    *cursor = (uint32_t)context->battles.size();
    return nullptr;
}
const std::vector<uint32_t>& PartyCliGetOptionValues() {
    return Ctx()->optionValues;
}
uint32_t PartyCliGetJoinRequest(uint32_t party, uint32_t agentId) {
    if (PartyCliFindHenchman(party, agentId, nullptr))
        return 1;
    // A hero is a member only while its owner is one of the party's players.
    const PartyRecord* record = Party(party);
    if (!record)
        return 0;
    for (const PartyCliHero& hero : record->heroes) {
        if (hero.agentId == agentId && PartyCliFindPlayer(party, hero.ownerPlayerId, nullptr))
            return 1;
    }
    return 0;
}
uint32_t PartyCliGetInviteRequest(uint32_t party, uint32_t playerId) {
    return PartyCliFindPlayer(party, playerId, nullptr);
}

// ---------------------------------------------------------------------------
// Actions

void PartyCliOpenBattleGuide() {
    GuideRequest(MSG_GUIDE_OPEN, true);
}
void PartyCliCloseBattleGuide() {
    GuideRequest(MSG_GUIDE_CLOSE, false);
}
// A list that has already arrived is broadcast again from the context without asking the server.
// The payload is then the context's own vector, not a copy.
void PartyCliRequestOptionList() {
    PartyCliContext* context = Ctx();
    if (context->contextFlags & PARTY_CONTEXT_OPTIONS) {
        Broadcast(PARTY_UI_OPTIONS, &context->optionValues);
        return;
    }
    PartyOut(MSG_OPTIONS).Send();
}
void PartyCliSetMode(uint32_t value) {
    Own();
    PartyCliContext* context = Ctx();
    // The local flag changes at once, without waiting for the server's answer.
    context->flags = value ? context->flags | PARTY_FLAG_MODE : context->flags & ~PARTY_FLAG_MODE;
    PartyOut(MSG_MODE).U(value & 0xFF).Send();
}
void PartyCliAcceptInvite(uint32_t party) {
    InviteAction(MSG_INVITE_ACCEPT, party, true);
}
void PartyCliCancelInvite(uint32_t party) {
    InviteAction(MSG_INVITE_CANCEL, party, false);
}
void PartyCliDeclineInvite(uint32_t party) {
    InviteAction(MSG_INVITE_DECLINE, party, true);
}
// As with the other invite and kick requests, a member who is not leader is ignored without a
// message, while a missing own party trips the assertion.
void PartyCliInviteAgent(uint32_t agentId) {
    Own();
    if (Leader())
        PartyOut(MSG_INVITE_AGENT).U(agentId & 0xFFFF).Send();
}
void PartyCliInvitePlayer(uint32_t playerId) {
    Own();
    if (Leader())
        PartyOut(MSG_INVITE_PLAYER).U(playerId & 0xFFFF).Send();
}
void PartyCliInviteByName(const char16_t* name) {
    Own();
    if (Leader())
        PartyOut(MSG_INVITE_NAME).Str(name, PARTY_NAME_UNITS).Send();
}
void PartyCliLeave() {
    const PartyRecord* own = Own();
    // There must be something to leave: at least two among players, henchmen and heroes, so a lone
    // player with one hero may send it. Team agents do not count, and leadership is not needed.
    if (own->players.size() + own->henchmen.size() + own->heroes.size() >= 2)
        PartyOut(MSG_LEAVE).Send();
}
void PartyCliCancelEnterMission() {
    Own();
    PartyCliContext* context = Ctx();
    // Refused while an entry request or an earlier cancel still awaits its answer; only an entry
    // the server has taken up can be cancelled.
    if (context->flags & (PARTY_FLAG_CANCEL_PENDING | PARTY_FLAG_ENTRY_PENDING)) {
        const PartyUiCode payload = {PARTY_RESULT_STATE, PartyCliResultText(PARTY_RESULT_STATE)};
        Broadcast(PARTY_UI_RESULT, &payload);
        return;
    }
    context->flags |= PARTY_FLAG_CANCEL_PENDING;
    PartyOut(MSG_CANCEL_ENTER).Send();
}
void PartyCliEnterBattle(uint32_t battleId, const char16_t* text) {
    if (EntryAllowed(BattleCode(battleId)))
        PartyOut(MSG_ENTER_BATTLE).U(battleId & 0xFF).Str(text, PARTY_ENTER_TEXT_UNITS).Send();
}
void PartyCliEnterTournament(uint32_t tournamentId) {
    uint32_t cursor = 0;
    const PartyBattle* found = nullptr;
    // Searching through PartyCliNextBattle skips battles that the list hides, so a hidden one
    // cannot be entered by its tournament id.
    while (const PartyBattle* battle = PartyCliNextBattle(&cursor)) {
        if (battle->tournamentId == tournamentId) {
            found = battle;
            break;
        }
    }
    // Without a battle of that tournament, battle 0 would name another one.
    const uint32_t code = found && tournamentId ? BattleCode(found->battleId) : PARTY_RESULT_STATE;
    // When nothing was found the code is PARTY_RESULT_STATE, which EntryAllowed refuses, so the
    // null battle is not dereferenced.
    if (EntryAllowed(code))
        PartyOut(MSG_ENTER_BATTLE).U(found->battleId & 0xFF).Str(u"", PARTY_ENTER_TEXT_UNITS).Send();
}
void PartyCliEnterMission(uint32_t option) {
    if (EntryAllowed(MissionCode()))
        PartyOut(MSG_ENTER_MISSION).U(option & 0xFF).Send();
}
void PartyCliEnterMap(uint32_t mapId, uint32_t value, uint32_t option) {
    if (!EntryAllowed(MissionCode()))
        return;
    // This map id goes out as the plain mission request that PartyCliEnterMission sends; the map
    // id and the value are left out.
    if (mapId == MISSIONS)
        PartyOut(MSG_ENTER_MISSION).U(option & 0xFF).Send();
    else
        PartyOut(MSG_ENTER_MAP).U(mapId & 0xFFFF).U(value).U(option & 0xFF).Send();
}
void PartyCliAcceptRedirect() {
    PartyCliContext* context = Ctx();
    const uint32_t flags = context->flags;
    // Needs a leader, an offered redirect, no pending request and no entry under way. A failed
    // condition returns silently, unlike EntryAllowed, which broadcasts its refusal.
    if (!(flags & PARTY_FLAG_LEADER) || !(flags & PARTY_FLAG_REDIRECT) || (flags & PARTY_FLAGS_PENDING) ||
        context->entryState)
        return;
    context->flags |= PARTY_FLAG_ENTRY_PENDING;
    PartyOut(MSG_REDIRECT).Send();
}
void PartyCliKickHenchman(uint32_t agentId) {
    Own();
    if (Leader())
        PartyOut(MSG_KICK_HENCHMAN).U(agentId & 0xFFFF).Send();
}
void PartyCliKickPlayer(uint32_t playerId) {
    Own();
    if (Leader())
        PartyOut(MSG_KICK_PLAYER).U(playerId & 0xFFFF).Send();
}
// Open to every member, since no leadership is asked for.
void PartyCliSetChecked(uint32_t value) {
    Own();
    PartyOut(MSG_CHECKED).U(value & 0xFF).Send();
}
void PartyCliTravelKind0(const uint32_t key[4], bool value) {
    uint8_t bytes[16] = {};
    // A null key skips the loop and sends sixteen zero bytes, so the record keeps its size. The
    // words land at offsets 0, 4, 8 and 12.
    for (uint32_t i = 0; key && i < 4; ++i)
        ByteStoreU32(bytes + 4 * i, key[i]);
    PartyOut(MSG_TRAVEL_0).Raw(bytes, sizeof(bytes)).U(value).Send();
}
// A negative territory travels as its low byte: -2 is sent as 254.
void PartyCliTravelKind1(uint32_t mapId, int32_t territory, uint32_t district, uint8_t language, bool value) {
    PartyOut(MSG_TRAVEL_1)
        .U(mapId & 0xFFFF)
        .U((uint32_t)territory & 0xFF)
        .U(district & 0xFFFF)
        .U(language)
        .U(value)
        .Send();
}
void PartyCliTravelKind2(bool value) {
    PartyOut(MSG_TRAVEL_2).U(value).Send();
}

// ---------------------------------------------------------------------------
// Other modules' calls

void PartyCliSetPlayerAssist(uint32_t playerId, uint32_t target) {
    // The order list runs from oldest to newest and holds only players with a target. Choosing a
    // new target moves the player to the end instead of adding a second entry.
    PartyCliContext* context = Ctx();
    uint32_t slot;
    if (!context->own || !PartyCliFindPlayer(0, playerId, &slot))
        return;
    PartyCliPlayer& player = context->own->players[slot];
    const uint32_t previous = player.assistTarget;
    player.assistTarget = target;
    std::vector<uint32_t>& order = context->assistOrder;
    bool wasNewest = false;
    if (previous) {
        auto it = std::find(order.begin(), order.end(), playerId);
        if (it != order.end()) {
            // Must be noted before the erase, after which the position is lost.
            wasNewest = it + 1 == order.end();
            order.erase(it);
        }
    }
    PartyUiAssist payload = {playerId, target, 0};
    if (target) {
        order.push_back(playerId);
    } else {
        // Clearing tells the interface whose target now counts. With the order 5, 8, clearing
        // player 8 announces player 5 and 5's target; clearing player 5 leaves the newest as it
        // was, so both fields are 0. The third field names the player who stopped.
        payload = {0, 0, playerId};
        uint32_t newestSlot;
        if (wasNewest && !order.empty() && PartyCliFindPlayer(0, order.back(), &newestSlot))
            payload = {order.back(), context->own->players[newestSlot].assistTarget, playerId};
    }
    Broadcast(PARTY_UI_ASSIST, &payload);
}

void PartyCliAddTeamAgent(uint32_t party, uint32_t agentId) {
    PartyRecord* record = Party(party);
    // A full list drops the agent silently.
    if (!record || record->teamAgents.size() >= PARTY_ENTRIES_MAX)
        return;
    record->teamAgents.push_back(agentId);
    record->dirty = true;
}

void PartyCliRemoveTeamAgent(uint32_t party, uint32_t agentId) {
    PartyRecord* record = Party(party);
    if (!record)
        return;
    auto it = std::find(record->teamAgents.begin(), record->teamAgents.end(), agentId);
    if (it == record->teamAgents.end())
        return;
    // Removes the first match only, so an agent added twice needs two removals.
    record->teamAgents.erase(it);
    record->dirty = true;
}
