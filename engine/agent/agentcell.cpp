// The cell grid of a world: per link, a set of agent ids for each 2048-unit
// cell, so that contact and sight checks look only at nearby agents.
#include <algorithm>
#include <cmath>

#include "base/rtl/rtlassert.h"
#include "engine/agent/agentint.h"

namespace {

// Limits the value before the cast, because a double beyond a signed byte has no defined
// conversion: 200 becomes 127.
int8_t CellByte(double v) {
    return (int8_t)std::clamp(v, -128.0, 127.0);
}

}  // namespace

// Upper bounds are exclusive, so equal bounds give no cells. resize keeps the sets that already
// exist, bits included, though their index may now mean another cell; agents must be unlinked
// before the bounds change.
void AgentCellGrid::SetDims(const AgentCellRect& dims) {
    ASSERTMSG(dims.x1 >= dims.x0, "rect.x1 >= rect.x0");
    ASSERTMSG(dims.y1 >= dims.y0, "rect.y1 >= rect.y0");
    m_dims = dims;
    const uint32_t count = (uint32_t)(dims.x1 - dims.x0) * (uint32_t)(dims.y1 - dims.y0);
    for (auto& cells : m_cells)
        cells.resize(count);
}

// Gives the half-open cell range a circle covers, counting a cell it merely touches. With x 2096
// and r 48 the left edge lies exactly on 2048: ceil(1) - 1 is 0 and floor(1.05) + 1 is 2, so cells
// 0 and 1 are both held.
AgentCellRect AgentCellGrid::RectOfPoint(const AgentPoint& p, float r) {
    const double x = p.x, y = p.y;
    return {CellByte(std::ceil((x - r) / CELL_SIZE) - 1), CellByte(std::ceil((y - r) / CELL_SIZE) - 1),
            CellByte(std::floor((x + r) / CELL_SIZE) + 1), CellByte(std::floor((y + r) / CELL_SIZE) + 1)};
}

// A rectangle wholly outside collapses to an empty one at the border: with bounds 0 to 4, the
// range 6 to 8 becomes 4 to 4.
void AgentCellGrid::Clamp(AgentCellRect* rect) const {
    rect->x0 = std::clamp(rect->x0, m_dims.x0, m_dims.x1);
    rect->x1 = std::clamp(rect->x1, m_dims.x0, m_dims.x1);
    rect->y0 = std::clamp(rect->y0, m_dims.y0, m_dims.y1);
    rect->y1 = std::clamp(rect->y1, m_dims.y0, m_dims.y1);
    ASSERTMSG(rect->x1 >= rect->x0, "rect.x1 >= rect.x0");
    ASSERTMSG(rect->y1 >= rect->y0, "rect.y1 >= rect.y0");
}

// Moves an agent's bits from its old cells to the new ones and returns 1 if the range changed. The
// stored rectangle is the only record of which cells hold the agent, so it must be changed nowhere
// else.
uint32_t AgentCellGrid::Relink(uint32_t link, AgentId agent, AgentCellRect* stored, AgentCellRect rect) {
    ASSERTMSG(link < LINKS, "link < LINKS");
    if (!rect.IsEmpty())
        Clamp(&rect);
    // All empty rectangles are made the same, since the comparison below would take two with
    // different corners for a change.
    if (rect.IsEmpty())
        rect = {};
    if (rect == *stored)
        return 0;
    std::vector<CBitArray>& cells = m_cells[link];
    // Old bits go before new ones are set; the other way round, cells common to both ranges would
    // lose the agent.
    if (!stored->IsEmpty()) {
        ASSERTMSG(stored->x0 >= m_dims.x0 && stored->x1 <= m_dims.x1, "rect.x0 >= m_dims.x0");
        ASSERTMSG(stored->y0 >= m_dims.y0 && stored->y1 <= m_dims.y1, "rect.y0 >= m_dims.y0");
        for (int cy = stored->y0; cy < stored->y1; ++cy)
            for (int cx = stored->x0; cx < stored->x1; ++cx)
                BitArrayClearBit(&cells[Index(cx, cy)], agent);
    }
    for (int cy = rect.y0; cy < rect.y1; ++cy)
        for (int cx = rect.x0; cx < rect.x1; ++cx)
            BitArraySet(&cells[Index(cx, cy)], agent);
    *stored = rect;
    return 1;
}

// The result is the union of the cells, so an agent linked in several appears once. It can include
// agents outside the caller's exact reach, and callers must still measure distances.
void AgentCellGrid::Query(CBitArray* out, uint32_t link, AgentCellRect rect) const {
    ASSERTMSG(link < LINKS, "link < LINKS");
    out->Clear();
    if (rect.IsEmpty())
        return;
    Clamp(&rect);
    for (int cy = rect.y0; cy < rect.y1; ++cy)
        for (int cx = rect.x0; cx < rect.x1; ++cx)
            *out |= m_cells[link][Index(cx, cy)];
}

bool AgentCellGrid::HoldsPoint(const AgentPoint& p) const {
    return p.x >= m_dims.x0 * CELL_SIZE && p.x <= m_dims.x1 * CELL_SIZE && p.y >= m_dims.y0 * CELL_SIZE &&
           p.y <= m_dims.y1 * CELL_SIZE;
}
