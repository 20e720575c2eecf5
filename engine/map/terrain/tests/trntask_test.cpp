/*
 * Checks the order in which queued terrain tasks run and the bookkeeping behind it. Tasks wait in
 * one first in, first out queue per type, and the manager selects a value and an active type by
 * comparing the queues' heads. A caller asks for the next value, works on the active queue's head
 * and pops it, which is the loop Drain repeats. The remaining tests cover removal by chunk,
 * destruction with work still queued, and types the add calls refuse.
 */
#include <gtest/gtest.h>

#include <vector>

#include "engine/map/terrain/trn.h"

namespace {

// Ties the manager's init and destroy to the test's scope, so tasks still queued at the end go
// through TrnTaskMgrDestroy.
struct TaskMgr {
    TerrainTaskMgr mgr;
    TaskMgr() { TrnTaskMgrInit(&mgr); }
    ~TaskMgr() { TrnTaskMgrDestroy(&mgr); }

    // Runs the queues dry as the update does: the active queue's head, until
    // nothing is left. Answers (type, value, chunk x) in the order run.
    std::vector<std::vector<uint32_t>> Drain() {
        std::vector<std::vector<uint32_t>> order;
        while (mgr.total) {
            uint32_t value = TrnTaskNextValue(&mgr);
            uint32_t type = mgr.m_activeTask;
            // If a head is missing the loop must stop, because total would never reach zero.
            TrnTask* task = TrnTaskHead(&mgr, type);
            EXPECT_TRUE(task);
            if (!task)
                break;
            EXPECT_EQ(task->value, value);
            // Copied out before the pop, after which the task must not be read.
            order.push_back({type, value, task->coord.x});
            TrnTaskPop(&mgr, type);
        }
        return order;
    }
};

using Order = std::vector<std::vector<uint32_t>>;

TEST(TrnTask, LowestValueFirstThenTypeOrder) {
    TaskMgr t;
    TrnTaskAdd(&t.mgr, TASK_BUILD, 7, {1, 0});
    TrnTaskAdd(&t.mgr, TASK_TEXTURE, 5, {2, 0});
    TrnTaskAdd(&t.mgr, TASK_LIGHT, 5, {3, 0});
    EXPECT_EQ(t.Drain(), (Order{{TASK_LIGHT, 5, 3}, {TASK_TEXTURE, 5, 2}, {TASK_BUILD, 7, 1}}));
    // Popping the last task leaves nothing selected.
    EXPECT_EQ(t.mgr.currentValue, 0u);
    EXPECT_EQ(t.mgr.m_activeTask, (uint32_t)TASK_NONE);
}

TEST(TrnTask, OneValueDrainsEachQueueInOrder) {
    TaskMgr t;
    TrnTaskAdd(&t.mgr, TASK_BUILD, 3, {1, 0});
    TrnTaskAdd(&t.mgr, TASK_BUILD, 3, {2, 0});
    TrnTaskAdd(&t.mgr, TASK_PREDECIMATE, 3, {3, 0});
    // This call takes no chunk, so Drain reports x = 0 for it.
    TrnTaskAddDecimate(&t.mgr, TASK_DECIMATE, 3);
    TrnTaskAdd(&t.mgr, TASK_BUILD, 4, {4, 0});
    // Once the predecimate of value 3 is popped, this lower value heads its queue, yet the
    // decimate of value 3 still runs first: a selected value is used up before a new lowest one is
    // chosen.
    TrnTaskAdd(&t.mgr, TASK_PREDECIMATE, 2, {5, 0});
    // Each queue stays first in first out: the predecimate of value 2 waits
    // behind the one of value 3.
    EXPECT_EQ(t.Drain(), (Order{{TASK_BUILD, 3, 1},
                                {TASK_BUILD, 3, 2},
                                {TASK_PREDECIMATE, 3, 3},
                                {TASK_DECIMATE, 3, 0},
                                {TASK_PREDECIMATE, 2, 5},
                                {TASK_BUILD, 4, 4}}));
}

TEST(TrnTask, RemovingAChunkKeepsOrAdvancesTheHead) {
    TaskMgr t;
    TrnTaskAdd(&t.mgr, TASK_LIGHT, 1, {1, 0});
    TrnTaskAdd(&t.mgr, TASK_LIGHT, 1, {2, 0});
    TrnTaskAdd(&t.mgr, TASK_LIGHT, 2, {3, 0});
    // Takes a task from behind the head: the count drops from 3 to 2 and the head's value stays 1.
    TrnTaskRemoveChunk(&t.mgr, TASK_LIGHT, {2, 0});
    EXPECT_EQ(t.mgr.queues[TASK_LIGHT].headValue, 1u);
    EXPECT_EQ(t.mgr.queues[TASK_LIGHT].count, 2u);
    // Removing the active head moves on to the next value.
    EXPECT_EQ(TrnTaskNextValue(&t.mgr), 1u);
    TrnTaskRemoveChunk(&t.mgr, TASK_LIGHT, {1, 0});
    EXPECT_EQ(t.mgr.currentValue, 2u);
    EXPECT_EQ(t.mgr.m_activeTask, (uint32_t)TASK_LIGHT);
    EXPECT_EQ(t.Drain(), (Order{{TASK_LIGHT, 2, 3}}));
    TrnTaskRemoveChunk(&t.mgr, TASK_LIGHT, {3, 0});  // nothing there
    EXPECT_EQ(t.mgr.total, 0u);
}

TEST(TrnTask, DestroyFreesQueuedTasks) {
    TaskMgr t;
    // Values run from 0 to 99, each with five tasks of both types. None is popped, so the
    // destructor meets all 1000.
    for (uint32_t i = 0; i < 1000; ++i)
        TrnTaskAdd(&t.mgr, i % 2 ? TASK_TEXTURE : TASK_BUILD, i / 10, {i, 0});
    EXPECT_EQ(t.mgr.total, 1000u);
    // Value 0 is valid, and an idle manager also reports 0; only the active type tells the two
    // apart.
    EXPECT_EQ(TrnTaskNextValue(&t.mgr), 0u);
    EXPECT_EQ(t.mgr.m_activeTask, (uint32_t)TASK_BUILD);
}

TEST(TrnTaskDeathTest, UnknownTypesAreFatal) {
    TaskMgr t;
    // TASK_DECIMATE is a real type, but it has its own add call, which in turn refuses the others
    // such as TASK_BUILD.
    EXPECT_DEATH(TrnTaskAdd(&t.mgr, TASK_DECIMATE, 0, {0, 0}), "No valid case for switch variable 'taskType'");
    EXPECT_DEATH(TrnTaskAdd(&t.mgr, TASK_NONE, 0, {0, 0}), "taskType");
    EXPECT_DEATH(TrnTaskAddDecimate(&t.mgr, TASK_BUILD, 0), "taskType == TASK_DECIMATE");
}

}  // namespace
