// Token tables: keywords recognised case-insensitively at the start of a
// text. Tokens are hashed over the shortest token's length only, so a match
// costs one short hash and usually one comparison.
#pragma once

#include <cstdint>

#include "base/rtl/array.h"

struct TokenTablePair {
    const char16_t* m_token;  // the caller's; must outlive the table
    int32_t m_id;
};

struct TokenTable {
    struct TokenSlot {
        const char16_t* m_token;  // null: empty
        int32_t m_id;
        uint32_t m_hash;
        uint32_t m_length;
    };
    struct IdSlot {
        const char16_t* m_token;  // null: empty
        int32_t m_id;
    };

    TArray<TokenSlot> m_tokenSlots;
    TArray<IdSlot> m_idSlots;
    uint32_t m_slotMask = 0;
    uint32_t m_hashLength = 0;
};

void TokenTableInit(TokenTable* table, uint32_t count, const TokenTablePair* pairs);
// When the text starts with a token: advances *text past it, sets *id and
// returns true. Of two tokens that both start the text, the one given first
// wins. Otherwise *id is -1 and the result false.
bool TokenTableMatch(const TokenTable* table, const char16_t** text, int32_t* id);
// A token equal to the whole text; -1 and false when none.
bool TokenTableFind(const TokenTable* table, const char16_t* text, int32_t* id);
// The token given for an id; null when none.
const char16_t* TokenTableGetToken(const TokenTable* table, int32_t id);
