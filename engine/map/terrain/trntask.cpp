// Queues of chunk work, one per task type. Tasks carry the update's request
// generation: older generations run first, and within one generation the
// types run in their fixed order, each queue first in first out.
#include "base/rtl/rtlassert.h"
#include "engine/map/terrain/trn.h"

namespace {

// Keeps pending chunk work in pool-allocated lists, caching each list head's value in headValue so
// that choosing the next work needs no list walk. TrnTaskNextValue makes a selection when none is
// active, and TrnTaskSelectBest stores it as currentValue and m_activeTask. TrnTaskPop and
// TrnTaskRemoveChunk delete through Remove, then call Advance once the active queue holds no more
// work of the current value. Adding a task leaves the selection alone. TrnTaskMgrInit has to run
// first, since it tells the lists where their link sits in a task.
const char* const kTaskNames[TASKS] = {"ITerrain::BuildTask", "ITerrain::PredecimateTask",
                                       "ITerrain::DecimateTask", "ITerrain::LightTask", "ITerrain::TextureTask"};

void Append(TerrainTaskMgr* mgr, uint32_t type, uint32_t value, Coord2u coord) {
    TrnTask* task = (TrnTask*)PoolAlloc(&mgr->pools[type], sizeof(TrnTask), kTaskNames[type]);
    new (task) TrnTask{value, {}, coord, 0, 0};
    TrnTaskQueue& queue = mgr->queues[type];
    // A task joining a non-empty queue sits behind the head, so the cached value changes just for
    // the first one.
    if (!queue.count)
        queue.headValue = value;
    queue.tasks.LinkTail(task);
    ++queue.count;
    ++mgr->total;
}

void Remove(TerrainTaskMgr* mgr, uint32_t type, TrnTask* task) {
    TrnTaskQueue& queue = mgr->queues[type];
    queue.tasks.Unlink(task);
    task->~TrnTask();
    PoolFree(&mgr->pools[type], task);
    --queue.count;
    --mgr->total;
    // The head is read after the unlink, so headValue follows the new front, or drops to 0 when
    // the queue empties.
    TrnTask* head = queue.tasks.Head();
    queue.headValue = head ? head->value : 0;
}

bool QueueDone(const TerrainTaskMgr* mgr, uint32_t type) {
    const TrnTaskQueue& queue = mgr->queues[type];
    return !queue.count || queue.headValue != mgr->currentValue;
}

// The active queue has no more tasks of the current value: the next type
// with that value, or a fresh selection.
void Advance(TerrainTaskMgr* mgr) {
    ASSERTMSG(mgr->m_activeTask < TASKS, "m_activeTask < TASKS");
    ++mgr->m_activeTask;
    // The search goes forward from the finished type; earlier types get their turn again through
    // TrnTaskSelectBest, which scans from 0.
    while (mgr->m_activeTask < TASKS && QueueDone(mgr, mgr->m_activeTask))
        ++mgr->m_activeTask;
    ASSERTMSG(mgr->m_activeTask <= TASK_NONE, "m_activeTask <= TASK_NONE");
    if (mgr->m_activeTask != TASK_NONE)
        return;
    if (!mgr->total)
        mgr->currentValue = 0;
    else
        TrnTaskSelectBest(mgr);
}

}  // namespace

void TrnTaskMgrInit(TerrainTaskMgr* mgr) {
    for (TrnTaskQueue& queue : mgr->queues) {
        queue.tasks.SetLinkOffset(offsetof(TrnTask, link));
        queue.count = 0;
        queue.headValue = 0;
    }
    mgr->currentValue = 0;
    mgr->m_activeTask = TASK_NONE;
    mgr->total = 0;
}

void TrnTaskMgrDestroy(TerrainTaskMgr* mgr) {
    for (uint32_t type = 0; type < TASKS; ++type) {
        // Draining calls Remove directly, without Advance, so no new selection is made while the
        // queues are torn down.
        while (TrnTask* task = mgr->queues[type].tasks.Head())
            Remove(mgr, type, task);
        ASSERTMSG(!mgr->queues[type].tasks.Head(), "!m_queue.Head()");
        PoolDestroy(&mgr->pools[type]);
    }
    mgr->currentValue = 0;
    mgr->m_activeTask = TASK_NONE;
}

void TrnTaskAdd(TerrainTaskMgr* mgr, uint32_t type, uint32_t value, Coord2u coord) {
    switch (type) {
        case TASK_BUILD:
        case TASK_PREDECIMATE:
        case TASK_LIGHT:
        case TASK_TEXTURE:
            Append(mgr, type, value, coord);
            break;
        // TASK_DECIMATE lands here too: it has no chunk coordinate and goes through
        // TrnTaskAddDecimate.
        default:
            ASSERT_SWITCH(taskType);
    }
}

void TrnTaskAddDecimate(TerrainTaskMgr* mgr, uint32_t type, uint32_t value) {
    ASSERTMSG(type == TASK_DECIMATE, "taskType == TASK_DECIMATE");
    Append(mgr, type, value, {0, 0});
}

void TrnTaskSelectBest(TerrainTaskMgr* mgr) {
    if (!mgr->total) {
        mgr->currentValue = 0;
        return;
    }
    uint32_t best = 0xFFFFFFFF;
    uint32_t bestTask = TASK_NONE;
    for (uint32_t type = 0; type < TASKS; ++type) {
        const TrnTaskQueue& queue = mgr->queues[type];
        // The count test matters because an empty queue has headValue 0 and would win. The strict
        // comparison gives ties to the lower type: heads of 7, 5, empty, 5, 9 select type 1 with
        // value 5.
        if (queue.count && queue.headValue < best) {
            best = queue.headValue;
            bestTask = type;
        }
    }
    ASSERTMSG(bestTask != TASK_NONE, "bestTask != TASK_NONE");
    mgr->currentValue = best;
    mgr->m_activeTask = bestTask;
}

uint32_t TrnTaskNextValue(TerrainTaskMgr* mgr) {
    if (mgr->total && mgr->m_activeTask == TASK_NONE)
        TrnTaskSelectBest(mgr);
    return mgr->currentValue;
}

TrnTask* TrnTaskHead(TerrainTaskMgr* mgr, uint32_t type) {
    ASSERT(type < TASKS);
    return mgr->queues[type].tasks.Head();
}

void TrnTaskPop(TerrainTaskMgr* mgr, uint32_t type) {
    ASSERT(type < TASKS);
    TrnTask* task = mgr->queues[type].tasks.Head();
    if (!task)
        return;
    Remove(mgr, type, task);
    // Popping from a queue other than the active one leaves the selection as it is.
    if (type == mgr->m_activeTask && QueueDone(mgr, type))
        Advance(mgr);
}

void TrnTaskRemoveChunk(TerrainTaskMgr* mgr, uint32_t type, Coord2u coord) {
    ASSERT(type < TASKS);
    TrnTaskQueue& queue = mgr->queues[type];
    for (TrnTask* task = queue.tasks.Head(); task;) {
        // The successor is fetched first because Remove frees the task.
        TrnTask* next = queue.tasks.Next(task);
        // Decimate tasks carry {0, 0} as a filler, so without the type test removing chunk (0, 0)
        // would match them.
        if (type != TASK_DECIMATE && task->coord.x == coord.x && task->coord.y == coord.y) {
            Remove(mgr, type, task);
            if (type == mgr->m_activeTask && QueueDone(mgr, type))
                Advance(mgr);
        }
        task = next;
    }
}
