// The radial countdown over a rectangle: a dark wedge covers the part of
// the rectangle whose time has not yet passed and shrinks as a hand sweeps
// once clockwise from 12 o'clock. The owner renders it once into a model it
// keeps drawing and only advances it afterwards.
#pragma once

#include <cstdint>

#include "base/rtl/rtlmath.h"
#include "engine/gr/grdyn.h"
#include "engine/gr/grmat.h"
#include "engine/gr/grmodel.h"

// The wedge's vertex (format 0x109: position, diffuse, one texture pair).
struct GmClockVertex {
    float x, y, z;
    uint32_t diffuse;
    float u, v;
};
static_assert(sizeof(GmClockVertex) == 24);

constexpr uint32_t GM_CLOCK_FVF = 0x109;
constexpr uint32_t GM_CLOCK_MAX_VERTICES = 15;
constexpr uint32_t GM_CLOCK_COLOR = 0xA0000000;
constexpr uint32_t GM_CLOCK_MATERIAL_FLAGS = 0x3E0;

class GmClock {
public:
    explicit GmClock(float total);
    ~GmClock();
    GmClock(const GmClock&) = delete;
    GmClock& operator=(const GmClock&) = delete;

    void SetTime(float elapsedSeconds, float seconds);
    // True while time is left.
    bool Advance(float seconds);
    // A new model of the wedge over the rectangle (frame coordinates, y up);
    // later changes of time show in it without a new render.
    HGrModel Render(const MathRect& rect);

    float Elapsed() const { return m_elapsed; }
    float Total() const { return m_total; }
    HGrDynaset Dynaset() const { return m_dynaset; }
    static uint32_t LiveCount() { return s_count; }
    static HGrMaterial SharedMaterial() { return s_material; }

    // The wedge's triangles for elapsed of total seconds over the rectangle:
    // the vertex count (a multiple of 3), or 0 once the sweep is complete,
    // when the drawn wedge is left as it was.
    static uint32_t BuildWedge(const MathRect& rect, float elapsed, float total,
                               GmClockVertex out[GM_CLOCK_MAX_VERTICES]);

private:
    void Rebuild();

    HGrDynaset m_dynaset;
    float m_elapsed;
    MathRect m_rect;
    float m_total;

    static uint32_t s_count;
    static HGrMaterial s_material;
};
