// Random sequences of queued character actions, triggers, frames, impacts,
// flushes and callbacks through one character's action queue: nothing may
// assert, every action queued in order stays in the global list until it
// is finished, and a flush leaves nothing behind.
#include <cstdint>
#include <memory>

#include "agentview/avcharaction.h"
#include "agentview/avmanager.h"
#include "agentview/avview.h"
#include "base/rtl/prop.h"

namespace {

// Traps instead of using assert, so a broken rule stops the run at the failing input in every
// build type.
void Check(bool ok) {
    if (!ok)
        __builtin_trap();
}

constexpr AgentId kAgent = 3;
constexpr uint32_t kCodes[] = {0, 1, 2, 3, 5, 6, 7, 8, 9, 11, 12, 13, 15, 17, 18, 19, 21, 22, 23, 24, 25, 27};

struct Input {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    // Gives 0 once the input is used up, so an operation cut short still runs, with zeros for the
    // rest of its arguments, and the main loop ends at its next Done.
    uint8_t Byte() { return at < size ? data[at++] : 0; }
    bool Done() const { return at >= size; }
};

class FuzzView : public AvView, public AvCharActionHost {
public:
    // The Input must outlive the view, since Perform goes on reading bytes from it as actions run.
    explicit FuzzView(Input* in) : AvView(0, AV_TYPE_CHAR), m_actions(kAgent, this), m_in(in) {
        m_agent = kAgent;
        m_type = AV_TYPE_CHAR;
    }
    void Update(float) override { m_actions.RunActions(); }
    void Flush() override {
        m_actions.Drain();
        Check(!m_actions.QueueHead() && !m_actions.SidelineHead() && m_actions.Triggers().empty());
    }
    void OnTrigger(AvTrigger* t) override { m_actions.OnTrigger(t); }
    void Perform(AvActionChar* a) override {
        // An attack or skill sets up the moments its parked actions wait on.
        uint8_t b = m_in->Byte();
        // Bit 0 decides whether a trigger is added, bits 1 to 7 give its first argument and bit 7
        // also its type: b = 0x83 gives 65 * 0.05 = 3.25 and type 7.
        if (b & 1)
            m_actions.AddTrigger((float)(b >> 1) * 0.05f, 6 + (b >> 7), a->param[0], 0);
        // Queues an action from inside Perform, so the queue also has to bear growing while one of
        // its actions is being performed.
        if (b == 0xFF)
            m_actions.Queue(9);
    }
    void Complete(uint32_t, AvActionChar*) override {}
    void Fired(uint32_t, uintptr_t, uint32_t) override {}
    void CombatChanged(bool) override {}
    void ClearSkill() override {}

    AvCharActions m_actions;
    Input* m_in;
};

// Counts the agent's entries by walking the whole global list. Callbacks are left out because
// operation 7 queues them past the character's own queue, whose counts this is compared with.
uint32_t GlobalOf(AgentId agent) {
    uint32_t n = 0;
    for (AvActionChar* a = AvActionGlobalHead(); a; a = AvActionGlobalNext(a))
        n += a->agent == agent && a->code != ACTION_CALLBACK;
    return n;
}

void Nothing(uintptr_t) {}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    PropContextSet(PropContextCreate(PROP_CONTEXT_INTERACTIVE));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Input in{data, size};
    // Each input starts its own manager and trigger clock and shuts everything down at the end, so
    // that a failure depends on that input alone.
    ManagerStartup();
    TriggerClockReset();
    auto owned = std::make_unique<FuzzView>(&in);
    FuzzView* view = owned.get();
    ManagerAddAgent(std::move(owned));
    while (!in.Done() && view) {
        AvCharActions& q = view->m_actions;
        uint8_t op = in.Byte();
        switch (op % 10) {
        case 0: {
            uint32_t params[6];
            // Fills only the lowest and the highest byte of the word: 5 and 0x80 there make
            // 0x80000005. CompleteImpact below gets a number of the same shape, so it can match a
            // queued parameter.
            for (uint32_t& p : params)
                p = in.Byte() | (uint32_t)in.Byte() << 24;
            q.Queue(kCodes[in.Byte() % std::size(kCodes)], params, 6);
            break;
        }
        case 1:
            TriggerStep((float)in.Byte() * 0.05f);
            break;
        case 2:
            q.RunActions();
            break;
        case 3:
            q.AddTrigger((float)in.Byte() * 0.1f, in.Byte() % AV_TRIGGER_TYPES, in.Byte(), in.Byte());
            break;
        case 4:
            q.CompleteImpact(in.Byte() | (uint32_t)in.Byte() << 24);
            break;
        // Bit 4 of the operation byte picks the call: 5 goes to DiscardOneTrigger, 25 (0x19) to
        // DiscardTriggers.
        case 5:
            (op & 0x10) ? q.DiscardTriggers(in.Byte() % AV_TRIGGER_TYPES)
                        : q.DiscardOneTrigger(in.Byte() % AV_TRIGGER_TYPES);
            break;
        case 6:
            // Goes through the view rather than q.Drain, so that the check for an empty queue in
            // Flush runs too.
            view->Flush();
            break;
        case 7:
            WorldQueueCallback(Nothing, 0);
            break;
        case 8:
            ManagerUpdate((float)in.Byte() * 0.2f);
            break;
        case 9:
            // Two input bytes can queue 255 actions here, which gives long queues from short
            // inputs.
            for (int i = in.Byte(); i > 0; --i)
                q.Queue(9);
            break;
        }
        // Every action of the character not waiting on a projectile is in
        // the global list, and nothing else of it.
        Check(GlobalOf(kAgent) == view->m_actions.QueueCount() + view->m_actions.ParkedCount());
    }
    // The count is checked before the shutdowns, so it shows that the removal itself took the
    // character's actions out of the global list.
    ManagerRemoveAgent(kAgent);
    Check(!GlobalOf(kAgent));
    ManagerShutdown();
    TriggerShutdown();
    AvActionShutdown();
    return 0;
}
