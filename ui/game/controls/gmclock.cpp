/*
 * Draws a countdown as a wedge whose vertices live in a dynaset that is rewritten in place.
 * Setting the time, advancing it and rendering go through Rebuild, which has BuildWedge turn the
 * elapsed share into a triangle list and copies that over. The rendered model refers to the same
 * dynaset, so a change of time needs no new model. The instances share one material, counted by a
 * plain static counter that the constructor and destructor keep in step.
 */
#include "ui/game/controls/gmclock.h"

#include <cmath>

#include "base/rtl/handle.h"
#include "base/rtl/rtlassert.h"
#include "engine/gr/grbuild.h"
#include "engine/gr/grtransform.h"

uint32_t GmClock::s_count = 0;
HGrMaterial GmClock::s_material = nullptr;

namespace {

constexpr float PI = 3.1415927f;
constexpr uint32_t CLOCK_RENDER_LAYER = 6;

struct Corner {
    float angle;
    float sign;
    uint32_t side;
};

// Where the sweep turns a corner of a square, measured from 12 o'clock; the
// last row closes the sweep at the middle of the upper edge.
constexpr Corner CORNERS[5] = {
    {0.7853982f, +1.0f, 3},
    {2.3561945f, -1.0f, 2},
    {3.926991f, +1.0f, 1},
    {5.4977875f, -1.0f, 0},
    {6.2831855f, 0.0f, 3},
};

// Where a ray from the centre leaves the rectangle on a side, x being the
// tangent of its angle from that side's middle.
GmClockVertex EdgePoint(const MathRect& rect, uint32_t side, float x) {
    // Sides run 0 left, 1 lower, 2 right, 3 upper. Left and right divide by the tangent while the
    // other two multiply by it: changing sides at the diagonals keeps its size at least 1 in the
    // first case and at most 1 in the second, so the result stays finite.
    ASSERT(MathRectIsValid(rect));
    const float hw = (rect.x1 - rect.x0) / 2;
    const float hh = (rect.y1 - rect.y0) / 2;
    const float cx = rect.x0 + hw, cy = rect.y0 + hh;
    GmClockVertex v = {0, 0, 0, 0xFFFFFFFF, 0.5f, 0.5f};
    switch (side) {
        case 0: v.x = rect.x0; v.y = cy - hw / x; break;
        case 1: v.x = cx - hh * x; v.y = rect.y0; break;
        case 2: v.x = rect.x1; v.y = cy + hw / x; break;
        case 3: v.x = cx + hh * x; v.y = rect.y1; break;
        default: ASSERTMSG(false, "No valid case for switch variable 'side'"); break;
    }
    return v;
}

}  // namespace

uint32_t GmClock::BuildWedge(const MathRect& rect, float elapsed, float total,
                             GmClockVertex out[GM_CLOCK_MAX_VERTICES]) {
    ASSERT(MathRectIsValid(rect));
    const float theta = elapsed / total * (2 * PI);
    uint32_t row = 0;
    // The negated test also carries a NaN angle past the last row, so 0 of 0 seconds yields no
    // vertices, like a finished sweep. Half the time gives theta 3.14, row 2 and 3 + 2 * 3 = 9
    // vertices; row 0 gives the maximum of 15.
    while (row < 5 && !(CORNERS[row].angle > theta))
        ++row;
    if (row == 5)
        return 0;
    const GmClockVertex centre = {rect.x0 + (rect.x1 - rect.x0) / 2, rect.y0 + (rect.y1 - rect.y0) / 2, 0,
                                  0xFFFFFFFF, 0.5f, 0.5f};
    uint32_t n = 0;
    out[n++] = centre;
    out[n++] = EdgePoint(rect, CORNERS[row].side, std::tan(theta));
    out[n++] = EdgePoint(rect, CORNERS[row].side, CORNERS[row].sign);
    for (uint32_t r = row + 1; r < 5; ++r) {
        const GmClockVertex previous = out[n - 1];
        out[n++] = centre;
        out[n++] = previous;
        out[n++] = EdgePoint(rect, CORNERS[r].side, CORNERS[r].sign);
    }
    return n;
}

GmClock::GmClock(float total) : m_dynaset(nullptr), m_elapsed(0), m_rect{0, 0, 0, 0}, m_total(total) {
    m_dynaset = GrDynasetCreate(GM_CLOCK_FVF, 0);
    if (!s_count++)
        s_material = GrMaterialCreateSolid(GM_CLOCK_COLOR, GM_CLOCK_MATERIAL_FLAGS, 0);
}

GmClock::~GmClock() {
    HandleCloseSafe(m_dynaset);
    ASSERTMSG(s_count, "s_count");
    if (!--s_count) {
        HandleCloseSafe(s_material);
        s_material = nullptr;
    }
}

void GmClock::SetTime(float elapsedSeconds, float seconds) {
    ASSERTMSG(elapsedSeconds <= seconds, "elapsedSeconds <= seconds");
    m_elapsed = elapsedSeconds;
    m_total = seconds;
    Rebuild();
}

bool GmClock::Advance(float seconds) {
    // Clamping keeps the sweep within one turn: 9.5 of 10 seconds advanced by 1 stops at 10 and
    // returns false.
    m_elapsed = std::fmin(m_total, m_elapsed + seconds);
    Rebuild();
    return m_elapsed < m_total;
}

HGrModel GmClock::Render(const MathRect& rect) {
    m_rect = rect;
    Rebuild();
    HGrGeometry geometry = (HGrGeometry)m_dynaset;
    HGrModel model = GrModelCreate(1, &geometry, &s_material, nullptr, nullptr);
    GrTransformPush(GR_TRANSFORM_WORLD);
    GrTransformIdentity(GR_TRANSFORM_WORLD);
    GrModelSetTransform(model, 0);
    GrTransformPop(GR_TRANSFORM_WORLD, 1);
    GrModelSetLayer(model, CLOCK_RENDER_LAYER);
    return model;
}

void GmClock::Rebuild() {
    GmClockVertex wedge[GM_CLOCK_MAX_VERTICES];
    // Built on the stack first, because the count decides whether the dynaset is locked at all.
    const uint32_t count = BuildWedge(m_rect, m_elapsed, m_total, wedge);
    if (!count)
        return;
    auto* vertices = static_cast<GmClockVertex*>(GrDynasetLockVertices(m_dynaset, count));
    for (uint32_t i = 0; i < count; ++i)
        vertices[i] = wedge[i];
    const Coord3f min = {m_rect.x0, m_rect.y0, 0}, max = {m_rect.x1, m_rect.y1, 0};
    GrDynasetUnlockVertices(m_dynaset, &min, &max);
}
