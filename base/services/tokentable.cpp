/*
 * Recognises tokens through two open-addressed hash tables built together, one keyed by a hash of
 * the token's first characters and one by id. TokenTableInit must run first: it sizes both tables
 * to the same power of two and fills them in the order given. Matching and finding share Lookup,
 * which walks a probe chain in the token table and differs only in how much text it compares. The
 * id lookup walks the other table the same way and hands back the caller's own string.
 */
#include "base/services/tokentable.h"

#include "base/rtl/rtlassert.h"
#include "base/rtl/str.h"

namespace {

uint32_t SlotCountFor(uint32_t count) {
    uint32_t slots = 1;
    // At least twice the count, so half the slots or more stay empty and a probe soon meets a
    // null. Three tokens need 6, so 1, 2, 4 become 8.
    while (slots < 2 * count)
        slots <<= 1;
    return slots;
}

// Probes from the text's hash; `whole` compares the entire text.
const TokenTable::TokenSlot* Lookup(const TokenTable* table, const char16_t* text, bool whole) {
    // Even one token gives two slots and mask 1, so mask 0 can only be a table that was not
    // initialised and has no slots.
    if (!table->m_slotMask)
        return nullptr;
    uint32_t hash = StrHashI(text, table->m_hashLength);
    uint32_t mask = table->m_slotMask;
    for (uint32_t i = hash & mask, probes = 0; probes <= mask; i = (i + 1) & mask, ++probes) {
        const TokenTable::TokenSlot& slot = table->m_tokenSlots[i];
        // Slots are not emptied after the build, so the first empty one ends the chain.
        if (!slot.m_token)
            break;
        if (slot.m_hash != hash)
            continue;
        if (whole ? !StrCmpI(slot.m_token, text) : !StrCmpI(slot.m_token, text, slot.m_length))
            return &slot;
    }
    return nullptr;
}

}  // namespace

void TokenTableInit(TokenTable* table, uint32_t count, const TokenTablePair* pairs) {
    ASSERT(table);
    ASSERT(count);
    ASSERT(pairs);
    uint32_t shortest = UINT32_MAX;
    for (uint32_t i = 0; i < count; ++i) {
        ASSERT(pairs[i].m_token);
        uint32_t length = StrLen(pairs[i].m_token);
        shortest = length < shortest ? length : shortest;
    }
    // A text's token length is unknown before the match, so the tokens must hash by a length they
    // all reach: "on" and "offer" both hash by 2 characters. An empty token would make this 0.
    table->m_hashLength = shortest;
    ASSERT(table->m_hashLength);

    uint32_t slots = SlotCountFor(count);
    uint32_t mask = slots - 1;
    table->m_slotMask = mask;
    table->m_tokenSlots.SetCount(slots);
    table->m_tokenSlots.ZeroRange(0, slots);
    table->m_idSlots.SetCount(slots);
    table->m_idSlots.ZeroRange(0, slots);

    for (uint32_t i = 0; i < count; ++i) {
        const TokenTablePair& pair = pairs[i];
        uint32_t hash = StrHashI(pair.m_token, table->m_hashLength);
        uint32_t index = hash & mask;
        // Tokens that can start the same text share a hash and so a chain. Filling it in the given
        // order is what makes Lookup meet the earlier one first.
        while (table->m_tokenSlots[index].m_token)
            index = (index + 1) & mask;
        table->m_tokenSlots[index] = {pair.m_token, pair.m_id, hash, StrLen(pair.m_token)};

        // The cast gives negative ids a slot too: -1 starts at the last one. A repeated id goes
        // further down the chain, so the first token given for it is found.
        index = (uint32_t)pair.m_id & mask;
        while (table->m_idSlots[index].m_token)
            index = (index + 1) & mask;
        table->m_idSlots[index] = {pair.m_token, pair.m_id};
    }
}

bool TokenTableMatch(const TokenTable* table, const char16_t** text, int32_t* id) {
    ASSERT(table);
    ASSERT(text && *text);
    ASSERT(id);
    const TokenTable::TokenSlot* slot = Lookup(table, *text, false);
    if (!slot) {
        *id = -1;
        return false;
    }
    *text += slot->m_length;
    *id = slot->m_id;
    return true;
}

bool TokenTableFind(const TokenTable* table, const char16_t* text, int32_t* id) {
    ASSERT(table);
    ASSERT(text);
    ASSERT(id);
    const TokenTable::TokenSlot* slot = Lookup(table, text, true);
    *id = slot ? slot->m_id : -1;
    return slot != nullptr;
}

const char16_t* TokenTableGetToken(const TokenTable* table, int32_t id) {
    ASSERT(table);
    uint32_t mask = table->m_slotMask;
    if (!mask)
        return nullptr;
    for (uint32_t i = (uint32_t)id & mask, probes = 0; probes <= mask; i = (i + 1) & mask, ++probes) {
        const TokenTable::IdSlot& slot = table->m_idSlots[i];
        if (!slot.m_token)
            break;
        if (slot.m_id == id)
            return slot.m_token;
    }
    return nullptr;
}
