// The local player's skill inventory: known and owned skill bits, and the
// copies of skills held more than once.
#include <cstring>

#include "base/rtl/log.h"
#include "base/rtl/rtlassert.h"
#include "base/rtl/sortedarray.h"
#include "char/charcontext.h"
#include "char/charquery.h"
#include "char/charskill.h"
#include "const/constgame.h"
#include "engine/frame/frapi.h"

namespace {

// Rounded up so a partly used last word counts: 70 skills would need 3 words.
constexpr uint32_t BIT_WORDS = (SKILLS + 31) / 32;

// Null without a character context; the inventory functions then return 0 or do nothing.
CharSkills* Skills() {
    CharCliContext* context = CharCliContextGet();
    return context ? context->skills : nullptr;
}

// Guards the calls that write a single skill. Id 0 must stay unowned because SkillInvEnum uses it
// to mean the end.
bool SkillOk(const char* what, uint32_t skill) {
    if (skill && skill < SKILLS)
        return true;
    LogMsg(LOG_ERROR, "Char: %s of skill %u dropped", what, skill);
    return false;
}

// An index past the array reads as clear, so a short or empty array is a valid set.
bool BitGet(const TArray<uint32_t>& bits, uint32_t index) {
    return index / 32 < bits.Count() && ((bits[index / 32] >> (index % 32)) & 1);
}

// Clearing a bit past the end needs no growth, since it already reads as clear. Setting bit 70 in
// a one-word array grows it to three words, zeroes words 1 and 2, then sets bit 6 of word 2.
void BitSet(TArray<uint32_t>* bits, uint32_t index, bool on) {
    if (index / 32 >= bits->Count()) {
        if (!on)
            return;
        const uint32_t old = bits->Count();
        bits->SetCount(index / 32 + 1);
        bits->ZeroRange(old, bits->Count() - old);
    }
    if (on)
        (*bits)[index / 32] |= 1u << (index % 32);
    else
        (*bits)[index / 32] &= ~(1u << (index % 32));
}

// Whole words from the bytes, little-endian; bits of skill 0 and past the
// table are not kept, so no later read can name them.
void LoadBits(TArray<uint32_t>* bits, uint32_t bytes, const uint8_t* data) {
    ASSERT(data || !bytes);
    // Cut before the word count is taken, so oversized input cannot grow the array past the table
    // or wrap the rounding below.
    if (bytes > BIT_WORDS * 4)
        bytes = BIT_WORDS * 4;
    const uint32_t words = (bytes + 3) / 4;
    bits->SetCount(words);
    if (words)
        bits->ZeroRange(0, words);
    // Five bytes make two words; byte 4 lands in the low eight bits of word 1, whose upper bits
    // stay 0.
    for (uint32_t i = 0; i < bytes; ++i)
        (*bits)[i / 4] |= (uint32_t)data[i] << (8 * (i % 4));
    if (words)
        (*bits)[0] &= ~1u;
    // A shorter load has no last word to trim. When SKILLS is a multiple of 32 every bit of that
    // word is in use, and the mask would come out as 0 and wipe it.
    if (words == BIT_WORDS && SKILLS % 32)
        (*bits)[BIT_WORDS - 1] &= (1u << (SKILLS % 32)) - 1;
}

// The payloads are local arrays of the callers, so the pointer is good only for the duration of
// the call.
void Broadcast(uint32_t msg, const void* payload) {
    FrameBroadcastMsg(msg, (uintptr_t)payload, 0);
}

void BroadcastRemoved(uint32_t skill, uint32_t copy) {
    const uint32_t payload[] = {skill, copy};
    Broadcast(CHAR_UI_SKILL_COPY_REMOVED, payload);
}

// Too many copies are held at the limit rather than refused: 300 becomes 255. This also bounds the
// broadcasts in SkillInvRemove.
uint32_t CapCopies(uint32_t skill, uint32_t copies) {
    if (copies <= CHAR_SKILL_MAX_COPIES)
        return copies;
    LogMsg(LOG_WARNING, "Char: %u copies of skill %u held at %u", copies, skill, CHAR_SKILL_MAX_COPIES);
    return CHAR_SKILL_MAX_COPIES;
}

// When the search misses, position is where the skill belongs, so inserting there keeps the rows
// sorted for the next search.
void SetRow(CharSkills* skills, uint32_t skill, uint32_t copies) {
    uint32_t position;
    CharSkillCopies* row = ArraySearchSorted(&skills->copies, skill, &position);
    if (!row)
        row = ArrayInsertAt(&skills->copies, position);
    *row = {skill, copies};
}

void DeleteRow(CharSkills* skills, uint32_t skill) {
    uint32_t position;
    if (ArraySearchSorted(&skills->copies, skill, &position))
        skills->copies.DeleteOrdered(position);
}

}  // namespace

// The owned bit decides and the row only supplies a count, so a row whose bit is clear is ignored
// and an owned skill without a row counts as 1.
uint32_t SkillInvGetCopies(uint32_t skill) {
    CharSkills* skills = Skills();
    if (!skills || !BitGet(skills->ownedBits, skill))
        return 0;
    const CharSkillCopies* row = ArraySearchSorted(&skills->copies, skill, nullptr);
    return row ? row->copies : 1;
}

// Start with *iterator at 0 and pass it back unchanged; it moves to just after the skill found,
// and at the end it never moves backwards.
uint32_t SkillInvEnum(uint32_t* iterator, uint32_t* skill, uint32_t* copies) {
    *skill = *copies = 0;
    CharSkills* skills = Skills();
    if (!skills)
        return 0;
    const uint32_t end = skills->ownedBits.Count() * 32;
    for (uint32_t i = *iterator; i < end; ++i) {
        if (!BitGet(skills->ownedBits, i))
            continue;
        *iterator = i + 1;
        *skill = i;
        *copies = SkillInvGetCopies(i);
        ASSERTMSG(*skill, "*skill");
        // Holds because no row is ever stored with 0 copies.
        ASSERTMSG(*copies, "*copies");
        return 1;
    }
    *iterator = end > *iterator ? end : *iterator;
    return 0;
}

void SkillInvSetKnownBits(uint32_t bytes, const uint8_t* data) {
    if (CharSkills* skills = Skills())
        LoadBits(&skills->knownBits, bytes, data);
}

void SkillInvSetOwnedBits(uint32_t bytes, const uint8_t* data) {
    CharSkills* skills = Skills();
    if (!skills)
        return;
    // Replaces the whole owned set but leaves the copy rows as they are.
    LoadBits(&skills->ownedBits, bytes, data);
    Broadcast(CHAR_UI_SKILL_OWNED_BITS, nullptr);
}

// The count is the new total, not an increase: 3 stores a row of 3 and announces copy index 2.
void SkillInvAddCopies(uint32_t skill, uint32_t copies) {
    CharSkills* skills = Skills();
    if (!skills || !SkillOk("added copies", skill))
        return;
    if (!copies) {
        LogMsg(LOG_ERROR, "Char: 0 copies of skill %u added, dropped", skill);
        return;
    }
    copies = CapCopies(skill, copies);
    BitSet(&skills->ownedBits, skill, true);
    SetRow(skills, skill, copies);
    const uint32_t payload[] = {skill, copies - 1, 0xffffffff};
    Broadcast(CHAR_UI_SKILL_COPY_ADDED, payload);
}

void SkillInvSetCopies(uint32_t skill, uint32_t copies) {
    CharSkills* skills = Skills();
    if (!skills || !SkillOk("copies", skill))
        return;
    copies = CapCopies(skill, copies);
    // 0 copies clear the bit, 1 leaves it set without a row, and 2 or more also keep a row.
    // Nothing is broadcast.
    BitSet(&skills->ownedBits, skill, copies != 0);
    if (copies > 1)
        SetRow(skills, skill, copies);
    else
        DeleteRow(skills, skill);
}

void SkillInvRemove(uint32_t skill) {
    CharSkills* skills = Skills();
    if (!skills || !SkillOk("removal", skill))
        return;
    BitSet(&skills->ownedBits, skill, false);
    uint32_t position;
    // Without a row there is only copy 0 to announce. A row of 3 announces 2, 1, 0, so the highest
    // index goes first.
    uint32_t n = 1;
    if (const CharSkillCopies* row = ArraySearchSorted(&skills->copies, skill, &position)) {
        n = row->copies;
        skills->copies.DeleteOrdered(position);
    }
    // Rows never hold more than CHAR_SKILL_MAX_COPIES.
    while (n-- > 0)
        BroadcastRemoved(skill, n);
}

uint32_t SkillInvReplace(uint32_t target, uint32_t source, int32_t copy) {
    CharSkills* skills = Skills();
    if (!skills || !SkillOk("replacement", target) || !SkillOk("replaced", source))
        return 0;
    // An unowned source gives 0 copies, so the range test below refuses every copy index.
    const uint32_t copies = SkillInvGetCopies(source);
    const CharSkillCopies* targetRow = ArraySearchSorted(&skills->copies, target, nullptr);
    if (target == source || copy < 0 || targetRow || (uint32_t)copy >= copies) {
        LogMsg(LOG_ERROR, "Char: replacing skill %u copy %d (of %u) by skill %u dropped", source, copy, copies,
               target);
        return 0;
    }
    BitSet(&skills->ownedBits, target, true);
    const uint32_t added[] = {target, 0, 0xffffffff};
    Broadcast(CHAR_UI_SKILL_COPY_ADDED, added);
    if (copies < 2) {
        // A row can hold a count of 1 after SkillInvAddCopies, so it is deleted along with the
        // bit.
        DeleteRow(skills, source);
        BitSet(&skills->ownedBits, source, false);
    } else if (copies == 2) {
        // One copy left: an owned skill without a row.
        DeleteRow(skills, source);
    } else {
        SetRow(skills, source, copies - 1);
    }
    // Sent after the source's count is updated, so a listener that queries it sees the new number.
    BroadcastRemoved(source, (uint32_t)copy);
    // Keeps the bar in step with the new count: replacing copy 1 of 3 turns copy 2 into copy 1,
    // leaving indices 0 and 1.
    SkillBarReplaceSkill(target, source, (uint32_t)copy);
    return 1;
}
