// The sight chunk's content, made when a map is converted: the placed
// models' solids sorted into a k-d tree over the map rectangle.
#include <algorithm>
#include <cmath>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/rtl/byteio.h"
#include "base/rtl/log.h"
#include "engine/map/sight/sightint.h"

namespace {

// A leaf takes up to five placements; a sixth that is small enough makes it split. This is no hard
// cap: Insert leaves a placement too large for the children in the node, however many are already
// there.
constexpr uint32_t LEAF_PLACEMENTS = 5;
constexpr uint32_t UNSET = 0xFFFFFFFF;
constexpr uint32_t NO_NODE = 0xFFFFFFFF;
// Corners whose planes meet at a flatter angle than this are not corners.
constexpr double CORNER_DETERMINANT = 0.01;
// Rounding can put a computed corner slightly outside even its own three planes, so the inside
// test allows this much plane distance.
constexpr double CORNER_SLACK = 0.01;
// Every triple of a solid's planes is tried: more planes than this in one
// solid would make the corners cost more than the whole build.
constexpr uint32_t MAX_SOLID_PLANES = 64;
// Nor may a model's solids together: plane tests of all their corners.
constexpr uint64_t MAX_CORNER_WORK = 1ull << 26;
// A placement narrower than this counts as this wide when it is weighed
// against a node, and the tree ends at this depth: flat or point-like
// placements would otherwise split nodes without end.
constexpr double MIN_SIDE = 1.0;
constexpr uint32_t MAX_DEPTH = 48;

// A point p is inside when dot(n, p) + d <= 0 holds for all planes, so the normals point outwards.
struct BuildSolid {
    uint32_t flags = 0;
    std::vector<float> planes;  // nx, ny, nz, d per plane
};

// The corners of all solids are pooled, since only the extent of the whole model matters. A model
// that is not valid keeps its entry, so placement indices stay right, but none of its placements
// reach the tree.
struct BuildModel {
    std::vector<BuildSolid> solids;
    std::vector<double> corners;  // x, y, z per corner
    bool valid = false;
    uint32_t byteOffset = UNSET;
};

// The box x0..y1 is the world footprint; Extent must fill it before Insert reads it. The index is
// the record number in the placement block, given when the placement is first met in tree order,
// not in source order.
struct BuildPlacement {
    uint32_t model = 0;
    float m[12] = {};  // model to world
    uint32_t key = SIGHT_NO_KEY;
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    uint32_t index = UNSET;
};

// Either both children are set or neither is, as Split adds them in pairs; an inner node may still
// hold placements of its own. The rectangle has no defaults, so whoever makes a node must fill it.
struct BuildNode {
    uint32_t low = NO_NODE, high = NO_NODE;
    uint32_t byteOffset = UNSET;
    float split = 0;
    double x0, y0, x1, y1;
    std::vector<uint32_t> placements;
};

// Nodes, placements and models refer to each other by index because the vectors move their
// elements when they grow.
struct Builder {
    std::vector<BuildModel> models;
    std::vector<BuildPlacement> placements;
    std::vector<BuildNode> nodes;
};

// Folds only ASCII letters, so names that differ in other letters' case count as different models.
std::u16string ModelKey(const char16_t* name) {
    std::u16string key(name);
    for (char16_t& c : key)
        if (c >= u'a' && c <= u'z')
            c = (char16_t)(c - 32);
    return key;
}

// The solids as the file gives them, or none when the lists disagree.
void LoadSolids(const SightModelSolids& file, BuildModel* model) {
    if (file.flags.size() != file.planeCounts.size()) {
        LogMsg(2, "Sight: a model's sight solids list %zu flags for %zu plane counts", file.flags.size(),
               file.planeCounts.size());
        return;
    }
    uint64_t total = 0;
    // Summed in 64 bits, so that large counts cannot wrap round to a total that happens to match
    // the plane values.
    for (uint32_t count : file.planeCounts)
        total += count;
    if (total * 4 != file.planes.size()) {
        LogMsg(2, "Sight: a model's sight solids hold %zu plane values, their counts %llu planes",
               file.planes.size(), (unsigned long long)total);
        return;
    }
    size_t at = 0;
    for (size_t s = 0; s < file.flags.size(); ++s) {
        BuildSolid solid;
        // Only the low four bits are kept; whatever else the file sets there does not reach the
        // chunk.
        solid.flags = file.flags[s] & 0xF;
        solid.planes.assign(file.planes.begin() + at, file.planes.begin() + at + 4ull * file.planeCounts[s]);
        at += 4ull * file.planeCounts[s];
        model->solids.push_back(std::move(solid));
    }
}

// Where three of a solid's planes meet, kept when it lies inside them all.
void ComputeCorners(BuildModel* model) {
    model->valid = !model->solids.empty();
    uint64_t work = 0;
    for (const BuildSolid& solid : model->solids) {
        // n planes have n(n-1)(n-2)/6 triples, each tested against n planes: 64 planes cost 41664
        // * 64 = 2666496 tests, so 25 such solids fit the budget and 26 do not. Capping n keeps
        // the product small; a solid above the cap is turned down in the loop below. Below three
        // planes the product is 0.
        const uint64_t n = std::min<uint64_t>(solid.planes.size() / 4, MAX_SOLID_PLANES);
        work += n * (n - 1) * (n - 2) / 6 * n;
    }
    if (work > MAX_CORNER_WORK) {
        LogMsg(2, "Sight: a model of %zu sight solids is too costly to bound; it is left out", model->solids.size());
        model->valid = false;
        return;
    }
    for (const BuildSolid& solid : model->solids) {
        const uint32_t n = (uint32_t)(solid.planes.size() / 4);
        if (n > MAX_SOLID_PLANES) {
            LogMsg(2, "Sight: a sight solid of %u planes (at most %u); its model is left out", n, MAX_SOLID_PLANES);
            model->valid = false;
            return;
        }
        const float* p = solid.planes.data();
        // Each solid must yield at least one corner. Without one its footprint is unknown, and the
        // whole model is dropped rather than placed in the tree with too small a box.
        bool kept = false;
        for (uint32_t i = 0; i < n; ++i)
            for (uint32_t j = i + 1; j < n; ++j)
                for (uint32_t k = j + 1; k < n; ++k) {
                    const float* a = p + 4 * i;
                    const float* b = p + 4 * j;
                    const float* c = p + 4 * k;
                    // Cramer's rule on the three normals.
                    const double bc0 = (double)b[1] * c[2] - (double)b[2] * c[1];
                    const double bc1 = (double)b[2] * c[0] - (double)b[0] * c[2];
                    const double bc2 = (double)b[0] * c[1] - (double)b[1] * c[0];
                    const double det = a[0] * bc0 + a[1] * bc1 + a[2] * bc2;
                    // Written as a negated comparison so that a determinant that is not a number
                    // is skipped as well.
                    if (!(std::fabs(det) >= CORNER_DETERMINANT))
                        continue;
                    // The planes are stored as dot(n, p) + d = 0, so the right-hand sides of the
                    // equations are the negated distances.
                    const double ra = -(double)a[3], rb = -(double)b[3], rc = -(double)c[3];
                    const double x = (ra * bc0 + a[1] * (rc * b[2] - rb * c[2]) + a[2] * (rb * c[1] - rc * b[1])) / det;
                    const double y = (a[0] * (rb * c[2] - rc * b[2]) + ra * bc1 + a[2] * (rc * b[0] - rb * c[0])) / det;
                    const double z = (a[0] * (rc * b[1] - rb * c[1]) + a[1] * (rb * c[0] - rc * b[0]) + ra * bc2) / det;
                    bool inside = std::isfinite(x) && std::isfinite(y) && std::isfinite(z);
                    for (uint32_t q = 0; inside && q < n; ++q) {
                        const float* e = p + 4 * q;
                        inside = e[0] * x + e[1] * y + e[2] * z + e[3] <= CORNER_SLACK;
                    }
                    if (!inside)
                        continue;
                    // Where more than three planes meet, the same corner is added several times.
                    // Extent takes only minima and maxima, so repeats change nothing.
                    model->corners.insert(model->corners.end(), {x, y, z});
                    kept = true;
                }
        if (!kept) {
            model->valid = false;
            return;
        }
    }
}

// Model to world from position, u, w and scale, as the models place
// themselves.
void PlacementTransform(const SightSource& s, float m[12]) {
    const Coord3f& u = s.u;
    const Coord3f& w = s.w;
    const float c = s.scale;
    // Row 0 comes from the cross product of u and w, rows 1 and 2 from u and w, with the x and z
    // terms negated. For u = (0, 1, 0), w = (0, 0, -1) and scale 1 the result is the identity:
    // m[0] = -(1 * -1 - 0) = 1. Parallel u and w make row 0 zero, which SightBuild notices as a
    // determinant of 0.
    m[0] = -c * (u.y * w.z - u.z * w.y);
    m[1] = c * (u.z * w.x - u.x * w.z);
    m[2] = -c * (u.x * w.y - u.y * w.x);
    m[3] = s.position.x;
    m[4] = -c * u.x;
    m[5] = c * u.y;
    m[6] = -c * u.z;
    m[7] = s.position.y;
    m[8] = -c * w.x;
    m[9] = c * w.y;
    m[10] = -c * w.z;
    m[11] = s.position.z;
}

double Determinant(const float m[12]) {
    return (double)m[0] * ((double)m[5] * m[10] - (double)m[6] * m[9]) -
           (double)m[1] * ((double)m[4] * m[10] - (double)m[6] * m[8]) +
           (double)m[2] * ((double)m[4] * m[9] - (double)m[5] * m[8]);
}

// Adjugate over determinant, worked in double and narrowed at the end. The caller must have ruled
// out a determinant that is zero or not finite.
void Inverse(const float m[12], float out[12]) {
    const double a = m[0], b = m[1], c = m[2], d = m[4], e = m[5], f = m[6], g = m[8], h = m[9], i = m[10];
    const double det = Determinant(m);
    const double r[9] = {(e * i - f * h) / det, (c * h - b * i) / det, (b * f - c * e) / det,
                         (f * g - d * i) / det, (a * i - c * g) / det, (c * d - a * f) / det,
                         (d * h - e * g) / det, (b * g - a * h) / det, (a * e - b * d) / det};
    const double t[3] = {m[3], m[7], m[11]};
    for (int row = 0; row < 3; ++row) {
        out[4 * row + 0] = (float)r[3 * row + 0];
        out[4 * row + 1] = (float)r[3 * row + 1];
        out[4 * row + 2] = (float)r[3 * row + 2];
        // The inverse's translation is the old one taken through the inverted 3x3 part and
        // negated: an unturned frame at x = 100 gets -100 here.
        out[4 * row + 3] = (float)-(r[3 * row + 0] * t[0] + r[3 * row + 1] * t[1] + r[3 * row + 2] * t[2]);
    }
}

// Takes the corners to world space and keeps their x and y range; height is ignored because the
// tree divides only the map plane. The model must have corners, otherwise the box would stay at
// its zero defaults and still be reported as finite.
bool Extent(const BuildModel& model, BuildPlacement* p) {
    const float* m = p->m;
    bool first = true;
    for (size_t v = 0; v < model.corners.size(); v += 3) {
        const double* q = &model.corners[v];
        const double x = m[0] * q[0] + m[1] * q[1] + m[2] * q[2] + m[3];
        const double y = m[4] * q[0] + m[5] * q[1] + m[6] * q[2] + m[7];
        if (first || x < p->x0)
            p->x0 = x;
        if (first || x > p->x1)
            p->x1 = x;
        if (first || y < p->y0)
            p->y0 = y;
        if (first || y > p->y1)
            p->y1 = y;
        first = false;
    }
    return std::isfinite(p->x0) && std::isfinite(p->x1) && std::isfinite(p->y0) && std::isfinite(p->y1);
}

// Each side counts as at least MIN_SIDE: a footprint of 0 x 4000 weighs 1 * 4000, not 0, and so
// stops at nodes of less than 16000 in area.
double Weight(const BuildPlacement& p) {
    return std::max(p.x1 - p.x0, MIN_SIDE) * std::max(p.y1 - p.y0, MIN_SIDE);
}

double Area(const BuildNode& n) {
    return (n.x1 - n.x0) * (n.y1 - n.y0);
}

// Declared ahead because PushDown and Insert call each other.
void Insert(Builder* b, uint32_t node, uint32_t placement, uint32_t axis, uint32_t depth);

void PushDown(Builder* b, uint32_t node, uint32_t placement, uint32_t axis, uint32_t depth) {
    const BuildPlacement& p = b->placements[placement];
    const double lo = axis ? p.y0 : p.x0;
    const double hi = axis ? p.y1 : p.x1;
    // Copied out before recursing: Insert may split a node further down, and the growing vector
    // would leave a reference into nodes dangling.
    const double split = b->nodes[node].split;
    const uint32_t low = b->nodes[node].low, high = b->nodes[node].high;
    // A box that only touches the split goes to one side, so a flat one lying exactly on it goes
    // high only. With a split at 2048, a box from 2043 to 2053 goes to both children.
    if (split <= lo) {
        Insert(b, high, placement, axis ^ 1, depth + 1);
    } else if (split >= hi) {
        Insert(b, low, placement, axis ^ 1, depth + 1);
    } else {
        Insert(b, low, placement, axis ^ 1, depth + 1);
        Insert(b, high, placement, axis ^ 1, depth + 1);
    }
}

void Split(Builder* b, uint32_t node, uint32_t axis, uint32_t depth) {
    BuildNode low, high;
    // This reference is good only until the first push_back below, which is why both children are
    // filled in completely before either is added.
    const BuildNode& n = b->nodes[node];
    low.x0 = high.x0 = n.x0;
    low.y0 = high.y0 = n.y0;
    low.x1 = high.x1 = n.x1;
    low.y1 = high.y1 = n.y1;
    if (axis == 0) {
        // The children meet at the float split that is written to the chunk, not at the exact
        // double middle, so their rectangles agree with what a query compares against.
        low.x1 = high.x0 = n.split;
        low.split = high.split = (float)((n.y0 + n.y1) / 2);
    } else {
        low.y1 = high.y0 = n.split;
        low.split = high.split = (float)((n.x0 + n.x1) / 2);
    }
    b->nodes.push_back(std::move(low));
    b->nodes.push_back(std::move(high));
    b->nodes[node].low = (uint32_t)b->nodes.size() - 2;
    b->nodes[node].high = (uint32_t)b->nodes.size() - 1;
    std::vector<uint32_t> held;
    // The list is emptied first, then its entries are handed to the children. They are not weighed
    // against this node again; Insert weighs each one against the child it arrives at.
    held.swap(b->nodes[node].placements);
    for (uint32_t p : held)
        PushDown(b, node, p, axis, depth);
}

void Insert(Builder* b, uint32_t node, uint32_t placement, uint32_t axis, uint32_t depth) {
    const BuildNode& n = b->nodes[node];
    const bool parent = n.low != NO_NODE;
    // A placement goes down only if it weighs at most a quarter of the node. In a 4096 x 4096 root
    // the limit is 4194304: a 10 x 10 box descends, a 3000 x 3000 one (9000000) stays, and staying
    // never causes a split.
    if ((parent || n.placements.size() >= LEAF_PLACEMENTS) && depth < MAX_DEPTH &&
        Weight(b->placements[placement]) <= Area(n) / 4) {
        if (!parent)
            Split(b, node, axis, depth);
        PushDown(b, node, placement, axis, depth);
    } else {
        b->nodes[node].placements.push_back(placement);
    }
}

void PutU32(TArray<uint8_t>* out, uint32_t v) {
    uint8_t bytes[4];
    ByteStoreU32(bytes, v);
    out->Append(bytes, 4);
}

void PutF32(TArray<uint8_t>* out, float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    PutU32(out, bits);
}

// A node, then its high child's subtree, then its low child's.
void Order(const Builder& b, std::vector<uint32_t>* order) {
    // The stack is last in, first out, so low is pushed before high to have high come out first. A
    // parent precedes its children, so their offsets are larger than its own and 0, the root's
    // offset, is free to mean "no child".
    std::vector<uint32_t> pending{0};
    while (!pending.empty()) {
        const uint32_t node = pending.back();
        pending.pop_back();
        order->push_back(node);
        if (b.nodes[node].low != NO_NODE)
            pending.push_back(b.nodes[node].low);
        if (b.nodes[node].high != NO_NODE)
            pending.push_back(b.nodes[node].high);
    }
}

}  // namespace

// The three blocks must be empty on entry, because offsets and record numbers are taken from their
// current lengths and the root has to lie at offset 0.
void SightBuild(const SightBuildInputs& inputs, TArray<uint8_t>* tree, TArray<uint8_t>* placements,
                TArray<uint8_t>* models) {
    Builder b;
    std::unordered_map<std::u16string, uint32_t> byName;
    for (const SightSource& source : inputs.sources) {
        if (!source.modelName) {
            LogMsg(2, "Sight: a placement without a model file name is left out");
            continue;
        }
        // Emplace leaves an existing entry alone, so a model is read at its first mention only.
        // One that could not be read stays as an entry without solids and is not tried again.
        auto [found, added] = byName.emplace(ModelKey(source.modelName), (uint32_t)b.models.size());
        if (added) {
            b.models.emplace_back();
            SightModelSolids file;
            if (inputs.reader && inputs.reader(source.modelName, &file, inputs.context))
                LoadSolids(file, &b.models.back());
            if (!b.models.back().solids.empty())
                ComputeCorners(&b.models.back());
        }
        BuildPlacement p;
        p.model = found->second;
        p.key = source.key;
        PlacementTransform(source, p.m);
        b.placements.push_back(p);
    }

    BuildNode root;
    root.x0 = inputs.rect.x0;
    root.y0 = inputs.rect.y0;
    root.x1 = inputs.rect.x1;
    root.y1 = inputs.rect.y1;
    root.split = (float)(((double)inputs.rect.x0 + inputs.rect.x1) / 2);
    b.nodes.push_back(std::move(root));
    for (uint32_t i = 0; i < b.placements.size(); ++i) {
        BuildPlacement& p = b.placements[i];
        const BuildModel& model = b.models[p.model];
        if (model.solids.empty() || !model.valid)
            continue;
        bool finite = true;
        for (float v : p.m)
            finite = finite && std::isfinite(v);
        // A flat frame has no inverse: its solids could not be found again.
        const double det = finite ? Determinant(p.m) : 0.0;
        // The determinant is compared with exactly 0, not with a small threshold: a scale of 0.002
        // gives about 8e-9 and is still a usable frame.
        if (!finite || det == 0.0 || !std::isfinite(det) || !Extent(model, &p)) {
            LogMsg(2, "Sight: placement %u has a flat or unbounded frame and is left out", i);
            continue;
        }
        Insert(&b, 0, i, 0, 0);
    }

    std::vector<uint32_t> order;
    Order(b, &order);
    // The blocks are written in the order models, placements, tree, since a placement record holds
    // its model's offset and a node holds placement numbers.
    for (uint32_t node : order) {
        for (uint32_t index : b.nodes[node].placements) {
            BuildModel& model = b.models[b.placements[index].model];
            if (model.byteOffset != UNSET)
                continue;
            model.byteOffset = models->Count();
            PutU32(models, (uint32_t)model.solids.size());
            // Solid offsets count from the start of the block, not of the model. A first model
            // with one solid of six planes has its count at 0, the offset 8 at byte 4, and the
            // solid from 8 to 112.
            uint32_t at = models->Count() + 4 * (uint32_t)model.solids.size();
            for (const BuildSolid& solid : model.solids) {
                PutU32(models, at);
                at += 8 + 4 * (uint32_t)solid.planes.size();
            }
            for (const BuildSolid& solid : model.solids) {
                PutU32(models, solid.flags);
                PutU32(models, (uint32_t)(solid.planes.size() / 4));
                for (float v : solid.planes)
                    PutF32(models, v);
            }
        }
    }
    for (uint32_t node : order) {
        for (uint32_t index : b.nodes[node].placements) {
            BuildPlacement& p = b.placements[index];
            // A placement across a split is listed by several nodes but stored once; they all use
            // the same number.
            if (p.index != UNSET)
                continue;
            p.index = placements->Count() / SIGHT_PLACEMENT_BYTES;
            PutU32(placements, b.models[p.model].byteOffset);
            float inverse[12];
            // World to model is what gets stored: a query brings its line into model space instead
            // of moving the planes.
            Inverse(p.m, inverse);
            for (float v : inverse)
                PutF32(placements, v);
            PutU32(placements, p.key);
        }
    }
    for (uint32_t node : order) {
        BuildNode& n = b.nodes[node];
        n.byteOffset = tree->Count();
        // The children come later in the block, so their offsets are unknown here; zeros hold the
        // room until the last loop.
        PutU32(tree, 0);
        PutU32(tree, 0);
        PutF32(tree, n.split);
        PutU32(tree, (uint32_t)n.placements.size());
        for (uint32_t index : n.placements)
            PutU32(tree, b.placements[index].index);
    }
    for (uint32_t node : order) {
        const BuildNode& n = b.nodes[node];
        // The pointer is taken only now that the block has stopped growing.
        uint8_t* at = tree->Ptr() + n.byteOffset;
        ByteStoreU32(at, n.low != NO_NODE ? b.nodes[n.low].byteOffset : 0);
        ByteStoreU32(at + 4, n.high != NO_NODE ? b.nodes[n.high].byteOffset : 0);
    }
}
