// The zone set: zone polygons, the BSP tree of each polygon's edges, the
// coverage masks over 192-unit cells, and the point, segment and circle tests.
#include <algorithm>
#include <cmath>

#include "base/rtl/log.h"
#include "base/rtl/rtlassert.h"
#include "engine/map/zones/zonesint.h"

namespace {

// Fractions along an edge, not distances: a crossing outside this window counts as touching an end
// and does not split. Neighbouring edges share a vertex, so without the margin rounding could cut
// off slivers as extra nodes.
constexpr float SPLIT_LOW = 0.0001f;
constexpr float SPLIT_HIGH = 0.9999f;

// A piece of an edge or query line still to be tested against the subtree at `node`. `dir` spans
// the whole piece, so start + dir is its far end.
struct Segment {
    int32_t node;
    Coord2f start;
    Coord2f dir;
};

// Positive to the right of the node's direction, which is the front. With the node at (0, 0)
// running along (10, 0), the point (0, -1) gives 10. The value scales with the edge's length, so
// only its sign can be compared between nodes.
float Side(const ZoneBspNode& n, const Coord2f& q) {
    return (q.x - n.px) * n.dy - (q.y - n.py) * n.dx;
}

// Both children start at -1, which marks a leaf: nothing behind means outside, nothing in front
// means inside. The push may move the array, so callers keep the index and not a reference.
int32_t AddNode(ZoneSet* set, const Coord2f& start, const Coord2f& dir) {
    set->nodes.push_back(ZoneBspNode{start.x, start.y, dir.x, dir.y, -1, -1});
    return (int32_t)set->nodes.size() - 1;
}

// Splits at parameter t; `first` is the part before the crossing.
void SplitAt(const Coord2f& start, const Coord2f& dir, float t, Segment* first, Segment* second) {
    // With start (0, 0), dir (10, 0) and t 0.3, the pieces are (0, 0) + (3, 0) and (3, 0) + (7,
    // 0).
    Coord2f cut = {dir.x * t, dir.y * t};
    first->start = start;
    first->dir = cut;
    second->start = {start.x + cut.x, start.y + cut.y};
    second->dir = {dir.x - cut.x, dir.y - cut.y};
}

// The position along the node's own edge, t2, is dropped: a node divides the plane by its whole
// line, not only by the stretch its edge covers.
bool CrossesAt(const ZoneBspNode& n, const Coord2f& start, const Coord2f& dir, float* t) {
    Coord2f p = {n.px, n.py};
    Coord2f d = {n.dx, n.dy};
    float t2;
    return MathIntersectLines2(&start, &dir, &p, &d, t, &t2);
}

// Sends an edge down the tree and hangs each resulting piece on an empty child. A split either
// fills an empty side directly or queues that half for the subtree there, so one edge may add
// several nodes.
void InsertEdge(ZoneSet* set, int32_t root, const Coord2f& start, const Coord2f& dir) {
    std::vector<Segment> stack;
    stack.push_back({root, start, dir});
    while (!stack.empty()) {
        Segment s = stack.back();
        stack.pop_back();
        int32_t k = s.node;
        for (;;) {
            // A copy, because AddNode can reallocate the node array. For the same reason the new
            // index goes into a local first and nodes[k] is looked up again to store it.
            ZoneBspNode n = set->nodes[k];
            float t;
            if (CrossesAt(n, s.start, s.dir, &t) && t > SPLIT_LOW && t < SPLIT_HIGH) {
                Segment before, after;
                SplitAt(s.start, s.dir, t, &before, &after);
                // The start cannot lie on the line here, apart from rounding, since t is above
                // SPLIT_LOW; its side therefore settles which half is which.
                bool beforeBehind = Side(n, s.start) < 0;
                Segment* behind = beforeBehind ? &before : &after;
                Segment* front = beforeBehind ? &after : &before;
                if (n.back < 0) {
                    int32_t node = AddNode(set, behind->start, behind->dir);
                    set->nodes[k].back = node;
                } else {
                    stack.push_back({n.back, behind->start, behind->dir});
                }
                if (n.front < 0) {
                    int32_t node = AddNode(set, front->start, front->dir);
                    set->nodes[k].front = node;
                } else {
                    stack.push_back({n.front, front->start, front->dir});
                }
                break;
            }
            // An uncut edge may still have one end on the line, where the sign is zero or noise,
            // so the midpoint decides. An edge lying along the line gives 0 and goes behind.
            Coord2f mid = {s.start.x + 0.5f * s.dir.x, s.start.y + 0.5f * s.dir.y};
            bool behind = Side(n, mid) <= 0;
            int32_t child = behind ? n.back : n.front;
            if (child < 0) {
                int32_t node = AddNode(set, s.start, s.dir);
                if (behind)
                    set->nodes[k].back = node;
                else
                    set->nodes[k].front = node;
                break;
            }
            k = child;
        }
    }
}

// The vertices must already be stored in clockwise order. Edge i runs from vertex i to i + 1; the
// closing edge back to vertex 0 stays out of the shuffle and is inserted last. The pointer v stays
// valid because only the node array grows here.
void BuildBsp(ZoneSet* set, Zone* zone) {
    ASSERTMSG(zone->vertexCount > 2, "zone->vertexCount > 2");
    const Coord2f* v = set->vertices.data() + zone->firstVertex;
    uint32_t n = zone->vertexCount;
    std::vector<uint32_t> edges(n - 1);
    for (uint32_t i = 0; i + 1 < n; ++i)
        edges[i] = i;
    // A fixed shuffle: the same tree on every run and machine.
    RandGen gen;
    RandInit(&gen, 0);
    for (uint32_t i = 0; i + 1 < n; ++i) {
        // Changing the seed, the range or the order of swaps changes which edges become parents,
        // and so where the others are cut.
        uint32_t r = RandNext(&gen) % (n - 1);
        std::swap(edges[r], edges[i]);
    }
    auto edgeDir = [&](uint32_t i, uint32_t j) { return Coord2f{v[j].x - v[i].x, v[j].y - v[i].y}; };
    zone->bspRoot = AddNode(set, v[edges[0]], edgeDir(edges[0], edges[0] + 1));
    for (uint32_t i = 1; i + 1 < n; ++i)
        InsertEdge(set, zone->bspRoot, v[edges[i]], edgeDir(edges[i], edges[i] + 1));
    InsertEdge(set, zone->bspRoot, v[n - 1], edgeDir(n - 1, 0));
}

// Twice the area, positive when the polygon runs counter-clockwise (y up).
double SignedArea(const Coord2f* v, uint32_t n) {
    // Summed in double: coordinates approach 1e6, so products approach 1e12, where a float no
    // longer resolves single units. The triangle (0, 0), (1, 0), (0, 1) sums to 1,
    // counter-clockwise with area 0.5.
    double sum = 0.0;
    for (uint32_t i = 0; i < n; ++i) {
        const Coord2f& a = v[i];
        const Coord2f& b = v[(i + 1) % n];
        sum += (double)a.x * (double)b.y - (double)b.x * (double)a.y;
    }
    return sum;
}

// Appends a mask of two bits per cell: 0 outside, 1 partly covered, 3 inside. Cells are classified
// through the zone's tree, so BuildBsp must have run.
void ComputeMask(ZoneSet* set, Zone* zone) {
    MathRect b;
    ZonePolygonBounds(set, zone, &b);
    const MathRect& map = set->mapRect;
    b.x0 = std::max(b.x0, map.x0);
    b.y0 = std::max(b.y0, map.y0);
    b.x1 = std::min(b.x1, map.x1);
    b.y1 = std::min(b.y1, map.y1);
    zone->maskOffset = (uint32_t)set->masks.size();
    // Written as a negation so that a NaN bound also takes the empty path.
    if (!(b.x0 <= b.x1 && b.y0 <= b.y1)) {
        // Wholly off the map: an empty mask.
        int32_t x = MathFloor(std::clamp(map.x0 / ZONE_MASK_CELL, -1e6f, 1e6f));
        int32_t y = MathFloor(std::clamp(map.y0 / ZONE_MASK_CELL, -1e6f, 1e6f));
        // A rectangle of no width or height takes no bytes, and ZoneCellCoverage finds no overlap
        // with it and returns 0.
        zone->maskRect[0] = zone->maskRect[2] = x;
        zone->maskRect[1] = zone->maskRect[3] = y;
        return;
    }
    int32_t x0 = MathFloor(b.x0 / ZONE_MASK_CELL);
    int32_t y0 = MathFloor(b.y0 / ZONE_MASK_CELL);
    int32_t x1 = MathCeil(b.x1 / ZONE_MASK_CELL);
    int32_t y1 = MathCeil(b.y1 / ZONE_MASK_CELL);
    // Rows are rounded up to whole bytes of four cells. Bounds from x 100 to 1000 touch cells 0 to
    // 5, so six columns become eight and each row takes two bytes.
    int32_t width = (x1 - x0 + 3) / 4 * 4;
    x1 = x0 + width;
    uint32_t rowBytes = (uint32_t)width / 4;
    uint32_t bytes = rowBytes * (uint32_t)(y1 - y0);
    zone->maskRect[0] = x0;
    zone->maskRect[1] = y0;
    zone->maskRect[2] = x1;
    zone->maskRect[3] = y1;
    set->masks.resize(set->masks.size() + bytes, 0);
    // Taken after the resize, which may move the array. Zones keep an offset instead of a pointer
    // for the same reason.
    uint8_t* mask = set->masks.data() + zone->maskOffset;
    for (int32_t y = y0; y < y1; ++y) {
        for (int32_t x = x0; x < x1; ++x) {
            float X = ZONE_MASK_CELL * (float)x;
            float Y = ZONE_MASK_CELL * (float)y;
            const Coord2f edges[4][2] = {
                {{X, Y}, {ZONE_MASK_CELL, 0}},
                {{X, Y + ZONE_MASK_CELL}, {ZONE_MASK_CELL, 0}},
                {{X, Y + ZONE_MASK_CELL}, {0, -ZONE_MASK_CELL}},
                {{X + ZONE_MASK_CELL, Y + ZONE_MASK_CELL}, {0, -ZONE_MASK_CELL}},
            };
            uint32_t code = 0;
            bool border = false;
            bool allIn = true;
            for (const auto& e : edges) {
                bool inside;
                bool some = ZoneTestSegment(set, zone, e[0], e[1], &inside);
                // Part of this side is inside and part outside, so the zone's outline passes
                // through the cell and the other sides need no test.
                if (some && !inside) {
                    border = true;
                    break;
                }
                allIn = allIn && inside;
            }
            if (border)
                code = 1;
            else if (allIn)
                code = 3;
            else if (ZoneContainsPoint(set, zone, Coord2f{X, Y}))
                code = 1;
            uint32_t i = (uint32_t)(x - x0);
            // The leftmost cell takes the top two bits. Column 5 falls in byte 1 with shift 4, so
            // code 3 sets 0x30. OR is enough because resize zeroed the bytes and each cell is
            // written once.
            mask[(uint32_t)(y - y0) * rowBytes + i / 4] |= (uint8_t)(code << (6 - 2 * (i & 3)));
        }
    }
}

}  // namespace

// Only a runtime set gets a partition. ZoneSetLinkZone and ZoneSetClear accept a set without one,
// while ZoneSetCollectZones needs it.
void ZoneSetInit(ZoneSet* set, ZoneDefs* defs, const MathRect& mapRect, bool runtime) {
    set->defs = defs;
    set->mapRect = mapRect;
    if (runtime) {
        set->partition = std::make_unique<IPartition>();
        PartitionInit(set->partition.get());
        set->partition->m_entryOffset = offsetof(Zone, entry);
        PartitionCreate(set->partition.get(), mapRect, 16);
    }
}

void ZonePolygonBounds(const ZoneSet* set, const Zone* zone, MathRect* bounds) {
    ASSERTMSG(zone->vertexCount, "vertexCount");
    const Coord2f* v = set->vertices.data() + zone->firstVertex;
    *bounds = {v[0].x, v[0].y, v[0].x, v[0].y};
    for (uint32_t i = 1; i < zone->vertexCount; ++i) {
        bounds->x0 = std::min(bounds->x0, v[i].x);
        bounds->y0 = std::min(bounds->y0, v[i].y);
        bounds->x1 = std::max(bounds->x1, v[i].x);
        bounds->y1 = std::max(bounds->y1, v[i].y);
    }
}

// The set owns the zone, and the returned pointer survives growth of the zone list, until
// ZoneSetClear. All checks come before the first append, so a rejected zone leaves nothing in the
// shared arrays. The zone is not yet in the partition; ZoneSetLinkZone does that.
Zone* ZoneCreate(ZoneSet* set, uint32_t defId, uint32_t vertexCount, const Coord2f* vertices, uint32_t seed,
                 float waterHeight, uint32_t maskOffset, const int32_t maskRect[4]) {
    if (vertexCount < 3) {
        LogMsg(LOG_ERROR, "Zones: a zone of %u vertices is dropped", vertexCount);
        return nullptr;
    }
    // Coordinates beyond this bound reach past any map and the mask's cells.
    for (uint32_t i = 0; i < vertexCount; ++i) {
        // The negated comparison also rejects NaN coordinates, which would fail every plain range
        // test.
        if (!(std::fabs(vertices[i].x) < 1e6f && std::fabs(vertices[i].y) < 1e6f)) {
            LogMsg(LOG_ERROR, "Zones: a zone with a vertex out of range is dropped");
            return nullptr;
        }
    }
    ZoneDef* def = nullptr;
    // Definition 0 means a zone without one, which is valid; any other id must be found.
    if (defId) {
        def = set->defs ? ZoneDefFind(set->defs, defId) : nullptr;
        if (!def) {
            LogMsg(LOG_ERROR, "Zones: a zone of unknown definition %u is dropped", defId);
            return nullptr;
        }
    }
    auto zone = std::make_unique<Zone>();
    zone->queryStamp = -1;
    zone->seed = seed;
    zone->waterHeight = waterHeight;
    zone->def = nullptr;
    zone->vertexCount = vertexCount;
    zone->firstVertex = (uint32_t)set->vertices.size();
    set->vertices.insert(set->vertices.end(), vertices, vertices + vertexCount);
    // The tree keeps the right of each edge inside, so a polygon drawn
    // counter-clockwise is turned round; clockwise ones stay as they are,
    // which keeps their trees and placements unchanged.
    if (SignedArea(vertices, vertexCount) > 0.0)
        std::reverse(set->vertices.begin() + zone->firstVertex, set->vertices.end());
    // Runs after the winding is settled, since direction decides which side is inside, and before
    // ComputeMask, which queries the tree.
    BuildBsp(set, zone.get());
    if (maskOffset == ZONE_MASK_NONE) {
        ComputeMask(set, zone.get());
    } else {
        // A ready-made mask must already lie in the set's mask array. Offset and rectangle are
        // stored as given; ZoneMaskValid tests whether they fit.
        zone->maskOffset = maskOffset;
        std::copy(maskRect, maskRect + 4, zone->maskRect);
    }
    if (def) {
        zone->def = def;
        // This reference is given back in ZoneSetClear.
        ZoneDefAddRef(def);
    }
    set->zones.push_back(std::move(zone));
    return set->zones.back().get();
}

void ZoneSetLinkZone(ZoneSet* set, Zone* zone) {
    if (!set->partition)
        return;
    MathRect bounds;
    ZonePolygonBounds(set, zone, &bounds);
    PartitionSetRect(set->partition.get(), zone, bounds);
}

// May move all three arrays, so no pointer into them may be held across the call. Zones are
// unaffected, as they store indices and offsets.
void ZoneSetTrim(ZoneSet* set) {
    set->nodes.shrink_to_fit();
    set->masks.shrink_to_fit();
    set->vertices.shrink_to_fit();
}

void ZoneSetClear(ZoneSet* set) {
    if (set->defs)
        ZoneDefsPurge(set->defs);
    for (auto& zone : set->zones) {
        // Partition tags point at the zones, so each is unlinked before clear() destroys it.
        if (set->partition)
            PartitionRemove(set->partition.get(), zone.get());
        if (zone->def)
            ZoneDefRelease(zone->def);
    }
    set->zones.clear();
}

bool ZoneMaskValid(const ZoneSet* set, const Zone* zone) {
    const int32_t* r = zone->maskRect;
    // Widened before subtracting, so extreme rectangles cannot overflow. A rectangle 8 wide and 3
    // high takes 2 * 3 = 6 bytes; at offset 10 the array must hold at least 16.
    int64_t w = (int64_t)r[2] - r[0];
    int64_t h = (int64_t)r[3] - r[1];
    if (w < 0 || h < 0 || w % 4)
        return false;
    uint64_t bytes = (uint64_t)(w / 4) * (uint64_t)h;
    return (uint64_t)zone->maskOffset + bytes <= set->masks.size();
}

// Gathers zones from the cells a partition query left in m_result. A zone spanning several cells
// appears in each; the fresh stamp lets only its first appearance through. Results are appended,
// so old entries stay unless the caller clears the array.
void ZoneSetCollectZones(ZoneSet* set) {
    ++set->queryStamp;
    for (IPartition::Cell* cell : set->partition->m_result) {
        for (IPartition::Tag* tag = cell->m_tags.Head(); tag; tag = cell->m_tags.Next(tag)) {
            Zone* zone = static_cast<Zone*>(tag->m_object);
            if (zone->queryStamp != set->queryStamp) {
                zone->queryStamp = set->queryStamp;
                set->m_reusableZoneArray.push_back(zone);
            }
        }
    }
}

// Follows one path to a leaf. In the clockwise square (0, 0), (0, 10), (10, 10), (10, 0), the
// point (5, 5) is in front of every edge and ends inside, while (-1, 5) falls behind the left
// edge. A point exactly on a line goes behind.
bool ZoneContainsPoint(const ZoneSet* set, const Zone* zone, const Coord2f& point) {
    int32_t k = zone->bspRoot;
    for (;;) {
        const ZoneBspNode& n = set->nodes[k];
        if (Side(n, point) <= 0) {
            if (n.back < 0)
                return false;
            k = n.back;
        } else {
            if (n.front < 0)
                return true;
            k = n.front;
        }
    }
}

bool ZoneTestSegment(const ZoneSet* set, const Zone* zone, const Coord2f& start, const Coord2f& direction,
                     bool* allInside) {
    bool someIn = false, someOut = false;
    std::vector<Segment> stack;
    stack.push_back({zone->bspRoot, start, direction});
    while (!stack.empty()) {
        Segment s = stack.back();
        stack.pop_back();
        // A reference will do here, as queries add no nodes.
        const ZoneBspNode& n = set->nodes[s.node];
        float a = Side(n, s.start);
        float b = Side(n, Coord2f{s.start.x + s.dir.x, s.start.y + s.dir.y});
        float t;
        if (((a < 0 && b > 0) || (a > 0 && b < 0)) && CrossesAt(n, s.start, s.dir, &t)) {
            Segment before, after;
            SplitAt(s.start, s.dir, t, &before, &after);
            Segment* behind = a < 0 ? &before : &after;
            Segment* front = a < 0 ? &after : &before;
            if (n.back < 0)
                someOut = true;
            else
                stack.push_back({n.back, behind->start, behind->dir});
            if (n.front < 0)
                someIn = true;
            else
                stack.push_back({n.front, front->start, front->dir});
            continue;
        }
        int32_t child = a <= 0 ? n.back : n.front;
        if (child < 0) {
            (a <= 0 ? someOut : someIn) = true;
            continue;
        }
        stack.push_back({child, s.start, s.dir});
    }
    *allInside = !someOut;
    return someIn;
}

// True when the circle passes at every node it meets. Inside a square of side 10 centred on the
// point, radius 3 passes because 9 is below the squared distance 25, and radius 6 fails. With
// radius 0 the walk is the same as ZoneContainsPoint.
bool ZoneContainsCircle(const ZoneSet* set, const Zone* zone, const Coord2f& point, float radius) {
    float r2 = radius * radius;
    std::vector<int32_t> stack{zone->bspRoot};
    while (!stack.empty()) {
        int32_t k = stack.back();
        stack.pop_back();
        for (;;) {
            const ZoneBspNode& n = set->nodes[k];
            float bx = point.x - n.px;
            float by = point.y - n.py;
            // Projects the centre onto the node's line; what remains is the perpendicular offset,
            // compared squared to avoid a root.
            float t = (bx * n.dx + by * n.dy) * MathFastRecip(n.dx * n.dx + n.dy * n.dy);
            float ex = bx - n.dx * t;
            float ey = by - n.dy * t;
            float dist = ex * ex + ey * ey;
            // The line cuts the circle, so both subtrees must accept it, and a missing child on
            // either side ends the test with false. A circle that only touches the line is not
            // cut.
            if (r2 > dist) {
                if (n.front < 0 || n.back < 0)
                    return false;
                stack.push_back(n.front);
                stack.push_back(n.back);
                break;
            }
            if (Side(n, point) <= 0) {
                if (n.back < 0)
                    return false;
                k = n.back;
            } else {
                // An inside leaf settles only this branch; other halves may still wait on the
                // stack.
                if (n.front < 0)
                    break;
                k = n.front;
            }
        }
    }
    return true;
}

// Returns 0, 1 or 3 with the mask's meanings for a square cell of the given level. Level 1 matches
// one mask cell and each level above doubles the side: level 3 with cx 2 reads columns 8 to 11. At
// level 0 two cells share one mask cell along each axis.
uint32_t ZoneCellCoverage(const ZoneSet* set, const Zone* zone, uint32_t level, int32_t cx, int32_t cy) {
    int64_t x0, y0, d;
    if (level >= 1) {
        d = (int64_t)1 << (level - 1);
        x0 = (int64_t)cx * d;
        y0 = (int64_t)cy * d;
    } else {
        // Truncating toward zero, as the masks have always been read.
        d = 1;
        x0 = cx / 2;
        y0 = cy / 2;
    }
    const int32_t* m = zone->maskRect;
    // Reading is limited to the overlap with the mask rectangle, since the bytes hold nothing
    // beyond it.
    int64_t ix0 = std::max<int64_t>(x0, m[0]), iy0 = std::max<int64_t>(y0, m[1]);
    int64_t ix1 = std::min<int64_t>(x0 + d, m[2]), iy1 = std::min<int64_t>(y0 + d, m[3]);
    if (ix0 >= ix1 || iy0 >= iy1)
        return 0;
    uint64_t rowBytes = (uint64_t)((int64_t)m[2] - m[0]) / 4;
    const uint8_t* mask = set->masks.data() + zone->maskOffset;
    bool inside = false;
    for (int64_t y = iy0; y < iy1; ++y) {
        for (int64_t x = ix0; x < ix1; ++x) {
            uint64_t i = (uint64_t)(x - m[0]);
            uint32_t code = (mask[(uint64_t)(y - m[1]) * rowBytes + i / 4] >> (6 - 2 * (i & 3))) & 3;
            // One partly covered cell makes the whole square partial, whatever the rest holds.
            if (code == 1)
                return 1;
            inside = inside || code == 3;
        }
    }
    if (!inside)
        return 0;
    // Part of the square lies beyond the mask, where the zone has no coverage, so it cannot count
    // as full. A level 2 square with one of its two columns clipped has 2 cells of 4 and returns
    // 1.
    if ((ix1 - ix0) * (iy1 - iy0) < d * d)
        return 1;
    return 3;
}
