// Nested progress: shares of shares, positions reported as tasks end.
#include <gtest/gtest.h>

#include <vector>

#include "engine/map/msprogress.h"

namespace {

// Gathers the positions that MsProgress reports through its callback, so the tests can check both
// the values and how many came. Push opens a task that takes a share of the one around it, and Pop
// ends it and reports once. The user pointer must be the vector to fill.
void RecordPosition(void* user, float position) {
    ((std::vector<float>*)user)->push_back(position);
}

TEST(MsProgress, NestedSharesDivideTheirParent) {
    std::vector<float> seen;
    MsProgress progress(RecordPosition, &seen);
    progress.Push(0.5f);
    // 0.9 of the outer 0.5 ends at 0.45, and the 0.1 after it completes the outer share at 0.5.
    progress.Push(0.9f);
    progress.Pop();
    EXPECT_FLOAT_EQ(progress.Position(), 0.45f);
    progress.Push(0.1f);
    progress.Pop();
    progress.Pop();
    EXPECT_FLOAT_EQ(progress.Position(), 0.5f);
    progress.Push(0.5f);
    progress.Pop();
    EXPECT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen.back(), 1.0f);
}

TEST(MsProgress, EqualSharesEndExactlyAtOne) {
    for (uint32_t count : {3u, 7u, 19u, 21u}) {
        std::vector<float> seen;
        MsProgress progress(RecordPosition, &seen);
        for (uint32_t i = 0; i < count; ++i) {
            progress.Push(1.0f / (float)count);
            progress.Pop();
        }
        ASSERT_EQ(seen.size(), count);
        for (uint32_t i = 1; i < count; ++i)
            EXPECT_GT(seen[i], seen[i - 1]);
        // Exact equality on purpose: rounded shares such as 1/3 need not add up to 1.
        EXPECT_EQ(seen.back(), 1.0f) << count;
    }
}

TEST(MsProgressDeathTest, ProgramErrors) {
    MsProgress progress;
    EXPECT_DEATH(progress.Pop(), "m_tasks.Count\\(\\) > 1");
    EXPECT_DEATH(progress.Push(1.5f), "cost <= 1.0f");
}

}  // namespace
