// Counters the core adds to directly, and the graph object.
#pragma once

#include <cstdint>

#include "base/rtl/array.h"
#include "engine/gr/gridint.h"
#include "engine/gr/grperf.h"

class CIGrPerfGraph : public CIGrIdObject {
public:
    char16_t* m_title = nullptr;
    TArray<char16_t*> m_seriesNames;
    TArray<uint32_t> m_seriesColors;
    float m_range[2] = {0, 0};
    TArray<char16_t*> m_toggleNames;
    uint32_t m_toggleState = 0xFFFFFFFF;
    TArray<float> m_values;

    CIGrPerfGraph();
    ~CIGrPerfGraph() override;
};

// The core's own additions (any counter).
void IGrPerfAdd(uint32_t counter, uint32_t amount);
// A graph holding one reference, without a handle and without the checks of
// GrPerfGraphCreate.
CIGrPerfGraph* IGrPerfGraphCreate(const char16_t* title, uint32_t seriesCount, const char16_t* const* seriesName,
                                  const uint32_t* seriesColor, const float range[2], uint32_t toggleCount,
                                  const char16_t* const* toggleName);
// Stores the values and queues them for the current device, or for the
// device of the id given.
void IGrPerfGraphSetValues(CIGrPerfGraph* graph, const float* values, uint32_t deviceId = DDI_INVALID_ID);

// Up-calls 21 and 22.
void DdiPerfGraphGetDesc(uint32_t graphId, const char16_t** title, uint32_t* seriesCount,
                         const char16_t* const** seriesNames, const uint32_t** seriesColors, float range[2],
                         uint32_t* toggleCount, const char16_t* const** toggleNames, uint32_t* toggleState);
void DdiPerfGraphSetToggles(uint32_t graphId, uint32_t toggleState);

// Starts the counters and the frame list over from zero at the present time
// (start-up does it once; tests after changing the clock).
void IGrPerfReset();
