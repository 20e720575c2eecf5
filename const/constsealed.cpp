// Sealed decks. Every draw takes a generator of its own, so that a
// profession's skills depend only on the deck's seed.
#include "const/constsealed.h"

#include "base/rtl/random.h"
#include "base/rtl/rtlassert.h"
#include "const/constdataint.h"
#include "const/constgame.h"

namespace {

// Professions 1 to 10, each listed exactly once in s_order.
constexpr uint32_t PROFESSIONS_DRAWN = 10;
// Two seeds per profession: numbers 0 to 9 are for the main draws, 10 to 19 for the elite draws.
constexpr uint32_t SEEDS = 2 * PROFESSIONS_DRAWN;
// The order of the professions' seeds and of their parts of the deck.
const uint32_t s_order[PROFESSIONS_DRAWN] = {7, 5, 4, 6, 3, 1, 2, 10, 8, 9};
const uint32_t s_common[] = {0, 2};

// Both arrays are indexed by the profession number itself, so entry 0 stays zero and is not drawn
// from.
struct Seeds {
    uint32_t main[CHAR_PROFESSIONS];
    uint32_t elite[CHAR_PROFESSIONS];
};

// Spreads one deck seed into a main and an elite seed per profession. All twenty numbers are drawn
// whichever profession the caller wants, so a profession gets the same seeds alone or in a full
// deck. For example, profession 7 is first in s_order and takes numbers 0 and 10; profession 5
// takes 1 and 11.
Seeds DrawSeeds(uint32_t seed) {
    RandGen gen;
    RandInit(&gen, seed);
    uint32_t numbers[SEEDS];
    for (uint32_t& n : numbers)
        n = RandNext(&gen);
    Seeds seeds = {};
    for (uint32_t i = 0; i < PROFESSIONS_DRAWN; ++i) {
        seeds.main[s_order[i]] = numbers[i];
        seeds.elite[s_order[i]] = numbers[PROFESSIONS_DRAWN + i];
    }
    return seeds;
}

// The table has no row for "none", so profession 1 is row 0 and profession 10 is row 9. Profession
// 0 would wrap to a huge index, hence the check first.
const ConstSealedPools& Pools(uint32_t profession) {
    ASSERTMSG(profession != CHAR_PROFESSION_NONE, "profession != CHAR_PROFESSION_NONE");
    ASSERTMSG(profession < CHAR_PROFESSIONS, "profession < CHAR_PROFESSIONS");
    return s_sealedPools[profession - 1];
}

// Small decks may ask for fewer picks than the forced ones: no picks then.
uint32_t LessOrNone(uint32_t a, uint32_t b) {
    // The subtraction is unsigned: 3 - 5 would wrap to over four billion picks, so this gives 0
    // instead.
    return a > b ? a - b : 0;
}

// Appends the skills that need no draw, passing over SKILL_NONE entries. The returned count is
// taken off the main picks, and ConstSealedDeckHasSkill counts the same entries for the same
// purpose.
uint32_t ConstSealedDeckAddFixed(TArray<uint32_t>* deck, const ConstSealedPools& pools) {
    uint32_t added = 0;
    for (uint32_t i = 0; i < pools.fixedCount; ++i) {
        if (pools.fixed[i] != SKILL_NONE) {
            deck->Append(&pools.fixed[i], 1);
            ++added;
        }
    }
    return added;
}

// The candidates of a pool draw after its forced extra picks, which `forced`
// receives in order.
void Candidates(RandGen* gen, const uint32_t* main, uint32_t mainCount, const uint32_t* extraA, uint32_t extraACount,
                const uint32_t* extraB, uint32_t extraBCount, TArray<uint32_t>* forced, TArray<uint32_t>* candidates) {
    // List A is handled before list B, and this order fixes which random number each one uses. The
    // order of `candidates` matters too, because later draws choose by index: leftovers of A,
    // leftovers of B, then the main list.
    const uint32_t* extras[] = {extraA, extraB};
    const uint32_t counts[] = {extraACount, extraBCount};
    for (uint32_t e = 0; e < 2; ++e) {
        // An empty list uses up no random number, and skipping it avoids a modulo by zero.
        if (!counts[e])
            continue;
        // With three extras and a random number of 7, the pick is 7 % 3 = 1: entry 1 is forced,
        // and entries 0 and 2 become ordinary candidates.
        const uint32_t pick = RandNext(gen) % counts[e];
        forced->Append(&extras[e][pick], 1);
        for (uint32_t i = 0; i < counts[e]; ++i) {
            if (i != pick)
                candidates->Append(&extras[e][i], 1);
        }
    }
    candidates->Append(main, mainCount);
}

// Draws without replacement. The forced extras go in first and count towards `picks`, but they are
// appended even when `picks` is smaller than their number. A pool that runs out ends the draw
// early with fewer skills.
void ConstSealedDeckDrawPool(TArray<uint32_t>* deck, const uint32_t* main, uint32_t mainCount, const uint32_t* extraA,
                             uint32_t extraACount, const uint32_t* extraB, uint32_t extraBCount, uint32_t seed,
                             uint32_t picks) {
    RandGen gen;
    RandInit(&gen, seed);
    TArray<uint32_t> forced, candidates;
    Candidates(&gen, main, mainCount, extraA, extraACount, extraB, extraBCount, &forced, &candidates);
    deck->Append(forced.Ptr(), forced.Count());
    // With 12 picks and 2 forced extras, 10 are left to draw.
    uint32_t count = LessOrNone(picks, forced.Count());
    while (count && candidates.Count()) {
        const uint32_t index = RandNext(&gen) % candidates.Count();
        deck->Append(&candidates[index], 1);
        // Taking the entry out keeps it from being drawn twice and shrinks the range of the next
        // modulo.
        candidates.DeleteOrdered(index);
        --count;
    }
}

// Replays ConstSealedDeckDrawPool without building a deck. It must take random numbers and remove
// candidates in exactly the same order, so a change to one of the two loops has to be made in the
// other as well.
bool ConstSealedDeckPoolHasSkill(uint32_t skill, const uint32_t* main, uint32_t mainCount, const uint32_t* extraA,
                                 uint32_t extraACount, const uint32_t* extraB, uint32_t extraBCount, uint32_t seed,
                                 uint32_t picks) {
    RandGen gen;
    RandInit(&gen, seed);
    TArray<uint32_t> forced, candidates;
    Candidates(&gen, main, mainCount, extraA, extraACount, extraB, extraBCount, &forced, &candidates);
    for (uint32_t s : forced) {
        if (s == skill)
            return true;
    }
    // A skill that is neither forced nor a candidate can't be drawn, so the replay is skipped for
    // it.
    bool candidate = false;
    for (uint32_t s : candidates)
        candidate = candidate || s == skill;
    if (!candidate)
        return false;
    uint32_t count = LessOrNone(picks, forced.Count());
    while (count && candidates.Count()) {
        const uint32_t index = RandNext(&gen) % candidates.Count();
        if (candidates[index] == skill)
            return true;
        candidates.DeleteOrdered(index);
        --count;
    }
    return false;
}

}  // namespace

// The standard size uses the shares stored with the profession's pools; other sizes give a quarter
// to elites, rounded down. A size of 30 gives 30 / 4 = 7 elite and 30 - 7 = 23 main skills, so the
// two add up to the size.
uint32_t ConstSealedDeckGetEliteCount(uint32_t size, uint32_t profession) {
    const ConstSealedPools& pools = Pools(profession);
    return size == SEALED_DECK_STANDARD_SIZE ? pools.eliteShare : size / 4;
}

uint32_t ConstSealedDeckGetMainCount(uint32_t size, uint32_t profession) {
    const ConstSealedPools& pools = Pools(profession);
    return size == SEALED_DECK_STANDARD_SIZE ? pools.mainShare : size - size / 4;
}

// Appends to whatever the deck already holds. Each profession's part is its fixed skills, then the
// main draw, then the elite draw, with the parts following s_order.
void ConstSealedDeckBuild(TArray<uint32_t>* deck, uint32_t seed, uint32_t size, uint32_t profession, bool noElite) {
    ASSERT(deck);
    ASSERT(profession <= SEALED_DECK_ALL_PROFESSIONS);
    if (!seed)
        return;
    const Seeds seeds = DrawSeeds(seed);
    for (uint32_t prof : s_order) {
        if (profession != SEALED_DECK_ALL_PROFESSIONS && profession != prof)
            continue;
        const ConstSealedPools& pools = Pools(prof);
        const uint32_t mainShare = ConstSealedDeckGetMainCount(size, prof);
        const uint32_t eliteShare = ConstSealedDeckGetEliteCount(size, prof);
        // Fixed skills use up part of the main share: with a share of 15 and 3 fixed skills, the
        // pool draw gets 12 picks.
        const uint32_t fixed = ConstSealedDeckAddFixed(deck, pools);
        ConstSealedDeckDrawPool(deck, pools.main, pools.mainCount, pools.extraA, pools.extraACount, pools.extraB,
                                pools.extraBCount, seeds.main[prof], LessOrNone(mainShare, fixed));
        // Leaving out the elites shortens the deck, as the main share doesn't grow to make up for
        // them.
        if (!noElite)
            ConstSealedDeckDrawPool(deck, pools.elite, pools.eliteCount, nullptr, 0, nullptr, 0, seeds.elite[prof],
                                    eliteShare);
    }
    // For profession 0 the loop above matches nothing, so the deck gains these two entries alone.
    if (profession == SEALED_DECK_ALL_PROFESSIONS || profession == CHAR_PROFESSION_NONE)
        deck->Append(s_common, 2);
}

// Answers from the seed alone by redrawing just the pool in question, so it agrees with
// ConstSealedDeckBuild only for decks of SEALED_DECK_STANDARD_SIZE. SEALED_DECK_ALL_PROFESSIONS
// has no meaning here; the caller asks about one profession at a time.
bool ConstSealedDeckHasSkill(uint32_t skill, uint32_t seed, uint32_t profession, bool elite) {
    if (!seed)
        return true;
    if (profession == CHAR_PROFESSION_NONE)
        return skill == s_common[0] || skill == s_common[1];
    if (elite) {
        const uint32_t picks = ConstSealedDeckGetEliteCount(SEALED_DECK_STANDARD_SIZE, profession);
        const ConstSealedPools& pools = Pools(profession);
        return ConstSealedDeckPoolHasSkill(skill, pools.elite, pools.eliteCount, nullptr, 0, nullptr, 0,
                                           DrawSeeds(seed).elite[profession], picks);
    }
    const uint32_t share = ConstSealedDeckGetMainCount(SEALED_DECK_STANDARD_SIZE, profession);
    const ConstSealedPools& pools = Pools(profession);
    // Must match the count ConstSealedDeckAddFixed returns, or the replay would make a different
    // number of picks than the build.
    uint32_t real = 0;
    for (uint32_t i = 0; i < pools.fixedCount; ++i)
        real += pools.fixed[i] != SKILL_NONE;
    if (ConstSealedDeckPoolHasSkill(skill, pools.main, pools.mainCount, pools.extraA, pools.extraACount, pools.extraB,
                                    pools.extraBCount, DrawSeeds(seed).main[profession], LessOrNone(share, real)))
        return true;
    // Fixed skills belong to the main part whatever the seed drew.
    for (uint32_t i = 0; i < pools.fixedCount; ++i) {
        if (pools.fixed[i] == skill)
            return true;
    }
    return false;
}
