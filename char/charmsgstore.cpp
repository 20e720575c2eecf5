// Handlers of the server messages of morale, the observer, pets and the
// score history: each reads the record the message layer unpacked (every
// integer in a 32-bit slot, texts as their fixed unit arrays).
#include <iterator>

#include "base/rtl/byteio.h"
#include "base/rtl/log.h"
#include "char/charcontext.h"
#include "char/charmsg.h"
#include "char/charmsgint.h"
#include "char/charstore.h"

namespace {

constexpr uint32_t NAME_UNITS = 32;
constexpr uint32_t WORD_LIST_MAX = 64;

// A name field, copied out so it is terminated even when the server filled
// every unit.
struct Name {
    explicit Name(ByteReader* reader) {
        for (uint32_t i = 0; i < NAME_UNITS; ++i)
            units[i] = (char16_t)reader->U16();
        units[NAME_UNITS] = 0;
    }
    char16_t units[NAME_UNITS + 1];
};

void HeroSetAiMode(ByteReader* r) {
    const uint32_t agent = r->U32();
    CharCliPetSetAiMode(agent, r->U32());
}

void HeroSetTarget(ByteReader* r) {
    const uint32_t agent = r->U32();
    CharCliPetSetTarget(agent, r->U32());
}

void MoraleSet(ByteReader* r) {
    const uint32_t agent = r->U32();
    CharCliMoraleSet(agent, (int32_t)r->U32());
}

void ObserveAgent(ByteReader* r) {
    const uint32_t agent = r->U32();
    CharCliObserveAgent(agent, r->U32());
}

void ObserveMarker(ByteReader* r) {
    // The flag that follows is not used.
    CharCliObserveMarker(r->U32());
}

void PetAdd(ByteReader* r) {
    const uint32_t agent = r->U32();
    const uint32_t owner = r->U32();
    const Name name(r);
    // The AI mode comes before the two values.
    const uint32_t aiMode = r->U32();
    const uint32_t first = r->U32();
    const uint32_t second = r->U32();
    if (r->Ok())
        CharCliPetAdd(agent, owner, name.units, first, second, aiMode);
}

void PetRemove(ByteReader* r) {
    CharCliPetRemove(r->U32());
}

void PetRename(ByteReader* r) {
    const uint32_t agent = r->U32();
    const Name name(r);
    if (r->Ok())
        CharCliPetRename(agent, name.units);
}

void WordListAppend(ByteReader* r) {
    const uint32_t count = r->U32();
    uint32_t words[WORD_LIST_MAX];
    for (uint32_t& word : words)
        word = r->U32();
    if (!r->Ok())
        return;
    if (count > WORD_LIST_MAX) {
        LogMsg(LOG_ERROR, "Char: word list of %u words dropped", count);
        return;
    }
    CharCliWordListAppend(count, words);
}

void ScoreHistory(ByteReader* r) {
    const uint32_t slices = r->U32();
    CharCliScoreHistory(slices, r->U32());
}

void ScoreSlice(ByteReader* r) {
    const uint32_t slice = r->U32();
    CharCliScoreSlice(slice, r->U32());
}

const CharMsgHandler s_handlers[] = {
    {CHAR_MSG_HERO_SET_AI_MODE, HeroSetAiMode},
    {CHAR_MSG_HERO_SET_TARGET, HeroSetTarget},
    {CHAR_MSG_MORALE_SET, MoraleSet},
    {CHAR_MSG_OBSERVE_AGENT, ObserveAgent},
    {CHAR_MSG_OBSERVE_MARKER, ObserveMarker},
    {CHAR_MSG_PET_ADD, PetAdd},
    {CHAR_MSG_PET_REMOVE, PetRemove},
    {CHAR_MSG_PET_RENAME, PetRename},
    {CHAR_MSG_DWORD_LIST_APPEND, WordListAppend},
    {CHAR_MSG_SCORE_HISTORY, ScoreHistory},
    {CHAR_MSG_SCORE_SLICE, ScoreSlice},
};

}  // namespace

bool CharMsgHandleStore(uint32_t id, const uint8_t* record, uint32_t bytes) {
    if (!CharCliContextGet())
        return false;
    return CharMsgRunHandler(s_handlers, std::size(s_handlers), id, record, bytes);
}
