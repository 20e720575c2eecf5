// The character records after a valid script: the input is a stream of
// server messages of the records (a selector byte, then the fields as
// 32-bit words and text units), interleaved with agents created and
// removed. After each message the queries run over every character agent.
#include <bit>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "agentview/fake/avcharfake.h"
#include "base/rtl/byteio.h"
#include "base/rtl/prop.h"
#include "char/charattribapi.h"
#include "char/charbase.h"
#include "char/charchat.h"
#include "char/charstat.h"
#include "char/charvendor.h"
#include "char/charcli.h"
#include "char/charcmd.h"
#include "char/charequip.h"
#include "char/charevent.h"
#include "char/charheroapi.h"
#include "char/charmap.h"
#include "char/charmsg.h"
#include "char/charprefetch.h"
#include "char/charquest.h"
#include "char/charquery.h"
#include "char/charskill.h"
#include "char/charskillapi.h"
#include "char/charstore.h"
#include "engine/agent/agent.h"
#include "engine/frame/frapi.h"
#include "engine/map/map.h"
#include "engine/map/path/testmap/pathtestmap.h"
#include "engine/model/fake/preload/mdlpreloadfake.h"
#include "engine/model/mdlpreload.h"
#include "agentview/fake/avqueuefake.h"
#include "base/rtl/time.h"
#include "const/constgame.h"
#include "item/cli/itemcli.h"
#include "item/cli/itemcliint.h"
#include "mission/cli/mscliapi.h"
#include "net/msg/msgchannel.h"
#include "net/msg/msgfield.h"
#include "party/cli/partycli.h"
#include "tests/support/testrecord.h"

namespace {

// Set once, in the entry point's one-time setup, from MsgChannelAcquire. Deliver looks its rows up
// here, so that setup has to finish before the first record is delivered.
MsgChannel* s_channel;
// Owns every CharBase that Factory makes in a run. Removing an agent does not erase its entry, and
// an agent id that is spawned again adds another, so a walk over the list must first ask
// CharBaseFind whether the entry is still the live one. The unique_ptr keeps each object's address
// fixed while the vector grows, which matters because the agents hold raw pointers to them.
std::vector<std::unique_ptr<CharBase>> s_objects;
// The queries add their results into a sum that ends here. A volatile write has to happen, so the
// compiler can't drop the sums or the reads behind them.
volatile uint32_t s_sink;

void Notify(const AgentNotification*) {}

// The agent code calls this for definitions of type TQ_AGENTDEF_CHAR, as set through
// AgentSetDefFactory. The word passed as `data` becomes the object's class. The caller gets a raw
// pointer as its parameter while s_objects keeps the ownership, so the object must outlive the
// agent.
void Factory(AgentId agent, uint32_t data, uint32_t, AgentNotifyFunc* func, uintptr_t* param, float*, uint32_t*) {
    auto object = std::make_unique<CharBase>();
    object->m_agent = agent;
    object->m_class = data;
    *func = Notify;
    *param = (uintptr_t)object.get();
    s_objects.push_back(std::move(object));
}

// Hands out the fuzzer's bytes in order. More is asked between messages and not inside one, so a
// message begun near the end can ask for more than is left, and that case rests with ByteReader.
class Input {
public:
    Input(const uint8_t* data, size_t size) : m_reader(data, size) {}
    bool More() { return m_reader.Remaining() > 0; }
    uint8_t Byte() { return m_reader.U8(); }
    uint32_t Word() { return m_reader.U32(); }

private:
    ByteReader m_reader;
};

// Passing itself to TestRecordOf makes U, F and Str return a Record, so Text and Words can stand
// anywhere in a chain. The calls of a chain, with their arguments, are evaluated left to right
// since C++17, so the input bytes are taken in field order.
class Record : public TestRecordOf<Record> {
public:
    using TestRecordOf::TestRecordOf;
    // A text of `units`, filled from the input up to a zero unit.
    Record& Text(Input* in, uint32_t units) {
        // The length runs from 0 to `units` inclusive. For a field of 32 units, byte 33 gives an
        // empty text and byte 32 a full one that has no zero unit at its end, so handlers also
        // meet unterminated text.
        const uint32_t length = in->Byte() % (units + 1);
        // The field is written at its full width whatever the length, since the fields after it
        // must keep their offsets.
        for (uint32_t i = 0; i < units; ++i)
            Unit(i < length ? (uint16_t)(in->Byte() | (in->Byte() << 8)) : 0);
        return *this;
    }
    // Raw words with no folding. Used where any value may come, so counts, ids and float bits can
    // all take extreme values here.
    Record& Words(Input* in, uint32_t n) {
        for (uint32_t i = 0; i < n; ++i)
            U(in->Word());
        return *this;
    }
};

// The message layer hands handlers a full receive buffer; one is kept and
// only the part a record used is cleared again.
void Deliver(const Record& rec) {
    // Starts zeroed and is all zeros again between deliveries as far as records reach. A record
    // shorter than its message is therefore read as if its remaining fields were 0, which Script
    // relies on for texts it gives just one unit.
    static uint8_t s_buffer[MSG_MAX_BUFFER_SIZE];
    // A record begins with its message id as a 32-bit word, and that word picks the handler's row.
    const MsgRecvRow* row = MsgChannelGetRecvMsg(s_channel, ByteLoadU32(rec.bytes().data()));
    // A message without a row or handler, or one larger than the buffer, is dropped without a
    // sign. A script line with a mistyped id would thus do nothing rather than fail.
    if (!row || !row->dispatch || rec.bytes().size() > sizeof(s_buffer))
        return;
    memcpy(s_buffer, rec.bytes().data(), rec.bytes().size());
    row->dispatch(s_buffer, nullptr);
    // Clears exactly the bytes copied in above. Skipping this would leave fields of one message
    // visible behind a shorter one that follows, and a run would no longer depend on its own
    // records alone.
    memset(s_buffer, 0, rec.bytes().size());
}

// Creates an agent through the agent layer's own message 32, which leads to Factory. Just the id,
// the class word and the team word vary; the other fields are fixed.
void Spawn(uint32_t agent, uint32_t classId, uint32_t team) {
    const float inf = HUGE_VALF;
    Record r(32);
    r.U(agent).U(classId).U(TQ_AGENTDEF_CHAR).U(AGENT_FLAG_SOLID).F(1000).F(1000).U(0).F(1).F(0).U(1);
    r.F(100).F(1).F(10).U(team).F(5).U(0).U(0).U(0).U(0).F(0).F(0);
    r.F(inf).F(inf).U(0).U(0).F(inf).F(inf).U(0);
    // The agent rows start at AGENT_MSG_FIRST_SERVER, so the id is turned into an index by
    // subtracting it. The handler gets the record's own bytes without the zero padding Deliver
    // provides, so the record has to hold each field the handler reads.
    AgentMsgGetRecvRows()[32 - AGENT_MSG_FIRST_SERVER].dispatch(r.bytes().data(), nullptr);
}

// Removes the agent but leaves its CharBase in s_objects, where Query passes over it from then on.
void Remove(uint32_t agent) {
    Record r(33);
    r.U(agent);
    AgentMsgGetRecvRows()[33 - AGENT_MSG_FIRST_SERVER].dispatch(r.bytes().data(), nullptr);
}

// Agent events: the fight's opening, after the characters.
void EventScript();

// The valid script: the local player 4 on agent 20 with a mate, two NPCs
// with composite words and two NPC agents, an ally, an agent name and a
// hero.
void Script() {
    Deliver(Record(408).U(4).U(1).U(1).U(3).U(0).U(0));
    // This is the same word Script gives Spawn as the team of agents 20, 21, 23 and 24. Agent 22
    // alone gets a different one.
    Deliver(Record(241).U(0x74656d31));
    Deliver(Record(88).U(4).U(20).U(3 << 20).U(1).U(0x4000).U(0).U(u'A'));
    Deliver(Record(88).U(5).U(21).U(2 << 20).U(0).U(0).U(0).U(u'B'));
    Deliver(Record(85).U(2).U(0).U(0).U(0).U(0).U(0x100).U(1).U(4).U(0x0105));
    Deliver(Record(86).U(2).U(3).U(7).U(8).U(9).U(0).U(0).U(0).U(0).U(0));
    Deliver(Record(85).U(3).U(0).U(0).U(0).U(0).U(0x200).U(0).U(9).U(0x0106));
    // The low 28 bits of a class word repeat the number of a row sent above: 4 and 5 come from the
    // two messages 88, and 2 and 3 from the messages 85. The top four bits separate the two sorts,
    // 3 for the former and 2 for the latter. The rows are sent first, so they exist when the
    // agents appear.
    Spawn(20, 0x30000004, 0x74656d31);
    Spawn(21, 0x30000005, 0x74656d31);
    Spawn(22, 0x20000002, 0x666f6531);
    Spawn(23, 0x20000003, 0x74656d31);
    Deliver(Record(169).U(23).U(1).U(0x20000003));
    Deliver(Record(154).U(22).U(u'C'));
    // A hero on its own agent.
    Deliver(Record(115).U(1).U(6).U(1).U(2).U(3).U(4).U(5).U(0).U(0).U(0).U(0).U(0).U(0).U(0).U(0).U(0).U(0).U(0).U(0));
    // Agent 24 shares class word 0x20000002 with agent 22. Hero 1 got its row from message 115,
    // and message 113 below ties that row to agent 24. Query traps on an active hero whose row is
    // absent or names another agent, so the three steps belong together.
    Spawn(24, 0x20000002, 0x74656d31);
    Deliver(Record(113).U(1).U(24).U(0).U(1));
    // Agent events: the fight's opening.
    EventScript();
    // A marker the observer can follow, a quest with its description and
    // marker, an objective, and an explored map of two bands.
    Deliver(Record(140).U(2).F(1200).F(900).U(0).U(1).U(0).U(0).U(u'M'));
    Deliver(Record(79).U(3).U(0).U(u'Q'));
    Record description(75);
    description.U(3).Str(u"d", 128).Str(u"e", 128);
    Deliver(description);
    Deliver(Record(76).U(3).F(1200).F(900).U(0).U(5));
    Record objective(186);
    objective.U(1).U(0).Str(u"o", 128);
    Deliver(objective);
    // 64 by 32 cells are two bands of 16 rows, announced with a stream of 8 bytes. The two words
    // below are that stream in little-endian order: 02 00 03 01, then 02 00 00 01. Each band thus
    // has the length 2 followed by two run bytes, 3 and 1 for the first, 0 and 1 for the second.
    Deliver(Record(138).U(64).U(32).U(8));
    Deliver(Record(137).U(2).U(0x01030002).U(0x01000002));
    AgentStep(0);
    // Attributes and professions of the local player and the hero, one
    // raise pending, and a buff each way.
    Deliver(Record(55).U(20).U(40).U(40));
    Deliver(Record(182).U(20).U(1).U(2).U(0));
    Deliver(Record(55).U(24).U(30).U(30));
    Deliver(Record(182).U(24).U(3).U(0).U(1));
    uint32_t at = 0;
    // Takes the first attribute the agent's own list offers rather than a fixed id. This comes
    // after messages 55 and 182 for agent 20, which supply its points and professions.
    if (const CharAttribEntry* entry = CharCliAttribEnum(20, &at))
        CharCliAttribIncrease(20, entry->attrib);
    Deliver(Record(62).U(20).U(24).U(3).U(1).U(5));
    Deliver(Record(64).U(24).U(20).U(3).U(1).U(5));
    // The last word is the bit pattern of the float 10.0. AttribMessage fills the same field
    // through `seconds`.
    Deliver(Record(65).U(20).U(4).U(2).U(6).U(0x41200000));
}

// Reads the state back after each message. The sum just keeps the results in use; the checks are
// the traps and the pointers that are followed without a test.
void Query() {
    uint32_t sum = CharCliAgentGetControlled();
    for (const auto& object : s_objects) {
        const uint32_t agent = object->m_agent;
        // Passes over objects whose agent was removed, and older objects whose agent id has since
        // been given to a new one. Without this test an id spawned twice would be queried once per
        // object.
        if (CharBaseFind(agent) != object.get())
            continue;
        const char16_t* name = CharCliGetAgentName(agent);
        sum += name ? name[0] : 0;
        // Both results are dereferenced untested. A live character must therefore have a data row
        // of each kind at all times, and a null here ends the run as a finding.
        sum += CharCliGetCharData(agent)->charFlags + CharCliGetCharDataTrue(agent)->level;
        sum += CharCliGetLevel(agent) + CharCliGetAgentNpcComposite(agent) + CharCliGetRelation(agent);
        uint32_t index = 0, word = 0;
        while (CharCliCharacterEnumCompositeData(agent, &index, &word))
            sum += word;
        const uint32_t controlled = CharCliAgentGetControlled();
        // The controlled agent may be set yet have no character, for instance after it was
        // removed, so target checks wait until both hold. Type 17 is left out for all agents.
        if (controlled && CharBaseFind(controlled)) {
            for (uint32_t type = 0; type < CHAR_TARGET_TYPES; ++type) {
                if (type != 17)
                    sum += CharCliIsValidTarget(type, agent);
            }
        }
        if (const CharCliNpcDef* ally = CharCliGetNpcDefOfAlly(agent))
            sum += ally->charData.level;
    }
    uint32_t at = 0;
    while (const CharHeroActive* hero = CharCliHeroEnum(&at)) {
        const char16_t* name = CharCliGetAgentName(hero->agent);
        sum += name ? name[0] : 0;
        const CharHeroData* data = CharCliHeroGetData(hero->hero);
        // Every active hero has its pool row, which names the agent.
        if (!data || data->agent != hero->agent)
            __builtin_trap();
        // The hero commands hold a row's mode to the modes there are.
        if (hero->aiMode >= CHAR_AI_MODES)
            __builtin_trap();
        sum += data->level;
    }
    at = 0;
    while (const CharHeroData* data = CharCliHeroDataEnum(&at))
        sum += CharCliHeroIsDisabled(data->hero) + data->name[0];
    for (const auto& object : s_objects) {
        if (CharBaseFind(object->m_agent) == object.get())
            sum += CharCliGetBundleItem(object->m_agent) + CharCliGetEquipBySlot(object->m_agent, 8);
    }
    // Morale, pets and the score history.
    for (uint32_t agent = 0; agent < 64; ++agent)
        sum += (uint32_t)CharCliGetMorale(agent);
    uint32_t index = 0;
    while (const uint32_t agent = CharCliPetEnum(&index)) {
        CharCliPetInfo pet;
        sum += CharCliGetPetInfo(agent, &pet) ? pet.owner + pet.target + (pet.name ? pet.name[0] : 0) : 0;
    }
    uint32_t iterator = 0, team = 0;
    while (CharCliScoreEnumTeams(&iterator, &team)) {
        TArray<uint32_t> words;
        // The column is taken from the team word, 0 to 2, so the stream's team numbers also choose
        // which column is read. An empty column is legal, hence the count test below.
        CharCliGetScoreColumn(team, team % 3, &words);
        sum += words.Count() ? words[0] : 0;
    }
    // Attributes, professions and buffs of the agents the picks use.
    for (uint32_t agent = 0; agent < 48; ++agent) {
        sum += CharCliGetPrimaryProfession(agent) + CharCliGetSecondaryProfession(agent) +
               CharCliGetProfessionsUnlocked(agent);
        uint32_t buffAt = 0;
        while (const BuffTarget* row = CharCliBuffTargetEnum(agent, &buffAt))
            sum += row->buffId + row->sourceAgent;
        buffAt = 0;
        while (const BuffSource* row = CharCliBuffSourceEnum(agent, &buffAt))
            sum += row->buffId + row->targetAgent;
        // AttribHasState is the precondition for the point and attribute queries below.
        // AttribMessage makes the same test before it raises or lowers an attribute.
        if (!AttribHasState(agent))
            continue;
        // Ranks and points never leave what the tables hold.
        if (CharCliGetAttribPoints(agent) < 0)
            __builtin_trap();
        uint32_t attribAt = 0;
        while (const CharAttribEntry* entry = CharCliAttribEnum(agent, &attribAt)) {
            if (entry->baseValue > CHAR_ATTRIB_MAX_RANK || entry->attrib >= CHAR_ATTRIBS)
                __builtin_trap();
            sum += entry->value + (uint32_t)entry->nextCost + (uint32_t)entry->refund;
        }
        sum += (uint32_t)CharCliGetAttribPointsMax(agent);
    }
    for (uint32_t player = 0; player < 8; ++player) {
        const char16_t* name = CharCliGetPlayerName(player);
        sum += name ? name[0] : 0;
        sum += CharCliGetPlayerTitleTier(player);
    }
    s_sink = sum;
}

// Ids in range are folded small: every id up to 65,535 is legal and grows
// the rows to match, and megabytes of fresh rows per message would leave
// the target doing little else. The largest legal id and those beyond the
// rows still come through as they are.
uint32_t Id(uint32_t word) {
    // For example, 70 becomes 6 and 0xfffe becomes 62, while 0xffff and all above it pass
    // unchanged.
    return word < 0xffff ? word % 64 : word;
}

// Keeps the top four bits, which tell the sort of class, and folds the number below them as an id.
// 0x20000046 becomes 0x20000006, so it can match a row sent earlier, while 0x2000ffff stays as it
// is.
uint32_t Class(uint32_t word) {
    return (word & 0xf0000000) | Id(word & 0x0fffffff);
}

// Picks 0 to 179 come here by remainder. With 20 ids each one has nine picks; a list whose length
// does not divide 180 would favour its first entries.
const uint32_t IDS[] = {48, 49, 50, 61, 85, 86, 87, 88, 89, 90, 153, 154, 169, 173, 174, 175, 176, 241, 243, 247};

// Hero messages: hero ids folded to a few beyond the hero table, agents to
// those the script and the spawns use.
const uint32_t HERO_IDS[] = {97, 98, 101, 113, 114, 115, 116, 117, 118, 120};
// Picks of heroes, then of equipment, below those of the other stores.
constexpr uint8_t HERO_PICK_FIRST = 180;
// With ten hero ids this is 190, and the attribute picks built on it are 193 to 195. They end
// right below the fixed skill pick 196, so there is no room for another entry in HERO_IDS: Message
// tests the attribute range before the skills and would take pick 196 away from them.
constexpr uint8_t EQUIP_PICK_FIRST = HERO_PICK_FIRST + std::size(HERO_IDS);

void HeroMessage(Input* in, uint8_t pick) {
    const uint32_t id = HERO_IDS[pick - HERO_PICK_FIRST];
    auto hero = [&] { return in->Byte() % 48; };
    auto agent = [&] { return in->Byte() % 48; };
    Record r(id);
    switch (id) {
        case 97:
        case 98:
            r.U(agent()).U(in->Word());
            break;
        case 101:
            r.U(agent()).Words(in, 3);
            break;
        case 113:
            r.U(hero()).U(agent()).Words(in, 2);
            break;
        case 114:
        case 115:
            // 114 and 115 begin with the same eight words. 115 goes on with eleven more and a text
            // of 32 units.
            r.U(hero()).Words(in, 7);
            if (id == 115)
                r.Words(in, 11).Text(in, 32);
            break;
        case 116:
            r.U(agent());
            break;
        case 117:
        case 118:
            r.U(hero());
            break;
        default:
            r.U(hero()).Words(in, 1);
            break;
    }
    Deliver(r);
}

// Morale, the observer, pets and the score history; a pick of the last
// one lets time pass for the observer's timer.
const uint32_t STORE_IDS[] = {97, 98, 155, 171, 172, 177, 178, 179, 190, 190, 192, 193, 0};
// Picks 200 to 248 wrap around the 13 entries above. Pick 212, for instance, is index 12, the 0
// that lets time pass. 190 is listed twice to come up more often.
constexpr uint8_t STORE_PICK_FIRST = 200;

void StoreMessage(Input* in, uint8_t pick) {
    const uint32_t id = STORE_IDS[(pick - STORE_PICK_FIRST) % std::size(STORE_IDS)];
    if (!id) {
        // Between 1 and 10,201, so a step is never empty. The clock message and AgentStep carry
        // the same amount, which keeps the time the server tells and the time stepped together.
        const uint32_t ms = 1 + in->Byte() * 40;
        Record clock(30);
        clock.U(ms);
        AgentMsgGetRecvRows()[30 - AGENT_MSG_FIRST_SERVER].dispatch(clock.bytes().data(), nullptr);
        AgentStep(ms);
        return;
    }
    Record r(id);
    switch (id) {
        case 177:
            r.U(Id(in->Word())).U(Id(in->Word())).Text(in, 32).Words(in, 3);
            break;
        case 179:
            r.U(Id(in->Word())).Text(in, 32);
            break;
        case 178:
            r.U(Id(in->Word()));
            break;
        case 172:
            r.U(in->Byte() % 4).U(in->Byte());
            break;
        case 190:
            // The count reaches 69 but 64 words follow, so counts from 65 up claim more than the
            // record holds and the handler must refuse or bound them.
            r.U(in->Byte() % 70).Words(in, 64);
            break;
        case 192:
        case 193: {
            // Mostly small histories, now and then any.
            const uint8_t small = in->Byte();
            // The earlier byte decides for both fields: below 240 they are at most 7 and 15,
            // otherwise both are raw words.
            r.U(small < 240 ? small % 8 : in->Word()).U(small < 240 ? in->Byte() % 16 : in->Word());
            break;
        }
        default:
            r.U(Id(in->Word())).Words(in, 1);
            break;
    }
    Deliver(r);
}

// Items the item client holds: a bundle, a weapon, a file beyond what a
// look word holds, then a body and a hat costume of every profession.
constexpr uint32_t ITEM_COSTUMES_FIRST = 4;
// Costumes take two ids per profession from 4 upward, so the held ids are 1 to 3 + 2 *
// CHAR_PROFESSIONS. The last four picks lie beyond them, and pick 0 stands for no item.
constexpr uint32_t ITEM_PICKS = ITEM_COSTUMES_FIRST + 2 * CHAR_PROFESSIONS + 4;

void MakeItems() {
    ItemCliContext* items = ItemCliGetContext();
    bool was = false;
    ItemCreate(items, 1, 0x1000, ITEM_TYPE_HAND_CARRIED, 0, 0, 0, 0, 0, 0, &was);
    ItemCreate(items, 2, 0x1001, 2, 0, 0, 0, 0, 0, 0, &was);
    ItemCreate(items, 3, 0x7fffffff, 30, 0xff, 0xffff, 0, 0, 0, 0, &was);
    for (uint32_t p = 0; p < CHAR_PROFESSIONS; ++p) {
        // Sets and hats are numbered from 1 and wrap when there are more professions than
        // costumes. The body of profession p gets item id 4 + 2p and its hat the id after it: 4
        // and 5 for profession 0, 6 and 7 for profession 1.
        const uint32_t set = 1 + p % COSTUME_BODY_COUNT, hat = 1 + p % COSTUME_HAT_COUNT;
        ItemCreate(items, ITEM_COSTUMES_FIRST + 2 * p, ConstCostumeGetBodyFile(set, 0, p), 30, p, p, 0, 0, 0, 0, &was);
        ItemCreate(items, ITEM_COSTUMES_FIRST + 2 * p + 1, ConstCostumeGetHatFile(hat, p), 30, p, p, 0, 0, 0, 0, &was);
    }
}

// Items by pick: 0, those held, and a few the item client does not hold.
uint32_t ItemPick(Input* in) {
    return in->Byte() % ITEM_PICKS;
}

// The three equipment picks stand for messages 108, 109 and 110: two items, nine items in a row,
// and one item with a slot. The slot runs to 11 and so goes past the nine places that 109 fills.
void EquipMessage(Input* in, uint8_t pick) {
    const uint32_t agent = in->Byte() % 48;
    Record r(108);
    if (pick == EQUIP_PICK_FIRST) {
        r.U(agent).U(ItemPick(in)).U(ItemPick(in));
    } else if (pick == EQUIP_PICK_FIRST + 1) {
        r = Record(109);
        r.U(agent);
        for (uint32_t i = 0; i < 9; ++i)
            r.U(ItemPick(in));
    } else {
        r = Record(110);
        r.U(agent).U(in->Byte() % 12).U(ItemPick(in));
    }
    Deliver(r);
}

// Agent events, pools, effects and the player's commands: pick 198, then a
// byte for the message or (200 and up) the command.
constexpr uint8_t EVENT_PICK = 198;
const uint32_t EVENT_IDS[] = {53,  71,  91,  134, 135, 136, 146, 156, 158, 159, 160,
                              161, 162, 163, 165, 166, 167, 168, 189, 239, 240, 251};

// Mostly the agents the script uses, now and then any word.
uint32_t EventAgent(Input* in) {
    const uint8_t small = in->Byte();
    return small < 240 ? small % 32 : in->Word();
}

// A float: mostly small fractions, now and then any bits.
uint32_t EventFloat(Input* in) {
    // Bytes below 200 give steps of 0.05 from -1 to 1: byte 20 is 0.0 and byte 30 is 0.5. Other
    // bytes let a raw word through, which may be an infinity or a NaN; EventMessage checks that no
    // NaN reaches a pool. The result is returned as bits because records are built from words.
    const uint8_t small = in->Byte();
    if (small < 200) {
        const float x = (float)(small % 41) / 20.0f - 1.0f;
        uint32_t bits;
        memcpy(&bits, &x, 4);
        return bits;
    }
    return in->Word();
}

// The fight's opening: the local player's pools and its foes'.
void EventScript() {
    // Every agent Script spawned gets the same pool messages, so this has to run after the last
    // Spawn there.
    for (uint32_t agent : {20u, 21u, 22u, 23u, 24u}) {
        Deliver(Record(158).U(41).U(agent).U(480));
        Deliver(Record(158).U(42).U(agent).U(25));
        Deliver(Record(161).U(43).U(agent).F(0.02f));
        Deliver(Record(156).U(agent).F(0.5f).F(0.01f));
    }
    Deliver(Record(146).U(22).U(3));
    // Sets the controlled character directly in the context, as a raw pointer into s_objects. It
    // is valid because the objects are freed only at the very end of the run.
    CharCliContext* context = CharCliContextGet();
    for (const auto& object : s_objects) {
        if (object->m_agent == 20)
            context->playerControlledChar = object.get();
    }
}

void EventCommand(Input* in, uint32_t pick) {
    switch (pick % 16) {
        case 0: CharCliReportPosition(); break;
        case 1: CharCliInteractCancel(); break;
        case 2: CharCliBuffDrop(in->Word()); break;
        case 3: CharCliSetAutoFace(in->Byte() & 1); break;
        case 4: CharCliInteractAgent(EventAgent(in)); break;
        case 5: CharCliWorldAction0(EventAgent(in), in->Word()); break;
        case 6: CharCliWorldAction2(EventAgent(in), in->Word()); break;
        case 7: CharCliGameViewMark(in->Word()); break;
        // Going through int32_t makes each coordinate a whole number within about 2.1 billion
        // either way. Points far off the map occur, but never a NaN or an infinity.
        case 8: CharCliMoveToPoint({(float)(int32_t)in->Word(), (float)(int32_t)in->Word(), 0, 0}); break;
        case 9: CharCliGameViewItem(in->Word()); break;
        case 10: {
            // Read into arrays first, since the call takes pointers. The number passed just before
            // `items` is 0 to 2 and so stays within their two elements; the counts are sometimes
            // left out as null.
            const uint32_t items[2] = {ItemPick(in), ItemPick(in)};
            const uint32_t counts[2] = {in->Byte(), in->Byte()};
            CharCliVendorTransact(in->Byte(), in->Word(), in->Byte() % 3, items, in->Byte() & 1 ? counts : nullptr,
                                  in->Word(), 0, nullptr, nullptr);
            break;
        }
        case 11: CharCliTraderCancel(in->Byte()); break;
        case 12: {
            // The first component is -1, 0 or 1 and the second is always 0, so a direction of zero
            // length comes up too.
            const float direction[2] = {(float)(in->Byte() % 3) - 1.0f, 0};
            CharCliSetFaceDir(direction);
            break;
        }
        case 13: CharCliSelectAgent(EventAgent(in), EventAgent(in)); break;
        case 14: CharCliVote(u"v", in->Byte() % CHAR_VOTES); break;
        default: CharCliNpcDialogChoice(in->Byte()); break;
    }
}

void EventMessage(Input* in) {
    const uint8_t sub = in->Byte();
    if (sub >= 200) {
        EventCommand(in, sub - 200);
        return;
    }
    const uint32_t id = EVENT_IDS[sub % std::size(EVENT_IDS)];
    Record r(id);
    switch (id) {
        case 158:
        case 159:
        case 161:
        case 162: {
            // Kinds mostly those there are.
            const uint8_t kind = in->Byte();
            // The four messages share one shape: kind, agent, a second agent in 159 and 162, then
            // the value. That value is a whole number below 1000 in 158 and 159 and float bits in
            // 161 and 162.
            r.U(kind < 250 ? kind % 72 : in->Word()).U(EventAgent(in));
            if (id == 159 || id == 162)
                r.U(in->Byte() < 128 ? in->Byte() % 8 : EventAgent(in));
            r.U(id < 161 ? in->Word() % 1000 : EventFloat(in));
            break;
        }
        case 156:
            r.U(EventAgent(in)).U(EventFloat(in)).U(EventFloat(in));
            break;
        case 134:
            r.Words(in, 18);
            break;
        case 136:
        case 160:
        case 163:
        case 167:
            r.U(id == 163 ? EventAgent(in) : in->Word()).Words(in, 7);
            break;
        default:
            r.U(EventAgent(in)).Words(in, 2);
            break;
    }
    Deliver(r);
    uint32_t sum = CharCliGetEventKind64Agent() + CharCliGetEffectValueA() + CharCliGetEffectValueB();
    for (uint32_t agent = 0; agent < 32; ++agent) {
        sum += CharCliGetAgentEffects(agent);
        for (uint32_t pool = 0; pool < 3; ++pool) {
            const float value = CharCliAgentPoolValue(agent, pool);
            // Pools hold numbers: nothing from the server makes them NaN.
            if (value != value)
                __builtin_trap();
            // Converting a float outside the range of int32_t is undefined, and infinities can
            // come in through EventFloat. The clamp to a billion either way keeps the cast
            // defined; a NaN was trapped just before.
            sum += (uint32_t)(int32_t)std::fmax(std::fmin(value, 1e9f), -1e9f);
        }
    }
    s_sink = sum;
}

// Skill bars and the skill inventory: server messages and the bar commands
// of the interface, after bars for the local player and the hero.
const uint32_t SKILL_IDS[] = {99,  100, 103, 104, 206, 207, 208, 209, 210, 213, 216, 217,
                              218, 219, 220, 221, 225, 226, 227, 228, 229, 230, 231, 222};
constexpr uint8_t SKILL_PICK_MESSAGE = 196;
constexpr uint8_t SKILL_PICK_COMMAND = 197;

void SkillScript() {
    const uint32_t skills[] = {1, 2, 3, 1};
    const uint32_t copies[] = {0, 0, 0, 1};
    // Both bars hold skills 1, 2, 3 and again 1, the last with copy number 1 to tell it from the
    // first. Each list in message 217 is a count followed by eight words at fixed width, with
    // zeros behind the count.
    for (uint32_t agent : {20u, 24u}) {
        Record r(217);
        r.U(agent).U(4);
        for (uint32_t i = 0; i < 8; ++i)
            r.U(i < 4 ? skills[i] : 0);
        r.U(4);
        for (uint32_t i = 0; i < 8; ++i)
            r.U(i < 4 ? copies[i] : 0);
        Deliver(r.U(1));
    }
    Deliver(Record(219).U(1).U(2));
    Deliver(Record(220).U(2).U(1));
}

// Skills mostly from a few (some past the table), now and then any id.
uint32_t SkillPick(Input* in) {
    // 0 to 7 for most bytes. Bytes 200 to 249 give SKILLS - 2 to SKILLS + 1, which are the last
    // two ids of the table and the first two past it: 200 gives SKILLS - 2 and 203 gives SKILLS +
    // 1.
    const uint8_t b = in->Byte();
    if (b < 200)
        return b % 8;
    if (b < 250)
        return SKILLS - 2 + b % 4;
    return in->Word();
}

void SkillMessage(Input* in) {
    const uint32_t id = SKILL_IDS[in->Byte() % std::size(SKILL_IDS)];
    auto agent = [&] { return in->Byte() % 48; };
    auto copy = [&] {
        const uint8_t b = in->Byte();
        return b < 250 ? b % 4 : in->Word();
    };
    Record r(id);
    switch (id) {
        case 99:
            r.U(agent()).U(in->Byte() % 10).U(in->Byte() & 1);
            break;
        case 100:
            r.U(agent()).U(in->Byte());
            break;
        case 104:
        case 207:
            r.U(agent());
            break;
        case 206:
            // The first byte just chooses between small and raw, and the value comes from what
            // follows it.
            r.U(agent()).U(in->Byte() < 250 ? in->Byte() : in->Word());
            break;
        case 208:
            r.U(agent()).U(SkillPick(in)).U(copy()).U(in->Word());
            break;
        case 210:
        case 218: {
            // The list is always 128 words long and the count reaches 129, so the full list and a
            // claim of one word too many are both tried.
            const uint32_t count = in->Byte() % 130;
            r.U(count);
            for (uint32_t i = 0; i < 128; ++i)
                r.U(i < count ? in->Word() : 0);
            break;
        }
        case 213:
            r.U(SkillPick(in)).U(SkillPick(in)).U(copy());
            break;
        case 216:
            r.U(agent()).U(in->Byte() % 10).U(SkillPick(in)).U(copy());
            break;
        case 217: {
            // The two counts are drawn apart, each 0 to 8, so a bar may come with fewer copies
            // than skills or the reverse.
            const uint32_t count = in->Byte() % 9, copies = in->Byte() % 9;
            r.U(agent()).U(count);
            for (uint32_t i = 0; i < 8; ++i)
                r.U(i < count ? SkillPick(in) : 0);
            r.U(copies);
            for (uint32_t i = 0; i < 8; ++i)
                r.U(i < copies ? copy() : 0);
            r.U(in->Byte() & 1);
            break;
        }
        case 219:
        case 220:
            r.U(SkillPick(in)).U(in->Byte() < 250 ? in->Byte() % 4 : in->Word());
            break;
        case 221:
            r.U(SkillPick(in));
            break;
        case 222:
            r.U(agent()).U(in->Word());
            break;
        case 228:
            r.U(agent()).U(SkillPick(in)).U(copy()).U(in->Byte() < 250 ? in->Byte() % 8 : in->Word());
            break;
        case 231:
            r.U(agent()).U(SkillPick(in)).U(copy()).U(in->Word()).U(in->Word());
            break;
        default:
            r.U(agent()).U(SkillPick(in)).U(copy());
            break;
    }
    Deliver(r);
}

// What the skill bar window and the hero commander do, and time passing.
void SkillCommand(Input* in) {
    // Half the time the local player's agent, which has a bar from SkillScript, otherwise 1 to 48.
    // Agent 0 is never used.
    const uint32_t agent = in->Byte() % 2 ? 20 : in->Byte() % 48 + 1;
    const uint32_t slot = in->Byte() % 8;
    switch (in->Byte() % 9) {
        case 0:
            CharCliSkillbarUseSkillChecked(agent, slot, in->Byte() % 48, in->Byte() & 1);
            break;
        case 1: {
            const uint32_t skill = SkillPick(in);
            const uint8_t b = in->Byte();
            CharCliSkillbarSetSkill(agent, slot, skill, b < 250 ? b % 3 : in->Word());
            break;
        }
        case 2: {
            uint32_t skills[8];
            for (uint32_t& skill : skills)
                skill = SkillPick(in);
            CharCliSkillbarLoadAll(agent, in->Byte() % 9, skills);
            break;
        }
        case 3:
            CharCliSkillbarSwap(agent, slot, in->Byte() % 8);
            break;
        case 4:
            CharCliSkillbarUseSkillOnTarget(agent, slot, in->Byte() % 48);
            break;
        case 5:
            CharCliSkillbarToggleSkill(agent, slot);
            break;
        case 6:
            AvQueueFakeHold(in->Byte() & 1);
            AvQueueFakePlay();
            break;
        case 7:
            // The first byte just chooses. Usually the clock moves by up to 25,500, otherwise by
            // any word, so timers also have to stand very large jumps.
            TimeAdvance(in->Byte() < 250 ? in->Byte() * 100 : in->Word());
            break;
        default:
            // Empties the character context in the middle of a run. The queries and messages that
            // follow must cope with agents whose character state is gone.
            CharCliContextReset();
            break;
    }
}

void SkillQuery() {
    uint32_t sum = 0;
    for (uint32_t agent = 1; agent < 48; ++agent) {
        for (uint32_t slot = 0; slot < 8; ++slot) {
            // Neither variable is set beforehand, so CharCliSkillbarGetSkill has to write both
            // even for an agent that has no bar. The check below would otherwise test a leftover
            // value.
            uint32_t skill, copy;
            CharCliSkillbarGetSkill(agent, slot, &skill, &copy);
            // Bars hold only skills of the table.
            if (skill >= SKILLS)
                __builtin_trap();
            sum += skill + copy + CharCliSkillbarGetAdrenaline(agent, slot) + CharCliSkillbarIsToggledOff(agent, slot);
            sum += CharCliSkillbarIsPending(agent, slot) + CharCliSkillbarIsActive(agent, slot);
            // The time left is either at most CHAR_SKILL_RECHARGE_MAX_MS or exactly the marker for
            // a disabled skill. A subtraction that wrapped below zero would land outside both and
            // trap.
            const uint32_t left = CharCliSkillbarGetRecharge(agent, slot);
            if (left > CHAR_SKILL_RECHARGE_MAX_MS && left != CHAR_SKILL_RECHARGE_LEFT_DISABLED)
                __builtin_trap();
            sum += left;
        }
    }
    uint32_t iterator = 0, skill, copies;
    while (CharCliSkillInvEnum(&iterator, &skill, &copies)) {
        // The inventory lists a skill only while it has copies: id 0, ids past the table, zero
        // copies and more than the maximum are all breaches.
        if (!skill || skill >= SKILLS || !copies || copies > CHAR_SKILL_MAX_COPIES)
            __builtin_trap();
        sum += skill + copies;
    }
    s_sink = sum;
}

// Attributes, professions and buffs, with the windows' raises and lowerings
// among them: agents folded to those of the script and the spawns, attribute
// ids and ranks mostly in range.
const uint32_t ATTRIB_IDS[] = {54, 55, 56, 57, 58, 59, 181, 182, 62, 63, 64, 65, 66, 67, 247, 0};
constexpr uint8_t ATTRIB_PICK_FIRST = EQUIP_PICK_FIRST + 3;
// Picks 196 and 197 are the skills', 198 the agent events'.
constexpr uint8_t ATTRIB_PICK_END = EQUIP_PICK_FIRST + 6;

void AttribMessage(Input* in) {
    const uint32_t id = ATTRIB_IDS[in->Byte() % std::size(ATTRIB_IDS)];
    auto agent = [&] { return in->Byte() % 48; };
    auto attrib = [&] {
        const uint8_t b = in->Byte();
        return b < 240 ? b % CHAR_ATTRIBS : (uint32_t)b;
    };
    auto rank = [&] {
        const uint8_t b = in->Byte();
        return b < 240 ? b % (CHAR_ATTRIB_MAX_RANK + 1) : (uint32_t)b;
    };
    // Float bits in half steps, 0 to 124.5: byte 20 gives 10.0. Bytes from 250 up let any bit
    // pattern through, including negative and non-finite times.
    auto seconds = [&] {
        const uint8_t b = in->Byte();
        return b < 250 ? std::bit_cast<uint32_t>(b * 0.5f) : in->Word();
    };
    if (!id) {
        const uint32_t who = agent(), which = in->Byte() % CHAR_ATTRIBS;
        if (AttribHasState(who)) {
            if (in->Byte() & 1)
                CharCliAttribIncrease(who, which);
            else
                CharCliAttribDecrease(who, which);
        }
        return;
    }
    Record r(id);
    switch (id) {
        case 54:
            r.U(agent()).U(in->Byte() % 8);
            break;
        case 55:
        case 56:
        case 57:
            r.U(agent()).U(in->Byte());
            if (id == 55)
                r.U(in->Byte());
            break;
        case 58: {
            // Three lists of count / 3 words lie one after another: attributes, ranks, then plain
            // bytes. A count of 12 puts attributes at words 0 to 3, ranks at 4 to 7 and bytes from
            // 8 on. Below 3 the division gives 0, and the test below then avoids dividing by it
            // and sends bytes alone. Counts 49 to 51 exceed the 48 words sent.
            const uint32_t count = in->Byte() % 52;
            r.U(agent()).U(count);
            for (uint32_t i = 0; i < 48; ++i) {
                const uint32_t third = count / 3 ? i / (count / 3) : 3;
                r.U(third == 0 ? attrib() : third == 1 ? rank() : in->Byte());
            }
            break;
        }
        case 59:
            r.U(agent()).U(attrib()).U(rank()).U(in->Byte());
            break;
        case 181:
            r.U(agent()).U(in->Word());
            break;
        case 182:
            r.U(agent()).U(in->Byte() % 13).U(in->Byte() % 13).U(in->Byte() % 3);
            break;
        case 62:
        case 64:
            r.U(agent()).U(agent()).U(in->Byte()).U(in->Byte() % 8).U(in->Word());
            break;
        case 65:
            r.U(agent()).U(in->Byte()).U(in->Byte() % 8).U(in->Word()).U(seconds());
            break;
        case 66:
            r.U(agent()).U(in->Byte() % 8).U(in->Word()).U(seconds());
            break;
        case 247:
            r.U(agent());
            break;
        default:
            r.U(agent()).U(in->Byte() % 8);
            break;
    }
    Deliver(r);
}

// Pick 199: any server message of the channel with words mostly small,
// or one of the quests, markers and the explored map with folded ids.
constexpr uint8_t ANY_PICK = 199;
const uint32_t QUEST_MAP_IDS[] = {72, 73, 74, 75, 76, 77, 79, 80, 81, 82, 83, 102, 105, 107, 111, 112, 137, 138, 139,
                                  140, 141, 142, 143, 144, 145, 147, 148, 149, 150, 151, 152, 170, 186, 187, 188,
                                  249, 250};

// Three sorts of value: 0 to 63 for most bytes, 0xfffc to 0xffff around the 16-bit limit for bytes
// 200 to 229, and any word for the rest.
uint32_t SmallWord(Input* in) {
    const uint8_t b = in->Byte();
    return b < 200 ? b % 64 : b < 230 ? 0xffff - b % 4 : in->Word();
}

void AnyMessage(Input* in) {
    static std::vector<uint32_t> s_ids = [] {
        std::vector<uint32_t> ids;
        for (uint32_t id = 0; id < 256; ++id) {
            if (CharMsgGetRecvName(id))
                ids.push_back(id);
        }
        return ids;
    }();
    const uint8_t sub = in->Byte();
    if (sub < 128) {
        // The shift binds tighter than the or: `sub` gives the low seven bits and the next byte
        // the bits above. With sub 5 and byte 2 the index is 261 before the remainder. The list
        // must not be empty, as its size is the divisor.
        Record r(s_ids[(sub | in->Byte() << 7) % s_ids.size()]);
        const uint32_t words = in->Byte() * 2;
        for (uint32_t i = 0; i < words; ++i)
            r.U(SmallWord(in));
        Deliver(r);
        return;
    }
    const uint32_t id = QUEST_MAP_IDS[sub % std::size(QUEST_MAP_IDS)];
    Record r(id);
    switch (id) {
        case 137: {
            // Up to 65 is claimed while 64 words are sent, so a full piece and one that is a word
            // too long both occur.
            const uint32_t count = in->Byte() % 66;
            r.U(count);
            for (uint32_t i = 0; i < 64; ++i)
                r.U(i < count ? in->Word() : 0);
            break;
        }
        case 138: {
            // Mostly maps of a few bands and short streams.
            const uint8_t b = in->Byte();
            // Small maps are 0, 32, 64 or 96 cells wide and up to 69 high, so empty maps and
            // heights that are no multiple of 16 are included. The same byte decides for all three
            // fields; from 240 up they are raw words.
            r.U(b < 240 ? 32 * (b % 4) : in->Word()).U(b < 240 ? in->Byte() % 70 : in->Word());
            r.U(b < 240 ? in->Byte() % 200 : in->Word());
            break;
        }
        default:
            for (uint32_t i = 0; i < 24; ++i)
                r.U(SmallWord(in));
            break;
    }
    Deliver(r);
}

// The quest log, markers and explored map keep their shapes.
void QuestMapQuery() {
    uint32_t sum = 0, index = 0, last = 0, id;
    // The quest ids must come out strictly rising and below the limit. `first` exempts the first
    // one from the comparison, since `last` starts at 0 and a quest with id 0 would otherwise look
    // like a repeat.
    for (bool first = true; (id = CharCliQuestEnum(&index)) != CHAR_QUEST_NONE; first = false) {
        if ((!first && id <= last) || id >= CHAR_QUEST_ID_LIMIT)
            __builtin_trap();
        last = id;
        CharCliQuestInfoOut info{};
        CharCliGetQuestInfo(id, &info);
        CharCliQuestDescOut desc{};
        sum += info.name[0] + CharCliGetQuestDesc(id, &desc);
    }
    CharCliMarkerOut marker{};
    index = 0;
    while (CharCliMarkerEnum(&index, &marker)) {
        // The index must stand one past the marker just returned, so the enumeration may neither
        // skip a marker nor give an id that differs from its place.
        if (marker.markerId + 1 != index || marker.markerId >= CHAR_MARKER_ID_LIMIT)
            __builtin_trap();
        sum += marker.kind;
    }
    const uint32_t* dims = CharCliGetMapBits();
    // One bit per cell in 32-bit words: the script's 64 by 32 map needs 64. The product is taken
    // in 64 bits because two large dimensions would overflow 32.
    if ((uint64_t)dims[0] * dims[1] / 32 != CharCliGetMapBitArray()->Count())
        __builtin_trap();
    for (uint32_t y = 0; y < dims[1]; y += 7)
        sum += CharCliMapIsExplored(dims[0] ? dims[0] - 1 : 0, y);
    uint32_t mapId = 0;
    sum += CharCliGetActiveQuest(&id, nullptr, &mapId) + mapId;
    s_sink = sum;
}

// Stats, titles, chat, speech, hints and vendor windows: their rows with
// fields mostly near what a server sends, pieces now and then valid coded
// text, lists filled and consumed in any order.
const uint32_t SAY_IDS[] = {51,  52,  60,  68,  69,  70,  92,  92,  93,  94,  95,  96,  105, 106, 119, 121,
                            122, 123, 124, 125, 127, 128, 129, 130, 131, 132, 133, 157, 164, 180, 184, 185,
                            191, 194, 195, 196, 197, 198, 199, 200, 201, 202, 203, 204, 205, 211, 212, 214,
                            215, 223, 224, 232, 233, 234, 235, 236, 237, 238, 242, 244, 245, 246, 248, 252};
// The last of the stores' picks.
constexpr uint8_t SAY_PICK = 249;

void SayMessage(Input* in) {
    const uint32_t id = SAY_IDS[in->Byte() % std::size(SAY_IDS)];
    // A value below `range` for bytes under 250, otherwise any word. For counts the range is
    // mostly one more than the list's length, so small(17) can fill a list of 16 but overruns it
    // only through a raw word.
    auto small = [&](uint32_t range) {
        const uint8_t b = in->Byte();
        return b < 250 ? b % range : in->Word();
    };
    Record r(id);
    switch (id) {
        case 51: r.Text(in, 64); break;
        case 60: r.Text(in, 8).Text(in, 128).Words(in, 2); break;
        case 70: r.Words(in, 5); break;
        case 92:
        case 127:
            if (in->Byte() & 1) {
                // Fixed pieces with coded units, which random text would seldom form. Being sent
                // in any order, they can start, continue or end a collected text, and that is what
                // the caps below are held against.
                static const char16_t* s_pieces[] = {u"\x0106\x0107hi\x0001", u"\x010d\x0105", u"\x010b"};
                r.Str(s_pieces[in->Byte() % 3], 122);
            } else {
                r.Text(in, 122);
            }
            break;
        case 93:
        case 96: r.U(small(8)).U(in->Byte()); break;
        case 94: r.U(small(48)).U(in->Byte()).Text(in, 8); break;
        case 95: r.U(in->Byte()).Text(in, 32).Text(in, 6); break;
        case 105: r.U(small(64)); break;
        case 119: {
            // The count can reach 33 while the record holds 32 groups of five words, so one group
            // too many is tried without needing a raw word.
            r.U(in->Byte()).U(small(34));
            r.Words(in, 32 * 5);
            break;
        }
        case 121: r.U(in->Word()).Text(in, 8).Words(in, 3); break;
        case 125: r.U(in->Byte()).Text(in, 128).Words(in, 2); break;
        case 130: r.U(small(48)).U(small(8)).U(in->Word()); break;
        case 131:
        case 223:
        case 248: {
            if (id == 223)
                r.U(in->Byte() % 3);
            const uint32_t count = small(17);
            r.U(count).Words(in, 16);
            break;
        }
        case 214: r.U(small(9)).Words(in, 8); break;
        case 215: r.U(small(5)).Words(in, 4); break;
        case 157: r.U(small(48)).Text(in, 32).U(in->Byte()).Text(in, 122); break;
        case 164: r.U(small(48)).Text(in, 122); break;
        case 180: r.U(small(257)).Words(in, 64); break;
        case 184: r.Text(in, 128).U(in->Word()); break;
        case 191: r.Words(in, 3).Text(in, 128).Text(in, 128); break;
        case 196: r.U(in->Byte()).Text(in, 122); break;
        case 198: r.U(in->Byte()).U(in->Word()).U(small(17)).Words(in, 16); break;
        case 202:
        case 204: r.U(small(16)).Words(in, 3); break;
        case 232: r.Words(in, 15); break;
        case 237: r.U(small(16)).U(in->Word()); break;
        case 242: r.U(small(40)).Words(in, 2).Text(in, 8); break;
        case 244: r.U(small(40)).U(in->Word()); break;
        case 245: r.U(small(40)).Words(in, 8).Text(in, 8).Text(in, 8); break;
        case 252: r.Text(in, 32).U(in->Byte()); break;
        default: r.Words(in, 3); break;
    }
    Deliver(r);
    const CharCliContext* context = CharCliContextGet();
    // Collected texts, lists and prefetches stay within their caps.
    if (context->pendingChatText.Count() > CHAR_PENDING_TEXT_MAX ||
        context->pendingSpeechText.Count() > CHAR_PENDING_TEXT_MAX ||
        context->accumIntList[0].Count() > CHAR_VALUE_LIST_MAX ||
        context->accumIntList[1].Count() > CHAR_VALUE_LIST_MAX ||
        context->requestedFileIds.Count() > CHAR_PREFETCH_MAX ||
        context->titleArray.Count() > CHAR_TITLE_MAX_ID || context->titleTierArray.Count() > CHAR_TITLE_MAX_ID)
        __builtin_trap();
    uint32_t sum = CharCliGetAccountFlags() + CharCliGetFactionBalance();
    for (uint32_t stat = 0; stat < CHAR_STATS; ++stat)
        sum += CharCliGetStat(stat);
    uint32_t it = 0;
    // A negative title ends the list. Each title returned must have a record, because its pointer
    // is followed untested.
    for (int32_t title; (title = CharCliTitleEnum(&it)) >= 0;)
        sum += CharCliGetTitleRecord((uint32_t)title)->tier + CharCliGetTitlePoints((uint32_t)title);
    for (uint32_t tier = 0; tier < context->titleTierArray.Count() && tier < 4; ++tier)
        sum += (uint32_t)(uintptr_t)CharCliGetTitleTierName(tier, tier & 1, 1);
    uint32_t index = 0;
    CharCliNoticeRow row;
    while (CharCliNoticeEnum(&index, &row))
        sum += row.value;
    s_sink = sum;
}

// One byte picks the kind of step: 0 to 179 the basic records, 180 to 189 heroes, 190 to 192
// equipment, 193 to 195 attributes, 196 and 197 skills, 198 agent events, 199 any message, 200 to
// 248 the stores, 249 stats and chat, and from 250 up agents that come and go. Changing a range
// changes what saved inputs mean and may hide another range, as the first matching test wins.
void Message(Input* in) {
    const uint8_t pick = in->Byte();
    if (pick == ANY_PICK) {
        AnyMessage(in);
        return;
    }
    // Stats, chat and vendor windows.
    if (pick == SAY_PICK) {
        SayMessage(in);
        return;
    }
    if (pick >= ATTRIB_PICK_FIRST && pick < ATTRIB_PICK_END) {
        AttribMessage(in);
        return;
    }
    if (pick == SKILL_PICK_MESSAGE) {
        SkillMessage(in);
        return;
    }
    if (pick == SKILL_PICK_COMMAND) {
        SkillCommand(in);
        return;
    }
    if (pick >= HERO_PICK_FIRST && pick < EQUIP_PICK_FIRST) {
        HeroMessage(in, pick);
        return;
    }
    if (pick >= EQUIP_PICK_FIRST && pick < EQUIP_PICK_FIRST + 3) {
        EquipMessage(in, pick);
        return;
    }
    if (pick == EVENT_PICK) {
        EventMessage(in);
        return;
    }
    if (pick >= STORE_PICK_FIRST && pick < SAY_PICK) {
        StoreMessage(in, pick);
        return;
    }
    if (pick >= 250) {
        // Agents come and go under the messages.
        const uint32_t agent = 1 + in->Byte() % 40;
        // Odd picks spawn and even ones remove, on agents 1 to 40. These include the script's own
        // agents, so an id still in use may be spawned again and one that doesn't exist may be
        // removed.
        if (pick & 1)
            Spawn(agent, Class(in->Word()), in->Byte() & 1 ? 0x74656d31 : in->Word());
        else
            Remove(agent);
        AgentStep(0);
        return;
    }
    const uint32_t id = IDS[pick % std::size(IDS)];
    Record r(id);
    switch (id) {
        case 48:
            r.Text(in, 32).Words(in, 6);
            break;
        case 49:
        case 174:
            r.Text(in, 32);
            break;
        case 50:
            r.Words(in, 6);
            break;
        case 85:
            r.U(Id(in->Word())).Words(in, 7).Text(in, 8);
            break;
        case 86:
            // The count is 0 to 8 and eight words follow, so it always fits. Script's own message
            // 86 has the count 3 and the words 7, 8 and 9.
            r.U(Id(in->Word())).U(in->Byte() % 9).Words(in, 8);
            break;
        case 87:
        case 154:
            r.U(Id(in->Word())).Text(in, 32);
            break;
        case 88:
            r.U(Id(in->Word())).U(Id(in->Word())).Words(in, 4).Text(in, 32);
            break;
        case 169:
            r.U(Id(in->Word())).Words(in, 1).U(Class(in->Word()));
            break;
        case 173:
        case 243:
            r.U(Id(in->Word())).U(in->Word());
            break;
        case 153:
            r.U(Id(in->Word())).Words(in, 1);
            break;
        case 61:
        case 89:
        case 247:
            r.U(Id(in->Word()));
            break;
        case 90:
        case 241:
            r.Words(in, 1);
            break;
        case 175:
        case 176:
            // 16-bit fields on the wire; 176's second is a player too.
            r.U(Id(in->Word() & 0xffff));
            r.U(id == 176 ? Id(in->Word() & 0xffff) : in->Word() & 0xffff);
            break;
        default:
            r.Words(in, 2);
            break;
    }
    Deliver(r);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Registrations are for the whole process and happen once, on the first input. The channel is
    // acquired after the message handlers are registered, since Deliver takes its rows from it.
    static const bool s_ready = [] {
        FrameCreateRoot();
        CharContextRegister();
        MissionContextRegister();
        ItemContextRegister();
        PartyContextRegister();
        CharMsgRegisterAll();
        MissionCliRegisterMessages();
        uint32_t largest = 0;
        s_channel = MsgChannelAcquire(MSG_CHANNEL_GAME, MSG_SIDE_CLIENT, &largest);
        return true;
    }();
    (void)s_ready;
    // Each run gets a fresh context and makes it current before anything below uses character,
    // item, mission or party state, so no such state carries over from the input before.
    PropContext* context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
    PropContextSet(context);
    const float dims[2] = {12 * 3072, 12 * 3072};
    MapLoadDefaultSized(dims);
    PathTestMapReset();
    PathTestMapSetArea({0, 0, 16384, 16384});
    PathTestMapInstall();
    // The agents' world is the same square the path map covers.
    const float rect[4] = {0, 0, 16384, 16384};
    AgentSetWorldDims(rect);
    // Has to be set before Script, whose spawns depend on it to get their CharBase objects. The
    // items are made before the script as well, so later equipment messages find them.
    AgentSetDefFactory(TQ_AGENTDEF_CHAR, Factory);
    MakeItems();
    Script();
    // Skills: the test clock, the preload recorder and the bars.
    TimeModeContext();
    // The clock starts from the same values in each run, so recharge times depend on the input
    // alone and a finding can be replayed. TimeModeReal ends this mode afterwards.
    TimeSetRealTime(0x10000000, 0x01c00000, 1000);
    CharSkillSetPreload(ModelPreload);
    SkillScript();
    // Prefetched files go nowhere.
    CharPrefetchSetQueue([](uint32_t, const uint32_t*, uint32_t) {});
    Input in(data, size);
    // At most 256 messages are taken, which bounds the time of a run; what is left of a longer
    // input is ignored. All three query passes follow every message, so a trap fires right after
    // the message that broke the state.
    for (uint32_t n = 0; n < 256 && in.More(); ++n) {
        Message(&in);
        Query();
        SkillQuery();
        QuestMapQuery();
    }
    // The reset comes while the agents still stand, and the query after it checks that reading
    // them from an emptied context works.
    CharCliContextReset();
    Query();
    // The agents hold raw pointers to the objects in s_objects, so they go first and the objects
    // are freed last, after the context is destroyed too.
    AgentRemoveAll(1);
    TimeModeReal();
    MapUnload();
    // The context stops being the current one before it is destroyed, so nothing can reach it
    // through the current pointer afterwards.
    PropContextSet(nullptr);
    PropContextDestroy(context);
    s_objects.clear();
    // The stand-ins record every call; kept across runs they would grow
    // without end, and every run ending with more blocks than it began
    // sends the fuzzer into a leak scan of the whole heap.
    AvCharFakeReset();
    AvQueueFakeReset();
    ModelPreloadFakeReset();
    return 0;
}
