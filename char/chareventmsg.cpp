// Handlers of the server messages of agent events, pools, effects and the
// agent view's own messages.
#include "agentview/fake/avcharfake.h"
#include "base/rtl/byteio.h"
#include "base/rtl/log.h"
#include "char/charevent.h"
#include "char/charmsg.h"
#include "char/charmsgint.h"
#include "char/charquery.h"

namespace {

// A map position and the plane after it.
AgentPoint Point(ByteReader* r) {
    // The three reads stand in separate statements because they must follow the wire order x, y,
    // plane, and C++ does not fix the order in which function arguments are evaluated. Ok is not
    // asked here: the caller asks it once, after its own last read.
    AgentPoint point{};
    point.x = r->F32();
    point.y = r->F32();
    // The plane arrives as an unsigned word and is kept signed, so 0xffffffff becomes plane -1.
    point.plane = (int32_t)r->U32();
    return point;
}

}  // namespace

// Each case reads all its fields into locals first, in wire order, and asks the reader's Ok before
// it passes them on, so a failed read changes nothing. True means only that the id is handled
// here: it is also the answer for a failed read or a dropped value.
bool CharEventMsgHandle(uint32_t id, ByteReader* r) {
    switch (id) {
        case CHAR_MSG_AGENT_SET_MODIFIER: {
            const uint32_t agent = r->U32();
            const uint32_t base = r->U32();
            const uint32_t modifier = r->U32();
            if (r->Ok())
                AvCharSetModifier(agent, base, modifier);
            return true;
        }
        case CHAR_MSG_AGENT_SET_STATE: {
            const uint32_t agent = r->U32();
            // The whole word is read but only its low byte is kept: 0x102 gives state 2.
            const uint32_t state = r->U32() & 0xff;
            if (r->Ok())
                AvCharSetState(agent, state);
            return true;
        }
        case CHAR_MSG_CONTROLLED_TARGET: {
            const uint32_t agent = r->U32();
            const uint32_t b = r->U32();
            const uint32_t c = r->U32();
            // The message counts only for the agent controlled at this moment. The test for a
            // nonzero agent keeps an agent of 0 from matching a controlled agent of 0.
            if (r->Ok() && agent && agent == CharCliAgentGetControlled())
                AvSetControlledTarget(b, c);
            return true;
        }
        case CHAR_MSG_AGENT_VIEW_OBJECT_ADD: {
            // The words are filled front to back and handed over as they came. The array lives on
            // the stack, so its address must not be kept after the call.
            uint32_t fields[AV_OBJECT_FIELDS];
            for (uint32_t& field : fields)
                field = r->U32();
            if (r->Ok())
                AvObjectAdd(fields);
            return true;
        }
        case CHAR_MSG_AGENT_VIEW_OBJECT_REMOVE: {
            const uint32_t object = r->U32();
            if (r->Ok())
                AvObjectRemove(object);
            return true;
        }
        case CHAR_MSG_AGENT_VIEW_FLAG_PLACE: {
            const uint32_t flag = r->U32();
            float vector[3];
            for (float& v : vector)
                v = r->F32();
            const float x = r->F32();
            const float y = r->F32();
            // Ok is asked before the range test, so a flag word from a failed read is neither
            // judged nor logged.
            if (!r->Ok())
                return true;
            // Markers are numbered 0 to AV_FLAGS - 1, so AV_FLAGS itself is already out of range.
            if (flag >= AV_FLAGS) {
                LogMsg(LOG_ERROR, "Char: flag %u has no marker, dropped", flag);
                return true;
            }
            AvFlagPlace(flag, vector, x, y);
            return true;
        }
        case CHAR_MSG_AGENT_EFFECTS: {
            const uint32_t agent = r->U32();
            const uint32_t bits = r->U32();
            if (r->Ok())
                CharCliAgentEffectsSet(agent, bits);
            return true;
        }
        case CHAR_MSG_AGENT_POOL1_SET: {
            const uint32_t agent = r->U32();
            const float fraction = r->F32();
            const float rate = r->F32();
            if (r->Ok())
                CharCliAgentPoolsSetPool1(agent, fraction, rate);
            return true;
        }
        case CHAR_MSG_AGENT_EVENT:
        case CHAR_MSG_AGENT_EVENT_FROM: {
            const uint32_t kind = r->U32();
            const uint32_t agent = r->U32();
            // Only the FROM form carries a source, and it sits between agent and value, so it must
            // be read exactly then or the value would come from the wrong word. Words 7, 12, 30, 5
            // give kind 7, agent 12, source 30, value 5; the plain form 7, 12, 5 gives source 0
            // and value 5.
            const uint32_t source = id == CHAR_MSG_AGENT_EVENT_FROM ? r->U32() : 0;
            const uint32_t value = r->U32();
            if (r->Ok())
                CharCliAgentEvent(kind, agent, source, value);
            return true;
        }
        case CHAR_MSG_AGENT_VIEW_POINT_EVENT: {
            // Here the point comes before the agent; in the target point message the agent comes
            // first. The reads can't be put into a common order.
            const AgentPoint point = Point(r);
            const uint32_t agent = r->U32();
            const uint32_t a = r->U32();
            const uint32_t b = r->U32();
            const uint32_t c = r->U32();
            if (r->Ok())
                AvPointEvent(point, agent, a, b, c);
            return true;
        }
        case CHAR_MSG_AGENT_FLOAT_EVENT:
        case CHAR_MSG_AGENT_FLOAT_EVENT_FROM: {
            const uint32_t kind = r->U32();
            const uint32_t agent = r->U32();
            // Same layout as the integer events, with the optional source in third place; only the
            // last field differs, being a float.
            const uint32_t source = id == CHAR_MSG_AGENT_FLOAT_EVENT_FROM ? r->U32() : 0;
            const float x = r->F32();
            if (r->Ok())
                CharCliAgentFloatEvent(kind, agent, source, x);
            return true;
        }
        case CHAR_MSG_AGENT_VIEW_TARGET_POINT: {
            const uint32_t agent = r->U32();
            const AgentPoint point = Point(r);
            const float x = r->F32();
            const uint32_t a = r->U32();
            const uint32_t b = r->U32();
            r->U32();  // a flag the view does not take
            if (r->Ok())
                CharCliAgentActionAtPoint(agent, point, x, a, b);
            return true;
        }
        case CHAR_MSG_AGENT_SET_PROFESSIONS: {
            const uint32_t agent = r->U32();
            const uint32_t primary = r->U32();
            const uint32_t secondary = r->U32();
            if (r->Ok())
                AvCharSetProfessions(agent, primary, secondary);
            return true;
        }
        case CHAR_MSG_AGENT_SET_VALUES: {
            const uint32_t agent = r->U32();
            const uint32_t a = r->U32();
            const uint32_t b = r->U32();
            if (r->Ok())
                CharCliAgentSetValues(agent, a, b);
            return true;
        }
        case CHAR_MSG_SOUND_PLAY3D: {
            const AgentPoint point = Point(r);
            const uint32_t file = r->U32();
            if (r->Ok())
                CharCliSoundPlay3d(point, file);
            return true;
        }
        case CHAR_MSG_AGENT_PLAY_SOUND: {
            const uint32_t agent = r->U32();
            const uint32_t file = r->U32();
            if (r->Ok())
                CharCliAgentPlaySound(agent, file);
            return true;
        }
        case CHAR_MSG_AGENT_VIEW_ASSIGN: {
            // The one field is both the agent and the look it takes.
            const uint32_t agent = r->U32();
            if (r->Ok())
                CharCliAgentViewAssign(agent, agent);
            return true;
        }
        case CHAR_MSG_AGENT_SET_STATUS_A:
        case CHAR_MSG_AGENT_SET_STATUS_B: {
            const uint32_t agent = r->U32();
            const uint32_t status = r->U32();
            if (!r->Ok())
                return true;
            // Both messages have the same two fields, so they share the reads and the id only
            // picks the setter.
            if (id == CHAR_MSG_AGENT_SET_STATUS_A)
                CharCliAgentSetStatusA(agent, status);
            else
                CharCliAgentSetStatusB(agent, status);
            return true;
        }
        case CHAR_MSG_EFFECT_VALUES: {
            const uint32_t a = r->U32();
            const uint32_t b = r->U32();
            if (r->Ok())
                CharCliEffectValuesSet(a, b);
            return true;
        }
        default:
            // Nothing has been read from r on this path, so a caller can still offer the message
            // to another handler from the same position.
            return false;
    }
}
