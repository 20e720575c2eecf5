// The path BSP: the lines of the segments filed so far into one path map.
#include <algorithm>
#include <cmath>

#include "engine/map/path/pathbuild.h"

using IPath::BspNode;

// Files wall segments one by one into a binary tree of lines and reports where the segments filed
// earlier cut each new one. A position on a segment is a parameter t, 0 at its start and 1 at its
// end. PathBspSplit walks the subtrees the segment reaches, gathers the cuts and the stretches
// that collinear segments already cover, then hangs the trimmed segment in the empty child slots
// it arrived at. Nodes are linked by pointers into the nodes container, which therefore must not
// move its elements as it grows.
PathBsp* PathBspCreate(uint32_t map) {
    PathBsp* bsp = new PathBsp;
    bsp->map = map;
    bsp->stack.reserve(64);
    bsp->work.reserve(16);
    return bsp;
}

void PathBspDestroy(PathBsp* bsp) {
    delete bsp;
}

namespace {

// Keeps the ranges sorted and apart, joining those that touch: [0, 0.2] and [0.5, 0.6] with [0.2,
// 0.5] added become [0, 0.6]. The coverage tests look at one range at a time and rely on this.
void AddRange(std::vector<IPath::RangeEntry>& ranges, double a, double b) {
    size_t i = 0;
    while (i < ranges.size() && ranges[i].last < a)
        ++i;
    // Every range from i on that overlaps or touches [a, b] is absorbed.
    size_t j = i;
    while (j < ranges.size() && ranges[j].first <= b) {
        a = std::min(a, ranges[j].first);
        b = std::max(b, ranges[j].last);
        ++j;
    }
    ranges.erase(ranges.begin() + i, ranges.begin() + j);
    ranges.insert(ranges.begin() + i, IPath::RangeEntry{a, b});
}

bool StrictlyCovered(const std::vector<IPath::RangeEntry>& ranges, double t) {
    for (const auto& r : ranges)
        if (r.first < t && t < r.last)
            return true;
    return false;
}

bool Covered(const std::vector<IPath::RangeEntry>& ranges, double a, double b) {
    for (const auto& r : ranges)
        if (r.first <= a && b <= r.last)
            return true;
    return false;
}

void FillNode(BspNode* n, const PathBuildSegment& s) {
    *n = BspNode{s.startX, s.startY, s.endX, s.endY, s.vectorX, s.vectorY,
                 s.portal != 0xFFFF ? 1u : 0u, nullptr, nullptr};
}

}  // namespace

// Params comes back empty when earlier collinear segments cover the whole segment; nothing is
// filed then and trimmed is a plain copy.
void PathBspSplit(PathBsp* bsp, const PathBuildSegment& s, PathBuildSegment* trimmed,
                  std::vector<PathBspParam>* params) {
    params->clear();
    *trimmed = s;
    if (!bsp->root) {
        bsp->root = &bsp->nodes.emplace_back();
        FillNode(bsp->root, s);
        params->push_back({0.0, 1, false});
        params->push_back({1.0, 1, false});
        return;
    }
    // The working lists belong to the bsp and are reused by each call, so one bsp cannot serve two
    // splits at once.
    bsp->ranges.clear();
    bsp->slots.clear();
    auto& work = bsp->work;
    work.clear();
    work.push_back({0.0, 1, false});
    work.push_back({1.0, 1, false});
    // Flags of the two ends, cleared when an earlier segment already has the
    // point as a vertex.
    uint32_t startNew = 1, endNew = 1;
    bsp->stack.clear();
    bsp->stack.push_back(bsp->root);
    auto pushOrSlot = [&](BspNode** child) {
        if (*child)
            bsp->stack.push_back(*child);
        else
            bsp->slots.push_back(child);
    };
    while (!bsp->stack.empty()) {
        BspNode* d = bsp->stack.back();
        bsp->stack.pop_back();
        while (d) {
            const double c = s.vectorX * d->vectorY - s.vectorY * d->vectorX;
            if (c == 0 && (d->endX - s.startX) * s.vectorY == (d->endY - s.startY) * s.vectorX) {
                if ((s.startX == d->startX && s.startY == d->startY) || (s.startX == d->endX && s.startY == d->endY))
                    startNew = 0;
                if ((s.endX == d->startX && s.endY == d->startY) || (s.endX == d->endX && s.endY == d->endY))
                    endNew = 0;
                double ta, tb;
                // Dividing by the larger component avoids a zero divisor on a horizontal or
                // vertical segment.
                if (std::abs(s.vectorY) >= std::abs(s.vectorX)) {
                    ta = (d->startY - s.startY) / s.vectorY;
                    tb = (d->endY - s.startY) / s.vectorY;
                } else {
                    ta = (d->startX - s.startX) / s.vectorX;
                    tb = (d->endX - s.startX) / s.vectorX;
                }
                if (ta > tb)
                    std::swap(ta, tb);
                if (0 < ta && ta < 1)
                    work.push_back({ta, 0, false});
                if (tb > 0) {
                    if (tb < 1)
                        work.push_back({tb, 0, false});
                    if (ta < 1)
                        AddRange(bsp->ranges, ta, tb);
                }
            } else if (c != 0) {
                const double dx0 = s.startX - d->startX, dy0 = s.startY - d->startY;
                // u is the crossing's position along s, v the one along the node's segment. For s
                // from (0, 0) to (10, 0) and a node from (4, 5) to (4, -5), c is -100, u 0.4 and v
                // 0.5.
                const double u = (d->vectorX * dy0 - d->vectorY * dx0) / c;
                const double v = (s.vectorX * dy0 - s.vectorY * dx0) / c;
                const bool atEnd = v == 0 || v == 1;
                if (u == 0 && atEnd)
                    startNew = 0;
                if (u == 1 && atEnd)
                    endNew = 0;
                // The node's line runs on beyond its segment: with v outside 0 to 1 there is no
                // cut, yet s still goes down both sides.
                if (0 < u && u < 1) {
                    if (atEnd)
                        work.push_back({u, 0, false});
                    else if (0 < v && v < 1)
                        work.push_back({u, 1, false});
                    pushOrSlot(&d->behind);
                    if (!d->front) {
                        bsp->slots.push_back(&d->front);
                        break;
                    }
                    d = d->front;
                    continue;
                }
            }
            // Positive is the front side: for a node from (0, 0) to (0, 10) the point (5, 0) gives
            // 50. A zero at either end sends the segment down both sides.
            const double s0 = d->vectorY * (s.startX - d->startX) - d->vectorX * (s.startY - d->startY);
            const double s1 = d->vectorY * (s.endX - d->startX) - d->vectorX * (s.endY - d->startY);
            BspNode** next;
            if (s0 < 0 && s1 < 0) {
                next = &d->behind;
            } else if (s0 > 0 && s1 > 0) {
                next = &d->front;
            } else {
                pushOrSlot(&d->behind);
                next = &d->front;
            }
            if (!*next) {
                bsp->slots.push_back(next);
                break;
            }
            d = *next;
        }
    }
    // Past this check at least one cut survives the filter below, which front() and back() need.
    for (const auto& r : bsp->ranges)
        if (r.first <= 0 && r.last >= 1)
            return;
    // Has to come before the sort, while the two ends are still the first two entries.
    work[0].newVertex &= startNew;
    work[1].newVertex &= endNew;
    std::stable_sort(work.begin(), work.end(), [](const PathBspParam& a, const PathBspParam& b) { return a.t < b.t; });
    for (const PathBspParam& p : work) {
        if (StrictlyCovered(bsp->ranges, p.t))
            continue;
        if (!params->empty() && params->back().t == p.t) {
            params->back().newVertex &= p.newVertex;
            continue;
        }
        params->push_back(p);
    }
    // Stretches lying on earlier collinear segments would file a piece twice.
    for (size_t i = 0; i + 1 < params->size(); ++i)
        (*params)[i].coveredAfter = Covered(bsp->ranges, (*params)[i].t, (*params)[i + 1].t);
    // With an earlier segment covering t from -0.5 to 0.25, the cut at 0 has been dropped and the
    // trimmed segment starts at 0.25.
    const double t0 = params->front().t, t1 = params->back().t;
    trimmed->startX = s.startX + t0 * s.vectorX;
    trimmed->startY = s.startY + t0 * s.vectorY;
    trimmed->endX = s.startX + t1 * s.vectorX;
    trimmed->endY = s.startY + t1 * s.vectorY;
    trimmed->vectorX = trimmed->endX - trimmed->startX;
    trimmed->vectorY = trimmed->endY - trimmed->startY;
    // Each slot gets a node for the whole trimmed segment, not just for the piece on its side.
    for (BspNode** slot : bsp->slots) {
        *slot = &bsp->nodes.emplace_back();
        FillNode(*slot, *trimmed);
    }
}
