// Attributes and professions of the agents the server describes (the
// controlled character and heroes). A raise or lowering is predicted: it is
// applied at once as a pending change with a sequence number, sent, laid
// again over every later server value and dropped when the server confirms
// its sequence.
#pragma once

#include <cstdint>

#include "base/rtl/array.h"
#include "const/constgame.h"

constexpr uint32_t CHAR_ATTRIB_MAX_RANK = 12;
// Profession CHAR_PROFESSIONS stands for none.

struct CharAttribEntry {
    uint32_t attrib;
    uint32_t baseValue;  // ranks bought
    uint32_t value;  // rank with bonuses
    int32_t refund;  // points back for lowering one rank
    int32_t nextCost;  // points for one rank more; -1 when it cannot be raised
};

struct CharAttribMod {
    uint32_t sequence;
    uint32_t attrib;
    int32_t baseDelta;
    int32_t pointsDelta;
};

struct CharAttribState {
    uint32_t agent = 0;
    CharAttribEntry attrib[CHAR_ATTRIBS]{};
    TArray<CharAttribMod> mods{16};  // oldest first
    TArray<uint32_t> freeSequences{64};  // reused last in, first out
    uint32_t nextSequence = 0;
    TArray<uint32_t> listed{64};  // sorted attribute ids
    int32_t attribPointsAvail = 0;
    int32_t pointsMax = 0;
};

struct CharProfessionRow {
    uint32_t agent;
    uint32_t primary;
    uint32_t secondary;
    uint32_t unlockedBits;
    uint32_t chapterFlag;  // 1: the second account chapter mask
};

// UI broadcasts.
enum CharAttribUiMsg : uint32_t {
    CHAR_UI_ATTRIB_REMOVED = 0x1000002d,  // {agent, attribute}
    CHAR_UI_ATTRIB_POINTS = 0x1000002e,  // {agent, points}
    CHAR_UI_ATTRIB_POINTS_MAX = 0x1000002f,  // {agent, total}
    CHAR_UI_ATTRIB_CHANGED = 0x10000030,  // {agent, CharAttribEntry*}
    CHAR_UI_PROFESSION_BITS = 0x1000004d,  // {agent, unlocked bits}
    CHAR_UI_PROFESSION_SET = 0x1000004e,  // {agent, primary, secondary}
};

// The context's attribute states, sorted by agent.
class CharAttribStore {
public:
    CharAttribState* Find(uint32_t agent);
    // False when the agent has a state already.
    bool Create(uint32_t agent, int32_t points, int32_t total);
    void Remove(uint32_t agent);
    void Reset() { m_states.Destroy(); }
    uint32_t Count() const { return m_states.Count(); }
    const CharAttribState& At(uint32_t index) const { return m_states[index]; }

private:
    uint32_t Lower(uint32_t agent) const;
    TArray<CharAttribState> m_states{1};
};

// The context's profession rows, sorted by agent.
class CharProfessionTable {
public:
    CharProfessionRow* Find(uint32_t agent);
    CharProfessionRow& FindOrAdd(uint32_t agent);
    void Remove(uint32_t agent);
    void Reset() { m_rows.Destroy(); }
    uint32_t Count() const { return m_rows.Count(); }
    const CharProfessionRow& At(uint32_t index) const { return m_rows[index]; }

private:
    uint32_t Lower(uint32_t agent) const;
    TArray<CharProfessionRow> m_rows;
};

// Server operations. Values the client cannot hold (an agent without a
// state, an attribute id of CHAR_ATTRIBS or more, a rank above
// CHAR_ATTRIB_MAX_RANK, a second state, a confirmation that is not of the
// oldest pending change, a profession beyond the table) are logged and
// change nothing.
void AttribModConfirm(uint32_t agent, uint32_t sequence);  // 54
void AttribStateCreate(uint32_t agent, uint32_t points, uint32_t total);  // 55
void AttribSetPoints(uint32_t agent, uint32_t points);  // 56
void AttribSetPointsMax(uint32_t agent, uint32_t total);  // 57
// 58: n ids, then n base ranks, then n values.
void AttribSetAll(uint32_t agent, uint32_t n, const uint32_t* ids, const uint32_t* bases, const uint32_t* values);
void AttribSet(uint32_t agent, uint32_t attrib, uint32_t base, uint32_t value);  // 59
void OnProfessionSecondaryBits(uint32_t agent, uint32_t bits);  // 181
void ProfessionSet(uint32_t agent, uint32_t primary, uint32_t secondary, uint32_t chapterFlag);  // 182
// Lists the attributes the agent's professions give it.
void AttribRefresh(uint32_t agent);
// 247: the state and the profession row go.
void AttribStateRemove(uint32_t agent);

// Player operations; nothing for an agent without a state. The attribute
// must be below CHAR_ATTRIBS (fatal).
void AttribIncrease(uint32_t agent, uint32_t attrib);
void AttribDecrease(uint32_t agent, uint32_t attrib);
void AttribLoad(uint32_t agent, uint32_t count, const uint32_t* attribs, const uint32_t* ranks);

// Queries; each needs the agent's state (fatal otherwise). The enumeration
// starts at 0 and gives none at the end.
const CharAttribEntry* AttribEnum(uint32_t agent, uint32_t* iterator);
const CharAttribEntry* AttribGetEntry(uint32_t agent, uint32_t attrib);
int32_t AttribGetPoints(uint32_t agent);
int32_t AttribGetPointsMax(uint32_t agent);
bool AttribHasState(uint32_t agent);

// Professions: CHAR_PROFESSIONS for primary and secondary and 0 for
// the bits and flag of an agent without a row.
uint32_t ProfessionGetPrimary(uint32_t agent);
uint32_t ProfessionGetSecondary(uint32_t agent);
uint32_t ProfessionGetUnlocked(uint32_t agent);
uint32_t ProfessionGetChapterFlag(uint32_t agent);
bool ProfessionHas(uint32_t agent, uint32_t profession);
