// The props' collision data, built when the props chunk is converted: the
// footprints as ground polygons, the models' collision polygons placed in
// the world with map-wide plane and portal ids, and the portal segments.
#include <cmath>
#include <cstring>
#include <unordered_map>

#include "base/rtl/byteio.h"
#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "base/rtl/str.h"
#include "engine/map/props/propsint.h"
#include "engine/model/mdlcollision.h"

namespace {

// Plane and portal ids are stored in 16 bits.
constexpr uint32_t MAX_GLOBAL_ID = 0xFFFF;
// In model units, since Simplify runs before Transform applies the prop's scale.
constexpr float SIMPLIFY_DISTANCE = 2.0f;

// One 16-byte model vertex, decoded. Plane and portal numbers are local to the model, with 0 for
// none; Transform turns them into map-wide ids.
struct ModelVertex {
    uint8_t plane, flags, portal, portalPlane;
    float x, y, z;
};

// The radius is kept unscaled, so one entry serves props that place the same model at different
// scales.
struct CollisionModel {
    std::vector<ModelVertex> vertices;
    float radius = 0.0f;
};

// The file id of a two-character archive name, or 0.
uint32_t ArchiveFileId(const char16_t* name) {
    if (!name[0] || !name[1] || name[2] || name[0] < 0x100 || name[1] < 0x100)
        return 0;
    // The first character is the low digit: {0x101, 0x100} gives 2 and {0x100, 0x101} gives
    // 0xFF01.
    return (uint32_t)(name[0] - 0x100) + (uint32_t)(name[1] - 0x100) * 0xFF00 + 1;
}

void ReadFromModelFile(const char16_t* modelName, PropCollisionSource* out) {
    int error = 0;
    HFile file = ModelOpenCollision(modelName, &error);
    if (!file)
        return;
    std::vector<ModelCylinder> cylinders;
    ModelFileReadShapes(file, nullptr, nullptr, &out->vertices, &cylinders);
    HandleClose(file);
    out->found = true;
    const ModelCylinder* chosen = nullptr;
    for (const ModelCylinder& c : cylinders)
        if (c.slot == 0) {
            chosen = &c;
            break;
        }
    if (!chosen && !cylinders.empty())
        chosen = &cylinders.back();
    out->radius = chosen ? chosen->radius : 0.0f;
}

PropsCollisionReader g_reader = ReadFromModelFile;

const CollisionModel& Lookup(std::unordered_map<std::u16string, CollisionModel>* cache, const char16_t* name) {
    std::u16string key = PropsModelKey(name);
    auto found = cache->find(key);
    if (found != cache->end())
        return found->second;
    // The entry goes in before the read, so a model that cannot be opened is cached empty and
    // logged once per build. References into an unordered_map survive later inserts, so the caller
    // may hold the result.
    CollisionModel& model = (*cache)[key];
    PropCollisionSource source;
    g_reader(name, &source);
    if (!source.found) {
        // The prop keeps its footprint; its model adds nothing.
        LogMsg(LOG_ERROR, "Prop FileExists: %08x", ArchiveFileId(name));
        return model;
    }
    // A non-finite radius would end up in the record, and ReadList turns such a record down.
    model.radius = std::isfinite(source.radius) ? source.radius : 0.0f;
    ByteReader r(source.vertices.data(), source.vertices.size());
    while (r.Has(16)) {
        ModelVertex v;
        v.plane = r.U8();
        v.flags = r.U8();
        v.portal = r.U8();
        v.portalPlane = r.U8();
        v.x = r.F32();
        v.y = r.F32();
        v.z = r.F32();
        model.vertices.push_back(v);
    }
    return model;
}

// Distance of b from the line through a and c, in x and y.
float LineDistance(const ModelVertex& a, const ModelVertex& b, const ModelVertex& c) {
    // (nx, ny) is the line's normal, not yet of unit length: for a (0,0), b (5,3), c (10,0) it is
    // (0,10), the dot product is 30 and the result about 3.
    float nx = -(c.y - a.y), ny = c.x - a.x;
    float lengthSq = nx * nx + ny * ny;
    // With a and c on one spot there is no line to measure from, so the distance from a to b is
    // used.
    if (lengthSq <= 0.0f)
        return std::sqrt((b.x - a.x) * (b.x - a.x) + (b.y - a.y) * (b.y - a.y));
    float inv = MathFastRSqrt(lengthSq);
    return std::fabs((b.x - a.x) * nx + (b.y - a.y) * ny) * inv;
}

// Thins nearly straight runs. From each kept vertex a it drops the following b while b shares a's
// plane, flags and portal and lies within the distance of the line from a to the vertex after b.
// For (0,0), (5,1), (10,0) the middle one is 1 away and goes. The last vertex of the list is kept,
// as it has no successor to measure against.
void Simplify(const std::vector<ModelVertex>& in, std::vector<ModelVertex>* out) {
    size_t i = 0;
    while (i < in.size()) {
        const ModelVertex& a = in[i];
        out->push_back(a);
        size_t next = i + 1;
        // A vertex with either low flag bit starts no run, and since b's flags must equal a's, no
        // vertex carrying PROP_VERTEX_LAST is dropped here.
        if (!(a.flags & 3)) {
            while (next + 1 < in.size()) {
                const ModelVertex& b = in[next];
                const ModelVertex& c = in[next + 1];
                if (b.plane != a.plane || b.flags != a.flags || b.portal != a.portal ||
                    LineDistance(a, b, c) >= SIMPLIFY_DISTANCE)
                    break;
                ++next;
            }
        }
        i = next;
    }
}

// Totals carried from prop to prop. The bases are the highest ids handed out so far, and owners is
// indexed by plane id with entry 0 unused. Ground and plane vertices are gathered apart so that
// the ground ones can come first in the result.
struct Build {
    uint32_t planeBase = 0;
    uint32_t portalBase = 0;
    std::vector<uint16_t> owners;
    std::vector<PropCollisionVertex> ground;
    std::vector<PropCollisionVertex> planes;
};

// Places one model's vertices in the world. The model's y axis runs along f and its x axis along
// (f.y, -f.x): with f (1,0), scale 1 and vertex (3,4) the offset from p is (4,-3). Height is only
// scaled and shifted, so the prop's tilt does not enter.
bool Transform(Build* b, const std::vector<ModelVertex>& vertices, uint32_t propIndex, const Coord3f& p,
               const Coord3f& f, float s) {
    uint32_t maxPlane = 0, maxPortal = 0, maxPortalPlane = 0;
    bool havePrevious = false;
    PropCollisionVertex previous{};
    for (const ModelVertex& v : vertices) {
        PropCollisionVertex out{};
        out.x = std::nearbyint(p.x + s * (f.x * v.y + f.y * v.x));
        out.y = std::nearbyint(p.y + s * (f.y * v.y - f.x * v.x));
        out.z = p.z + s * v.z;
        if (!std::isfinite(out.x) || !std::isfinite(out.y) || !std::isfinite(out.z))
            return false;
        // Plane 0 marks ground and must stay 0, so the base is added to real planes only.
        out.plane = v.plane ? v.plane + b->planeBase : 0;
        if (havePrevious && !(previous.flags & PROP_VERTEX_LAST) && previous.x == out.x && previous.y == out.y &&
            previous.z == out.z && previous.plane == out.plane)
            continue;
        out.flags = v.flags;
        if (v.portal) {
            out.flags |= PROP_VERTEX_PORTAL;
            out.portal = (uint16_t)(v.portal + b->portalBase);
            out.portalPlane = (uint16_t)(v.portalPlane ? v.portalPlane + b->planeBase : 0);
        }
        maxPlane = std::max<uint32_t>(maxPlane, v.plane);
        maxPortal = std::max<uint32_t>(maxPortal, v.portal);
        if (v.portal)
            maxPortalPlane = std::max<uint32_t>(maxPortalPlane, v.portalPlane);
        (v.plane ? b->planes : b->ground).push_back(out);
        previous = out;
        havePrevious = true;
    }
    // Ids past 16 bits would wrap onto other props' planes (a portal's plane
    // too).
    const uint32_t lastPlane = b->planeBase + std::max(maxPlane, maxPortalPlane);
    // Checked before the bases move. Some vertices are already stored by now, so the caller has to
    // give up the whole build on false.
    if (lastPlane > MAX_GLOBAL_ID || b->portalBase + maxPortal > MAX_GLOBAL_ID) {
        LogMsg(LOG_ERROR, "Props: too many collision planes or portals at prop %u", propIndex);
        return false;
    }
    b->portalBase += maxPortal;
    if (maxPlane) {
        // Ids are handed out as a block. If the first prop uses planes 1 to 3 and the next 1 to 2,
        // the second gets 4 and 5, and owners grows from 4 to 6 entries.
        b->owners.resize(b->planeBase + maxPlane + 1, 0);
        for (uint32_t k = 1; k <= maxPlane; ++k)
            b->owners[b->planeBase + k] = (uint16_t)propIndex;
        b->planeBase += maxPlane;
    }
    return true;
}

}  // namespace

// Names lie end to end, each closed by a zero, and an empty name ends the block; a null block
// gives an empty index. The pointers lead into the block, so it must outlive the index.
std::vector<const char16_t*> PropsNameIndex(const char16_t* block) {
    std::vector<const char16_t*> index;
    for (const char16_t* p = block; p && *p;) {
        index.push_back(p);
        while (*p)
            ++p;
        ++p;
    }
    return index;
}

void PropsSetCollisionReader(PropsCollisionReader reader) {
    g_reader = reader ? reader : ReadFromModelFile;
}

// The output vectors are touched only after the last record has passed, but radii already written
// into the records stay there on failure.
bool PropsBuildCollision(uint32_t count, uint32_t bytes, uint8_t* records, const char16_t* names,
                         MsProgress* progress, std::vector<PropCollisionVertex>* collisionPoints,
                         std::vector<uint16_t>* planeOwners, std::vector<Coord3f>* portalPoints) {
    if (count && !names)
        return false;
    std::vector<const char16_t*> index = PropsNameIndex(names);
    std::unordered_map<std::u16string, CollisionModel> cache;
    Build b;
    std::vector<ModelVertex> simplified;
    ByteReader r(records, bytes);
    for (uint32_t i = 0; i < count; ++i) {
        size_t at = r.Offset();
        if (!r.Has(PROPS_BLOATED_RECORD_BYTES))
            return false;
        uint32_t name = r.U16();
        // Braces fix the order of the three reads from left to right; parentheses would not.
        Coord3f p{r.F32(), r.F32(), r.F32()};
        r.Skip(12);
        Coord3f f{r.F32(), r.F32(), r.F32()};
        float scale = r.F32();
        r.Skip(4);
        uint32_t flags = r.U8();
        uint32_t points = r.U8();
        if (name >= index.size() || !r.Has((size_t)points * 8))
            return false;
        const CollisionModel& model = Lookup(&cache, index[name]);
        for (uint32_t k = 0; k < points; ++k) {
            // Footprint points keep z and plane at 0, which makes them ground vertices.
            PropCollisionVertex v{};
            v.x = r.F32();
            v.y = r.F32();
            v.flags = k + 1 == points ? PROP_VERTEX_LAST : 0;
            b.ground.push_back(v);
        }
        float radius = scale * model.radius;
        uint32_t bits;
        std::memcpy(&bits, &radius, 4);
        // The radius sits after the name (2), three vectors (36) and the scale (4), hence offset
        // 42.
        ByteStoreU32(records + at + 42, bits);
        // The flag holds back only the model's polygons; footprint and radius are written either
        // way.
        if (!model.vertices.empty() && !(flags & PROP_FLAG_NO_COLLISION)) {
            simplified.clear();
            Simplify(model.vertices, &simplified);
            if (!Transform(&b, simplified, i, p, f, scale))
                return false;
        }
        if (progress) {
            progress->Push(1.0f / (float)count);
            progress->Pop();
        }
    }
    collisionPoints->assign(b.ground.begin(), b.ground.end());
    collisionPoints->insert(collisionPoints->end(), b.planes.begin(), b.planes.end());
    *planeOwners = b.owners;
    for (size_t k = 0; k < b.ground.size(); ++k)
        if (b.ground[k].flags & PROP_VERTEX_PORTAL) {
            // The segment runs to the next ground vertex; the last has none.
            if (k + 1 >= b.ground.size())
                break;
            portalPoints->push_back({b.ground[k].x, b.ground[k].y, b.ground[k].z});
            portalPoints->push_back({b.ground[k + 1].x, b.ground[k + 1].y, b.ground[k + 1].z});
        }
    return true;
}
