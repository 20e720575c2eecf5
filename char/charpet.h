// The pets (animal companions) the server reports: rows sorted by agent with
// the owner, name, AI mode and locked target.
#pragma once

#include <cstdint>

#include "base/rtl/array.h"

struct CharPet {
    uint32_t agent = 0;
    uint32_t owner = 0;
    TArray<char16_t> name;  // a CharCliText
    uint32_t firstValue = 0;
    uint32_t secondValue = 0;
    uint32_t aiMode = 0;
    uint32_t target = 0;  // locked target agent, 0 none
};

constexpr uint32_t CHAR_PET_CHUNK = 9;

class CharPetList {
public:
    // False when the agent has a row already.
    bool Add(uint32_t agent, uint32_t owner, const char16_t* name, uint32_t firstValue, uint32_t secondValue,
             uint32_t aiMode);
    // False when the agent has no row.
    bool Remove(uint32_t agent);
    CharPet* Find(uint32_t agent);
    const CharPet* Find(uint32_t agent) const;
    // The row at an index, or none past the end.
    const CharPet* At(uint32_t index) const;
    uint32_t Count() const { return m_rows.Count(); }
    void Reset() { m_rows.Destroy(); }

private:
    uint32_t Lower(uint32_t agent) const;
    TArray<CharPet> m_rows{CHAR_PET_CHUNK};
};
