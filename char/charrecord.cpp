// The receive operations that fill the character records.
#include <new>

#include "agentview/fake/avcharfake.h"
#include "base/rtl/log.h"
#include "base/rtl/mem.h"
#include "base/rtl/str.h"
#include "char/charattrib.h"
#include "char/charbase.h"
#include "char/charbuff.h"
#include "char/charcli.h"
#include "char/charskill.h"
#include "char/charhero.h"
#include "char/charstore.h"
#include "engine/frame/frapi.h"
#include "engine/text/textapi.h"
#include "mission/cli/mscliapi.h"
#include "party/cli/partycli.h"

namespace {

// SetNames passes this id with a single string parameter, so a player's display name is a coded
// text wrapped around the literal name.
constexpr uint32_t TEXT_ID_PLAYER_NAME = 2729;

// The context has to exist before a receive operation asks for it; nothing here creates it on
// demand.
CharCliContext* Ctx() {
    CharCliContext* context = CharCliContextGet();
    ASSERT(context);
    return context;
}

// The bound is exclusive, so CHAR_MAX_ID itself is refused, while zero passes and callers must
// handle it themselves. Accepted ids go on to index arrays that grow to fit them, so this check
// also limits how large those arrays can become.
bool IdOk(const char* op, const char* what, uint32_t id) {
    if (id < CHAR_MAX_ID)
        return true;
    LogMsg(LOG_ERROR, "Char: %s: %s %u out of range, dropped", op, what, id);
    return false;
}

// Class bits are tested before the range so that an id carrying them gets its own message, printed
// in hex where the bits can be read.
bool PlayerOk(const char* op, uint32_t player) {
    if (player & CHAR_CLASS_BASE_MASK) {
        LogMsg(LOG_ERROR, "Char: %s: player %#x has class bits, dropped", op, player);
        return false;
    }
    return IdOk(op, "player", player);
}

// Keeps two forms of the name in step: the plain text as received and the coded text for display.
// A null name becomes an empty one, so both old forms are still replaced.
void SetNames(CharCliPlayer& row, const char16_t* name) {
    if (!name)
        name = u"";
    CharCliTextSet(&row.name, name);
    // Units below the first text character would end the literal inside the
    // coded name; they show as replacement characters there.
    CharCliText literal;
    // The units are altered in a separate copy, so row.name keeps exactly what was received.
    CharCliTextSet(&literal, name);
    bool replaced = false;
    for (char16_t& unit : literal) {
        // Zero is spared because a terminator held in the array must stay a terminator.
        if (unit && unit < STRING_CHAR_FIRST) {
            unit = u'\xfffd';
            replaced = true;
        }
    }
    if (replaced)
        LogMsg(LOG_WARNING, "Char: player name with control characters");
    // The previous coded text goes first, so the new one is built into an empty array.
    row.displayName.Destroy();
    TextMakeCodedInArrayV(&row.displayName, TEXT_ID_PLAYER_NAME, TEXT_PARAM_STR1, literal.Ptr(), TEXT_PARAM_END);
}

// The parties the mission lists for a party value, while a game map is up.
template <class F>
void ForEachTeamParty(uint32_t partyValue, F&& f) {
    // Outside a game map the callback never runs. Callers still change their ally rows then; just
    // the party side is skipped.
    if (MissionCliGetMap() != MISSION_MAP_GAME)
        return;
    // The mission gives no count, so the walk asks for index 0, 1, 2 and so on until it gets party
    // zero.
    for (uint32_t i = 0;; ++i) {
        const uint32_t party = MissionCliGetTeamParty(partyValue, i);
        if (!party)
            break;
        f(party);
    }
}

// An owner beyond the array is ignored instead of being given a row, since a row that doesn't
// exist can't list anyone.
void RemoveFromLinks(CharCliContext* context, uint32_t owner, uint32_t player) {
    if (owner >= context->playerArray.Count())
        return;
    TArray<uint32_t>& list = context->playerArray[owner].link.linked;
    for (uint32_t i = 0; i < list.Count(); ++i) {
        // The list carries no order, so the cheaper unordered delete will do. Returning at once
        // also means the loop never goes on over a list that has just changed.
        if (list[i] == player) {
            list.DeleteUnordered(i);
            return;
        }
    }
}

}  // namespace

// Must come before the two setters below, which drop their data while no record exists. A repeated
// create leaves the first record as it was.
void CharCliAcctNameDataCreate(const char16_t* name, const uint32_t values[CHAR_ACCT_NAME_VALUES]) {
    CharCliContext* context = Ctx();
    if (context->acctNameData) {
        LogMsg(LOG_ERROR, "Char: account name data sent twice, dropped");
        return;
    }
    void* block = MEMALLOC(sizeof(CharCliAcctNameData), MEM_FLAG_ZERO);
    // The block is raw memory until the constructor runs in it; nameBuffer has to be a live object
    // before text is put in.
    auto* data = new (block) CharCliAcctNameData();
    CharCliTextSet(&data->nameBuffer, name ? name : u"");
    // The public pointer aliases nameBuffer's storage, so it must be taken after the text is set
    // and again after each later change.
    data->name = data->nameBuffer.Ptr();
    for (uint32_t i = 0; i < CHAR_ACCT_NAME_VALUES; ++i)
        data->values[i] = values[i];
    data->zero = 0;
    // Stored before the broadcast, so a listener that goes through the context finds the finished
    // record.
    context->acctNameData = data;
    FrameBroadcastMsg(CHAR_UI_ACCT_NAME_DATA_CREATED, (uintptr_t)data, 0);
}

void CharCliAcctNameDataSetName(const char16_t* name) {
    CharCliAcctNameData* data = Ctx()->acctNameData;
    if (!data) {
        LogMsg(LOG_ERROR, "Char: account name before its record, dropped");
        return;
    }
    CharCliTextSet(&data->nameBuffer, name ? name : u"");
    // Setting the text may have moved the storage, which would leave the old pointer dangling.
    data->name = data->nameBuffer.Ptr();
    FrameBroadcastMsg(CHAR_UI_ACCT_NAME_DATA_NAME, (uintptr_t)data, 0);
}

// The caller must supply all CHAR_ACCT_NAME_VALUES entries, as there is no count and no partial
// update.
void CharCliAcctNameDataSetValues(const uint32_t values[CHAR_ACCT_NAME_VALUES]) {
    CharCliAcctNameData* data = Ctx()->acctNameData;
    if (!data) {
        LogMsg(LOG_ERROR, "Char: account values before their record, dropped");
        return;
    }
    for (uint32_t i = 0; i < CHAR_ACCT_NAME_VALUES; ++i)
        data->values[i] = values[i];
    FrameBroadcastMsg(CHAR_UI_ACCT_NAME_DATA_VALUES, (uintptr_t)data, 0);
}

// Clears what is kept about an agent in the ally, display, info and hireable records. Each part
// copes with the agent being absent, so dropping an agent twice does no more than reset its
// display again.
void CharCliAgentDrop(uint32_t agent) {
    if (!IdOk("drop", "agent", agent))
        return;
    CharCliContext* context = Ctx();
    if (CharCliAlly* ally = CharCliAllyFind(context, agent)) {
        // The parties are told while the row still exists, because partyValue is read from it.
        ForEachTeamParty(ally->partyValue, [&](uint32_t party) { PartyCliRemoveTeamAgent(party, agent); });
        // The pointer's distance from the array start is the row index. The ordered delete keeps
        // the rows sorted by agent, which CharCliAllySet relies on when it inserts.
        context->allyArray.DeleteOrdered((uint32_t)(ally - context->allyArray.Ptr()));
    }
    AvCharResetDisplay(agent);
    // Rows are indexed by agent, so this one is reset in place; deleting it would shift every
    // later agent to a wrong row.
    if (agent < context->agentInfoArray.Count())
        context->agentInfoArray[agent] = CharCliAgentInfo();
    uint32_t index;
    // The search needs a sorted list, hence the ordered delete, and index is used just when the
    // search succeeds.
    if (context->hireableList.FindSorted(agent, &index)) {
        context->hireableList.DeleteOrdered(index);
        uint32_t payload[1] = {agent};
        FrameBroadcastMsg(CHAR_UI_HIREABLE_REMOVED, (uintptr_t)payload, 0);
    }
}

// A new definition discards the composite words of the old one, so CharCliNpcDefSetComposite has
// to follow this call, not precede it.
void CharCliNpcDefSet(uint32_t npc, const CharCliCharData& data, const char16_t* name) {
    if (!IdOk("NPC definition", "NPC", npc))
        return;
    CharCliNpcDef& row = CharCliNpcDefRow(Ctx(), npc);
    row.charData = data;
    CharCliTextSet(&row.name, name ? name : u"");
    row.composite.Clear();
}

void CharCliNpcDefSetComposite(uint32_t npc, uint32_t count, const uint32_t* words) {
    if (!IdOk("NPC composite", "NPC", npc))
        return;
    if (count > MONSTER_COMPOSITE_MAX_DWORDS) {
        LogMsg(LOG_ERROR, "Char: NPC composite of %u words, dropped", count);
        return;
    }
    CharCliNpcDef& row = CharCliNpcDefRow(Ctx(), npc);
    row.composite.Assign(words, count);
}

// Gives a player a name without an agent: the agent and character data are reset, while title and
// link data stay in the row.
void CharCliPlayerSetName(uint32_t player, const char16_t* name) {
    if (!PlayerOk("player name", player))
        return;
    CharCliPlayer& row = CharCliPlayerRow(Ctx(), player);
    row.agent = 0;
    row.charData = CharCliCharData{};
    SetNames(row, name);
}

void CharCliPlayerAdd(uint32_t player, uint32_t agent, const CharCliCharData& data, const char16_t* name) {
    if (!PlayerOk("player", player) || !IdOk("player", "agent", agent))
        return;
    CharCliPlayer& row = CharCliPlayerRow(Ctx(), player);
    row.agent = agent;
    row.charData = data;
    // Set after the copy, which would otherwise overwrite it with whatever flags the message held.
    row.charData.charFlags |= CHAR_FLAG_PLAYER;
    SetNames(row, name);
    // Agent zero is accepted above and means the player has no agent, so there is no display to
    // update.
    if (agent)
        AvCharSetProfessions(agent, data.primaryProfession, data.secondaryProfession);
}

void CharCliPlayerRemove(uint32_t player) {
    if (!PlayerOk("player remove", player))
        return;
    CharCliContext* context = Ctx();
    // Asking for the row also makes sure it exists, which is what allows the direct index into
    // playerArray further down.
    const uint32_t agent = CharCliPlayerRow(context, player).agent;
    if (agent)
        CharCliAgentDrop(agent);
    // The row is looked up again: the drop may not move it, but it is cheap.
    CharCliPlayer& row = context->playerArray[player];
    // A player gone must leave the list it was in, or a later link of the
    // same id would show it there twice.
    if (row.linkedPlayer)
        RemoveFromLinks(context, row.linkedPlayer, player);
    // Both names outlive the player: they are moved out, the row is reset to defaults, and they
    // are moved back. Agent, character data, title and links are lost.
    CharCliText name = std::move(row.name);
    CharCliText displayName = std::move(row.displayName);
    row = CharCliPlayer();
    row.name = std::move(name);
    row.displayName = std::move(displayName);
}

void CharCliSetClientFlags(uint32_t flags) {
    Ctx()->clientFlags = flags;
}

void CharCliSetTeamToken(uint32_t token) {
    Ctx()->playerTeamToken = token;
}

void CharCliAgentInfoSetValue(uint32_t agent, uint32_t value) {
    if (!IdOk("agent value", "agent", agent))
        return;
    CharCliAgentInfoRow(Ctx(), agent).composite = value;
}

// The name is stored for any agent in range, but listeners hear of it just when the text differs
// and the agent is an ally.
void CharCliAgentInfoSetName(uint32_t agent, const char16_t* name) {
    if (!IdOk("agent name", "agent", agent))
        return;
    if (!name)
        name = u"";
    CharCliContext* context = Ctx();
    bool changed = true;
    if (agent < context->agentInfoArray.Count()) {
        // The comparison must be done before the row is fetched and rewritten, since old points
        // into text that is then replaced. An agent without a row counts as changed.
        const char16_t* old = CharCliTextGet(context->agentInfoArray[agent].name);
        changed = !old || StrCmp(old, name) != 0;
    }
    CharCliAgentInfo& row = CharCliAgentInfoRow(context, agent);
    CharCliTextSet(&row.name, name);
    if (changed && CharCliAllyFind(context, agent)) {
        uintptr_t payload[2] = {agent, (uintptr_t)row.name.Ptr()};
        FrameBroadcastMsg(CHAR_UI_AGENT_NAME_CHANGED, (uintptr_t)payload, 0);
    }
}

// A second call for the same agent is ignored, even with another partyValue or npcClass; the agent
// must be dropped first for new values to take.
void CharCliAllySet(uint32_t agent, uint32_t partyValue, uint32_t npcClass) {
    if (!IdOk("ally", "agent", agent))
        return;
    CharCliContext* context = Ctx();
    if (CharCliAllyFind(context, agent))
        return;
    TArray<CharCliAlly>& rows = context->allyArray;
    uint32_t at = 0;
    while (at < rows.Count() && rows[at].agent < agent)
        ++at;
    rows.Add({});
    // Opens a gap at the sorted position. With agents 3 and 8, adding 5 gives at = 1; the append
    // makes three rows, one row moves from 1 to 2, and 5 is written at 1. For the highest agent
    // nothing moves.
    rows.Move(at + 1, at, rows.Count() - 1 - at);
    rows[at] = {agent, partyValue, npcClass};
    ForEachTeamParty(partyValue, [&](uint32_t party) { PartyCliAddTeamAgent(party, agent); });
}

void CharCliAgentSetModel(uint32_t agent, uint32_t npc) {
    CharBase* character = CharBaseFind(agent);
    if (!character) {
        LogMsg(LOG_ERROR, "Char: model for agent %u, which is no character, dropped", agent);
        return;
    }
    if (!IdOk("model", "NPC", npc))
        return;
    if (npc) {
        // Monster classes are offset by a base, so NPC 12 is stored as CHAR_CLASS_MONSTER_BASE +
        // 12. NPC zero takes the other branch and removes the override.
        character->m_displayClass = CHAR_CLASS_MONSTER_BASE + npc;
        AvCharSetModel(agent, character->m_displayClass);
    } else {
        character->m_displayClass = 0;
        AvCharClearModel(agent);
    }
}

void CharCliSetLocalName(const char16_t* name) {
    CharCliTextSet(&Ctx()->localNameOverride, name ? name : u"");
}

void CharCliPlayerSetLinkValue(uint32_t player, uint32_t value) {
    if (!PlayerOk("link value", player))
        return;
    CharCliPlayer& row = CharCliPlayerRow(Ctx(), player);
    row.link.player = player;
    row.link.value = value;
    // The message names each linked player, not the one whose value changed, so with nobody linked
    // none is sent.
    for (uint32_t linked : row.link.linked)
        FrameBroadcastMsg(CHAR_UI_PLAYER_LINK_CHANGED, linked, 0);
}

// A link is held on both sides: linkedPlayer in the player's row and an entry in the other's
// linked list. Both must change together.
void CharCliPlayerSetLinked(uint32_t player, uint32_t other) {
    if (!PlayerOk("link", player) || !PlayerOk("link", other))
        return;
    CharCliContext* context = Ctx();
    // Both rows exist before either is taken: growing moves the rows.
    CharCliPlayerRow(context, other);
    CharCliPlayer& row = CharCliPlayerRow(context, player);
    if (row.linkedPlayer == other)
        return;
    // The old owner is known just from linkedPlayer, so its list is cleaned before that field is
    // overwritten.
    if (row.linkedPlayer)
        RemoveFromLinks(context, row.linkedPlayer, player);
    row.linkedPlayer = other;
    context->playerArray[other].link.linked.Add(player);
    FrameBroadcastMsg(CHAR_UI_PLAYER_LINK_CHANGED, player, 0);
}

void CharCliPlayerSetTitle(uint32_t player, uint32_t tier) {
    if (!PlayerOk("title", player))
        return;
    CharCliPlayerRow(Ctx(), player).title = tier;
    // Two 32-bit values suffice here, whereas the agent name message needs uintptr_t entries to
    // carry a pointer.
    uint32_t payload[2] = {player, tier};
    FrameBroadcastMsg(CHAR_UI_PLAYER_TITLE, (uintptr_t)payload, 0);
}

// Removes the hero, effect, pet, attribute, buff and skill bar state of an agent. It leaves the
// ally, info and hireable records alone; those belong to CharCliAgentDrop.
void CharCliAgentRemove(uint32_t agent) {
    if (!IdOk("agent remove", "agent", agent))
        return;
    CharCliContext* context = Ctx();
    HeroRemoveAgent(agent);
    for (uint32_t i = 0; i < context->effectRows.Count(); ++i) {
        if (context->effectRows[i].agent == agent) {
            // Only the first matching row is deleted, and the break ends the loop before the
            // reordered array is read again.
            context->effectRows.DeleteUnordered(i);
            break;
        }
    }
    CharCliPetDrop(agent);
    AttribStateRemove(agent);
    BuffStateRemove(agent);
    SkillBarRemove(agent);
}
