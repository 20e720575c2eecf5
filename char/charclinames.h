// The names the vendor pages use for the character client's requests.
#pragma once

#include <cstdint>

#include "char/charcmd.h"
#include "char/charstat.h"

// Gives vendor and guild pages their own names for character client requests. Each inline function
// passes its arguments on unchanged and in the same order, adding no checks and keeping no state,
// so any limits are those of the function it calls.
inline void CharCliTransact(uint32_t service, uint32_t giveGold, uint32_t giveCount, const uint32_t* giveItems,
                            const uint32_t* giveCounts, uint32_t recvGold, uint32_t recvCount,
                            const uint32_t* recvItems, const uint32_t* recvCounts) {
    CharCliVendorTransact(service, giveGold, giveCount, giveItems, giveCounts, recvGold, recvCount, recvItems,
                          recvCounts);
}
inline void CharCliQuoteRequest(uint32_t service, bool priceCheck, uint32_t giveGold, uint32_t giveCount,
                                const uint32_t* giveItems, uint32_t recvGold, uint32_t recvCount,
                                const uint32_t* recvItems) {
    CharCliTraderQuote(service, priceCheck, giveGold, giveCount, giveItems, recvGold, recvCount, recvItems);
}
inline void CharCliQuoteCancel(uint32_t service) {
    CharCliTraderCancel(service);
}

// The guild pages' names.
inline void CharCliGuildDonateFaction(uint32_t value, uint32_t faction, uint32_t amount) {
    CharCliGuildAdjustFaction(value, faction, amount);
}
// The array parameter is really a pointer, so the compiler does not check its length; the caller
// must supply CHAR_CAPE_WORDS words.
inline void CharCliGuildSetTabard(uint32_t vendor, const uint32_t cape[CHAR_CAPE_WORDS]) {
    CharCliGuildTabard(vendor, cape);
}
inline uint32_t CharCliGetFactionLeaning() {
    return CharCliGetFactionBalance();
}
