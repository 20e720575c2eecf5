// Stats with their deferred flush, faction maxima, account flags, titles.
#include "char/charstat.h"

#include "agentview/fake/avcharfake.h"
#include "agentview/fake/avqueuefake.h"
#include "base/rtl/log.h"
#include "base/rtl/rtlassert.h"
#include "base/rtl/str.h"
#include "char/charbase.h"
#include "char/charcontext.h"
#include "char/chardata.h"
#include "comm/commcli.h"
#include "engine/frame/frapi.h"
#include "engine/text/textapi.h"

namespace {

// Writes the server's numbers into the CharCliContext, tells the user interface through
// FrameBroadcastMsg and answers its queries. A stat has two values: CharCliStatAdd changes pending
// at once, while the queries return shown. The first increment queues CharCliStatFlushCallback
// through AvQueueCall, and CharCliStatFlush then brings shown up to pending and announces the
// differences. Faction values, account flags and titles skip this delay. Titles and tiers lie in
// arrays indexed by their id, which grow when a higher id arrives.
constexpr uint32_t TEXT_LEVEL_LINE = 84410;
constexpr uint32_t TEXT_TENTHS = 33145;
constexpr uint32_t TEXT_NUMBER = 4;
constexpr uint32_t TEXT_SEX_FEMALE = 10;
constexpr uint32_t TEXT_SEX_MALE = 11;
constexpr uint32_t TEXT_TIER_WITH_RANK = 33146;

// Callers use the result without a check, so a missing context stops here.
CharCliContext* Ctx() {
    CharCliContext* context = CharCliContextGet();
    ASSERT(context);
    return context;
}

// A copy with room for its terminator, even of an empty text.
void CopyText(TArray<char16_t>* dest, const char16_t* text) {
    // Counting the terminator gives even an empty text a count of 1. A count of 0 therefore marks
    // a text that was never set, which TextOf and CharCliTitleSetPoints rely on.
    dest->Assign(text, StrLen(text) + 1);
}

// Null means the text was never set; a text set to empty comes back as an empty string.
const char16_t* TextOf(const TArray<char16_t>& text) {
    return text.Count() ? text.Ptr() : nullptr;
}

// The message carries no value, so listeners must query it; it is stored first so that they find
// the new one.
void SetFaction(uint32_t index, uint32_t value, uint32_t msg) {
    Ctx()->factionValue[index] = value;
    FrameBroadcastMsg(msg, 0, 0);
}

}  // namespace

void CharCliStatsSetAll(const uint32_t values[CHAR_STATS]) {
    CharCliContext* context = Ctx();
    for (uint32_t i = 0; i < CHAR_STATS; ++i) {
        CharCliStat& stat = context->stat[i];
        // A stat that showed 0 is filled silently: 0 to 500 sends nothing, while 500 to 600 or 500
        // to 0 does.
        const bool changed = stat.shown && stat.shown != values[i];
        // Setting both values discards increments not yet flushed. A flush still in the queue then
        // finds this stat equal and stays quiet about it.
        stat.pending = stat.shown = values[i];
        if (changed)
            FrameBroadcastMsg(CHAR_UI_STAT_CHANGED, i, 0);
    }
}

void CharCliFactionSetA(uint32_t value) {
    SetFaction(0, value, CHAR_UI_FACTION_A);
}
void CharCliFactionSetB(uint32_t value) {
    SetFaction(1, value, CHAR_UI_FACTION_B);
}
void CharCliFactionSetC(uint32_t value) {
    SetFaction(2, value, CHAR_UI_FACTION_C);
}
void CharCliFactionSetD(uint32_t value) {
    SetFaction(3, value, CHAR_UI_FACTION_D);
}

void CharCliStatAdd(uint32_t stat, int32_t delta) {
    if (stat >= CHAR_STATS) {
        LogMsg(LOG_ERROR, "Char: increment of stat %u dropped", stat);
        return;
    }
    CharCliContext* context = Ctx();
    // Unsigned addition wraps, so a negative delta subtracts: 100 with a delta of -30 becomes 70.
    context->stat[stat].pending += (uint32_t)delta;
    // Only the display of the gain depends on a controlled character and a delta of 0 or more; the
    // increment above counts either way.
    if (context->playerControlledChar && delta >= 0) {
        const uint32_t agent = context->playerControlledChar->m_agent;
        // The faction stats are not numbered in a row, so each is mapped to its index of 0 to 3 by
        // hand: stat 11 is index 2, stat 5 is index 3.
        switch (stat) {
            case CHAR_STAT_EXPERIENCE:
                AvCharShowGainA(agent, (uint32_t)delta);
                break;
            case CHAR_STAT_FACTION_A:
                AvCharShowGain(agent, 0, (uint32_t)delta);
                break;
            case CHAR_STAT_FACTION_B:
                AvCharShowGain(agent, 1, (uint32_t)delta);
                break;
            case CHAR_STAT_FACTION_C:
                AvCharShowGain(agent, 2, (uint32_t)delta);
                break;
            case CHAR_STAT_FACTION_D:
                AvCharShowGain(agent, 3, (uint32_t)delta);
                break;
            default:
                break;
        }
    }
    // One queued call serves all increments that arrive before it runs.
    if (!context->pendingStat) {
        context->pendingStat = 1;
        AvQueueCall(CharCliStatFlushCallback);
    }
}

void CharCliStatFlushCallback() {
    CharCliContext* context = Ctx();
    // Cleared before the flush, so that a later increment can queue a new call. The assertion
    // fails if the callback runs without having been queued.
    --context->pendingStat;
    ASSERTMSG(!context->pendingStat, "!context->pendingStat");
    CharCliStatFlush();
}

void CharCliStatFlush() {
    CharCliContext* context = Ctx();
    // Two passes: every shown value is updated before the first broadcast, so a listener that
    // reads another stat does not get an old number.
    bool noted[CHAR_STATS] = {};
    for (uint32_t i = 0; i < CHAR_STATS; ++i) {
        CharCliStat& stat = context->stat[i];
        // Increments that cancel out, such as +5 and -5, leave the values equal and cause no
        // message.
        if (stat.pending != stat.shown) {
            stat.shown = stat.pending;
            noted[i] = true;
        }
    }
    for (uint32_t i = 0; i < CHAR_STATS; ++i) {
        if (!noted[i])
            continue;
        FrameBroadcastMsg(CHAR_UI_STAT_CHANGED, i, 0);
        if (i != CHAR_STAT_LEVEL)
            continue;
        const uint32_t v = context->stat[i].shown;
        // The second number of the line is 5 up to 10, 10 from 11 to 15, and 15 from 16 on.
        const uint32_t level = v >= 16 ? 15 : v < 11 ? 5 : 10;
        const char16_t* text =
            TextMakeCodedV(TEXT_LEVEL_LINE, TEXT_PARAM_NUM1, v, TEXT_PARAM_NUM1 + 1, level, TEXT_PARAM_END);
        CommCliDisplayText(CHAR_CHAT_CHANNEL_NOTICE, text);
    }
}

void CharCliAccountFlagsSet(uint32_t bits, uint32_t mask) {
    CharCliContext* context = Ctx();
    // Bits outside the mask keep their old value: flags 0xc with mask 0x6 and bits 0x2 become 0xa.
    context->accountFlags = bits | (context->accountFlags & ~mask);
    // The payload lives on the stack and is gone once this function returns, so a receiver must
    // copy what it wants to keep.
    const uint32_t payload[2] = {mask, context->accountFlags};
    FrameBroadcastMsg(CHAR_UI_ACCOUNT_FLAGS, (uintptr_t)payload, 0);
}

void CharCliTitleTierSet(uint32_t tier, uint32_t flags, uint32_t rank, const char16_t* name) {
    // Checked before the array grows, since the id decides its size; 0xffffffff would even wrap
    // tier + 1 to 0.
    if (tier >= CHAR_TITLE_MAX_ID) {
        LogMsg(LOG_ERROR, "Char: title tier %u dropped", tier);
        return;
    }
    TArray<CharCliTitleTier>& tiers = Ctx()->titleTierArray;
    if (tier >= tiers.Count())
        tiers.SetCount(tier + 1);
    // Taken only after SetCount, because growing may move the rows. Tier 40 in an array of 10
    // makes 41 rows, of which 10 to 39 have not been set.
    CharCliTitleTier& row = tiers[tier];
    row.flags = flags;
    row.rank = rank;
    CopyText(&row.name, name);
}

void CharCliTitleSet(uint32_t title, const uint32_t words[CHAR_TITLE_WORDS], const char16_t* text1,
                     const char16_t* text2) {
    if (title >= CHAR_TITLE_MAX_ID) {
        LogMsg(LOG_ERROR, "Char: title %u dropped", title);
        return;
    }
    TArray<CharCliTitle>& titles = Ctx()->titleArray;
    if (title >= titles.Count())
        titles.SetCount(title + 1);
    CharCliTitle& row = titles[title];
    // The position in words is the only link between the message and the fields, so this order
    // must match the record.
    row.flags = words[0];
    row.points = words[1];
    row.tier = words[2];
    row.tierStartPoints = words[3];
    row.nextTier = words[4];
    row.nextTierPoints = words[5];
    row.rankScale = words[6];
    row.lastTier = words[7];
    CopyText(&row.text1, text1);
    CopyText(&row.text2, text2);
    // Sent last, when the whole row including its texts is in place.
    FrameBroadcastMsg(CHAR_UI_TITLE_CHANGED, title, 0);
}

void CharCliTitleSetPoints(uint32_t title, uint32_t points) {
    TArray<CharCliTitle>& titles = Ctx()->titleArray;
    // A title whose row CharCliTitleSet has not filled is ignored without a log; the count of
    // text2 tells, being at least 1 after any set.
    if (title >= titles.Count() || titles[title].text2.Count() < 1)
        return;
    titles[title].points = points;
    FrameBroadcastMsg(CHAR_UI_TITLE_CHANGED, title, 0);
}

uint32_t CharCliGetStat(uint32_t stat) {
    ASSERTMSG(stat < CHAR_STATS, "stat < arrsize(context->stat)");
    return Ctx()->stat[stat].shown;
}

uint32_t CharCliGetFactionA() {
    return Ctx()->factionValue[0];
}
uint32_t CharCliGetFactionB() {
    return Ctx()->factionValue[1];
}
uint32_t CharCliGetFactionC() {
    return Ctx()->factionValue[2];
}
uint32_t CharCliGetFactionD() {
    return Ctx()->factionValue[3];
}

void CharCliGetExperienceRange(uint32_t experience, uint32_t* low, uint32_t* high) {
    CharDataExperienceGetSkillRange(experience, low, high);
}

uint32_t CharCliGetSkillPrice(uint32_t learned) {
    return CharDataGetSkillPrice(learned);
}

uint32_t CharCliGetFactionBalance() {
    const uint32_t a = CharCliGetStat(CHAR_STAT_FACTION_A);
    const uint32_t b = CharCliGetStat(CHAR_STAT_FACTION_B);
    // Gives 0 when A is larger, 1 when B is, and 4 for a tie: 300 against 500 gives 1. Increments
    // still pending do not count.
    return a == b ? 4 : b > a ? 1 : 0;
}

uint32_t CharCliGetAccountFlags() {
    return Ctx()->accountFlags;
}

uint32_t CharCliGetStatVisible(uint32_t vis) {
    ASSERTMSG(vis < CHAR_STATS_VIS, "vis < CHAR_STATS_VIS");
    // Moves the wanted bit to the bottom: flags 0x6 give 1 for vis 1 and 0 for vis 3.
    return (Ctx()->accountFlags >> vis) & 1;
}

// Start with *iterator at 0. With points of 0, 50, 0 and 20, the calls return 1, then 3, then -1,
// leaving the iterator at 2, 4 and 4.
int32_t CharCliTitleEnum(uint32_t* iterator) {
    ASSERT(iterator);
    const TArray<CharCliTitle>& titles = Ctx()->titleArray;
    for (uint32_t i = *iterator; i < titles.Count(); ++i) {
        if (titles[i].points) {
            *iterator = i + 1;
            return (int32_t)i;
        }
    }
    *iterator = titles.Count();
    return -1;
}

// The pointer leads into the array, so do not hold it across a CharCliTitleSet, which may grow the
// array. An unknown id asserts here, whereas CharCliGetTitlePoints answers 0.
const CharCliTitle* CharCliGetTitleRecord(uint32_t title) {
    const TArray<CharCliTitle>& titles = Ctx()->titleArray;
    ASSERTMSG(title < titles.Count(), "index < m_count");
    return &titles[title];
}

const char16_t* CharCliGetTitleText1(uint32_t title) {
    return TextOf(CharCliGetTitleRecord(title)->text1);
}

const char16_t* CharCliGetTitleText2(uint32_t title) {
    return TextOf(CharCliGetTitleRecord(title)->text2);
}

uint32_t CharCliGetTitlePoints(uint32_t title) {
    const TArray<CharCliTitle>& titles = Ctx()->titleArray;
    return title < titles.Count() ? titles[title].points : 0;
}

const CharCliTitleTier* CharCliGetTitleTierRecord(uint32_t tier) {
    const TArray<CharCliTitleTier>& tiers = Ctx()->titleTierArray;
    ASSERTMSG(tier < tiers.Count(), "index < m_count");
    return &tiers[tier];
}

const char16_t* CharCliGetTitleTierName(uint32_t tier, uint32_t sexFlag, uint32_t withRank) {
    const CharCliTitleTier* row = CharCliGetTitleTierRecord(tier);
    const char16_t* name = TextOf(row->name);
    // The bare name may be null, if the tier's row exists but its name was never set.
    if (!withRank)
        return name;
    const char16_t* sex = TextMakeCoded(sexFlag ? TEXT_SEX_FEMALE : TEXT_SEX_MALE);
    // A tier name the server sent that does not hold as a coded string is
    // left out rather than nested into one that would not either.
    const char16_t* nested = name && TextValidateCoded(name) ? name : TextMakeCoded(0);
    // The arguments are pairs of parameter id and value up to TEXT_PARAM_END: the name is the
    // first coded parameter, the formatted rank the second. The result is appended to the text for
    // the sex.
    return TextAppendCodedV(sex, TEXT_TIER_WITH_RANK, TEXT_PARAM_CODED1, nested, TEXT_PARAM_CODED1 + 1,
                            CharCliFormatTitleRank(row->flags, row->rank), TEXT_PARAM_END);
}

const char16_t* CharCliFormatTitleRank(uint32_t flags, uint32_t value) {
    // Bit 0 marks a value in tenths, passed as whole part and remainder: 127 becomes 12 and 7.
    // Without the bit, 127 goes in as it is.
    if (flags & 1)
        return TextMakeCodedV(TEXT_TENTHS, TEXT_PARAM_NUM1, value / 10, TEXT_PARAM_NUM1 + 1, value % 10,
                              TEXT_PARAM_END);
    return TextMakeCodedV(TEXT_NUMBER, TEXT_PARAM_NUM1, value, TEXT_PARAM_END);
}
