// Handlers of the server messages that fill the character records: each
// reads the record the message layer unpacked (every integer in a 32-bit
// slot, texts as their fixed unit arrays) and drives one operation.
#include <cstring>
#include <iterator>

#include "base/rtl/byteio.h"
#include "base/rtl/log.h"
#include "char/charcli.h"
#include "char/chardata.h"
#include "char/charevent.h"
#include "char/charmsg.h"
#include "char/charmsgint.h"
#include "char/charsayint.h"

namespace {

// Turns one unpacked server message into calls on the character client. CharMsgHandle first looks
// the id up in s_handlers through CharMsgRunHandler; the small functions in that table pull their
// fields off a ByteReader in record order and pass them to one CharCli operation. The same record
// is then offered to the other handler groups, since more than one may act on an id. No state is
// kept here between messages, and nothing runs without a character context.
constexpr uint32_t NAME_UNITS = 32;
constexpr uint32_t NPC_NAME_UNITS = 8;

// A text field of the record, copied out so it is terminated even when the
// server filled every unit.
class Text {
public:
    // Consumes exactly `units` 16-bit units whatever it can keep, so the next field is read from
    // the right place. With 32 units all 32 are stored and the terminator goes to index 32; with
    // 64 only 63 are stored, the terminator takes index 63 and the last unit is read and dropped.
    Text(ByteReader* reader, uint32_t units) {
        const uint32_t n = units < MAX ? units : MAX - 1;
        for (uint32_t i = 0; i < n; ++i)
            m_units[i] = (char16_t)reader->U16();
        m_units[n] = 0;
        for (uint32_t i = n; i < units; ++i)
            reader->U16();
    }
    // Points into this object, so the text is valid only while the Text lives; the handlers pass
    // it on during the call.
    const char16_t* Get() const { return m_units; }

private:
    static constexpr uint32_t MAX = 64;
    char16_t m_units[MAX];
};

// The name precedes the values in the record, so it has to be read first; the reader only moves
// forward.
void AcctNameDataCreate(ByteReader* r) {
    Text name(r, NAME_UNITS);
    uint32_t values[CHAR_ACCT_NAME_VALUES];
    for (uint32_t& value : values)
        value = r->U32();
    CharCliAcctNameDataCreate(name.Get(), values);
}

void AcctNameDataSetName(ByteReader* r) {
    Text name(r, NAME_UNITS);
    CharCliAcctNameDataSetName(name.Get());
}

void AcctNameDataSetValues(ByteReader* r) {
    uint32_t values[CHAR_ACCT_NAME_VALUES];
    for (uint32_t& value : values)
        value = r->U32();
    CharCliAcctNameDataSetValues(values);
}

void AgentDrop(ByteReader* r) {
    CharCliAgentDrop(r->U32());
}

void NpcInfo(ByteReader* r) {
    const uint32_t npc = r->U32();
    // Zeroed first because the message fills only some members; secondaryProfession, for one,
    // stays 0 here.
    CharCliCharData data{};
    data.word0 = r->U32();
    data.word1 = r->U32();
    data.composite = r->U32();
    data.appearance = r->U32();
    data.charFlags = r->U32();
    data.primaryProfession = r->U32();
    data.level = r->U32();
    Text name(r, NPC_NAME_UNITS);
    CharCliNpcDefSet(npc, data, name.Get());
}

void NpcComposite(ByteReader* r) {
    const uint32_t npc = r->U32();
    const uint32_t count = r->U32();
    uint32_t words[MONSTER_COMPOSITE_MAX_DWORDS];
    // Reads all MONSTER_COMPOSITE_MAX_DWORDS slots whatever `count` says, as the record holds a
    // fixed array; `count` is handed on beside it.
    for (uint32_t& word : words)
        word = r->U32();
    CharCliNpcDefSetComposite(npc, count, words);
}

void PlayerSetName(ByteReader* r) {
    const uint32_t player = r->U32();
    Text name(r, NAME_UNITS);
    CharCliPlayerSetName(player, name.Get());
}

void PlayerAdd(ByteReader* r) {
    const uint32_t player = r->U32();
    const uint32_t agent = r->U32();
    CharCliCharData data{};
    data.appearance = r->U32();
    data.secondaryProfession = r->U32();
    data.charFlags = r->U32();
    r->U32();  // the server's second value is not used
    // The message has no primary profession field of its own; it is extracted from the appearance
    // word, which must therefore be read before this line.
    data.primaryProfession = CharDataAppearanceGet(CHAR_APPEARANCE_SLOT_PROFESSION, data.appearance);
    Text name(r, NAME_UNITS);
    CharCliPlayerAdd(player, agent, data, name.Get());
}

void PlayerRemove(ByteReader* r) {
    CharCliPlayerRemove(r->U32());
}

void SetClientFlags(ByteReader* r) {
    CharCliSetClientFlags(r->U32());
}

void AgentInfoSetValue(ByteReader* r) {
    // Read into a local rather than inside the call: C++ leaves the evaluation order of arguments
    // open, so two reads in one argument list could swap agent and value. The other handlers with
    // several fields do the same.
    const uint32_t agent = r->U32();
    CharCliAgentInfoSetValue(agent, r->U32());
}

void AgentInfoSetName(ByteReader* r) {
    const uint32_t agent = r->U32();
    Text name(r, NAME_UNITS);
    CharCliAgentInfoSetName(agent, name.Get());
}

void AllySet(ByteReader* r) {
    const uint32_t agent = r->U32();
    const uint32_t partyValue = r->U32();
    CharCliAllySet(agent, partyValue, r->U32());
}

void AgentSetModel(ByteReader* r) {
    const uint32_t agent = r->U32();
    CharCliAgentSetModel(agent, r->U32());
}

void SetLocalName(ByteReader* r) {
    Text name(r, NAME_UNITS);
    CharCliSetLocalName(name.Get());
}

void PlayerSetLinkValue(ByteReader* r) {
    const uint32_t player = r->U32();
    CharCliPlayerSetLinkValue(player, r->U32());
}

void PlayerSetLinked(ByteReader* r) {
    const uint32_t player = r->U32();
    CharCliPlayerSetLinked(player, r->U32());
}

void SetTeamToken(ByteReader* r) {
    CharCliSetTeamToken(r->U32());
}

void PlayerSetTitle(ByteReader* r) {
    const uint32_t player = r->U32();
    CharCliPlayerSetTitle(player, r->U32());
}

void AgentRemove(ByteReader* r) {
    CharCliAgentRemove(r->U32());
}

// Maps message ids to the functions above. The search takes the first entry with a matching id, so
// a second entry for the same id would never run.
const CharMsgHandler s_handlers[] = {
    {CHAR_MSG_ACCT_NAME_DATA_CREATE, AcctNameDataCreate},
    {CHAR_MSG_ACCT_NAME_DATA_SET_NAME, AcctNameDataSetName},
    {CHAR_MSG_ACCT_NAME_DATA_SET_VALUES, AcctNameDataSetValues},
    {CHAR_MSG_AGENT_DROP, AgentDrop},
    {CHAR_MSG_NPC_INFO, NpcInfo},
    {CHAR_MSG_NPC_COMPOSITE, NpcComposite},
    {CHAR_MSG_PLAYER_SET_NAME, PlayerSetName},
    {CHAR_MSG_PLAYER_ADD, PlayerAdd},
    {CHAR_MSG_PLAYER_REMOVE, PlayerRemove},
    {CHAR_MSG_SET_CLIENT_FLAGS, SetClientFlags},
    {CHAR_MSG_AGENT_INFO_SET_VALUE, AgentInfoSetValue},
    {CHAR_MSG_AGENT_INFO_SET_NAME, AgentInfoSetName},
    {CHAR_MSG_ALLY_SET, AllySet},
    {CHAR_MSG_AGENT_SET_MODEL, AgentSetModel},
    {CHAR_MSG_SET_LOCAL_NAME, SetLocalName},
    {CHAR_MSG_PLAYER_SET_LINK_VALUE, PlayerSetLinkValue},
    {CHAR_MSG_PLAYER_SET_LINKED, PlayerSetLinked},
    {CHAR_MSG_SET_TEAM_TOKEN, SetTeamToken},
    {CHAR_MSG_PLAYER_SET_TITLE, PlayerSetTitle},
    {CHAR_MSG_AGENT_REMOVE, AgentRemove},
};

}  // namespace

bool CharMsgRunHandler(const CharMsgHandler* table, uint32_t count, uint32_t id, const uint8_t* record,
                       uint32_t bytes) {
    for (uint32_t i = 0; i < count; ++i) {
        if (table[i].id != id)
            continue;
        // The reader starts at the id, which fills the first 32-bit slot; the next line steps over
        // it so that handlers begin at their first field.
        ByteReader reader(record, bytes);
        reader.U32();
        table[i].run(&reader);
        // Checked only after the handler ran, so a short record is reported but its operation has
        // already been carried out. The result is still true, because the id was found.
        if (!reader.Ok())
            LogMsg(LOG_ERROR, "Char: message %u shorter than its record", id);
        return true;
    }
    return false;
}

// Offers the record to each group in turn instead of stopping at the first taker. Only equipment
// depends on hero declining, and within the last group chat runs only if stats declined, vendor
// only if both did.
void CharMsgHandle(uint32_t id, const uint8_t* record, uint32_t bytes) {
    if (!CharCliContextGet())
        return;
    bool handled = CharMsgRunHandler(s_handlers, std::size(s_handlers), id, record, bytes);
    // Shared by the hero and equipment handlers. Equipment is tried only after hero returned
    // false, so a hero handler that declines an id must leave the reader where it was.
    ByteReader reader(record, bytes);
    reader.U32();
    {
        const bool hero = CharHeroMsgHandle(id, &reader);
        const bool equip = !hero && CharEquipMsgHandle(id, &reader);
        // A short read matters only if one of the two took the message.
        if ((hero || equip) && !reader.Ok())
            LogMsg(LOG_ERROR, "Char: message %u shorter than its record", id);
        handled |= hero || equip;
    }
    // Agent events, pools and effects.
    {
        // A fresh reader, since the hero or equipment handler may already have advanced the one
        // above; each group has to start right after the id.
        ByteReader events(record, bytes);
        events.U32();
        const bool taken = CharEventMsgHandle(id, &events);
        if (taken && !events.Ok())
            LogMsg(LOG_ERROR, "Char: message %u shorter than its record", id);
        handled |= taken;
    }
    // Attributes, professions and buffs.
    {
        ByteReader attribs(record, bytes);
        attribs.U32();
        const bool taken = CharAttribMsgHandle(id, &attribs);
        if (taken && !attribs.Ok())
            LogMsg(LOG_ERROR, "Char: message %u shorter than its record", id);
        handled |= taken;
    }
    // Skill bars and the skill inventory.
    handled |= CharSkillMsgHandle(id, record, bytes);
    // Morale, observer, pets and score history; pets take their part of the
    // hero messages after the heroes.
    handled |= CharMsgHandleStore(id, record, bytes);
    // Quests, markers, the explored map and mission bits.
    handled |= CharQuestMsgHandle(id, record, bytes);
    // Stats, chat and vendor windows.
    handled |= CharStatMsgHandle(id, record, bytes) || CharChatMsgHandle(id, record, bytes) ||
               CharVendorMsgHandle(id, record, bytes);
    // Reached with `handled` false only when the table and every group declined the id.
    if (!handled)
        LogMsg(LOG_WARNING, "Char: message %u has no handler", id);
}
