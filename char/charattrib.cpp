/*
 * Keeps each agent's attribute ranks, attribute points and professions on the client, and shows
 * the player's rank changes before the server has answered them. A player operation records a
 * pending change, applies it to the state at once, broadcasts the result and then sends the
 * request. Single values from the server replace the stored ones and have the pending changes put
 * back on top, a full replacement drops those changes, and a confirmation takes the oldest one
 * off. The list of shown attributes follows the agent's professions and open chapters, and is
 * brought up to date when either ranks or professions are set. An attribute state has to be
 * created before server values are accepted for it, while the professions may arrive before or
 * after it.
 */
#include "char/charattrib.h"

#include <algorithm>
#include <cstdint>

#include "base/rtl/log.h"
#include "base/rtl/rtlassert.h"
#include "char/charcontext.h"
#include "char/chardata.h"
#include "char/charquery.h"
#include "char/charreq.h"
#include "const/constprog.h"
#include "engine/frame/frapi.h"
#include "mission/cli/mscliapi.h"

namespace {

// Shared payload of several messages, so what word holds depends on the message: points, the point
// maximum, a removed attribute or profession bits.
struct AgentWord {
    uint32_t agent;
    uint32_t word;
};

// The entry is pointed to, not copied, and belongs to the agent's state.
struct AgentEntry {
    uint32_t agent;
    const CharAttribEntry* entry;
};

struct AgentProfessions {
    uint32_t agent;
    uint32_t primary;
    uint32_t secondary;
};

// Callers pass the address of a local payload, so it can be read only until their function
// returns.
void Broadcast(uint32_t msg, const void* payload) {
    FrameBroadcastMsg(msg, (uintptr_t)payload, 0);
}

CharCliContext* Ctx() {
    return CharCliContextGet();
}

// Null stands for both a missing client context and an agent without attribute state.
CharAttribState* State(uint32_t agent) {
    CharCliContext* context = Ctx();
    return context ? context->attribs.Find(agent) : nullptr;
}

// The state a server message changes; its absence is logged.
CharAttribState* ServerState(const char* op, uint32_t agent) {
    CharAttribState* state = State(agent);
    if (!state)
        LogMsg(LOG_ERROR, "Char: %s (agent %u): no attribute state, dropped", op, agent);
    return state;
}

// For the queries, whose callers use the result without a check of their own: asking about an
// agent without state is a caller's error. AttribHasState answers the question without asserting.
CharAttribState* QueryState(uint32_t agent) {
    CharAttribState* state = State(agent);
    ASSERTMSG(state, "attribState");
    return state;
}

bool AttribOk(const char* op, uint32_t agent, uint32_t attrib) {
    if (attrib < CHAR_ATTRIBS)
        return true;
    LogMsg(LOG_ERROR, "Char: %s (agent %u): attribute %u out of range, dropped", op, agent, attrib);
    return false;
}

// The top rank itself is valid, unlike the attribute bound, which is exclusive.
bool RankOk(const char* op, uint32_t agent, uint32_t rank) {
    if (rank <= CHAR_ATTRIB_MAX_RANK)
        return true;
    LogMsg(LOG_ERROR, "Char: %s (agent %u): rank %u above %u, dropped", op, agent, rank, CHAR_ATTRIB_MAX_RANK);
    return false;
}

uint32_t ClampU32(int64_t value) {
    return (uint32_t)std::clamp<int64_t>(value, 0, UINT32_MAX);
}

void PointsChanged(const CharAttribState& state, int32_t points) {
    const AgentWord payload{state.agent, (uint32_t)points};
    Broadcast(CHAR_UI_ATTRIB_POINTS, &payload);
}

void EntryChanged(const CharAttribState& state, const CharAttribEntry& entry) {
    const AgentEntry payload{state.agent, &entry};
    Broadcast(CHAR_UI_ATTRIB_CHANGED, &payload);
}

// Derives both prices from the rank shown now, pending changes included, so it has to run again
// after each rank change. The refund stays valid for an attribute the agent may no longer raise,
// which lets its ranks still be taken back.
void EntryCosts(const CharAttribState& state, CharAttribEntry* entry) {
    entry->refund = CharDataAttribGetRefund(entry->baseValue);
    entry->nextCost = CharDataAttribGetCost(entry->baseValue);
    const uint32_t profession = ConstAttribGetProfession(entry->attrib);
    const uint32_t primary = ProfessionGetPrimary(state.agent);
    const uint32_t secondary = ProfessionGetSecondary(state.agent);
    // A profession's primary attribute can be raised only by an agent holding that profession as
    // primary, not as secondary. The -1 is what makes AttribIncrease refuse, since it wants a cost
    // above zero.
    if (profession == 0 || (profession != primary && profession != secondary) ||
        (profession != primary && ConstAttribIsPrimary(entry->attrib)))
        entry->nextCost = -1;
}

// A pending rank change held within 0..CHAR_ATTRIB_MAX_RANK of the entry it
// lands on (stored back, so undoing takes off what was put on): a server
// rank that already took the raise must not carry it past the top rank.
void ClampBaseDelta(const CharAttribEntry& entry, CharAttribMod* mod) {
    // Widened to 64 bits so the sum can go below zero. With base 0 and a pending -1 the sum is -1,
    // so the delta becomes 0 and a later undo adds nothing.
    const int64_t base = entry.baseValue;
    if (base + mod->baseDelta < 0)
        mod->baseDelta = (int32_t)-base;
    else if (base + mod->baseDelta > CHAR_ATTRIB_MAX_RANK)
        mod->baseDelta = (int32_t)(CHAR_ATTRIB_MAX_RANK - base);
}

// Moves the shown value by the same amount as the base, keeping the difference between them: base
// 9 and value 12 with a delta of 1 become 10 and 13.
void AddBaseDelta(CharAttribEntry* entry, int32_t delta) {
    entry->baseValue = (uint32_t)std::clamp<int64_t>((int64_t)entry->baseValue + delta, 0, CHAR_ATTRIB_MAX_RANK);
    entry->value = ClampU32((int64_t)entry->value + delta);
}

// Limits a spending to the points there are and stores the limit in the change, so undoing it
// returns only what was taken. With 5 points and a delta of -7 the delta becomes -5, and the undo
// brings back 5.
void ClampPointsDelta(int32_t points, CharAttribMod* mod) {
    if (mod->pointsDelta < 0 && (int64_t)points + mod->pointsDelta < 0)
        mod->pointsDelta = -points;
}

int32_t AddPoints(int32_t points, int32_t delta) {
    return (int32_t)std::clamp<int64_t>((int64_t)points + delta, 0, INT32_MAX);
}

// The change must be the one stored in the pending list, not a copy, because both clamps write
// back the amounts ModUndo later reverses. Costs are left to the caller, which has to call
// EntryCosts afterwards.
void ModApply(CharAttribState* state, CharAttribMod* mod) {
    CharAttribEntry& entry = state->attrib[mod->attrib];
    ClampBaseDelta(entry, mod);
    ClampPointsDelta(state->attribPointsAvail, mod);
    AddBaseDelta(&entry, mod->baseDelta);
    state->attribPointsAvail = AddPoints(state->attribPointsAvail, mod->pointsDelta);
    PointsChanged(*state, state->attribPointsAvail);
}

// The costs follow the rank the undo leaves; kept from the predicted rank
// they offered the next raise at the wrong price until the server's next
// value for the attribute.
void ModUndo(CharAttribState* state, const CharAttribMod& mod) {
    CharAttribEntry& entry = state->attrib[mod.attrib];
    AddBaseDelta(&entry, -mod.baseDelta);
    // An entry that EntrySet has not filled does not carry its own index, and EntryCosts looks up
    // the profession by that field.
    if (entry.attrib == mod.attrib)
        EntryCosts(*state, &entry);
    state->attribPointsAvail = AddPoints(state->attribPointsAvail, -mod.pointsDelta);
    PointsChanged(*state, state->attribPointsAvail);
}

// Numbers given back by a confirmation or a full replacement are used again before the counter
// moves on.
uint32_t TakeSequence(CharAttribState* state) {
    if (state->freeSequences.Count())
        return state->freeSequences.Pop();
    return state->nextSequence++;
}

// Stores the server's rank and replays the pending changes for this attribute in the order they
// were made. If the server says 5 while one raise is pending, the entry shows 6. The costs come
// last because they depend on the final rank.
void EntrySet(CharAttribState* state, uint32_t attrib, uint32_t base, uint32_t value) {
    CharAttribEntry& entry = state->attrib[attrib];
    entry.attrib = attrib;
    entry.baseValue = base;
    entry.value = value;
    for (CharAttribMod& mod : state->mods) {
        if (mod.attrib != attrib)
            continue;
        ClampBaseDelta(entry, &mod);
        AddBaseDelta(&entry, mod.baseDelta);
    }
    EntryCosts(*state, &entry);
}

// True when the attribute joined the list.
bool ListInsert(CharAttribState* state, uint32_t attrib) {
    TArray<uint32_t>& listed = state->listed;
    uint32_t* at = std::lower_bound(listed.begin(), listed.end(), attrib);
    if (at != listed.end() && *at == attrib)
        return false;
    // The position is kept as an index because Add may move the array and leave the pointer
    // dangling.
    const uint32_t index = (uint32_t)(at - listed.begin());
    listed.Add(attrib);
    // Turns the appended element into its sorted place: adding 5 to {3, 7} gives {3, 7, 5}, and
    // the rotation from index 1 gives {3, 5, 7}. Listed relies on this order for its binary
    // search.
    std::rotate(listed.begin() + index, listed.end() - 1, listed.end());
    return true;
}

bool Listed(const CharAttribState& state, uint32_t attrib) {
    const TArray<uint32_t>& listed = state.listed;
    return std::binary_search(listed.begin(), listed.end(), attrib);
}

bool ChapterOpen(uint32_t profession, uint32_t mask) {
    // Also turns away CHAR_PROFESSIONS, which the profession queries return for an agent without a
    // row.
    if (profession >= CHAR_PROFESSIONS)
        return false;
    const uint32_t chapter = ConstCharGetProfessionChapter(profession);
    // The bound on the chapter keeps the shift within the width of the mask. With mask 5 (binary
    // 101), chapters 0 and 2 are open and chapter 1 is closed.
    return chapter < 32 && (mask >> chapter & 1);
}

// Lists the profession's missing attributes at rank 0. Those already listed are skipped, since
// setting them again would wipe their ranks. skipPrimary is for the secondary profession, which
// does not grant its primary attribute.
void AddProfessionAttribs(CharAttribState* state, uint32_t profession, bool skipPrimary) {
    uint32_t iterator = 0;
    for (uint32_t attrib; (attrib = ConstAttribEnumByProfession(profession, &iterator)) != CHAR_ATTRIB_NONE;) {
        if (attrib >= CHAR_ATTRIBS || (skipPrimary && ConstAttribIsPrimary(attrib)) || Listed(*state, attrib))
            continue;
        ListInsert(state, attrib);
        EntrySet(state, attrib, 0, 0);
        EntryChanged(*state, state->attrib[attrib]);
    }
}

// Brings the list in line with the professions and chapters held now: first removes what no longer
// belongs, then adds what is missing, then prices everything again. Removed and added attributes
// are each broadcast.
void RefreshList(CharAttribState* state) {
    const uint32_t agent = state->agent;
    const uint32_t primary = ProfessionGetPrimary(agent);
    const uint32_t secondary = ProfessionGetSecondary(agent);
    // Chapter limits apply only to the agent the player controls; for others every chapter counts
    // as open.
    uint32_t mask = UINT32_MAX;
    if (agent && agent == CharCliAgentGetControlled())
        mask = ProfessionGetChapterFlag(agent) ? MissionCliGetAccessMaskB() : MissionCliGetUnlockedChapters();

    // Runs from the end so that deleting an element does not shift the ones still to be looked at.
    for (uint32_t i = state->listed.Count(); i-- > 0;) {
        const uint32_t attrib = state->listed[i];
        const uint32_t profession = ConstAttribGetProfession(attrib);
        const bool outOfPlace = profession == 0 || (profession != primary && profession != secondary) ||
                                (profession != primary && ConstAttribIsPrimary(attrib)) ||
                                !ChapterOpen(profession, mask);
        // An attribute that no longer belongs stays listed while it has a base rank or a value, so
        // the player can still see it and take the ranks back.
        const CharAttribEntry& entry = state->attrib[attrib];
        if (!outOfPlace || entry.baseValue || entry.value)
            continue;
        state->listed.DeleteOrdered(i);
        const AgentWord payload{agent, attrib};
        Broadcast(CHAR_UI_ATTRIB_REMOVED, &payload);
    }
    if (primary != 0 && ChapterOpen(primary, mask))
        AddProfessionAttribs(state, primary, false);
    if (secondary != 0 && ChapterOpen(secondary, mask))
        AddProfessionAttribs(state, secondary, true);
    // Prices follow the professions held now: ranks kept from a profession
    // given up must not be offered for raising.
    for (uint32_t attrib : state->listed)
        EntryCosts(*state, &state->attrib[attrib]);
}

// Index of the first row whose agent is not below the given one, or the row count if there is
// none. The result is also the place to insert, so callers must compare the agent themselves
// before treating it as a match. Rows have to be sorted by agent.
template <class Row>
uint32_t LowerBound(const TArray<Row>& rows, uint32_t agent) {
    uint32_t lo = 0, hi = rows.Count();
    while (lo < hi) {
        const uint32_t mid = lo + (hi - lo) / 2;
        if (rows[mid].agent < agent)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

}  // namespace

// Stores.

uint32_t CharAttribStore::Lower(uint32_t agent) const {
    return LowerBound(m_states, agent);
}

// The pointer leads into the sorted array, so it must not be kept across Create or Remove, which
// shift the elements.
CharAttribState* CharAttribStore::Find(uint32_t agent) {
    const uint32_t index = Lower(agent);
    return index < m_states.Count() && m_states[index].agent == agent ? &m_states[index] : nullptr;
}

// Returns false for an agent that already has a state and leaves that state as it was.
bool CharAttribStore::Create(uint32_t agent, int32_t points, int32_t total) {
    const uint32_t index = Lower(agent);
    if (index < m_states.Count() && m_states[index].agent == agent)
        return false;
    m_states.Add();
    // Moves the new last element to its sorted place; the slot at index is then reset and filled.
    std::rotate(m_states.begin() + index, m_states.end() - 1, m_states.end());
    CharAttribState& state = m_states[index];
    state = CharAttribState();
    state.agent = agent;
    state.attribPointsAvail = points;
    state.pointsMax = total;
    return true;
}

void CharAttribStore::Remove(uint32_t agent) {
    const uint32_t index = Lower(agent);
    if (index < m_states.Count() && m_states[index].agent == agent)
        m_states.DeleteOrdered(index);
}

uint32_t CharProfessionTable::Lower(uint32_t agent) const {
    return LowerBound(m_rows, agent);
}

CharProfessionRow* CharProfessionTable::Find(uint32_t agent) {
    const uint32_t index = Lower(agent);
    return index < m_rows.Count() && m_rows[index].agent == agent ? &m_rows[index] : nullptr;
}

// A new row has no professions and no unlocked bits until the caller fills it in. The reference
// holds only until the table next gains or loses a row.
CharProfessionRow& CharProfessionTable::FindOrAdd(uint32_t agent) {
    const uint32_t index = Lower(agent);
    if (index < m_rows.Count() && m_rows[index].agent == agent)
        return m_rows[index];
    m_rows.Add({agent, 0, 0, 0, 0});
    std::rotate(m_rows.begin() + index, m_rows.end() - 1, m_rows.end());
    return m_rows[index];
}

void CharProfessionTable::Remove(uint32_t agent) {
    const uint32_t index = Lower(agent);
    if (index < m_rows.Count() && m_rows[index].agent == agent)
        m_rows.DeleteOrdered(index);
}

// Server operations.

void AttribModConfirm(uint32_t agent, uint32_t sequence) {
    // Changes are confirmed strictly oldest first. Confirming takes the prediction off instead of
    // making it permanent; the lasting rank and points come through the AttribSet operations. If
    // rank 5 was raised to 6 and AttribSet brings 6 while the raise is pending, the entry shows 7
    // until this undo returns it to 6.
    CharAttribState* state = ServerState("AttribModConfirm", agent);
    if (!state)
        return;
    if (!state->mods.Count() || state->mods[0].sequence != sequence) {
        LogMsg(LOG_ERROR, "Char: AttribModConfirm (agent %u): sequence %u is not the oldest pending change, dropped",
               agent, sequence);
        return;
    }
    // Copied because the deletion below removes the element, while its attribute is still needed
    // for the broadcast.
    const CharAttribMod mod = state->mods[0];
    ModUndo(state, mod);
    state->mods.DeleteOrdered(0);
    state->freeSequences.Add(sequence);
    // The rank shown since the change no longer holds: skill texts and
    // lists read the entry again only on its own broadcast.
    if (Listed(*state, mod.attrib))
        EntryChanged(*state, state->attrib[mod.attrib]);
}

void AttribStateCreate(uint32_t agent, uint32_t points, uint32_t total) {
    CharCliContext* context = Ctx();
    if (!context)
        return;
    if (agent >= CHAR_MAX_ID) {
        LogMsg(LOG_ERROR, "Char: AttribStateCreate: agent %u out of range, dropped", agent);
        return;
    }
    // Points are kept signed, so larger server values are cut to INT32_MAX instead of turning
    // negative.
    const int32_t clampedPoints = (int32_t)std::min<uint32_t>(points, INT32_MAX);
    const int32_t clampedTotal = (int32_t)std::min<uint32_t>(total, INT32_MAX);
    if (!context->attribs.Create(agent, clampedPoints, clampedTotal)) {
        LogMsg(LOG_ERROR, "Char: AttribStateCreate (agent %u): the agent has an attribute state, dropped", agent);
        return;
    }
    // Professions that came first listed nothing then; without this the
    // list stayed empty until the server's first attribute value.
    if (context->professions.Find(agent))
        AttribRefresh(agent);
}

void AttribSetPoints(uint32_t agent, uint32_t points) {
    CharAttribState* state = ServerState("AttribSetPoints", agent);
    if (!state)
        return;
    int32_t avail = (int32_t)std::min<uint32_t>(points, INT32_MAX);
    // Replays the pending costs and refunds on the server's figure, each one limited by what the
    // earlier ones left. With 5 points and pending changes of -3 and -4, the first leaves 2 and
    // the second is cut to -2, leaving 0.
    for (CharAttribMod& mod : state->mods) {
        ClampPointsDelta(avail, &mod);
        avail = AddPoints(avail, mod.pointsDelta);
    }
    state->attribPointsAvail = avail;
    const AgentWord payload{agent, points};
    Broadcast(CHAR_UI_ATTRIB_POINTS, &payload);
}

void AttribSetPointsMax(uint32_t agent, uint32_t total) {
    CharAttribState* state = ServerState("AttribSetPointsMax", agent);
    if (!state)
        return;
    state->pointsMax = (int32_t)std::min<uint32_t>(total, INT32_MAX);
    const AgentWord payload{agent, total};
    Broadcast(CHAR_UI_ATTRIB_POINTS_MAX, &payload);
}

void AttribSetAll(uint32_t agent, uint32_t n, const uint32_t* ids, const uint32_t* bases, const uint32_t* values) {
    CharAttribState* state = ServerState("AttribSetAll", agent);
    if (!state)
        return;
    // A full replacement is taken whole or not at all.
    for (uint32_t i = 0; i < n; ++i) {
        if (!AttribOk("AttribSetAll", agent, ids[i]) || !RankOk("AttribSetAll", agent, bases[i]))
            return;
    }
    // The entries are about to be cleared, but the points are not part of this message, so undoing
    // is what gives back the points the pending changes had taken.
    for (const CharAttribMod& mod : state->mods) {
        state->freeSequences.Add(mod.sequence);
        ModUndo(state, mod);
    }
    // Has to be emptied before the entries are set below, because EntrySet would put the pending
    // changes on the new ranks.
    state->mods.Destroy();
    for (CharAttribEntry& entry : state->attrib)
        entry = {};
    state->listed.Destroy();
    // If an attribute is given twice, it is listed once and the later values win.
    for (uint32_t i = 0; i < n; ++i) {
        ListInsert(state, ids[i]);
        EntrySet(state, ids[i], bases[i], values[i]);
        EntryChanged(*state, state->attrib[ids[i]]);
    }
    RefreshList(state);
}

void AttribSet(uint32_t agent, uint32_t attrib, uint32_t base, uint32_t value) {
    CharAttribState* state = ServerState("AttribSet", agent);
    if (!state || !AttribOk("AttribSet", agent, attrib) || !RankOk("AttribSet", agent, base))
        return;
    ListInsert(state, attrib);
    EntrySet(state, attrib, base, value);
    EntryChanged(*state, state->attrib[attrib]);
    // Takes the attribute off the list again if it came with no rank and does not belong to the
    // agent's professions.
    RefreshList(state);
}

void OnProfessionSecondaryBits(uint32_t agent, uint32_t bits) {
    CharCliContext* context = Ctx();
    if (!context)
        return;
    CharProfessionRow* row = context->professions.Find(agent);
    // The bits do not create a row, so ProfessionSet must have come first for this agent.
    if (!row) {
        LogMsg(LOG_ERROR, "OnProfessionSecondaryBits (agent %d, secondaryBits %d): Agent not found in sort array",
               (int)agent, (int)bits);
        return;
    }
    row->unlockedBits = bits;
    const AgentWord payload{agent, bits};
    Broadcast(CHAR_UI_PROFESSION_BITS, &payload);
}

void ProfessionSet(uint32_t agent, uint32_t primary, uint32_t secondary, uint32_t chapterFlag) {
    CharCliContext* context = Ctx();
    if (!context)
        return;
    if (agent >= CHAR_MAX_ID || primary > CHAR_PROFESSIONS || secondary > CHAR_PROFESSIONS) {
        LogMsg(LOG_ERROR, "Char: ProfessionSet (agent %u, %u, %u): out of range, dropped", agent, primary, secondary);
        return;
    }
    // The row is filled before the broadcast and the refresh, since RefreshList reads the
    // professions back through the queries. Unlocked bits from an earlier message are kept.
    CharProfessionRow& row = context->professions.FindOrAdd(agent);
    row.chapterFlag = chapterFlag ? 1 : 0;
    row.primary = primary;
    row.secondary = secondary;
    const AgentProfessions payload{agent, primary, secondary};
    Broadcast(CHAR_UI_PROFESSION_SET, &payload);
    AttribRefresh(agent);
}

// Does nothing without an attribute state; AttribStateCreate refreshes on its own when the
// professions came first.
void AttribRefresh(uint32_t agent) {
    if (CharAttribState* state = State(agent))
        RefreshList(state);
}

void AttribStateRemove(uint32_t agent) {
    CharCliContext* context = Ctx();
    if (!context)
        return;
    // Pending changes and their sequence numbers go with the state, and later server values for
    // the agent are dropped until it is created again.
    context->attribs.Remove(agent);
    context->professions.Remove(agent);
}

// Player operations.

void AttribIncrease(uint32_t agent, uint32_t attrib) {
    ASSERTMSG(attrib < CHAR_ATTRIBS, "attrib < arrsize(attribState->attrib)");
    CharAttribState* state = State(agent);
    if (!state)
        return;
    // An attribute that left the list keeps the price it had while listed;
    // its profession or chapter is no longer the agent's to raise.
    CharAttribEntry& entry = state->attrib[attrib];
    if (!Listed(*state, attrib) || entry.nextCost <= 0 || entry.nextCost > state->attribPointsAvail)
        return;
    const uint32_t sequence = TakeSequence(state);
    // The cost is recorded as a negative points delta at today's price: with 10 points and a cost
    // of 4 the change holds -4 and leaves 6.
    state->mods.Add({sequence, attrib, 1, -entry.nextCost});
    ModApply(state, &state->mods.Top());
    // Prices the next raise from the new rank, so several raises in a row each cost the right
    // amount without waiting for the server.
    EntryCosts(*state, &entry);
    EntryChanged(*state, entry);
    CharReqAttribIncrease(agent, sequence, attrib);
}

void AttribDecrease(uint32_t agent, uint32_t attrib) {
    ASSERTMSG(attrib < CHAR_ATTRIBS, "attrib < arrsize(attribState->attrib)");
    CharAttribState* state = State(agent);
    if (!state)
        return;
    CharAttribEntry& entry = state->attrib[attrib];
    // Being listed or belonging to the current professions is not required here, only a rank to
    // give up.
    if (!entry.baseValue)
        return;
    const uint32_t sequence = TakeSequence(state);
    // The refund is read before the change is applied, while it still belongs to the rank being
    // given up.
    state->mods.Add({sequence, attrib, -1, entry.refund});
    ModApply(state, &state->mods.Top());
    EntryCosts(*state, &entry);
    EntryChanged(*state, entry);
    CharReqAttribDecrease(agent, sequence, attrib);
}

// Only sends the request; nothing is predicted, so the ranks shown change when the server's values
// arrive.
void AttribLoad(uint32_t agent, uint32_t count, const uint32_t* attribs, const uint32_t* ranks) {
    CharReqAttribLoad(agent, count, attribs, ranks);
}

// Queries.

const CharAttribEntry* AttribEnum(uint32_t agent, uint32_t* iterator) {
    // Start with the iterator at 0; attributes come in ascending order and null ends the walk. The
    // iterator is an index into the list, so a refresh during the walk can make it skip or repeat
    // an attribute.
    const CharAttribState* state = QueryState(agent);
    if (*iterator >= state->listed.Count())
        return nullptr;
    return &state->attrib[state->listed[(*iterator)++]];
}

// Also answers for an attribute that is not listed, so a result does not mean the agent has it.
const CharAttribEntry* AttribGetEntry(uint32_t agent, uint32_t attrib) {
    const CharAttribState* state = QueryState(agent);
    ASSERTMSG(attrib < CHAR_ATTRIBS, "attrib < arrsize(attribState->attrib)");
    return &state->attrib[attrib];
}

// Pending costs and refunds are already counted in.
int32_t AttribGetPoints(uint32_t agent) {
    return QueryState(agent)->attribPointsAvail;
}

int32_t AttribGetPointsMax(uint32_t agent) {
    return QueryState(agent)->pointsMax;
}

bool AttribHasState(uint32_t agent) {
    return State(agent) != nullptr;
}

// CHAR_PROFESSIONS means no row is known for the agent, while 0 is a known agent without a
// profession. The secondary query answers the same way.
uint32_t ProfessionGetPrimary(uint32_t agent) {
    CharCliContext* context = Ctx();
    const CharProfessionRow* row = context ? context->professions.Find(agent) : nullptr;
    return row ? row->primary : CHAR_PROFESSIONS;
}

uint32_t ProfessionGetSecondary(uint32_t agent) {
    CharCliContext* context = Ctx();
    const CharProfessionRow* row = context ? context->professions.Find(agent) : nullptr;
    return row ? row->secondary : CHAR_PROFESSIONS;
}

uint32_t ProfessionGetUnlocked(uint32_t agent) {
    CharCliContext* context = Ctx();
    const CharProfessionRow* row = context ? context->professions.Find(agent) : nullptr;
    return row ? row->unlockedBits : 0;
}

uint32_t ProfessionGetChapterFlag(uint32_t agent) {
    CharCliContext* context = Ctx();
    const CharProfessionRow* row = context ? context->professions.Find(agent) : nullptr;
    return row ? row->chapterFlag : 0;
}

// False for an unknown agent whatever profession is asked for, and asking for 0 tells whether
// either slot is empty.
bool ProfessionHas(uint32_t agent, uint32_t profession) {
    CharCliContext* context = Ctx();
    const CharProfessionRow* row = context ? context->professions.Find(agent) : nullptr;
    return row && (row->primary == profession || row->secondary == profession);
}
