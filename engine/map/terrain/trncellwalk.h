// The cells of a square grid that a line on the ground touches, in the
// order it reaches them, worked in double. A line along a cell edge or
// through a corner touches the cells on both sides: each is visited, so a
// query cannot slip between two cells at a tie, however the float positions
// round.
#pragma once

#include <cmath>
#include <cstdint>

// A grid of nx x ny square cells of `size`, its top-left corner at (x0, y1);
// rows count downward.
struct TrnCellGrid {
    double x0, y1, size;
    uint32_t nx, ny;
};

// How far (in cells) a line may pass outside a cell and still be taken as
// touching it: well above the rounding of the coordinates, well below
// anything a player could see.
constexpr double TRN_CELL_MARGIN = 1e-6;

// The line o + s d, lo <= s <= hi. visit(cx, cy) answers the s of a
// hit in the cell, or a negative value for none; cells that the line can
// reach only beyond the nearest hit so far are left out. Rows go in the
// order the line crosses them and so do the cells of a row, so once a cell
// begins beyond the nearest hit, the walk ends. Returns the nearest hit's s,
// or a negative value for none.
template <class Visit>
double TrnWalkCells(const TrnCellGrid& g, const double o[2], const double d[2], double lo, double hi, Visit visit) {
    const double m = TRN_CELL_MARGIN;
    // Cell coordinates along the line: gx(s) = ax + s bx, gy(s) = ay + s by.
    const double ax = (o[0] - g.x0) / g.size, bx = d[0] / g.size;
    const double ay = (g.y1 - o[1]) / g.size, by = -d[1] / g.size;
    double best = -1.0;
    if (!(lo <= hi) || !std::isfinite(ax + ay + bx + by))
        return best;
    const double ylo = std::fmin(ay + lo * by, ay + hi * by), yhi = std::fmax(ay + lo * by, ay + hi * by);
    double r0 = std::floor(ylo - m), r1 = std::floor(yhi + m);
    r0 = std::fmax(r0, 0.0);
    r1 = std::fmin(r1, (double)g.ny - 1.0);
    if (r0 > r1)
        return best;
    const int64_t rowFirst = by < 0.0 ? (int64_t)r1 : (int64_t)r0;
    const int64_t rowLast = by < 0.0 ? (int64_t)r0 : (int64_t)r1;
    const int64_t rowStep = by < 0.0 ? -1 : 1;
    for (int64_t r = rowFirst;; r += rowStep) {
        // The part of the line within the row, margins included.
        double sa = lo, sb = hi;
        if (by != 0.0) {
            double e0 = ((double)r - m - ay) / by, e1 = ((double)r + 1.0 + m - ay) / by;
            sa = std::fmax(lo, std::fmin(e0, e1));
            sb = std::fmin(hi, std::fmax(e0, e1));
        }
        if (best >= 0.0 && sa > best)
            break;
        if (sa <= sb) {
            const double xlo = std::fmin(ax + sa * bx, ax + sb * bx), xhi = std::fmax(ax + sa * bx, ax + sb * bx);
            double c0 = std::fmax(std::floor(xlo - m), 0.0), c1 = std::fmin(std::floor(xhi + m), (double)g.nx - 1.0);
            if (c0 <= c1) {
                const int64_t colFirst = bx < 0.0 ? (int64_t)c1 : (int64_t)c0;
                const int64_t colLast = bx < 0.0 ? (int64_t)c0 : (int64_t)c1;
                const int64_t colStep = bx < 0.0 ? -1 : 1;
                for (int64_t c = colFirst;; c += colStep) {
                    double enter = sa;
                    if (bx != 0.0) {
                        double edge = bx > 0.0 ? (double)c - m : (double)c + 1.0 + m;
                        enter = std::fmax(enter, (edge - ax) / bx);
                    }
                    if (best >= 0.0 && enter > best)
                        break;
                    double s = visit((uint32_t)c, (uint32_t)r);
                    if (s >= 0.0 && (best < 0.0 || s < best))
                        best = s;
                    if (c == colLast)
                        break;
                }
            }
        }
        if (r == rowLast)
            break;
    }
    return best;
}
