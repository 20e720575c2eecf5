// Finishing a decomposed path map: zero-height and unreached trapezoids go,
// portal sides become portal records, and the map is written.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>

#include "base/rtl/byteio.h"
#include "base/rtl/log.h"
#include "base/rtl/rtlassert.h"
#include "engine/map/path/pathbuild.h"

using namespace IPath::IBuild;

namespace {

constexpr double EPS = 0.01;
// A stored portal lists fewer trapezoids than this.
constexpr uint32_t PORTAL_TRAPEZOID_LIMIT = 1024;

// Calls fn once for each node reachable from root, even where nodes share children. The children
// are read after fn returns, so fn may redirect them and the walk follows the new links.
// NODE_VISITED must be clear on entry and is cleared again at the end.
void ForEachNode(QueryNodeContainer* root, const std::function<void(QueryNodeContainer*)>& fn) {
    if (!root)
        return;
    std::vector<QueryNodeContainer*> stack{root}, seen;
    root->flags |= NODE_VISITED;
    while (!stack.empty()) {
        QueryNodeContainer* n = stack.back();
        stack.pop_back();
        seen.push_back(n);
        fn(n);
        if (n->type == SINK_NODE)
            continue;
        for (QueryNodeContainer* c : {n->first, n->second})
            if (c && !(c->flags & NODE_VISITED)) {
                c->flags |= NODE_VISITED;
                stack.push_back(c);
            }
    }
    for (QueryNodeContainer* n : seen)
        n->flags &= (uint8_t)~NODE_VISITED;
}

bool FlatSide(const PathBuildSegment* s) {
    return s && s->startY == s->endY;
}

// A zero-height trapezoid along a flat wall that leads from above to below is
// the way round the wall's end, narrower than the trapezoids it joins: linking
// those directly would open the whole wall.
bool Removable(const Trapezoid* t) {
    // The height must be exactly zero, and there may be at most one neighbour each way, so that
    // the two can be joined directly. A trapezoid on a portal stays, since dropping it would take
    // a piece out of the portal.
    if (t->top.y != t->bottom.y || t->above[1] || t->below[1])
        return false;
    if ((t->left && t->left->portal != 0xFFFF) || (t->right && t->right->portal != 0xFFFF))
        return false;
    return !(t->above[0] && t->below[0] && (FlatSide(t->left) || FlatSide(t->right)));
}

bool IsRemovableSink(const QueryNodeContainer* n) {
    return n && n->type == SINK_NODE && Removable(n->trapezoid);
}

// Keeps a lone link in slot 0 and removes doubles: {null, B} becomes {B, null} and {A, A} becomes
// {A, null}. Removable relies on this, as it looks only at slot 1 to find a second neighbour.
void Normalize(Trapezoid* links[2]) {
    if (!links[0]) {
        links[0] = links[1];
        links[1] = nullptr;
    }
    if (links[0] == links[1])
        links[1] = nullptr;
}

void ReplaceLink(Trapezoid* links[2], const Trapezoid* from, Trapezoid* to) {
    for (int i = 0; i < 2; ++i)
        if (links[i] == from) {
            links[i] = to;
            return;
        }
}

// Takes the trapezoid out of the live list without freeing it. Pointers held elsewhere can still
// read its live flag, and WriteMap writes a link to it as no neighbour.
void Unlist(PathBuilder* b, Trapezoid* t) {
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

// Points with the same key share one vertex. The index stored for a key is its position in the
// vertices, so the two containers must only grow together.
void AddVertex(PathBuilder* b, double x, double y) {
    const PathVertexKey key = PathVertexKeyOf(x, y);
    if (b->vertexIndex.emplace(key, (uint32_t)b->vertices.size()).second)
        b->vertices.push_back(key);
}

// Lists hold the trapezoids lying to the left and right of the portal. Count and first describe a
// single run in the shared references, so a record with trapezoids on both sides has to be split
// before FinishList.
struct PortalRecord {
    uint16_t pairMap, pairKey;
    uint8_t flags;
    std::vector<Trapezoid*> lists[2];  // SIDE_LEFT, SIDE_RIGHT (newest first)
    uint32_t count = 0, first = 0;
};
enum { SIDE_LEFT = 0, SIDE_RIGHT = 1 };

// Moves a side's trapezoids to the references and keeps their topmost
// contiguous run.
bool FinishList(PathBuilder* b, std::vector<Trapezoid*>& refs, PortalRecord& r, int side, PathPairingTable* pairing) {
    std::vector<Trapezoid*> list = std::move(r.lists[side]);
    r.lists[side].clear();
    ASSERTMSG(!list.empty(), "list.count");
    std::stable_sort(list.begin(), list.end(), [](const Trapezoid* a, const Trapezoid* c) {
        if (a->top.y != c->top.y)
            return a->top.y > c->top.y;
        return a->top.x > c->top.x;
    });
    size_t run = 1;
    while (run < list.size() && std::abs(list[run]->top.y - list[run - 1]->bottom.y) <= EPS)
        ++run;
    if (run >= PORTAL_TRAPEZOID_LIMIT) {
        LogMsg(LOG_ERROR, "Failure: Portal of %u trapezoids at (%f, %f)", (unsigned)run, list[0]->topLeftX,
               list[0]->top.y);
        return false;
    }
    r.count = (uint32_t)run;
    r.first = (uint32_t)refs.size();
    refs.insert(refs.end(), list.begin(), list.begin() + (ptrdiff_t)run);
    // The extent is stored under this map's own number and the shared key, for the partner map to
    // look up when it is built later. Map 1 with key 5 stores 0x00010005, which is what map 2 asks
    // for when it names map 1 as its pair.
    if (r.pairMap != b->map) {
        const Trapezoid *top = list[0], *bottom = list[run - 1];
        const bool leftSide = side == SIDE_RIGHT;  // these have the portal as their left side
        PathPairEntry e;
        e.top = Point{leftSide ? top->topLeftX : top->topRightX, top->top.y};
        e.bottom = Point{leftSide ? bottom->bottomLeftX : bottom->bottomRightX, bottom->bottom.y};
        pairing->extents.emplace((uint32_t)b->map << 16 | r.pairKey, e);
    }
    return true;
}

}  // namespace

void PathOut::U16(uint16_t v) {
    uint8_t b[2];
    ByteStoreU16(b, v);
    buf->insert(buf->end(), b, b + 2);
}

void PathOut::U32(uint32_t v) {
    uint8_t b[4];
    ByteStoreU32(b, v);
    buf->insert(buf->end(), b, b + 4);
}

void PathOut::F32(float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    U32(bits);
}

// Writes the tag and a zero length, and returns the place of the length for Finish to fill in.
// This is an offset, not a pointer, because the buffer may move as it grows.
size_t PathOut::Begin(uint8_t tag) {
    U8(tag);
    const size_t at = buf->size();
    U32(0);
    return at;
}

// The length leaves out the tag and the length field itself: with the length at offset 1 and 8
// bytes of payload, the buffer holds 13 bytes and 13 - 1 - 4 = 8.
void PathOut::Finish(size_t at) {
    ByteStoreU32(buf->data() + at, (uint32_t)(buf->size() - at - 4));
}

// One pass of removal; true means something went and the caller should try again. Joining
// neighbours can merge two links into one, which may make another trapezoid removable. A sink that
// is the root itself is kept, so the tree is not emptied here.
bool PathBuildRemoveZeroHeight(PathBuilder* b) {
    std::vector<Trapezoid*> removable;
    for (Trapezoid* t = b->head; t; t = t->next)
        if (Removable(t) && t->sink != b->root)
            removable.push_back(t);
    if (removable.empty())
        return false;
    // The query nodes are redirected while the removable trapezoids are still linked, because the
    // search for a replacement walks through those links. Unlinking first would break the chains
    // it follows.
    ForEachNode(b->root, [&](QueryNodeContainer* n) {
        if (n->type == X_NODE) {
            if (IsRemovableSink(n->first) && n->first != b->root)
                n->first = nullptr;
            if (IsRemovableSink(n->second) && n->second != b->root)
                n->second = nullptr;
        } else if (n->type == Y_NODE) {
            if (IsRemovableSink(n->first)) {
                Trapezoid* t = n->first->trapezoid;
                while (t && Removable(t))
                    t = t->below[0];
                n->first = t ? t->sink : nullptr;
            }
            if (IsRemovableSink(n->second)) {
                Trapezoid* t = n->second->trapezoid;
                while (t && Removable(t))
                    t = t->above[0];
                n->second = t ? t->sink : nullptr;
            }
        }
    });
    // Any order works for a stack, since each removal updates its neighbours at once. With A, r1,
    // r2, B from the top, removing r1 joins A to r2, and removing r2 then joins A to B.
    for (Trapezoid* t : removable) {
        Trapezoid *up = t->above[0], *down = t->below[0];
        if (up) {
            ReplaceLink(up->below, t, down);
            Normalize(up->below);
        }
        if (down) {
            ReplaceLink(down->above, t, up);
            Normalize(down->above);
        }
        t->sink->live = false;
        --b->nodeCount;
        Unlist(b, t);
    }
    return true;
}

// Keeps only what can be reached from the seeds through links above and below. Portals are not
// followed, so an area entered only through a portal needs its own seed. Without a usable seed
// everything is pruned and the root becomes null.
void PathBuildFloodAndPrune(PathBuilder* b, uint32_t seedCount, const PathBuildSeed* seeds) {
    std::vector<Trapezoid*> stack;
    for (uint32_t i = 0; i < seedCount; ++i) {
        Trapezoid* t = PathBuildLocate(b, seeds[i].x, seeds[i].y);
        // A seed in an area already flooded adds nothing. The mark sits on the sink, so that the
        // later walk over the query nodes can read it.
        if (!t || (t->sink->flags & NODE_REACHED))
            continue;
        t->sink->flags |= NODE_REACHED;
        stack.push_back(t);
        while (!stack.empty()) {
            Trapezoid* c = stack.back();
            stack.pop_back();
            for (Trapezoid* n : {c->above[0], c->above[1], c->below[0], c->below[1]})
                if (n && !(n->sink->flags & NODE_REACHED)) {
                    n->sink->flags |= NODE_REACHED;
                    stack.push_back(n);
                }
        }
    }
    // Dead: unreached sinks and nodes whose children are all dead.
    std::function<bool(QueryNodeContainer*)> dead = [&](QueryNodeContainer* n) -> bool {
        if (!n)
            return true;
        // Nodes can have several parents, so the first answer is kept in NODE_DEAD and reused.
        // This borrows the flag ForEachNode needs, which is why it is cleared again below.
        if (n->flags & NODE_VISITED)
            return n->flags & NODE_DEAD;
        n->flags |= NODE_VISITED;
        bool d;
        if (n->type == SINK_NODE)
            d = !(n->flags & NODE_REACHED);
        else {
            // Both children are evaluated before they are combined. A short-circuit would skip the
            // second child when the first is alive, leaving it unmarked and still linked even if
            // it is dead.
            const bool a = dead(n->first), c = dead(n->second);
            d = a && c;
        }
        if (d)
            n->flags |= NODE_DEAD;
        return d;
    };
    // The nodes are collected before any link is cut, since a dead node could no longer be found
    // from the root afterwards to be unlisted and counted off.
    std::vector<QueryNodeContainer*> all;
    ForEachNode(b->root, [&](QueryNodeContainer* n) { all.push_back(n); });
    dead(b->root);
    for (QueryNodeContainer* n : all)
        n->flags &= (uint8_t)~NODE_VISITED;
    // A node with one live child stays and gets null for the dead one, which WriteMap stores as
    // 0xFFFFFFFF.
    for (QueryNodeContainer* n : all) {
        if (n->type != SINK_NODE) {
            if (n->first && (n->first->flags & NODE_DEAD))
                n->first = nullptr;
            if (n->second && (n->second->flags & NODE_DEAD))
                n->second = nullptr;
        }
    }
    for (QueryNodeContainer* n : all)
        if (n->flags & NODE_DEAD) {
            if (n->type == SINK_NODE)
                Unlist(b, n->trapezoid);
            n->live = false;
            --b->nodeCount;
        }
    if (b->root && !b->root->live)
        b->root = nullptr;
}

namespace {

// Record indices match the portal indices of the segments. Trapezoids are first cut to the extents
// of partner maps built earlier, then listed by side, then turned into runs of references. Records
// without trapezoids keep their place with a count of 0, so the numbering holds.
bool BuildPortals(PathBuilder* b, uint32_t portalCount, const PathBuildPortalDef* defs, PathPairingTable* pairing,
                  std::vector<PortalRecord>& records, std::vector<Trapezoid*>& refs) {
    for (uint32_t i = 0; i < portalCount; ++i)
        records.push_back(PortalRecord{defs[i].pairMap, defs[i].pairKey, defs[i].flags, {}});
    auto portalOf = [&](const PathBuildSegment* s) -> uint16_t {
        // A portal index without a definition is a plain wall.
        return s && s->portal < records.size() ? s->portal : 0xFFFF;
    };
    for (Trapezoid* t = b->head; t; t = t->next) {
        // The trapezoid gets its own portal numbers, which can be cleared or renumbered below
        // without touching the segments it shares with others.
        t->leftPortal = portalOf(t->left);
        t->rightPortal = portalOf(t->right);
    }
    // Map 0 has no earlier map to match. For other maps, a missing extent means the partner has
    // not stored one, so the trapezoid is left whole.
    if (b->map != 0) {
        // Trapezoids made by the splits are visited after the others.
        std::vector<Trapezoid*> work;
        for (Trapezoid* t = b->head; t; t = t->next)
            work.push_back(t);
        for (size_t w = 0; w < work.size(); ++w) {
            Trapezoid* t = work[w];
            if (!t->live)
                continue;
            const uint32_t idsBefore = b->trapezoidIds;
            for (int side = 0; side < 2; ++side) {
                uint16_t portal = side ? t->rightPortal : t->leftPortal;
                if (portal == 0xFFFF)
                    continue;
                const PortalRecord& r = records[portal];
                auto found = pairing->extents.find((uint32_t)r.pairMap << 16 | r.pairKey);
                if (found == pairing->extents.end())
                    continue;
                const PathPairEntry& e = found->second;
                // The part shared with the partner's portal. A trapezoid from 30 down to 0 against
                // an extent from 20 to 5 is cut at 20 and at 5; only the middle keeps the portal
                // on this side, and the pieces above and below become wall there.
                const double top = std::min(t->top.y, e.top.y), bottom = std::max(t->bottom.y, e.bottom.y);
                auto clear = [side](Trapezoid* x) { (side ? x->rightPortal : x->leftPortal) = 0xFFFF; };
                if (top < bottom) {
                    clear(t);
                    continue;
                }
                if (top != t->top.y) {
                    Trapezoid* upper;
                    Trapezoid* lower = PathBuildSplitHorizontal(b, t, e.top, &upper);
                    AddVertex(b, e.top.x, e.top.y);
                    clear(upper);
                    t = lower;
                }
                if (t->bottom.y != bottom) {
                    Trapezoid* upper;
                    Trapezoid* lower = PathBuildSplitHorizontal(b, t, e.bottom, &upper);
                    AddVertex(b, e.bottom.x, e.bottom.y);
                    clear(lower);
                    t = upper;
                }
            }
            // A piece cut off for one side may still have a portal on its other side, so new
            // trapezoids are queued as well. Ids rise, so those above the earlier count are the
            // new ones.
            for (Trapezoid* n = b->trapezoidIds != idsBefore ? b->head : nullptr; n; n = n->next)
                if (n->id > idsBefore)
                    work.push_back(n);
        }
    }
    for (Trapezoid* t = b->head; t; t = t->next) {
        // A trapezoid whose left side is the portal lies to the right of it, so the lists are
        // named the other way round from the fields.
        if (t->leftPortal != 0xFFFF)
            records[t->leftPortal].lists[SIDE_RIGHT].insert(records[t->leftPortal].lists[SIDE_RIGHT].begin(), t);
        if (t->rightPortal != 0xFFFF)
            records[t->rightPortal].lists[SIDE_LEFT].insert(records[t->rightPortal].lists[SIDE_LEFT].begin(), t);
    }
    // The size is read again on each pass, so copies appended below are finished by this same
    // loop. Records are reached by index because appending may move them.
    for (size_t i = 0; i < records.size(); ++i) {
        if (b->failed) {
            records[i].lists[0].clear();
            records[i].lists[1].clear();
            continue;
        }
        const bool hasLeft = !records[i].lists[SIDE_LEFT].empty(), hasRight = !records[i].lists[SIDE_RIGHT].empty();
        if (hasLeft && hasRight) {
            // Both sides lie in this map, so the portal becomes two records that name the same map
            // and key. The original keeps the trapezoids on the left, and the copy takes those on
            // the right.
            if (records[i].pairMap == b->map) {
                // The copy's index must stay below 0xFFFF, which marks a side without a portal.
                if (records.size() >= 0xFFFF) {
                    LogMsg(LOG_ERROR, "Failure: Too many portals in path map %u", (unsigned)b->map);
                    b->failed = true;
                    continue;
                }
                PortalRecord copy{records[i].pairMap, records[i].pairKey, records[i].flags, {}};
                copy.lists[SIDE_RIGHT] = std::move(records[i].lists[SIDE_RIGHT]);
                records[i].lists[SIDE_RIGHT].clear();
                // A value of 1 gives the copy flags of 0x4, and 2 gives them to the original. With
                // 0 or 3 both halves keep the flags of the definition.
                const uint8_t oneWay = records[i].flags & 3;
                if (oneWay == 1)
                    copy.flags = 0x4;
                else if (oneWay == 2)
                    records[i].flags = 0x4;
                // The size before the append is the index the copy will get: with three records
                // the trapezoids are renumbered to 3. Doing this after the append would point one
                // past it.
                for (Trapezoid* t : copy.lists[SIDE_RIGHT])
                    t->leftPortal = (uint16_t)records.size();
                records.push_back(std::move(copy));
            } else {
                const Trapezoid* t = records[i].lists[SIDE_RIGHT].front();
                LogMsg(LOG_ERROR, "Failure: Dual-sided portal singleton at (%f, %f)", t->topLeftX, t->top.y);
                b->failed = true;
                continue;
            }
        }
        for (int side = 0; side < 2; ++side)
            if (!records[i].lists[side].empty() && !FinishList(b, refs, records[i], side, pairing))
                b->failed = true;
    }
    return !b->failed;
}

// Writes the ten sub-records of one map.
void WriteMap(PathBuilder* b, uint32_t seedCount, const PathBuildSeed* seeds, const std::vector<PortalRecord>& records,
              const std::vector<Trapezoid*>& refs, PathPairingTable* pairing, std::vector<uint8_t>* out) {
    PathOut o{out};
    // Every point a node names must be a vertex; a piece end computed from
    // another segment can truncate to a neighbouring key.
    std::vector<QueryNodeContainer*> order;
    if (b->root) {
        // The root is popped first and so gets index 0 within its type, which is why only its type
        // is stored further down. A node can be pushed by several parents, so the mark is tested
        // when it is popped.
        std::vector<QueryNodeContainer*> stack{b->root};
        while (!stack.empty()) {
            QueryNodeContainer* n = stack.back();
            stack.pop_back();
            if (n->flags & NODE_NUMBERED)
                continue;
            n->flags |= NODE_NUMBERED;
            order.push_back(n);
            if (n->type == X_NODE) {
                if (n->first)
                    stack.push_back(n->first);
                if (n->second)
                    stack.push_back(n->second);
            } else if (n->type == Y_NODE) {
                if (n->first)
                    stack.push_back(n->first);
                if (n->second)
                    stack.push_back(n->second);
            }
        }
    }
    // This must be finished before the vertices are written, as a vertex added later would have an
    // index but no data in the output.
    for (QueryNodeContainer* n : order) {
        if (n->type == X_NODE) {
            AddVertex(b, n->piece.startX, n->piece.startY);
            AddVertex(b, n->piece.endX, n->piece.endY);
        } else if (n->type == Y_NODE) {
            AddVertex(b, n->point.x, n->point.y);
        }
    }
    std::unordered_map<const QueryNodeContainer*, uint32_t> number;
    uint32_t counts[3] = {};
    // Each type is written to its own sub-record, so a node number combines a range for the type
    // with an index in that sub-record. The third node of type 1 becomes 0x40000002.
    const uint32_t base[3] = {0, 0x40000000, 0x80000000};
    for (QueryNodeContainer* n : order)
        number[n] = base[n->type] + counts[n->type]++;
    auto childNumber = [&](const QueryNodeContainer* c) { return c ? number.at(c) : 0xFFFFFFFFu; };

    // The counts are known only at the end, so eight zeros hold their place and are overwritten
    // once the other sub-records are written.
    const size_t countsAt = o.Begin(0);
    const size_t countsData = out->size();
    for (int i = 0; i < 8; ++i)
        o.U32(0);
    o.Finish(countsAt);
    uint32_t c[8] = {};

    size_t at = o.Begin(11);
    for (uint32_t i = 0; i < seedCount; ++i) {
        o.F32((float)seeds[i].x);
        o.F32((float)seeds[i].y);
    }
    o.Finish(at);
    c[0] = seedCount;

    at = o.Begin(1);
    for (const PathVertexKey& v : b->vertices) {
        o.F32((float)v.x);
        o.F32((float)v.y);
    }
    o.Finish(at);
    c[1] = (uint32_t)b->vertices.size();

    // All indices are assigned before any trapezoid is written, because links can point to
    // trapezoids later in the list.
    uint32_t index = 0;
    for (Trapezoid* t = b->head; t; t = t->next)
        t->outputIndex = index++;
    auto out32 = [](const Trapezoid* t) { return t && t->live ? t->outputIndex : 0xFFFFFFFFu; };
    at = o.Begin(2);
    bool infinite = false;
    for (Trapezoid* t = b->head; t; t = t->next) {
        o.U32(out32(t->above[0]));
        o.U32(out32(t->above[1]));
        o.U32(out32(t->below[0]));
        o.U32(out32(t->below[1]));
        o.U16(t->leftPortal);
        o.U16(t->rightPortal);
        // The stored top is never below the bottom, and the right ends are never left of the left
        // ends, even where the computed bounds cross slightly.
        const double yTop = std::max(t->top.y, t->bottom.y);
        o.F32((float)yTop);
        o.F32((float)t->bottom.y);
        o.F32((float)t->topLeftX);
        o.F32((float)std::max(t->topRightX, t->topLeftX));
        o.F32((float)t->bottomLeftX);
        o.F32((float)std::max(t->bottomRightX, t->bottomLeftX));
        // Infinite bounds fail the map, but writing goes on; the output must not be used when
        // PathBuildMap returns false.
        if (std::isinf(t->topLeftX) || std::isinf(t->bottomLeftX) || std::isinf(t->topRightX) ||
            std::isinf(t->bottomRightX) || std::isinf(t->top.y) || std::isinf(t->bottom.y))
            infinite = true;
    }
    o.Finish(at);
    c[2] = index;
    if (infinite) {
        LogMsg(LOG_ERROR, "Failure: Infinite trapezoid bounds");
        b->failed = true;
    }

    at = o.Begin(3);
    o.U8(b->root ? b->root->type : (uint8_t)SINK_NODE);
    o.Finish(at);

    auto key = [&](double x, double y) {
        auto found = b->vertexIndex.find(PathVertexKeyOf(x, y));
        ASSERTMSG(found != b->vertexIndex.end(), "vertex");
        return found->second;
    };
    at = o.Begin(4);
    for (QueryNodeContainer* n : order)
        if (n->type == X_NODE) {
            o.U32(key(n->piece.startX, n->piece.startY));
            o.U32(key(n->piece.endX, n->piece.endY));
            o.U32(childNumber(n->first));
            o.U32(childNumber(n->second));
        }
    o.Finish(at);
    c[3] = counts[X_NODE];
    at = o.Begin(5);
    for (QueryNodeContainer* n : order)
        if (n->type == Y_NODE) {
            o.U32(key(n->point.x, n->point.y));
            o.U32(childNumber(n->first));
            o.U32(childNumber(n->second));
        }
    o.Finish(at);
    c[4] = counts[Y_NODE];
    at = o.Begin(6);
    for (QueryNodeContainer* n : order)
        if (n->type == SINK_NODE)
            o.U32(n->trapezoid->outputIndex);
    o.Finish(at);
    c[5] = counts[SINK_NODE];
    for (QueryNodeContainer* n : order)
        n->flags &= (uint8_t)~NODE_NUMBERED;

    at = o.Begin(10);
    for (const Trapezoid* t : refs)
        o.U32(t->outputIndex);
    o.Finish(at);
    c[7] = (uint32_t)refs.size();
    at = o.Begin(9);
    for (const PortalRecord& r : records) {
        // The import pairs a record with the last one that named its key;
        // one paired already would refuse the whole chunk.
        auto found = pairing->importKeys.find((uint32_t)r.pairMap << 16 | r.pairKey);
        if (found != pairing->importKeys.end()) {
            if (found->second) {
                LogMsg(LOG_ERROR, "Failure: Portal key %u of path map %u paired twice", (unsigned)r.pairKey,
                       (unsigned)b->map);
                b->failed = true;
            }
            found->second = true;
            pairing->importKeys[(uint32_t)b->map << 16 | r.pairKey] = true;
        } else {
            pairing->importKeys[(uint32_t)b->map << 16 | r.pairKey] = false;
        }
        // The start of the run is stored in 16 bits and would wrap. The count needs no such test,
        // as FinishList keeps it below 1024.
        if (r.first > 0xFFFF) {
            LogMsg(LOG_ERROR, "Failure: Portal references of path map %u beyond 65535", (unsigned)b->map);
            b->failed = true;
        }
        o.U16((uint16_t)r.count);
        o.U16((uint16_t)r.first);
        o.U16(r.pairMap);
        o.U16(r.pairKey);
        o.U8(r.flags);
    }
    o.Finish(at);
    c[6] = (uint32_t)records.size();
    for (int i = 0; i < 8; ++i)
        ByteStoreU32(out->data() + countsData + 4 * i, c[i]);
}

}  // namespace

// Runs decomposition, pruning, portals and writing in turn, each later stage only if nothing has
// failed. The stages report through the builder's failed flag, so the result of BuildPortals is
// not read. On failure the output may already hold part of the map.
bool PathBuildMap(uint32_t map, uint32_t segmentCount, const PathBuildSegment* segments, uint32_t portalCount,
                  const PathBuildPortalDef* portals, uint32_t seedCount, const PathBuildSeed* seeds,
                  const PathBuildProgress* progress, PathPairingTable* pairing, std::vector<uint8_t>* out) {
    PathBuilder* b = PathBuilderCreate(map);
    auto push = [&](float cost) {
        if (progress && progress->push)
            progress->push(progress->ctx, cost);
    };
    auto pop = [&]() {
        if (progress && progress->pop)
            progress->pop(progress->ctx);
    };
    // The three stages weigh 0.8, 0.1 and 0.1. A pop follows each push even after a failure, which
    // keeps the caller's progress stack balanced.
    push(0.8f);
    PathBuildDecompose(b, segmentCount, segments, progress ? progress->set : nullptr, progress ? progress->ctx : nullptr);
    pop();
    push(0.1f);
    if (!b->failed) {
        // Repeats until a pass removes nothing. Pruning comes afterwards, so the flood runs over
        // the joined links.
        while (PathBuildRemoveZeroHeight(b)) {
        }
        PathBuildFloodAndPrune(b, seedCount, seeds);
    }
    pop();
    push(0.1f);
    std::vector<PortalRecord> records;
    std::vector<Trapezoid*> refs;
    if (!b->failed)
        BuildPortals(b, portalCount, portals, pairing, records, refs);
    pop();
    if (!b->failed)
        WriteMap(b, seedCount, seeds, records, refs, pairing, out);
    // The result is read before the builder is destroyed.
    const bool ok = !b->failed;
    PathBuilderDestroy(b);
    return ok;
}

// Writes the maps one after another behind a count. Segments must be grouped by map, starting at
// 0; portals and seeds must follow the same order, since their cursors stop at the first entry for
// another map. On a false return the output may be incomplete.
bool PathDataWriteMaps(uint32_t expectedMaps, const std::vector<PathBuildSegment>& segments,
                       const std::vector<PathBuildPortalDef>& portals, const std::vector<PathBuildSeed>& seeds,
                       const PathBuildProgress* progress, std::vector<uint8_t>* out) {
    PathOut o{out};
    const size_t countAt = out->size();
    o.U32(0);
    // Shared by all maps, so that a later map can match its portals to the extents and keys of
    // earlier ones.
    PathPairingTable pairing;
    size_t s = 0, p = 0, d = 0;
    uint32_t count = 0;
    for (uint32_t map = 0; s < segments.size(); ++map) {
        if (segments[s].map != map) {
            // Maps must come in rising order without a gap.
            LogMsg(LOG_ERROR, "Path map %u follows map %u", (unsigned)segments[s].map, (unsigned)map - 1);
            return false;
        }
        const size_t s0 = s, p0 = p, d0 = d;
        while (s < segments.size() && segments[s].map == map)
            ++s;
        while (p < portals.size() && portals[p].map == map)
            ++p;
        while (d < seeds.size() && seeds[d].map == map)
            ++d;
        // Map 0 gets the whole weight and later maps get none.
        if (progress && progress->push)
            progress->push(progress->ctx, map == 0 ? 1.0f : 0.0f);
        const bool ok = PathBuildMap(map, (uint32_t)(s - s0), segments.data() + s0, (uint32_t)(p - p0),
                                     portals.data() + p0, (uint32_t)(d - d0), seeds.data() + d0, progress, &pairing, out);
        if (progress && progress->pop)
            progress->pop(progress->ctx);
        if (!ok) {
            LogMsg(LOG_ERROR, "Failed to build path map for map index %d", (int)map);
            return false;
        }
        ++count;
    }
    // The count replaces the zero written at the start. An offset is used because the buffer has
    // grown since then.
    ByteStoreU32(out->data() + countAt, count);
    if (count < expectedMaps) {
        LogMsg(LOG_ERROR,
               "This map has %u pathable props but only %u pathing maps were built. This can happen when there are "
               "props that have nothing but degenerate pathing segments. Check for props that have been placed in "
               "ways that would invalidate their pathing.  For example a horizontal walkable plane that has been "
               "rotated making it vertical would cause this error.Check RedUvav.log for the locations of the "
               "degenerate pathing data.",
               expectedMaps, count);
        return false;
    }
    return true;
}
