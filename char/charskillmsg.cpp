// Handlers of the skill messages: each reads the record the message layer
// unpacked (every integer in a 32-bit slot, arrays at their largest size)
// and drives one operation of the skill store.
#include <cstring>
#include <iterator>

#include "base/rtl/byteio.h"
#include "base/rtl/log.h"
#include "char/charmsg.h"
#include "char/charmsgint.h"
#include "char/charpref.h"
#include "char/charquery.h"
#include "char/charskill.h"
#include "char/charskillapi.h"

namespace {

// Each handler takes its fields from the ByteReader in record order and passes them to a SkillBar,
// SkillInv or CharCli call, keeping nothing here. Control enters through CharSkillMsgHandle, which
// gives s_handlers, the message id and the record to CharMsgRunHandler. Since C++ leaves the
// evaluation order of call arguments open, earlier fields go into locals or an AgentSkillCopy
// first, and at most one read stands inside a call.
constexpr uint32_t BIT_WORDS_MAX = 128;

// The three words that open many of the records. Members are initialised in the order of their
// declaration, not of the initialiser list, so reordering the fields below would also reorder the
// reads.
struct AgentSkillCopy {
    explicit AgentSkillCopy(ByteReader* r) : agent(r->U32()), skill(r->U32()), copy(r->U32()) {}
    uint32_t agent, skill, copy;
};

// Takes the word as the bit pattern of a float, not as a number to convert: 0x3f800000 gives 1.0,
// where a cast would give 1065353216.0. memcpy does this without breaking the aliasing rules.
float Float(uint32_t bits) {
    float value;
    memcpy(&value, &bits, sizeof(value));
    return value;
}

void SetToggled(ByteReader* r) {
    const uint32_t agent = r->U32();
    const uint32_t slot = r->U32();
    SkillBarSetToggled(agent, slot, r->U32());
}

void SetToggledAll(ByteReader* r) {
    const uint32_t agent = r->U32();
    SkillBarSetToggledAll(agent, r->U32());
}

void SetActive(ByteReader* r) {
    const AgentSkillCopy m(r);
    SkillBarSetActive(m.agent, m.skill, m.copy);
}

void ClearActive(ByteReader* r) {
    SkillBarClearActive(r->U32());
}

void AdrenalineGain(ByteReader* r) {
    const uint32_t agent = r->U32();
    SkillBarAdrenalineGain(agent, r->U32());
}

void AdrenalineReset(ByteReader* r) {
    SkillBarAdrenalineReset(r->U32());
}

void AdrenalineSet(ByteReader* r) {
    const AgentSkillCopy m(r);
    // The constructor of m has already consumed three words, so this read yields the fourth.
    SkillBarAdrenalineSet(m.agent, m.skill, m.copy, r->U32());
}

void SkillUsed(ByteReader* r) {
    const AgentSkillCopy m(r);
    SkillBarSkillUsed(m.agent, m.skill, m.copy);
}

// A count of 32-bit words and the words, as bytes.
template <void (*Set)(uint32_t, const uint8_t*)>
void Bits(ByteReader* r) {
    const uint32_t count = r->U32();
    uint8_t bytes[BIT_WORDS_MAX * 4];
    // Takes all 512 bytes whatever the count says, because the record carries the array at its
    // full size.
    r->Bytes(bytes, sizeof(bytes));
    if (!r->Ok())
        return;
    // The count becomes a length for Set, so it must not exceed the buffer: 129 words would
    // announce 516 bytes where 512 exist. The limit also keeps count * 4 from overflowing.
    if (count > BIT_WORDS_MAX) {
        LogMsg(LOG_ERROR, "Char: skill bits of %u words dropped", count);
        return;
    }
    // Set expects bytes, not words: a count of 3 passes 12.
    Set(count * 4, bytes);
}

void Replace(ByteReader* r) {
    const uint32_t target = r->U32();
    const uint32_t source = r->U32();
    // Read as signed, so 0xffffffff arrives as -1.
    const int32_t copy = (int32_t)r->U32();
    if (r->Ok())
        CharCliSkillReplace(target, source, copy);
}

void ServerSetSlot(ByteReader* r) {
    const uint32_t agent = r->U32();
    const uint32_t slot = r->U32();
    const uint32_t skill = r->U32();
    SkillBarServerSetSlot(agent, slot, skill, r->U32());
}

// The record holds the agent, the skill count, every skill slot, the copy count, every copy slot
// and a last word. Both loops read CHAR_SKILL_SLOTS entries regardless of the counts; stopping at
// a count would take the following fields from the wrong place.
void ServerSetAll(ByteReader* r) {
    const uint32_t agent = r->U32();
    uint32_t skills[CHAR_SKILL_SLOTS], copies[CHAR_SKILL_SLOTS];
    const uint32_t skillCount = r->U32();
    for (uint32_t& skill : skills)
        skill = r->U32();
    const uint32_t copyCount = r->U32();
    for (uint32_t& copy : copies)
        copy = r->U32();
    const uint32_t create = r->U32();
    if (!r->Ok())
        return;
    // The message layer holds each count to its array; a copy list shorter
    // than the skills gives the rest copy 0.
    for (uint32_t i = copyCount; i < CHAR_SKILL_SLOTS; ++i)
        copies[i] = 0;
    // Only the skills travel with a count, so the copies must be filled to the end before this
    // call: with a copyCount of 2, entries 2 and up are 0.
    SkillBarServerSetAll(agent, skillCount, skills, copies, create);
}

void AddCopies(ByteReader* r) {
    const uint32_t skill = r->U32();
    SkillInvAddCopies(skill, r->U32());
}

void SetCopies(ByteReader* r) {
    const uint32_t skill = r->U32();
    SkillInvSetCopies(skill, r->U32());
}

void Remove(ByteReader* r) {
    SkillInvRemove(r->U32());
}

// Serves two message ids, which share this record layout and effect.
void PendingRelease(ByteReader* r) {
    const AgentSkillCopy m(r);
    SkillBarPendingRelease(m.agent, m.skill, m.copy);
}

void PendingAdd(ByteReader* r) {
    const AgentSkillCopy m(r);
    // The client marked its own uses when it sent them.
    if (m.agent != CharCliAgentGetControlled())
        SkillBarPendingAdd(m.agent, m.skill, m.copy);
}

void RechargeStart(ByteReader* r) {
    const AgentSkillCopy m(r);
    SkillBarRechargeStart(m.agent, m.skill, m.copy, r->U32());
}

void RechargeEnd(ByteReader* r) {
    const AgentSkillCopy m(r);
    SkillBarRechargeEnd(m.agent, m.skill, m.copy);
}

void RechargeDisable(ByteReader* r) {
    const AgentSkillCopy m(r);
    SkillBarRechargeDisable(m.agent, m.skill, m.copy);
}

void RechargeSet(ByteReader* r) {
    const AgentSkillCopy m(r);
    // The total comes first in the record, then the seconds; both are float bits in integer slots.
    const float total = Float(r->U32());
    const float seconds = Float(r->U32());
    if (r->Ok())
        SkillBarRechargeSet(m.agent, m.skill, m.copy, total, seconds);
}

void SkillbarReset(ByteReader* r) {
    const uint32_t agent = r->U32();
    const uint32_t value = r->U32();
    if (r->Ok())
        CharCliSkillbarReset(agent, value);
}

// Pairs each message id with its handler. The two Bits rows are instances of one template,
// differing only in the store function they call. A new message needs just a row here, as the
// length is taken with std::size.
const CharMsgHandler s_handlers[] = {
    {CHAR_MSG_SKILLBAR_SET_TOGGLED, SetToggled},
    {CHAR_MSG_SKILLBAR_SET_TOGGLED_ALL, SetToggledAll},
    {CHAR_MSG_SKILLBAR_SET_ACTIVE, SetActive},
    {CHAR_MSG_SKILLBAR_CLEAR_ACTIVE, ClearActive},
    {CHAR_MSG_SKILL_ADRENALINE_GAIN, AdrenalineGain},
    {CHAR_MSG_SKILL_ADRENALINE_RESET, AdrenalineReset},
    {CHAR_MSG_SKILL_ADRENALINE_SET, AdrenalineSet},
    {CHAR_MSG_SKILL_USED, SkillUsed},
    {CHAR_MSG_SKILLS_KNOWN_BITS, Bits<SkillInvSetKnownBits>},
    {CHAR_MSG_SKILL_REPLACE, Replace},
    {CHAR_MSG_SKILLBAR_SET_SLOT, ServerSetSlot},
    {CHAR_MSG_SKILLBAR_SET_ALL, ServerSetAll},
    {CHAR_MSG_SKILLS_OWNED_BITS, Bits<SkillInvSetOwnedBits>},
    {CHAR_MSG_SKILL_ADD_COPIES, AddCopies},
    {CHAR_MSG_SKILL_SET_COPIES, SetCopies},
    {CHAR_MSG_SKILL_REMOVE, Remove},
    {CHAR_MSG_SKILL_PENDING_RELEASE, PendingRelease},
    {CHAR_MSG_SKILL_PENDING_RELEASE2, PendingRelease},
    {CHAR_MSG_SKILL_PENDING_ADD, PendingAdd},
    {CHAR_MSG_SKILL_RECHARGE_START, RechargeStart},
    {CHAR_MSG_SKILL_RECHARGE_END, RechargeEnd},
    {CHAR_MSG_SKILL_RECHARGE_DISABLE, RechargeDisable},
    {CHAR_MSG_SKILL_RECHARGE_SET, RechargeSet},
    {CHAR_MSG_SKILLBAR_RESET, SkillbarReset},
};

}  // namespace

// The result is that of CharMsgRunHandler, passed on unchanged.
bool CharSkillMsgHandle(uint32_t id, const uint8_t* record, uint32_t bytes) {
    return CharMsgRunHandler(s_handlers, std::size(s_handlers), id, record, bytes);
}
