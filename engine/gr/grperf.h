// Performance counters and graphs. Counters only grow; a counter is read over
// a period: per frame on average over the last second, in the frame so far,
// in the last frame, over the last second, or since start-up. Graphs are
// objects whose current values the caller pushes and the back end draws.
#pragma once

#include <cstdint>

#include "engine/gr/grtypes.h"

enum GrCounter : uint32_t {
    GR_COUNTER_RENDER_CALLS = 0,
    GR_COUNTER_TRANSFORMS = 1,
    GR_COUNTER_DRAW_CALLS = 2,
    GR_COUNTER_FONT_PAGES = 3,
    GR_COUNTER_FRAMES = 4,
    GR_COUNTER_LIGHTS = 5,
    GR_COUNTER_MATERIALS = 6,
    GR_COUNTER_MATERIAL_PASSES = 7,
    GR_COUNTER_MODELS = 8,
    GR_COUNTER_PARTICLES = 9,
    GR_COUNTER_SUBMODELS = 10,
    GR_COUNTER_SUBMODELS_QUEUED = 11,
    GR_COUNTER_TRIANGLES = 12,
    GR_COUNTER_VERTICES = 13,
    GR_COUNTER_VERTICES_HARDWARE_TRANSFORM = 14,
    GR_COUNTER_VERTICES_SOFTWARE_TRANSFORM = 15,
    GR_COUNTER_VIDMEM_RESOURCES = 16,
    GR_COUNTER_VIDMEM_TOTAL = 17,
    GR_COUNTERS = 18,
};

enum GrPeriod : uint32_t {
    GR_PERIOD_AVERAGE_FRAME = 0,
    GR_PERIOD_CURRENT_FRAME = 1,
    GR_PERIOD_LAST_FRAME = 2,
    GR_PERIOD_LAST_SECOND = 3,
    GR_PERIOD_TOTAL = 4,
    GR_PERIODS = 5,
};

// Adds to one of the counters the back end keeps (up-call 20).
void GrPerfAddCounter(uint32_t counter, uint32_t amount);
uint32_t GrPerfGetCounter(uint32_t counter, uint32_t period);
// Closes the frame's counters; the device runs it at the end of every frame.
void GrPerfEndFrame();

HGrPerfGraph GrPerfGraphCreate(const char16_t* title, uint32_t seriesCount, const char16_t* const* seriesName,
                               const uint32_t* seriesColor, const float range[2], uint32_t toggleCount,
                               const char16_t* const* toggleName);
void GrPerfGraphSetValues(HGrPerfGraph graph, const float* values);

// Notice of a pixel conversion without a direct blitter: "%s: No direct
// blitter for conversion from %s to %s%s%s%s". Nothing listens by default.
void GrPerfWarnConversion(const char* file, uint32_t line, const char* operation, uint32_t destinationFormat,
                          uint32_t sourceFormat, uint32_t blitFlags);
using GrPerfConversionSink = void (*)(const char* text);
// Tests listen; null stops listening. Returns the previous sink.
GrPerfConversionSink GrPerfSetConversionSink(GrPerfConversionSink sink);
