#include "party/fake/partyclifake.h"

#include "base/rtl/log.h"

namespace {

uint32_t s_calls[1];
uint32_t s_partyId;

void Note(uint32_t function, const char* what) {
    ++s_calls[function];
    LogMsg(LOG_NOTE, "Party client stand-in: %s", what);
}

}  // namespace

void PartyCliReset() {
    Note(0, "reset");
}

uint32_t PartyCliGetPartyId() {
    return s_partyId;
}

void PartyCliFakeSetPartyId(uint32_t partyId) {
    s_partyId = partyId;
}

uint32_t PartyCliFakeCalls(uint32_t function) {
    return function < 1 ? s_calls[function] : 0;
}

void PartyCliFakeClear() {
    for (uint32_t& calls : s_calls)
        calls = 0;
    s_partyId = 0;
}
