/*
 * Resets the sealed deck's preferences through setters the preference store registers, and passes
 * preference blobs on to the server while a controlled character exists.
 */
#include "char/charpref.h"

#include "base/rtl/rtlassert.h"
#include "char/charcontext.h"
#include "char/charreq.h"
#include "char/charskill.h"
#include "engine/frame/frapi.h"

namespace {

// The sealed deck's preferences ("SealedSeed", "SealedCount", "SealedC0" to
// "SealedC4"): the server's seed, a fresh count and every campaign on.
constexpr uint32_t PREF_VALUE_SEALED_SEED = 34;
constexpr uint32_t PREF_VALUE_SEALED_COUNT = 35;
constexpr uint32_t SEALED_COUNT_RESET = 20;
// Flags 73 to 77 are five consecutive ids, one for each of "SealedC0" to "SealedC4"; the loop in
// CharCliSkillbarReset relies on that.
constexpr uint32_t PREF_FLAG_SEALED_FIRST = 73;
constexpr uint32_t PREF_FLAG_SEALED_LAST = 77;

const CharPrefOps* s_prefs;

}  // namespace

void CharCliSetPrefOps(const CharPrefOps* ops) {
    s_prefs = ops;
}

void CharCliSkillbarReset(uint32_t agent, uint32_t skillbarValue) {
    if (s_prefs) {
        s_prefs->setValue(PREF_VALUE_SEALED_SEED, skillbarValue);
        s_prefs->setValue(PREF_VALUE_SEALED_COUNT, SEALED_COUNT_RESET);
        for (uint32_t flag = PREF_FLAG_SEALED_FIRST; flag <= PREF_FLAG_SEALED_LAST; ++flag)
            s_prefs->setFlag(flag, 1);
    }
    // Sent after the preferences are written, so receivers find the new values; without setters
    // both broadcasts still go out.
    FrameBroadcastMsg(CHAR_UI_SKILLBAR_RESET, skillbarValue, 0);
    const uint32_t payload[] = {agent};
    FrameBroadcastMsg(CHAR_UI_SKILL_SLOTS, (uintptr_t)payload, 0);
}

void CharCliPrefDataSend(uint32_t bytes, const void* data) {
    // Checked before the character is, so an oversized blob is fatal even when nothing would be
    // sent.
    ASSERTMSG(bytes <= CHAR_PREF_DATA_BYTES, "bytes <= sizeof(message.data)");
    ASSERT(data || !bytes);
    const CharCliContext* context = CharCliContextGet();
    if (!context || !context->playerControlledChar)
        return;
    CharReqPrefData(bytes, data);
}
