/*
 * Holds effects in one first-in, first-out queue, each tagged with the action it waits for, or
 * null for none. Queueing picks the tag and runs whatever is free at the front; an action's moment
 * releases everything up to the last effect tagged with it.
 */
#include "agentview/avworldfx.h"

#include <vector>

#include "agentview/avcharaction.h"
#include "agentview/avcharfx.h"
#include "agentview/avmanager.h"

namespace {

constexpr uint32_t kImpact = 12;

std::vector<AvCharEffect>& Queue() {
    static auto* queue = new std::vector<AvCharEffect>;
    return *queue;
}

const AvActionChar* NewestWorldImpact() {
    const AvActionChar* found = nullptr;
    // The walk goes on past a match, so the last one in list order wins.
    for (AvActionChar* a = AvActionGlobalHead(); a; a = AvActionGlobalNext(a))
        if (!a->agent && a->code == kImpact)
            found = a;
    return found;
}

const AvActionChar* LastAction() {
    const AvCharLastAction last = AvCharGetLastAction();
    if (!last.agent)
        return last.code == kImpact ? NewestWorldImpact() : nullptr;
    if (!ManagerFindCharView(last.agent))
        return nullptr;
    AvCharActions* q = AvCharActionsFind(last.agent);
    return q ? q->Newest(last.code) : nullptr;
}

void RunFreeHead() {
    std::vector<AvCharEffect>& q = Queue();
    while (!q.empty() && !q.front().wait) {
        const AvCharEffect e = q.front();
        // Copied and erased first, so no reference into the vector is held while the effect runs.
        q.erase(q.begin());
        AvCharEffectsGet()->RunEffect(0, e);
    }
}

}  // namespace

void AvWorldFxQueue(AvCharEffect effect) {
    effect.wait = LastAction();
    Queue().push_back(effect);
    RunFreeHead();
}

void AvWorldFxActionMoment(const AvActionChar* action) {
    std::vector<AvCharEffect>& q = Queue();
    size_t end = 0;
    for (size_t i = 0; i < q.size(); ++i)
        if (q[i].wait == action)
            end = i + 1;
    // With waits A, B, A, null and action A, end is 3: B runs too, and the fourth follows through
    // RunFreeHead.
    if (end) {
        const std::vector<AvCharEffect> run(q.begin(), q.begin() + (ptrdiff_t)end);
        q.erase(q.begin(), q.begin() + (ptrdiff_t)end);
        for (const AvCharEffect& e : run)
            AvCharEffectsGet()->RunEffect(0, e);
    }
    RunFreeHead();
}

size_t AvWorldFxWaiting() {
    return Queue().size();
}

void AvWorldFxShutdown() {
    Queue().clear();
}
