/*
 * Turns nested shares of work into one position from 0 to 1: Push opens a range inside the current
 * one and Pop jumps the position to that range's end, so the two must pair up.
 */
#include "engine/map/msprogress.h"

#include "base/rtl/rtlassert.h"

MsProgress::MsProgress(MsProgressCallback callback, void* userData) : m_callback(callback), m_userData(userData) {
    m_tasks.Add(Task{0.0f, 1.0f});
}

void MsProgress::Push(float cost) {
    ASSERTMSG(cost <= 1.0f, "cost <= 1.0f");
    ASSERTMSG(m_tasks.Count(), "m_tasks.Count()");
    const Task& top = m_tasks.Top();
    // Starts at the position reached, not at the parent's start: in a parent from 0.5 to 1 with
    // the position at 0.75, a cost of 0.25 gives 0.75 to 0.875.
    Task task{m_current, m_current + (top.end - top.start) * cost};
    // Equal shares summed in floats fall a rounding short of their parent's
    // end; the last one ends exactly there.
    if (task.end > top.end || top.end - task.end < 1e-5f)
        task.end = top.end;
    m_tasks.Add(task);
}

void MsProgress::Pop() {
    ASSERTMSG(m_tasks.Count() > 1, "m_tasks.Count() > 1");
    m_current = m_tasks.Top().end;
    m_tasks.Pop();
    if (m_callback) {
        m_lastReported = m_current;
        m_callback(m_userData, m_current);
    }
}

void MapProgressPush(MsProgress* progress, float cost) {
    ASSERT(progress);
    progress->Push(cost);
}

void MapProgressPop(MsProgress* progress) {
    ASSERT(progress);
    progress->Pop();
}
