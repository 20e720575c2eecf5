/*
 * Copies preference sends into a process-wide list for tests to read, as long as the in-play flag
 * is set.
 */
#include "char/fake/charclifake.h"

#include "base/rtl/rtlassert.h"

namespace {

bool s_inPlay;
std::vector<std::vector<uint8_t>> s_sends;

}  // namespace

void CharCliPrefDataSend(uint32_t bytes, const void* data) {
    ASSERTMSG(bytes <= CHAR_PREF_DATA_BYTES, "bytes <= sizeof(message.data)");
    ASSERT(data || !bytes);
    if (!s_inPlay)
        return;
    const uint8_t* p = static_cast<const uint8_t*>(data);
    s_sends.emplace_back(p, p + bytes);
}

void CharCliFakeSetInPlay(bool inPlay) {
    s_inPlay = inPlay;
}

// Returns the live list, so later sends and CharCliFakeClear change what the caller sees.
const std::vector<std::vector<uint8_t>>& CharCliFakePrefSends() {
    return s_sends;
}

void CharCliFakeClear() {
    s_inPlay = false;
    s_sends.clear();
}
