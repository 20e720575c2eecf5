// Handlers of the stats, faction, account flag and title messages.
#include <iterator>

#include "base/rtl/byteio.h"
#include "base/rtl/log.h"
#include "char/charcontext.h"
#include "char/charmsg.h"
#include "char/charmsgint.h"
#include "char/charsayint.h"
#include "char/charstat.h"

namespace {

// Turns each record into one call of the CharCli operations that hold the stats and titles.
// Handlers that read several fields collect them all and call only if r->Ok() holds, so a record
// that ends early changes nothing; the four faction handlers pass their single word straight on.
// CharStatMsgHandle is the way in and finds the handler through s_handlers.
constexpr uint32_t TITLE_TEXT_UNITS = 8;

void StatsSetAll(ByteReader* r) {
    // Gathered in a local array first, so that the stats are replaced together or not at all.
    uint32_t values[CHAR_STATS];
    for (uint32_t& value : values)
        value = r->U32();
    if (r->Ok())
        CharCliStatsSetAll(values);
}

void FactionSet1(ByteReader* r) {
    CharCliFactionSetA(r->U32());
}
void FactionSet2(ByteReader* r) {
    CharCliFactionSetB(r->U32());
}
void FactionSet3(ByteReader* r) {
    CharCliFactionSetC(r->U32());
}
void FactionSet4(ByteReader* r) {
    CharCliFactionSetD(r->U32());
}

void StatAdd(ByteReader* r) {
    const uint32_t stat = r->U32();
    // Signed, as an increment may take away: 0xffffffff is -1.
    const int32_t delta = (int32_t)r->U32();
    if (r->Ok())
        CharCliStatAdd(stat, delta);
}

void AccountFlags(ByteReader* r) {
    const uint32_t bits = r->U32();
    const uint32_t mask = r->U32();
    if (r->Ok())
        CharCliAccountFlagsSet(bits, mask);
}

void TitleTierSet(ByteReader* r) {
    const uint32_t tier = r->U32();
    const uint32_t flags = r->U32();
    const uint32_t rank = r->U32();
    // The text follows the three numbers, so it is read after them. As a named object it lasts
    // through the call below, which makes its own copy.
    const CharMsgText<TITLE_TEXT_UNITS> name(r);
    if (r->Ok())
        CharCliTitleTierSet(tier, flags, rank, name.Get());
}

void TitleSetPoints(ByteReader* r) {
    const uint32_t title = r->U32();
    const uint32_t points = r->U32();
    if (r->Ok())
        CharCliTitleSetPoints(title, points);
}

void TitleSet(ByteReader* r) {
    const uint32_t title = r->U32();
    // CharCliTitleSet assigns these words to fields by position, so they must stay in record
    // order.
    uint32_t words[CHAR_TITLE_WORDS];
    for (uint32_t& word : words)
        word = r->U32();
    // Separate declarations fix the order in which the two texts are read.
    const CharMsgText<TITLE_TEXT_UNITS> text1(r);
    const CharMsgText<TITLE_TEXT_UNITS> text2(r);
    if (r->Ok())
        CharCliTitleSet(title, words, text1.Get(), text2.Get());
}

const CharMsgHandler s_handlers[] = {
    {CHAR_MSG_STATS_SET_ALL, StatsSetAll},   {CHAR_MSG_FACTION_SET1, FactionSet1},
    {CHAR_MSG_FACTION_SET2, FactionSet2},    {CHAR_MSG_FACTION_SET3, FactionSet3},
    {CHAR_MSG_FACTION_SET4, FactionSet4},    {CHAR_MSG_STAT_ADD, StatAdd},
    {CHAR_MSG_ACCOUNT_FLAGS, AccountFlags},  {CHAR_MSG_TITLE_TIER_SET, TitleTierSet},
    {CHAR_MSG_TITLE_SET_POINTS, TitleSetPoints}, {CHAR_MSG_TITLE_SET, TitleSet},
};

}  // namespace

// Visible to other source files, unlike the handlers above. It only logs; what becomes of the
// message is up to the caller.
void LogCount(uint32_t id, uint32_t count, uint32_t max) {
    LogMsg(LOG_ERROR, "Char: message %u counts %u values, at most %u", id, count, max);
}

bool CharStatMsgHandle(uint32_t id, const uint8_t* record, uint32_t bytes) {
    return CharMsgRunHandler(s_handlers, std::size(s_handlers), id, record, bytes);
}
