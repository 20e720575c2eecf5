// The progress of map loading and conversion: nested tasks, each a share of
// the one around it; the callback sees the position (0 to 1) as tasks end.
#pragma once

#include "base/rtl/array.h"

using MsProgressCallback = void (*)(void* userData, float position);

class MsProgress {
public:
    explicit MsProgress(MsProgressCallback callback = nullptr, void* userData = nullptr);

    // Opens a task of `cost` (at most 1) of the current one.
    void Push(float cost);
    // Ends the top task: the position moves to its end and is reported.
    void Pop();

    float Position() const { return m_current; }
    uint32_t Depth() const { return m_tasks.Count(); }

private:
    struct Task {
        float start;
        float end;
    };
    MsProgressCallback m_callback;
    void* m_userData;
    float m_current = 0.0f;
    float m_lastReported = 0.0f;
    TArray<Task> m_tasks;
};

void MapProgressPush(MsProgress* progress, float cost);
void MapProgressPop(MsProgress* progress);
