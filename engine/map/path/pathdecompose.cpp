// Randomized incremental trapezoidal decomposition of one path map's walls.
#include <cmath>
#include <cstring>
#include <limits>

#include "base/rtl/hash.h"
#include "base/rtl/log.h"
#include "base/rtl/rtlassert.h"
#include "engine/map/path/pathbuild.h"

using namespace IPath::IBuild;

namespace {

// Slack for x ranges and widths only. Vertices are ordered exactly by (y,
// then x), as the point location's Y nodes order them: a y tolerance
// disagrees with the location near crossings that lie less than it apart
// and gives overlapping or inverted trapezoids.
constexpr double EPS = 0.01;
constexpr double INF = std::numeric_limits<double>::infinity();

// Such a segment has no single x at its height and a vectorY of 0, so callers test this before
// PathSegmentXAtY.
bool Horizontal(const PathBuildSegment& s) {
    return s.startY == s.endY;
}

// x of side s at height y for a trapezoid's bound; at is the vertex at y.
double SideX(const PathBuildSegment* s, Point at, double none) {
    if (!s)
        return none;
    if (Horizontal(*s))
        return at.x;
    return PathSegmentXAtY(*s, at.y);
}

// The four corner x values are derived from the sides and the two vertices; whoever moves top or
// bottom has to call this again, as the merge in InsertPiece does.
void SetBounds(Trapezoid* t) {
    t->topLeftX = SideX(t->left, t->top, -INF);
    t->topRightX = SideX(t->right, t->top, INF);
    t->bottomLeftX = SideX(t->left, t->bottom, -INF);
    t->bottomRightX = SideX(t->right, t->bottom, INF);
}

QueryNodeContainer* NewNode(PathBuilder* b, uint8_t type) {
    // Trapezoids and other nodes keep raw pointers to this one. A deque that only grows at its end
    // leaves them valid.
    QueryNodeContainer* n = &b->nodes.emplace_back();
    std::memset(static_cast<void*>(n), 0, sizeof *n);
    n->type = type;
    n->id = ++b->nodeIds;
    n->live = true;
    ++b->nodeCount;
    return n;
}

// Only marks the node; its memory stays until the builder is destroyed.
void FreeNode(PathBuilder* b, QueryNodeContainer* n) {
    n->live = false;
    --b->nodeCount;
}

// Creates the trapezoid along with its sink and appends it to the live list. Neighbour links stay
// null and both portals 0xFFFF until the caller fills them in.
Trapezoid* NewTrapezoid(PathBuilder* b, const PathBuildSegment* left, const PathBuildSegment* right, Point top,
                        Point bottom) {
    Trapezoid* t = &b->trapezoids.emplace_back();
    std::memset(static_cast<void*>(t), 0, sizeof *t);
    t->id = ++b->trapezoidIds;
    t->leftPortal = t->rightPortal = 0xFFFF;
    t->left = left;
    t->right = right;
    t->top = top;
    t->bottom = bottom;
    SetBounds(t);
    t->sink = NewNode(b, SINK_NODE);
    t->sink->trapezoid = t;
    t->live = true;
    t->prev = b->tail;
    if (b->tail)
        b->tail->next = t;
    else
        b->head = t;
    b->tail = t;
    ++b->trapezoidCount;
    return t;
}

// Takes t off the live list only. Neighbours must have been relinked by the caller, and the sink
// is left alone because it usually lives on as an inner node of the query structure.
void FreeTrapezoid(PathBuilder* b, Trapezoid* t) {
    if (t->prev)
        t->prev->next = t->next;
    else
        b->head = t->next;
    if (t->next)
        t->next->prev = t->prev;
    else
        b->tail = t->prev;
    t->live = false;
    --b->trapezoidCount;
}

// Swaps the first match and does nothing when from is not linked.
void Replace(Trapezoid* links[2], const Trapezoid* from, Trapezoid* to) {
    for (int i = 0; i < 2; ++i)
        if (links[i] == from) {
            links[i] = to;
            return;
        }
}

int Count(Trapezoid* const links[2]) {
    return (links[0] ? 1 : 0) + (links[1] ? 1 : 0);
}

// Keeps the pair packed, so that an empty first slot means no neighbour at all: (null, r) is
// stored as {r, null}. With two neighbours the left one comes first.
void SetLinks(Trapezoid* links[2], Trapezoid* a, Trapezoid* b) {
    links[0] = a ? a : b;
    links[1] = a ? b : nullptr;
}

// True when p starts above t's bottom vertex and ends below it, by y and on a tie by x, and meets
// that height within the bottom side. For a bottom vertex (5, 10), a start at (6, 10) counts as
// above because 5 < 6.
bool CrossesBottom(const PathBuildSegment& p, const Trapezoid* t) {
    if (Horizontal(p) || !std::isfinite(t->bottom.y))
        return false;
    const Point b = t->bottom;
    const bool startNotBelow = p.startY != b.y ? p.startY > b.y : b.x < p.startX;
    const bool endBelow = p.endY != b.y ? p.endY < b.y : b.x > p.endX;
    if (!startNotBelow || !endBelow)
        return false;
    const double x = PathSegmentXAtY(p, b.y);
    return x >= t->bottomLeftX - EPS && x <= t->bottomRightX + EPS;
}

// The same test against the top vertex. It relies on the start of p being its upper end.
bool CrossesTop(const PathBuildSegment& p, const Trapezoid* t) {
    if (Horizontal(p) || !std::isfinite(t->top.y))
        return false;
    const Point a = t->top;
    const bool c1 = p.endY != a.y ? p.startY >= a.y : a.x > p.endX;
    const bool c2 = p.startY != a.y ? p.endY <= a.y : a.x < p.startX;
    if (!c1 || !c2)
        return false;
    const double x = PathSegmentXAtY(p, a.y);
    return x >= t->topLeftX - EPS && x <= t->topRightX + EPS;
}

// Positive to the right of the side, negative to the left, zero on it. For a side from (0, 10) to
// (0, 0) the point (3, 5) gives -5 * 0 - 3 * -10 = 30.
double SideValue(const PathBuildSegment& side, double x, double y) {
    return (y - side.startY) * side.vectorX - (x - side.startX) * side.vectorY;
}

// The top height itself is excluded, while a point at the bottom height belongs to t from the
// bottom vertex's x onwards. Points on either side count as inside.
bool Holds(const Trapezoid* t, double x, double y) {
    if (!(y < t->top.y))
        return false;
    const bool notBelow = y != t->bottom.y ? y > t->bottom.y : t->bottom.x <= x;
    if (!notBelow)
        return false;
    if (t->left && SideValue(*t->left, x, y) < 0)
        return false;
    if (t->right && SideValue(*t->right, x, y) > 0)
        return false;
    return true;
}

// A half no wider than EPS at its top touches its upper neighbour in a corner only and gets no
// link to it.
bool HasWidthTop(const Trapezoid* t) {
    return t->topRightX - t->topLeftX > EPS;
}

bool HasWidthBottom(const Trapezoid* t) {
    return t->bottomRightX - t->bottomLeftX > EPS;
}

// The neighbour (above when up, else below) the piece goes on into.
Trapezoid* NextAlong(const PathBuildSegment& p, const Trapezoid* t, bool up, double hx, double hy) {
    Trapezoid* const* n = up ? t->above : t->below;
    if (!n[0])
        return nullptr;
    if (!n[1])
        return (CrossesTop(p, n[0]) || CrossesBottom(p, n[0]) || Holds(n[0], hx, hy)) ? n[0] : nullptr;
    // Going up the piece leaves through a bottom side first; going down
    // through a top side.
    for (int pass = 0; pass < 2; ++pass)
        for (int i = 0; i < 2; ++i)
            if ((pass == 0) == up ? CrossesBottom(p, n[i]) : CrossesTop(p, n[i]))
                return n[i];
    // The piece may end inside a neighbour without crossing its top or bottom; the point (hx, hy)
    // then decides.
    for (int i = 0; i < 2; ++i)
        if (Holds(n[i], hx, hy))
            return n[i];
    return nullptr;
}

}  // namespace

size_t PathVertexKeyHash::operator()(const PathVertexKey& k) const {
    uint8_t bytes[16];
    std::memcpy(bytes, &k.x, 8);
    std::memcpy(bytes + 8, &k.y, 8);
    return HashBytes32(0x325D1EAE, bytes, 16);
}

// Truncation goes towards zero, so 1.239 becomes 1.23 and -1.239 becomes -1.23. Points that fall
// on the same multiples share one vertex.
PathVertexKey PathVertexKeyOf(double x, double y) {
    return PathVertexKey{std::trunc(x / 0.01) * 0.01, std::trunc(y / 0.01) * 0.01};
}

double PathSegmentXAtY(const PathBuildSegment& s, double y) {
    ASSERTMSG(s.vectorY != 0, "segment.vector.y");
    // The ends are returned as stored, since interpolation could miss them by a rounding error and
    // vertices are compared exactly. In between, a start of (0, 10) with vector (4, -8) gives x =
    // 2 at y = 6.
    if (y == s.startY)
        return s.startX;
    if (y == s.endY)
        return s.endX;
    return s.startX + (y - s.startY) / s.vectorY * s.vectorX;
}

PathBuilder* PathBuilderCreate(uint32_t map) {
    PathBuilder* b = new PathBuilder;
    b->map = map;
    return b;
}

// Accepts null. PathBuildDecompose has already destroyed its own tree, so one is left here only if
// it was set outside that call.
void PathBuilderDestroy(PathBuilder* b) {
    if (b && b->bsp)
        PathBspDestroy(b->bsp);
    delete b;
}

// Walks from the root to a sink; null before the root exists. A point equal to a Y node's vertex
// goes to the upper side, and one exactly on a piece to the left side.
Trapezoid* PathBuildLocate(const PathBuilder* b, double x, double y) {
    const QueryNodeContainer* n = b->root;
    while (n && n->type != SINK_NODE) {
        if (n->type == Y_NODE) {
            n = (n->point.y < y || (n->point.y == y && n->point.x <= x)) ? n->first : n->second;
        } else {
            const PathBuildSegment& s = n->piece;
            // For a horizontal piece vectorY is 0 and vectorX negative, so the left branch is the
            // area above it: a point 2 higher with vectorX -10 gives -20.
            n = ((y - s.startY) * s.vectorX - (x - s.startX) * s.vectorY <= 0) ? n->first : n->second;
        }
    }
    return n ? n->trapezoid : nullptr;
}

// Both parts keep t's sides and portals, and t itself is freed, so callers must go on with the
// parts.
Trapezoid* PathBuildSplitHorizontal(PathBuilder* b, Trapezoid* t, Point v, Trapezoid** upperOut) {
    Trapezoid* upper = NewTrapezoid(b, t->left, t->right, t->top, v);
    Trapezoid* lower = NewTrapezoid(b, t->left, t->right, v, t->bottom);
    upper->leftPortal = lower->leftPortal = t->leftPortal;
    upper->rightPortal = lower->rightPortal = t->rightPortal;
    SetLinks(upper->above, t->above[0], t->above[1]);
    SetLinks(upper->below, lower, nullptr);
    SetLinks(lower->above, upper, nullptr);
    SetLinks(lower->below, t->below[0], t->below[1]);
    for (Trapezoid* n : t->above)
        if (n)
            Replace(n->below, t, upper);
    for (Trapezoid* n : t->below)
        if (n)
            Replace(n->above, t, lower);
    // The old sink is rewritten in place, so the nodes that already point to it now lead to both
    // parts.
    QueryNodeContainer* y = t->sink;
    y->type = Y_NODE;
    y->trapezoid = nullptr;
    y->point = v;
    y->first = upper->sink;
    y->second = lower->sink;
    FreeTrapezoid(b, t);
    if (upperOut)
        *upperOut = upper;
    return lower;
}

namespace {

// Only logs and sets the flag; the caller has to return, and PathBuildDecompose then stops
// inserting.
void Fail(PathBuilder* b, const PathBuildSegment* p, const char* what) {
    LogMsg(LOG_ERROR, "Failure: Path map %u inconsistent (%s) at (%f, %f)", (unsigned)b->map, what, p->startX,
           p->startY);
    b->failed = true;
}

// Threads a piece through the decomposition: finds the trapezoids at both ends, splits them at the
// end points, cuts each trapezoid on the way into a left and a right half, relinks the neighbours
// and merges halves that no longer differ. The piece must not cross earlier ones, and p must stay
// in place afterwards because the new trapezoids point to it as a side.
void InsertPiece(PathBuilder* b, const PathBuildSegment* p) {
    const double sx = p->startX, sy = p->startY, ex = p->endX, ey = p->endY;
    // Top trapezoid: the one the piece leaves its start into.
    Trapezoid* top = PathBuildLocate(b, sx + 0.1 * p->vectorX, sy + 0.1 * p->vectorY);
    for (;;) {
        Trapezoid* n = NextAlong(*p, top, true, sx, sy);
        if (!n)
            break;
        const bool below = n->bottom.y != sy ? n->bottom.y < sy : n->bottom.x < sx;
        if (!below)
            break;
        top = n;
    }
    // An exact match means the start is already this trapezoid's top vertex; splitting again would
    // leave an upper part without height.
    if (!(top->top.x == sx && top->top.y == sy))
        top = PathBuildSplitHorizontal(b, top, Point{sx, sy}, nullptr);
    // Bottom trapezoid: the one holding the end.
    Trapezoid* bottom = PathBuildLocate(b, ex - 0.1 * p->vectorX, ey - 0.1 * p->vectorY);
    for (;;) {
        Trapezoid* n = NextAlong(*p, bottom, false, ex, ey);
        if (!n)
            break;
        const bool above = n->top.y != ey ? n->top.y > ey : n->top.x > ex;
        if (!above)
            break;
        bottom = n;
    }
    if (!(bottom->bottom.x == ex && bottom->bottom.y == ey)) {
        Trapezoid* upper;
        PathBuildSplitHorizontal(b, bottom, Point{ex, ey}, &upper);
        if (bottom == top)
            top = upper;
        bottom = upper;
    }
    // The trapezoids the piece passes through, lowest first.
    std::vector<Trapezoid*> olds;
    for (Trapezoid* t = bottom;;) {
        olds.push_back(t);
        if (t->top.y == sy && t->top.x >= sx)
            break;
        // A chain longer than the number of live trapezoids must have run in a circle.
        if (!t->above[0] || olds.size() > b->trapezoidCount) {
            Fail(b, p, "trapezoid->above[0]");
            return;
        }
        t = (CrossesBottom(*p, t->above[0]) || !t->above[1]) ? t->above[0] : t->above[1];
    }
    const size_t k = olds.size();
    // Walls from map files can be close enough for the tolerances to
    // disagree; a chain that is not linked both ways fails the map before
    // anything changes.
    for (size_t i = 1; i < k; ++i)
        if (olds[i]->below[0] != olds[i - 1] && olds[i]->below[1] != olds[i - 1]) {
            Fail(b, p, "orig->below[1] == prev.orig");
            return;
        }
    // All halves exist before any are linked, as each one refers to the halves above and below it.
    // The side along p keeps portal 0xFFFF here; the index stays in p->portal.
    std::vector<Trapezoid*> ls(k), rs(k);
    for (size_t i = 0; i < k; ++i) {
        Trapezoid* o = olds[i];
        ls[i] = NewTrapezoid(b, o->left, p, o->top, o->bottom);
        rs[i] = NewTrapezoid(b, p, o->right, o->top, o->bottom);
        ls[i]->leftPortal = o->leftPortal;
        rs[i]->rightPortal = o->rightPortal;
    }
    for (size_t i = 0; i < k; ++i) {
        Trapezoid *o = olds[i], *l = ls[i], *r = rs[i];
        if (i + 1 < k) {
            Trapezoid* n = olds[i + 1];
            // The piece continues into the left upper neighbour, so a second one lies to its right
            // and passes to the right half. The other branch is the mirror case.
            if (o->above[0] == n) {
                SetLinks(l->above, ls[i + 1], nullptr);
                SetLinks(r->above, rs[i + 1], o->above[1]);
                if (o->above[1])
                    Replace(o->above[1]->below, o, r);
            } else {
                SetLinks(l->above, o->above[0], ls[i + 1]);
                SetLinks(r->above, rs[i + 1], nullptr);
                if (o->above[0])
                    Replace(o->above[0]->below, o, l);
            }
        } else {
            // At the piece's start the halves share what lies above, but only a half with width
            // there gets a link.
            const bool lw = HasWidthTop(l), rw = HasWidthTop(r);
            if (lw && rw) {
                SetLinks(l->above, o->above[0], nullptr);
                SetLinks(r->above, o->above[1] ? o->above[1] : o->above[0], nullptr);
            } else if (lw) {
                SetLinks(l->above, o->above[0], o->above[1]);
            } else if (rw) {
                SetLinks(r->above, o->above[0], o->above[1]);
            }
            if (Count(o->above) == 2) {
                for (Trapezoid* n : l->above)
                    if (n)
                        Replace(n->below, o, l);
                for (Trapezoid* n : r->above)
                    if (n)
                        Replace(n->below, o, r);
            } else if (Trapezoid* a = o->above[0]) {
                // Two trapezoids already hang below a, so only o's slot changes. For example, a
                // wall runs down from (5, 10) and o lies left of it with its top from 0 to 5: a
                // piece from the same vertex to (2, 0) leaves the left half 5 wide and the right
                // half 0, so the left one takes the slot.
                if (Count(a->below) == 2) {
                    if (a->below[0] == o) {
                        if (lw)
                            a->below[0] = l;
                        else
                            SetLinks(a->below, a->below[1], nullptr);
                    } else if (a->below[1] == o) {
                        a->below[1] = rw ? r : nullptr;
                    }
                } else {
                    // Here o was the only one below a, so the halves with width take its place,
                    // left before right.
                    SetLinks(a->below, lw ? l : nullptr, rw ? r : nullptr);
                }
            }
        }
        // The lower links mirror the upper ones: chain neighbours first, then the piece's end with
        // the same width rule.
        if (i > 0) {
            Trapezoid* q = olds[i - 1];
            if (o->below[0] == q) {
                SetLinks(l->below, ls[i - 1], nullptr);
                SetLinks(r->below, rs[i - 1], o->below[1]);
                if (o->below[1])
                    Replace(o->below[1]->above, o, r);
            } else {
                SetLinks(l->below, o->below[0], ls[i - 1]);
                SetLinks(r->below, rs[i - 1], nullptr);
                if (o->below[0])
                    Replace(o->below[0]->above, o, l);
            }
        } else {
            const bool lw = HasWidthBottom(l), rw = HasWidthBottom(r);
            if (lw && rw) {
                SetLinks(l->below, o->below[0], nullptr);
                SetLinks(r->below, o->below[1] ? o->below[1] : o->below[0], nullptr);
            } else if (lw) {
                SetLinks(l->below, o->below[0], o->below[1]);
            } else if (rw) {
                SetLinks(r->below, o->below[0], o->below[1]);
            }
            if (Count(o->below) == 2) {
                for (Trapezoid* n : l->below)
                    if (n)
                        Replace(n->above, o, l);
                for (Trapezoid* n : r->below)
                    if (n)
                        Replace(n->above, o, r);
            } else if (Trapezoid* a = o->below[0]) {
                if (Count(a->above) == 2) {
                    if (a->above[0] == o) {
                        if (lw)
                            a->above[0] = l;
                        else
                            SetLinks(a->above, a->above[1], nullptr);
                    } else if (a->above[1] == o) {
                        a->above[1] = rw ? r : nullptr;
                    }
                } else {
                    SetLinks(a->above, lw ? l : nullptr, rw ? r : nullptr);
                }
            }
        }
    }
    // Sinks become X nodes; halves with the same sides as the half below
    // merge into it.
    for (size_t i = 0; i < k; ++i) {
        // The sink turns into the X node in place, as in PathBuildSplitHorizontal, so existing
        // paths through the query structure stay intact.
        QueryNodeContainer* x = olds[i]->sink;
        x->type = X_NODE;
        x->trapezoid = nullptr;
        x->piece = *p;
        x->first = ls[i]->sink;
        x->second = rs[i]->sink;
    }
    // Two stacked halves with the same sides were separated only by a vertex on the far side of
    // the piece. Sides are compared by pointer, so different pieces never count as equal.
    auto merge = [&](std::vector<Trapezoid*>& halves, bool leftHalves) {
        for (size_t i = 1; i < k; ++i) {
            Trapezoid *lo = halves[i - 1], *up = halves[i];
            if (lo->left != up->left || lo->right != up->right)
                continue;
            lo->top = up->top;
            SetLinks(lo->above, up->above[0], up->above[1]);
            for (Trapezoid* n : lo->above)
                if (n)
                    Replace(n->below, up, lo);
            SetBounds(lo);
            // The X node of the upper one now leads to the lower one's sink, which several nodes
            // may share from here on. This has to go with freeing the old sink, or a live node
            // would still point to it.
            QueryNodeContainer* x = olds[i]->sink;
            (leftHalves ? x->first : x->second) = lo->sink;
            FreeNode(b, up->sink);
            FreeTrapezoid(b, up);
            // Lets a run collapse into its lowest member: with three equal halves, the third is
            // compared with the merged first.
            halves[i] = lo;
        }
    };
    merge(ls, true);
    merge(rs, false);
    // Freed last because the loops above still read their links and sinks.
    for (Trapezoid* o : olds)
        FreeTrapezoid(b, o);
}

}  // namespace

// Needs the tree that PathBuildDecompose creates. Cuts at t = 0, 0.4 and 1 on a segment from (0,
// 10) to (0, 0) give the points (0, 10), (0, 6) and (0, 0), and so two pieces.
void PathBuildInsertSegment(PathBuilder* b, const PathBuildSegment& s) {
    PathBuildSegment trimmed;
    PathBspSplit(b->bsp, s, &trimmed, &b->params);
    // Earlier segments cover the whole of s.
    if (b->params.empty())
        return;
    // Each point is computed once and shared by the pieces on both sides of the cut, so their ends
    // match exactly, as InsertPiece's comparisons require.
    std::vector<std::pair<double, double>> points;
    for (const PathBspParam& prm : b->params) {
        const double x = s.startX + prm.t * s.vectorX, y = s.startY + prm.t * s.vectorY;
        points.push_back({x, y});
        if (prm.newVertex) {
            const PathVertexKey key = PathVertexKeyOf(x, y);
            // An already known key keeps its first index. Only this table is truncated; the pieces
            // keep the full coordinates.
            if (b->vertexIndex.emplace(key, (uint32_t)b->vertices.size()).second)
                b->vertices.push_back(key);
        }
    }
    for (size_t i = 0; i + 1 < points.size(); ++i) {
        if (b->params[i].coveredAfter)
            continue;
        const auto [px, py] = points[i];
        const auto [qx, qy] = points[i + 1];
        // Cuts too close to be told apart give a piece without direction, which could not be
        // placed.
        if (px == qx && py == qy)
            continue;
        // Stored in a deque because trapezoids keep pointers to their side pieces while later ones
        // are added.
        b->pieces.push_back(PathBuildSegment{px, py, qx, qy, qx - px, qy - py, s.map, s.portal});
        InsertPiece(b, &b->pieces.back());
        if (b->failed)
            return;
    }
}

// Expects a fresh builder, inserts the segments in the order given and stops at the first failure,
// which the caller reads from b->failed. The tree of cuts exists only during this call.
void PathBuildDecompose(PathBuilder* b, uint32_t count, const PathBuildSegment* segments,
                        void (*progress)(void* ctx, float fraction), void* progressCtx) {
    // One trapezoid without sides covers the plane, and its sink stays the root for good because
    // later splits rewrite it in place.
    Trapezoid* root = NewTrapezoid(b, nullptr, nullptr, Point{INF, INF}, Point{-INF, -INF});
    b->root = root->sink;
    b->bsp = PathBspCreate(b->map);
    float fraction = 0;
    const float step = count ? 1.0f / (float)count : 0;
    for (uint32_t i = 0; i < count && !b->failed; ++i) {
        PathBuildInsertSegment(b, segments[i]);
        fraction += step;
        if (progress)
            progress(progressCtx, fraction);
    }
    PathBspDestroy(b->bsp);
    b->bsp = nullptr;
}
