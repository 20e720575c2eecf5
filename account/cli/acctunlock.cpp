// The account's unlocks: heroes, skills and PvP unlocks with their item-code
// words, as the game server sends them.
#include <algorithm>

#include "account/cli/acctcliint.h"
#include "base/rtl/byteio.h"
#include "base/rtl/log.h"
#include "base/rtl/sortedarray.h"
#include "const/constgame.h"
#include "engine/frame/frapi.h"
#include "item/cli/itemcli.h"

namespace {

// The unlock table's row: word 0 goes with the notice; word 8 is the
// count of default code words, which start at word 9.
constexpr uint32_t ROW_DEFAULT_COUNT = 8;
constexpr uint32_t ROW_DEFAULT_WORDS = 9;
// Leaves space for one default word, 10 - 9, which is the limit DefaultWords applies to the row's
// own count.
constexpr uint32_t ROW_WORDS = 10;

AccountCliUnlockState& State() {
    return AccountCliGetContext()->unlocks;
}

// The entries must be sorted by unlock for this search. When the unlock is missing, "at" receives
// the position where it belongs, which AccountCliPvpUnlockSet uses for its insert.
AccountPvpUnlockEntry* FindEntry(AccountCliUnlockState& state, uint32_t unlock, uint32_t* at = nullptr) {
    return ArraySearchSorted(&state.entries, unlock, at);
}

// Rewrites the pool with the live words only, in entry order.
void Compact(TArray<uint32_t>* pool, TArray<AccountPvpUnlockEntry>* entries) {
    TArray<uint32_t> live(64);
    for (AccountPvpUnlockEntry& entry : *entries) {
        // Taken before the append, so it is where this entry's words will start. With the pool a b
        // c d e and entries covering "d e" and "a", the new pool is d e a and the entries start at
        // 0 and 2.
        const uint32_t first = live.Count();
        live.Append(pool->Ptr() + entry.firstWord, entry.wordCount);
        entry.firstWord = first;
    }
    *pool = std::move(live);
}

// A long session of changed unlocks leaves words behind; they go once they
// are the greater part.
void CompactIfMostlyDead(TArray<uint32_t>* pool, TArray<AccountPvpUnlockEntry>* entries) {
    const uint32_t dead = AccountUnlockDeadWords(*pool, *entries);
    // In a pool of 10 words, 6 dead against 4 live compacts, while 5 against 5 does not.
    // Compaction changes firstWord and replaces the pool, so word addresses taken earlier must not
    // be used afterwards.
    if (dead > pool->Count() - dead)
        Compact(pool, entries);
}

// The words returned lie in the constant table, not in the pool. The row's count is capped so that
// the reader never leaves the row.
void DefaultWords(uint32_t unlock, uint32_t* count, const uint32_t** words) {
    const uint32_t* row = ConstItemPvpGetUnlock(unlock);
    *count = std::min(row[ROW_DEFAULT_COUNT], ROW_WORDS - ROW_DEFAULT_WORDS);
    *words = row + ROW_DEFAULT_WORDS;
}

// Keeps an index from a message out of the bit arrays and the unlock table unless it is in range.
bool ValidUnlock(uint32_t id, uint32_t unlock) {
    if (unlock < ITEM_PVP_UNLOCK_COUNT)
        return true;
    LogMsg(LOG_WARNING, "Account message %u: unlock %u dropped", id, unlock);
    return false;
}

void Notify(uint32_t msg, uint32_t value) {
    // A local array, so listeners must take the value before the broadcast returns.
    const uint32_t payload[2] = {value, 0};
    FrameBroadcastMsg(msg, (uintptr_t)payload, 0);
}

void ReplaceBits(CBitArray* bits, ByteReader* reader, uint32_t maxWords) {
    // Caps the count at what the ids can address: 8 words make 256 heroes, 128 words make 4096
    // skills. The old set is replaced, not merged.
    const uint32_t count = std::min(reader->U32(), maxWords);
    bits->SetCount(count);
    for (uint32_t i = 0; i < count; ++i)
        (*bits)[i] = reader->U32();
    BitArrayTrim(bits, count);
}

void PvpUnlockRemove(uint32_t unlock) {
    AccountCliUnlockState& state = State();
    // Removing an unlock the account does not have changes nothing and sends no notice.
    if (!BitArrayTest(&state.pvp, unlock))
        return;
    BitArrayClearBit(&state.pvp, unlock);
    uint32_t at = 0;
    if (FindEntry(state, unlock, &at))
        state.entries.DeleteOrdered(at);
    else
        LogMsg(LOG_WARNING, "Account: PvP unlock %u was set without its words", unlock);
    // Deleting the entry only left its words unreferenced in the pool; this reclaims them once
    // they outweigh the rest.
    CompactIfMostlyDead(&state.pool, &state.entries);
    Notify(ACCOUNT_UI_PVP_REMOVED, unlock);
}

// Collects one unlock of a full list without touching the live state, so look-ups keep answering
// from the old list until the commit. Staged entries stay in order of arrival, hence the linear
// search for a duplicate.
void PvpUnlockStage(uint32_t unlock, uint32_t wordCount, const uint32_t* words) {
    AccountCliUnlockState& state = State();
    // A second word list for one unlock replaces the first.
    if (BitArrayTest(&state.stagedPvp, unlock)) {
        for (uint32_t i = 0; i < state.stagedEntries.Count(); ++i) {
            if (state.stagedEntries[i].unlock == unlock) {
                state.stagedEntries.DeleteOrdered(i);
                break;
            }
        }
    }
    BitArraySet(&state.stagedPvp, unlock);
    // The entry must be added before its words, because the pool's present count is where they
    // will begin.
    state.stagedEntries.Add({unlock, state.stagedPool.Count(), wordCount});
    state.stagedPool.Append(words, wordCount);
    CompactIfMostlyDead(&state.stagedPool, &state.stagedEntries);
}

// Replaces the whole PvP state with the staged one. Unlocks that were not staged are gone
// afterwards, so a commit with nothing staged leaves the account with none.
void PvpUnlockCommit() {
    AccountCliUnlockState& state = State();
    // The look-ups binary-search the entries: the server's order may be any.
    std::stable_sort(state.stagedEntries.begin(), state.stagedEntries.end(),
                     [](const AccountPvpUnlockEntry& a, const AccountPvpUnlockEntry& b) { return a.unlock < b.unlock; });
    Compact(&state.stagedPool, &state.stagedEntries);
    state.pool = std::move(state.stagedPool);
    state.entries = std::move(state.stagedEntries);
    state.pvp = std::move(state.stagedPvp);
    // Empties the staged containers so that the next list does not start with remains of this one.
    state.stagedPool.Destroy();
    state.stagedEntries.Destroy();
    state.stagedPvp.Destroy();
    state.flags |= ACCOUNT_UNLOCK_FLAG_RECEIVED;
    FrameBroadcastMsg(ACCOUNT_UI_PVP_RECEIVED, 0, 0);
}

// The words of a struct field: its count, then up to `max` words.
uint32_t ReadWords(ByteReader* reader, uint32_t* words, uint32_t max) {
    // With a count of 6 and a limit of 4, four words are kept and two stay unread in the record.
    // The word list must therefore be the last field a message reads.
    const uint32_t count = reader->U32();
    const uint32_t kept = std::min(count, max);
    for (uint32_t i = 0; i < kept; ++i)
        words[i] = reader->U32();
    return kept;
}

}  // namespace

uint32_t AccountUnlockDeadWords(const TArray<uint32_t>& pool, const TArray<AccountPvpUnlockEntry>& entries) {
    // Summed in 64 bits so that the counts cannot wrap. A pool of 12 words with entries of 3 and 4
    // has 5 dead ones; a sum above the pool size gives 0 instead of a huge difference.
    uint64_t live = 0;
    for (const AccountPvpUnlockEntry& entry : entries)
        live += entry.wordCount;
    return live >= pool.Count() ? 0 : pool.Count() - (uint32_t)live;
}

int AccountUnlockHandle(uint32_t id, const void* record, uint32_t bytes) {
    ByteReader reader(record, bytes);
    // Steps over the record's first word; the fields read below start at the second. The reads
    // must keep the order of the fields, including those whose value is dropped later.
    reader.U32();
    AccountCliUnlockState& state = State();
    uint32_t words[ACCOUNT_UNLOCK_MAX_WORDS];
    switch (id) {
        case 16: {
            const uint32_t hero = reader.U32() & 0xff;
            BitArrayClearBit(&state.heroes, hero);
            Notify(ACCOUNT_UI_HERO_REMOVED, hero);
            break;
        }
        case 23: {
            uint32_t payload[4];
            payload[0] = reader.U32() & 0xff;
            payload[1] = reader.U32() & 0xff;
            payload[2] = reader.U32();
            payload[3] = reader.U32();
            const bool silent = (reader.U32() & 0xff) != 0;
            BitArraySet(&state.heroes, payload[0]);
            if (!silent)
                FrameBroadcastMsg(ACCOUNT_UI_HERO_ADDED, (uintptr_t)payload, 0);
            break;
        }
        case 24:
            ReplaceBits(&state.heroes, &reader, 8);
            FrameBroadcastMsg(ACCOUNT_UI_HEROES_SET, 0, 0);
            break;
        case 17: {
            const uint32_t unlock = reader.U32() & 0xffff;
            if (ValidUnlock(id, unlock))
                PvpUnlockRemove(unlock);
            break;
        }
        case 25: {
            const uint32_t unlock = reader.U32() & 0xffff;
            const bool silent = (reader.U32() & 0xff) != 0;
            const uint32_t count = ReadWords(&reader, words, ACCOUNT_UNLOCK_MAX_WORDS);
            if (ValidUnlock(id, unlock))
                AccountCliPvpUnlockSet(unlock, silent, count, words);
            break;
        }
        case 26: {
            const uint32_t unlock = reader.U32() & 0xffff;
            const uint32_t count = ReadWords(&reader, words, ACCOUNT_UNLOCK_MAX_WORDS);
            if (ValidUnlock(id, unlock))
                PvpUnlockStage(unlock, count, words);
            break;
        }
        case 27:
            PvpUnlockCommit();
            break;
        case 18: {
            const uint32_t skill = reader.U32() & 0xffff;
            BitArrayClearBit(&state.skills, skill);
            Notify(ACCOUNT_UI_SKILL_REMOVED, skill);
            break;
        }
        case 28: {
            const uint32_t skill = reader.U32() & 0xffff;
            const bool silent = (reader.U32() & 0xff) != 0;
            BitArraySet(&state.skills, skill);
            if (!silent)
                Notify(ACCOUNT_UI_SKILL_ADDED, skill);
            break;
        }
        case 29:
            ReplaceBits(&state.skills, &reader, 128);
            FrameBroadcastMsg(ACCOUNT_UI_SKILLS_SET, 0, 0);
            break;
        default:
            LogMsg(LOG_WARNING, "Account message %u dropped", id);
            break;
    }
    // The result is 1 even for messages that were dropped.
    return 1;
}

// Adds an unlock or changes its words. It checks its arguments itself because it can be called
// without AccountUnlockHandle.
void AccountCliPvpUnlockSet(uint32_t unlock, bool silent, uint32_t wordCount, const uint32_t* words) {
    if (unlock >= ITEM_PVP_UNLOCK_COUNT || wordCount > ACCOUNT_UNLOCK_MAX_WORDS) {
        LogMsg(LOG_WARNING, "Account: PvP unlock %u of %u words dropped", unlock, wordCount);
        return;
    }
    AccountCliUnlockState& state = State();
    BitArraySet(&state.pvp, unlock);
    uint32_t at = 0;
    AccountPvpUnlockEntry* entry = FindEntry(state, unlock, &at);
    // Words of the same count are overwritten in place and leave nothing dead. A different count
    // puts the new words at the end of the pool and abandons the old ones.
    if (entry && entry->wordCount == wordCount) {
        std::copy(words, words + wordCount, state.pool.Ptr() + entry->firstWord);
    } else {
        if (!entry) {
            // Inserting at the position the search returned keeps the entries sorted.
            entry = ArrayInsertAt(&state.entries, at);
            entry->unlock = unlock;
        }
        entry->firstWord = state.pool.Count();
        entry->wordCount = wordCount;
        state.pool.Append(words, wordCount);
        CompactIfMostlyDead(&state.pool, &state.entries);
        // Looked up again after the possible compaction, so the text below is built from the
        // current position of the words.
        entry = FindEntry(state, unlock);
    }
    if (silent)
        return;
    AccountUnlockNotice notice = {unlock, nullptr, nullptr, ConstItemPvpGetUnlock(unlock)[0]};
    ItemCliPvpUnlockGetText(unlock, 1, entry->wordCount, state.pool.Ptr() + entry->firstWord, &notice.name,
                            &notice.description);
    FrameBroadcastMsg(ACCOUNT_UI_PVP_ADDED, (uintptr_t)&notice, 0);
}

// The caller gets the live set, not a copy, so it changes with later messages.
void AccountCliGetHeroUnlocks(const CBitArray** bits) {
    *bits = &State().heroes;
}

void AccountCliGetPvpUnlocks(const CBitArray** bits) {
    *bits = &State().pvp;
}

void AccountCliGetSkillUnlocks(const CBitArray** bits) {
    *bits = &State().skills;
}

// Turns true with the first committed list; a disconnect does not reset it.
bool AccountCliUnlocksReceived() {
    return (State().flags & ACCOUNT_UNLOCK_FLAG_RECEIVED) != 0;
}

// Describes an unlock from the account's own words if it has them, and from the table's defaults
// otherwise, so locked ones can be shown too.
bool AcctCliUnlockQuery(uint32_t unlock, uint32_t flags, const char16_t** name, const char16_t** description) {
    *name = nullptr;
    *description = nullptr;
    if (unlock >= ITEM_PVP_UNLOCK_COUNT)
        return false;
    AccountCliUnlockState& state = State();
    uint32_t count = 0;
    const uint32_t* words = nullptr;
    const AccountPvpUnlockEntry* entry = BitArrayTest(&state.pvp, unlock) ? FindEntry(state, unlock) : nullptr;
    if (entry) {
        count = entry->wordCount;
        words = state.pool.Ptr() + entry->firstWord;
    } else {
        if (BitArrayTest(&state.pvp, unlock)) {
            LogMsg(LOG_WARNING, "Account: PvP unlock %u was set without its words", unlock);
            // A bit without an entry counts as not unlocked. Clearing it keeps the set and the
            // entries in step, and the warning is not repeated on the next query.
            BitArrayClearBit(&state.pvp, unlock);
        }
        DefaultWords(unlock, &count, &words);
    }
    return ItemCliPvpUnlockGetText(unlock, flags, count, count ? words : nullptr, name, description);
}

// Drops only the staged half; the committed unlocks stay usable. Without this, a list cut off
// midway would mix with the one sent on the next connection.
void AccountUnlockDisconnect(AccountCliUnlockState* state) {
    state->stagedPool.Destroy();
    state->stagedEntries.Destroy();
    state->stagedPvp.Destroy();
}
