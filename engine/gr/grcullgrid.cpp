// The footprint is the bounding box of the frustum's five points cut by up
// to five lines taken from the frustum's outline seen from above.
#include "engine/gr/grcullgridint.h"

#include <cmath>

#include "engine/gr/grfrustumint.h"

namespace {

// Turns the current frustum into a range of columns per grid row. GrCullGrid takes the bounding
// box of the five frustum points, has AddEdgeLine turn the eight edges into at most five lines,
// and hands these to IGrCullGridRow for the rows inside the box. An edge gives a line when its two
// planes do not both face up or both face down. Rows outside the box get {0, 0}, and the overall
// bounds come from the box alone.
constexpr uint32_t MAX_LINE_COUNT = 5;
constexpr float TOLERANCE = 0.1f;

struct Edge {
    uint8_t planeA, planeB, start, end;
    uint8_t otherA[2], otherACount, otherB[2], otherBCount;
};

// The eight frustum edges with their planes and, per plane, its vertices
// off the edge.
constexpr Edge EDGES[8] = {
    {0, 1, 0, 1, {4, 0}, 1, {2, 0}, 1}, {1, 2, 0, 2, {1, 0}, 1, {3, 0}, 1},
    {2, 3, 0, 3, {2, 0}, 1, {4, 0}, 1}, {3, 0, 0, 4, {3, 0}, 1, {1, 0}, 1},
    {0, 4, 1, 4, {0, 0}, 1, {3, 2}, 2}, {1, 4, 2, 1, {0, 0}, 1, {3, 4}, 2},
    {2, 4, 3, 2, {0, 0}, 1, {1, 4}, 2}, {3, 4, 4, 3, {0, 0}, 1, {2, 1}, 2},
};

float DistanceSq(const Coord3f& p, const Coord3f& q) {
    float x = p.x - q.x, y = p.y - q.y, z = p.z - q.z;
    return x * x + y * y + z * z;
}

// A vertical plane's edge counts only when it is the plane's longest reach:
// no other vertex of the plane lies farther from either end.
bool KeepVertical(const Coord3f* points, const Coord3f& s, const Coord3f& e, const uint8_t* others, uint8_t count) {
    // Lengths stay squared, as their order is what matters. They are measured in 3D, so z counts,
    // and a tie keeps the edge.
    const float length = DistanceSq(s, e);
    for (uint8_t i = 0; i < count; ++i) {
        const Coord3f& v = points[others[i]];
        if (length < DistanceSq(s, v) || length < DistanceSq(e, v))
            return false;
    }
    return true;
}

void AddEdgeLine(const Edge& edge, const float (*planes)[4], const Coord3f* points, GrCullLine* lines,
                 uint32_t* lineCount) {
    const Coord3f& s = points[edge.start];
    const Coord3f& e = points[edge.end];
    // An edge that runs straight up or down is a single point from above and has no line.
    if (s.x == e.x && s.y == e.y)
        return;
    const float* pa = planes[edge.planeA];
    const float* pb = planes[edge.planeB];
    // Both planes face the same way vertically, so the edge lies inside the outline, not on it.
    if ((pa[2] < 0 && pb[2] < 0) || (pa[2] > 0 && pb[2] > 0))
        return;
    if (pa[2] == 0 && !KeepVertical(points, s, e, edge.otherA, edge.otherACount))
        return;
    if (pb[2] == 0 && !KeepVertical(points, s, e, edge.otherB, edge.otherBCount))
        return;
    float a = s.y - e.y, b = e.x - s.x;
    // Unit length makes edges of different lengths on one line comparable in the duplicate test
    // below; in a row's division the scale cancels out.
    const float scale = MathFastRSqrt(a * a + b * b);
    a *= scale;
    b *= scale;
    // A line parallel to x limits y alone. GrCullGrid's row test covers that, and IGrCullGridRow
    // divides by a.
    if (a == 0)
        return;
    float c = -(a * s.x + b * s.y);
    const float dx = e.x - s.x, dy = e.y - s.y;
    const float nx = pa[0] + pb[0], ny = pa[1] + pb[1];
    // Turns (a, b) to the side the two plane normals point to, which is outside. For an edge from
    // (2, 0) to (2, 10), a is about -1 and c about 2; normals towards +x flip them to 1 and -2, so
    // inside is x <= 2.
    if ((nx * dy - ny * dx > 0) != (a * dy - b * dx > 0)) {
        a = -a;
        b = -b;
        c = -c;
    }
    for (uint32_t i = 0; i < *lineCount; ++i) {
        if (lines[i].a == a && lines[i].b == b && lines[i].c == c)
            return;
    }
    ASSERTMSG(*lineCount < MAX_LINE_COUNT, "*lineCount < MAX_LINE_COUNT");
    lines[(*lineCount)++] = GrCullLine{a, b, c};
}

}  // namespace

void IGrCullGridRow(const GrCullLine* lines, uint32_t lineCount, float minX, float maxX, float yLow, float yHigh,
                    float invStepX, int32_t entry[2]) {
    float left = minX, right = maxX;
    for (uint32_t i = 0; i < lineCount; ++i) {
        const GrCullLine& line = lines[i];
        ASSERTMSG(line.a != 0, "curr->x");
        // Picks the side of the row where the line leaves more room. With a = 0.6, b = 0.8, c = -8
        // and a row from 0 to 2, yLow gives x = 13.3 and yHigh 10.7; the larger one is the
        // conservative bound.
        const float y = line.b > 0 ? yLow : yHigh;
        const float x = (-line.b * y - line.c) / line.a;
        if (line.a < 0)
            left = std::fmax(left, x);
        else
            right = std::fmin(right, x);
    }
    // Rounding can cross the bounds of a row the footprint only grazes: it
    // gets no more than the column where they meet.
    if (left > right + TOLERANCE)
        left = right;
    entry[0] = (int32_t)std::floor(left * invStepX);
    entry[1] = (int32_t)std::ceil(right * invStepX);
    // A crossing within TOLERANCE can still span columns when cells are small; the row is then
    // empty instead of reversed.
    if (entry[1] < entry[0])
        entry[1] = entry[0];
}

void GrCullGrid(const float gridStep[2], const int32_t horzLineRange[2], int32_t (*horzLineData)[2],
                int32_t overallBounds[4]) {
    ASSERTMSG(gridStep[0] > 0, "gridStep.x > 0");
    ASSERTMSG(gridStep[1] > 0, "gridStep.y > 0");
    ASSERTMSG(horzLineData || horzLineRange[0] == horzLineRange[1],
              "horzLineData || (horzLineRange.min == horzLineRange.max)");
    ASSERTMSG(horzLineData || overallBounds, "horzLineData || overallBounds");

    const float(*planes)[4];
    const Coord3f* points;
    GrFrustumGetPlanes(GrFrustumGetCurrent(), &planes, &points);

    float minX = points[0].x, maxX = points[0].x, minY = points[0].y, maxY = points[0].y;
    for (int i = 1; i < 5; ++i) {
        minX = std::fmin(minX, points[i].x);
        maxX = std::fmax(maxX, points[i].x);
        minY = std::fmin(minY, points[i].y);
        maxY = std::fmax(maxY, points[i].y);
    }
    const float invX = 1 / gridStep[0], invY = 1 / gridStep[1];
    // With a step of 10, x from -3 to 25 gives columns -1 to 3, end excluded. A plain cast would
    // round -0.3 up to 0.
    const int32_t x0 = (int32_t)std::floor(minX * invX), y0 = (int32_t)std::floor(minY * invY);
    const int32_t x1 = (int32_t)std::ceil(maxX * invX), y1 = (int32_t)std::ceil(maxY * invY);

    GrCullLine lines[MAX_LINE_COUNT];
    uint32_t lineCount = 0;
    for (const Edge& edge : EDGES)
        AddEdgeLine(edge, planes, points, lines, &lineCount);

    if (horzLineData) {
        for (int32_t row = horzLineRange[0]; row < horzLineRange[1]; ++row) {
            int32_t* entry = horzLineData[row - horzLineRange[0]];
            if (row < y0 || row >= y1) {
                entry[0] = entry[1] = 0;
                continue;
            }
            const float yLow = (float)row * gridStep[1];
            IGrCullGridRow(lines, lineCount, minX, maxX, yLow, yLow + gridStep[1], invX, entry);
        }
    }
    if (overallBounds) {
        overallBounds[0] = x0;
        overallBounds[1] = y0;
        overallBounds[2] = x1;
        overallBounds[3] = y1;
    }
}
