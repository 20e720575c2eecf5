// Handlers of the server messages about attributes, professions and buffs.
#include <bit>

#include "base/rtl/byteio.h"
#include "base/rtl/log.h"
#include "char/charattrib.h"
#include "char/charbuff.h"
#include "char/charmsg.h"
#include "char/charmsgint.h"

namespace {

// Message 58 holds up to this many words: ids, then bases, then values.
constexpr uint32_t ATTRIB_SET_ALL_WORDS = 48;

// The second word counts words, not attributes, and the word block always has its full size on the
// wire whatever the count says. With count 9, n is 3: ids are words 0 to 2, bases 3 to 5 and
// values 6 to 8. The full 48 words carry 16 attributes.
void SetAll(ByteReader* r) {
    const uint32_t agent = r->U32();
    const uint32_t count = r->U32();
    uint32_t words[ATTRIB_SET_ALL_WORDS];
    // Reads all the words, used or not, so the reader ends behind the whole block.
    for (uint32_t& word : words)
        word = r->U32();
    if (!r->Ok())
        return;
    // Must come before the split: count is the server's number, and a larger one would put the
    // bases and values pointers beyond the array.
    if (count > ATTRIB_SET_ALL_WORDS) {
        LogMsg(LOG_ERROR, "Char: AttribSetAll (agent %u): %u words, dropped", agent, count);
        return;
    }
    // The three parts lie packed at the front of the block, so the offsets follow n and not a
    // fixed 16.
    const uint32_t n = count / 3;
    AttribSetAll(agent, n, words, words + n, words + 2 * n);
}

}  // namespace

// Returns whether the id belongs here, not whether the message was applied: a message that reads
// short still gives true and changes nothing. Each field is read into its own local because C++
// leaves the order of argument evaluation open; reads placed inside the call could take the words
// in the wrong order.
bool CharAttribMsgHandle(uint32_t id, ByteReader* r) {
    switch (id) {
        case CHAR_MSG_ATTRIB_MOD_CONFIRM: {
            const uint32_t agent = r->U32();
            const uint32_t sequence = r->U32();
            // Asked once after the last read, which relies on the reader remembering an earlier
            // failure.
            if (r->Ok())
                AttribModConfirm(agent, sequence);
            return true;
        }
        case CHAR_MSG_ATTRIB_STATE_CREATE: {
            const uint32_t agent = r->U32();
            const uint32_t points = r->U32();
            const uint32_t total = r->U32();
            if (r->Ok())
                AttribStateCreate(agent, points, total);
            return true;
        }
        case CHAR_MSG_ATTRIB_SET_POINTS: {
            const uint32_t agent = r->U32();
            const uint32_t points = r->U32();
            if (r->Ok())
                AttribSetPoints(agent, points);
            return true;
        }
        case CHAR_MSG_ATTRIB_SET_POINTS_MAX: {
            const uint32_t agent = r->U32();
            const uint32_t total = r->U32();
            if (r->Ok())
                AttribSetPointsMax(agent, total);
            return true;
        }
        // SetAll checks the reader itself.
        case CHAR_MSG_ATTRIB_SET_ALL:
            SetAll(r);
            return true;
        case CHAR_MSG_ATTRIB_SET: {
            const uint32_t agent = r->U32();
            const uint32_t attrib = r->U32();
            const uint32_t base = r->U32();
            const uint32_t value = r->U32();
            if (r->Ok())
                AttribSet(agent, attrib, base, value);
            return true;
        }
        // The wire order is caster, target, skill, buff id, value, but BuffSourceAdd takes the
        // target first and the value before the id. All are uint32_t, so the compiler would not
        // notice a swap.
        case CHAR_MSG_BUFF_SOURCE_ADD: {
            const uint32_t caster = r->U32();
            const uint32_t target = r->U32();
            const uint32_t skill = r->U32();
            const uint32_t buffId = r->U32();
            const uint32_t value = r->U32();
            if (r->Ok())
                BuffSourceAdd(target, caster, skill, value, buffId);
            return true;
        }
        case CHAR_MSG_BUFF_SOURCE_REMOVE: {
            const uint32_t caster = r->U32();
            const uint32_t buffId = r->U32();
            if (r->Ok())
                BuffSourceRemove(caster, buffId);
            return true;
        }
        // Here too the buff id precedes the value on the wire and follows it in the call.
        case CHAR_MSG_BUFF_TARGET_ADD: {
            const uint32_t agent = r->U32();
            const uint32_t source = r->U32();
            const uint32_t skill = r->U32();
            const uint32_t buffId = r->U32();
            const uint32_t value = r->U32();
            if (r->Ok())
                BuffTargetAdd(agent, source, skill, value, buffId);
            return true;
        }
        // Carries no source agent; BuffTargetAddTimed stores 0 for it, which is what later marks
        // the buff as timed.
        case CHAR_MSG_BUFF_TARGET_ADD_TIMED: {
            const uint32_t agent = r->U32();
            const uint32_t skill = r->U32();
            const uint32_t buffId = r->U32();
            const uint32_t value = r->U32();
            // The word holds the bits of a float, so they are reinterpreted and not converted:
            // 0x41200000 becomes 10.0. NaN or a negative number can come out; the buff functions
            // refuse those.
            const float duration = std::bit_cast<float>(r->U32());
            if (r->Ok())
                BuffTargetAddTimed(agent, skill, value, buffId, duration);
            return true;
        }
        case CHAR_MSG_BUFF_TARGET_EXTEND_TIMED: {
            const uint32_t agent = r->U32();
            const uint32_t buffId = r->U32();
            const uint32_t value = r->U32();
            const float duration = std::bit_cast<float>(r->U32());
            if (r->Ok())
                BuffTargetExtendTimed(agent, value, buffId, duration);
            return true;
        }
        case CHAR_MSG_BUFF_TARGET_REMOVE: {
            const uint32_t agent = r->U32();
            const uint32_t buffId = r->U32();
            if (r->Ok())
                BuffTargetRemove(agent, buffId);
            return true;
        }
        case CHAR_MSG_PROFESSION_SECONDARY_BITS: {
            const uint32_t agent = r->U32();
            const uint32_t bits = r->U32();
            if (r->Ok())
                OnProfessionSecondaryBits(agent, bits);
            return true;
        }
        case CHAR_MSG_PROFESSION_SET: {
            const uint32_t agent = r->U32();
            const uint32_t primary = r->U32();
            const uint32_t secondary = r->U32();
            const uint32_t flag = r->U32();
            // Folds every nonzero flag to 1, so a 4 on the wire is passed on as 1.
            if (r->Ok())
                ProfessionSet(agent, primary, secondary, flag ? 1 : 0);
            return true;
        }
        default:
            return false;
    }
}
