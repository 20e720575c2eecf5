// The props chunk: its Bloated form read into a props object, its Stripped
// form converted into the Bloated one with the props' collision data.
#include <cmath>
#include <cstring>

#include "base/rtl/byteio.h"
#include "base/rtl/log.h"
#include "base/rtl/rtlassert.h"
#include "engine/map/mapdata.h"
#include "engine/map/mschunk.h"
#include "engine/map/props/propsint.h"

namespace {

// Moves the reader past a sub-record header of `tag`.
bool ReadTag(ByteReader* r, uint32_t stage, uint32_t tag) {
    if (r->Failed())
        return false;
    // MsChunkRead works on a bare pointer, so the position is handed over as a cursor and taken
    // back with Seek afterwards.
    const uint8_t* cursor = r->Data() + r->Offset();
    const uint8_t* end = r->Data() + r->Size();
    uint32_t bytes = 0;
    // Stripped headers are read without asking for a length; for Bloated ones it is received here.
    uint32_t ok = MsChunkRead(stage, &cursor, end, tag, stage == MAP_STAGE_STRIP ? nullptr : &bytes);
    r->Seek((size_t)(cursor - r->Data()));
    return ok != 0;
}

// Separate statements keep the reads in x, y, z order.
Coord3f ReadVec(ByteReader* r) {
    Coord3f v;
    v.x = r->F32();
    v.y = r->F32();
    v.z = r->F32();
    return v;
}

bool Finite(const Coord3f& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// State shared by the readers. ReadList fills props and the later readers index into it; names
// turns a record's name number into a string; keep, when nonzero, has the collision sub-records
// stored as well as skipped over. PropsImport destroys the props object if a reader fails.
struct Import {
    Props* props;
    std::vector<const char16_t*> names;
    uint32_t keep;
};

// Both versions are accepted and the number is then forgotten, so the readers after this one treat
// them alike.
bool ReadHeader(Import&, ByteReader* r) {
    uint32_t signature = r->U32();
    uint8_t version = r->U8();
    return r->Ok() && signature == PROPS_DATA_SIGNATURE &&
           (version == PROPS_DATA_VERSION || version == PROPS_DATA_VERSION_NEWER);
}

bool ReadList(Import& im, ByteReader* r) {
    if (!ReadTag(r, MAP_STAGE_BLOAT, PROPS_TAG_LIST))
        return false;
    uint32_t count = r->U16();
    if (r->Failed())
        return false;
    Props* props = im.props;
    props->propArray.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        // Covers the fixed part of a record; the footprint that follows is checked once its point
        // count is known.
        if (!r->Has(PROPS_BLOATED_RECORD_BYTES))
            return false;
        uint32_t name = r->U16();
        // Position, up, forward is the order BloatList writes; swapping two of them would still
        // read cleanly but turn the prop.
        Coord3f position = ReadVec(r);
        Coord3f up = ReadVec(r);
        Coord3f forward = ReadVec(r);
        float scale = r->F32();
        float radius = r->F32();
        uint32_t flags = r->U8();
        uint32_t points = r->U8();
        // The name indexes the dependency names, so it is checked before PropsPlace gets the
        // string.
        if (name >= im.names.size())
            return false;
        // Non-finite placements would poison the grid and every ray test.
        if (!Finite(position) || !Finite(up) || !Finite(forward) || !std::isfinite(scale) ||
            !std::isfinite(radius)) {
            LogMsg(LOG_ERROR, "Props: prop %u has no finite placement", i);
            return false;
        }
        Prop* prop = PropsPlace(props, im.names[name], position, up, forward, scale, radius, flags);
        if (points) {
            if (!r->Has((size_t)points * 8))
                return false;
            // The count is one byte, so 255 points is the most a record can ask for and the array
            // cannot overflow.
            Coord2f footprint[255];
            for (uint32_t k = 0; k < points; ++k) {
                footprint[k].x = r->F32();
                footprint[k].y = r->F32();
            }
            prop->footprintCount = points;
            // The points go into storage shared by the props; the prop keeps only where its run
            // starts and how long it is.
            prop->footprintFirst = PropsStoreVertices(props, footprint, points);
        }
    }
    return r->Ok();
}

// Sub-records 1 to 3: only their sizes are checked unless kept.
bool ReadCollision(Import& im, ByteReader* r) {
    if (!ReadTag(r, MAP_STAGE_BLOAT, PROPS_TAG_COLLISION))
        return false;
    uint32_t count = r->U32();
    // The product is formed in size_t: in 32 bits, 178956971 vertices of 24 bytes would wrap to 8
    // and pass the check. Taking the span also moves r to the next sub-record, whether or not the
    // vertices are kept.
    ByteReader v = r->Sub((size_t)count * PROPS_COLLISION_VERTEX_BYTES);
    if (v.Failed())
        return false;
    if (im.keep) {
        im.props->collisionVertices.resize(count);
        for (PropCollisionVertex& c : im.props->collisionVertices) {
            c.x = v.F32();
            c.y = v.F32();
            c.z = v.F32();
            c.plane = v.U32();
            c.flags = v.U32();
            c.portal = v.U16();
            c.portalPlane = v.U16();
        }
    }
    return true;
}

// Entry n names the prop that owns collision plane n. Planes count from 1, so entry 0 is filler.
bool ReadPlaneOwners(Import& im, ByteReader* r) {
    if (!ReadTag(r, MAP_STAGE_BLOAT, PROPS_TAG_PLANE_OWNERS))
        return false;
    uint32_t count = r->U32();
    ByteReader v = r->Sub((size_t)count * 2);
    if (v.Failed())
        return false;
    if (im.keep) {
        im.props->planeOwners.resize(count);
        for (uint16_t& owner : im.props->planeOwners)
            owner = v.U16();
    }
    return true;
}

bool ReadPortals(Import& im, ByteReader* r) {
    if (!ReadTag(r, MAP_STAGE_BLOAT, PROPS_TAG_PORTALS))
        return false;
    // Counts points, not segments: two consecutive points make one portal, so two portals are
    // stored as 4.
    uint32_t count = r->U32();
    ByteReader v = r->Sub((size_t)count * 8);
    if (v.Failed())
        return false;
    if (im.keep) {
        im.props->portalPoints.resize(count);
        for (Coord2f& p : im.props->portalPoints) {
            p.x = v.F32();
            p.y = v.F32();
        }
    }
    return true;
}

// Must run after ReadList, as each entry is checked against the props already placed and then
// linked to one of them.
bool ReadIds(Import& im, ByteReader* r) {
    if (!ReadTag(r, MAP_STAGE_BLOAT, PROPS_TAG_IDS))
        return false;
    uint32_t count = r->U16();
    ByteReader v = r->Sub((size_t)count * 4);
    if (v.Failed())
        return false;
    Props* props = im.props;
    // Sized once up front because the props keep pointers to these entries; growing the vector
    // later would leave those pointers dangling.
    props->idEntries.resize(count);
    props->idTable.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        PropIdEntry& entry = props->idEntries[i];
        entry.id = v.U16();
        entry.index = v.U16();
        // An id naming no prop would hand the facade an index it cannot use.
        if (entry.index >= props->propArray.size()) {
            LogMsg(LOG_ERROR, "Props: id %u names prop %u of %u", entry.id, entry.index,
                   (uint32_t)props->propArray.size());
            return false;
        }
        // The table leads from an id to its place in idEntries, not straight to the prop.
        props->idTable.emplace(entry.id, i);
        Prop* prop = props->propArray[entry.index].get();
        prop->idEntry = &entry;
        // A prop flagged as having no id still gets its entry pointer, but not the has-id flag.
        if (!(prop->flags & PROP_FLAG_NO_ID))
            prop->flags |= PROP_FLAG_HAS_ID;
    }
    return true;
}

// The sub-record is optional. The tag is peeked at first, and when another one is there the reader
// stays put so that ReadEnd can take it.
bool ReadTextures(Import& im, ByteReader* r) {
    size_t start = r->Offset();
    if (!r->Has(1) || r->Data()[start] != PROPS_TAG_TEXTURES)
        return true;
    if (!ReadTag(r, MAP_STAGE_BLOAT, PROPS_TAG_TEXTURES)) {
        r->Seek(start);
        return false;
    }
    uint8_t zero = r->U8();
    uint32_t count = r->U16();
    if (r->Failed() || zero != 0)
        return false;
    // Every pair must be held: a count past the end is a damaged chunk.
    ByteReader v = r->Sub((size_t)count * 4);
    if (v.Failed())
        return false;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t index = v.U16();
        uint32_t name = v.U16();
        if (index >= im.props->propArray.size()) {
            LogMsg(LOG_ERROR, "Props: texture names prop %u of %u", index, (uint32_t)im.props->propArray.size());
            return false;
        }
        // A name past the list is passed over and the prop stays without a texture override,
        // whereas a bad prop index above fails the import.
        if (name < im.names.size()) {
            Prop* prop = im.props->propArray[index].get();
            prop->textureName = im.names[name];
            prop->hasTexture = true;
        }
    }
    return true;
}

bool ReadEnd(Import&, ByteReader* r) {
    return ReadTag(r, MAP_STAGE_BLOAT, PROPS_TAG_END);
}

using Reader = bool (*)(Import&, ByteReader*);
// The order is the chunk's layout. ReadIds and ReadTextures also depend on the props that ReadList
// places.
constexpr Reader READERS[] = {ReadHeader, ReadList, ReadCollision, ReadPlaneOwners,
                              ReadPortals, ReadIds,  ReadTextures,  ReadEnd};

// ---- Bloat

void PutU8(TArray<uint8_t>* out, uint8_t v) {
    out->Add(v);
}
void PutU16(TArray<uint8_t>* out, uint16_t v) {
    uint8_t b[2];
    ByteStoreU16(b, v);
    out->Append(b, 2);
}
void PutU32(TArray<uint8_t>* out, uint32_t v) {
    uint8_t b[4];
    ByteStoreU32(b, v);
    out->Append(b, 4);
}
void PutF32(TArray<uint8_t>* out, float v) {
    // Copying the bits through memcpy avoids reading a float through an integer pointer, which the
    // language does not define.
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    PutU32(out, bits);
}

// State shared by the writers. BloatList fills the three vectors and the next three writers put
// them out; the Stripped form has no sub-records for them.
struct Bloat {
    const char16_t* block;
    MsProgress* progress;
    std::vector<PropCollisionVertex> collision;
    std::vector<uint16_t> owners;
    std::vector<Coord2f> portals;
};

bool BloatHeader(Bloat&, ByteReader* r, TArray<uint8_t>* out) {
    uint32_t signature = r->U32();
    uint8_t version = r->U8();
    if (r->Failed() || signature != PROPS_DATA_SIGNATURE ||
        (version != PROPS_DATA_VERSION && version != PROPS_DATA_VERSION_NEWER))
        return false;
    PutU32(out, PROPS_DATA_SIGNATURE);
    // Either input version comes out as PROPS_DATA_VERSION.
    PutU8(out, PROPS_DATA_VERSION);
    return true;
}

// The orientation of the three angle codes (steps of 2 pi / 256).
void Orientation(uint32_t a, uint32_t b, uint32_t c, Coord3f* forward, Coord3f* up) {
    const float w = 6.28318530718f / 256.0f;
    float x = (float)a * w, y = (float)b * w, z = (float)c * w;
    float cx = std::cos(x), sx = std::sin(x), cy = std::cos(y), sy = std::sin(y), cz = std::cos(z),
          sz = std::sin(z);
    *forward = {sz * cy - cz * sx * sy, cz * cx, -sz * sy - cz * sx * cy};
    *up = {-sy * cx, -sx, -cx * cy};
}

// Expands each 20-byte record to 48 bytes and its footprint points from 4 to 8 bytes, then has the
// collision data built from the expanded records. That build must wait for the last record, since
// it runs over the finished block and fills in the radii.
bool BloatList(Bloat& b, ByteReader* r, TArray<uint8_t>* out) {
    if (!ReadTag(r, MAP_STAGE_STRIP, PROPS_TAG_LIST))
        return false;
    uint32_t count = r->U16();
    if (r->Failed())
        return false;
    uint32_t lengthOffset;
    MsChunkWrite(MAP_STAGE_BLOAT, PROPS_TAG_LIST, 0, &lengthOffset, out);
    PutU16(out, (uint16_t)count);
    // The collision vectors stay empty here, so the following writers put out sub-records with a
    // count of 0.
    if (!count) {
        MsChunkFinish(MAP_STAGE_BLOAT, lengthOffset, out);
        return true;
    }
    // An offset rather than a pointer, because adding to the array may move its storage.
    uint32_t recordsStart = out->Count();
    for (uint32_t i = 0; i < count; ++i) {
        if (!r->Has(PROPS_STRIPPED_RECORD_BYTES))
            return false;
        uint16_t name = r->U16();
        Coord3f position = ReadVec(r);
        uint32_t a = r->U8(), bb = r->U8(), c = r->U8(), s = r->U8();
        uint8_t flags = r->U8();
        uint32_t points = r->U8();
        if (!Finite(position))
            return false;
        Coord3f forward, up;
        Orientation(a, bb, c, &forward, &up);
        PutU16(out, name);
        PutF32(out, position.x);
        PutF32(out, position.y);
        PutF32(out, position.z);
        PutF32(out, up.x);
        PutF32(out, up.y);
        PutF32(out, up.z);
        PutF32(out, forward.x);
        PutF32(out, forward.y);
        PutF32(out, forward.z);
        // The added 1/128 keeps the scale above zero: code 0 gives 0.0078125, 128 gives 1.00390625
        // and 255 about 1.992.
        PutF32(out, (float)s * 255.0f / 32768.0f + 1.0f / 128.0f);
        // Holds the place of the grid radius, which PropsBuildCollision writes over once the model
        // is known.
        PutF32(out, 0.0f);
        PutU8(out, flags);
        PutU8(out, (uint8_t)points);
        if (!r->Has((size_t)points * 4))
            return false;
        for (uint32_t k = 0; k < points; ++k) {
            // Stripped points are 16-bit offsets from the prop; the Bloated form holds them as
            // world coordinates. Separate declarators keep x read before y.
            float dx = (float)r->I16(), dy = (float)r->I16();
            PutF32(out, position.x + dx);
            PutF32(out, position.y + dy);
        }
    }
    std::vector<Coord3f> portals;
    // The pointer into the output is good only for this call, during which nothing is appended.
    if (!PropsBuildCollision(count, out->Count() - recordsStart, out->Ptr() + recordsStart, b.block, b.progress,
                             &b.collision, &b.owners, &portals))
        return false;
    // The chunk stores portal points in x and y only, so the height is dropped.
    for (const Coord3f& p : portals)
        b.portals.push_back({p.x, p.y});
    MsChunkFinish(MAP_STAGE_BLOAT, lengthOffset, out);
    return true;
}

// Takes nothing from the input. The fields written per vertex must add up to
// PROPS_COLLISION_VERTEX_BYTES, 12 + 4 + 4 + 2 + 2, in the order ReadCollision takes them.
bool BloatCollision(Bloat& b, ByteReader*, TArray<uint8_t>* out) {
    uint32_t lengthOffset;
    MsChunkWrite(MAP_STAGE_BLOAT, PROPS_TAG_COLLISION, 0, &lengthOffset, out);
    PutU32(out, (uint32_t)b.collision.size());
    for (const PropCollisionVertex& v : b.collision) {
        PutF32(out, v.x);
        PutF32(out, v.y);
        PutF32(out, v.z);
        PutU32(out, v.plane);
        PutU32(out, v.flags);
        PutU16(out, v.portal);
        PutU16(out, v.portalPlane);
    }
    MsChunkFinish(MAP_STAGE_BLOAT, lengthOffset, out);
    return true;
}

bool BloatPlaneOwners(Bloat& b, ByteReader*, TArray<uint8_t>* out) {
    uint32_t lengthOffset;
    MsChunkWrite(MAP_STAGE_BLOAT, PROPS_TAG_PLANE_OWNERS, 0, &lengthOffset, out);
    PutU32(out, (uint32_t)b.owners.size());
    for (uint16_t owner : b.owners)
        PutU16(out, owner);
    MsChunkFinish(MAP_STAGE_BLOAT, lengthOffset, out);
    return true;
}

bool BloatPortals(Bloat& b, ByteReader*, TArray<uint8_t>* out) {
    uint32_t lengthOffset;
    MsChunkWrite(MAP_STAGE_BLOAT, PROPS_TAG_PORTALS, 0, &lengthOffset, out);
    PutU32(out, (uint32_t)b.portals.size());
    for (const Coord2f& p : b.portals) {
        PutF32(out, p.x);
        PutF32(out, p.y);
    }
    MsChunkFinish(MAP_STAGE_BLOAT, lengthOffset, out);
    return true;
}

// The id and index pairs have the same layout in both forms and are copied as they are; the prop
// indices are checked when the result is imported.
bool BloatIds(Bloat&, ByteReader* r, TArray<uint8_t>* out) {
    if (!ReadTag(r, MAP_STAGE_STRIP, PROPS_TAG_IDS))
        return false;
    uint32_t count = r->U16();
    const uint8_t* pairs = r->Take((size_t)count * 4);
    if (r->Failed())
        return false;
    uint32_t lengthOffset;
    MsChunkWrite(MAP_STAGE_BLOAT, PROPS_TAG_IDS, 0, &lengthOffset, out);
    PutU16(out, (uint16_t)count);
    if (count)
        out->Append(pairs, count * 4);
    MsChunkFinish(MAP_STAGE_BLOAT, lengthOffset, out);
    return true;
}

// Without a texture sub-record nothing is written, and the tag found instead is left for BloatEnd.
bool BloatTextures(Bloat&, ByteReader* r, TArray<uint8_t>* out) {
    size_t start = r->Offset();
    if (!r->Has(1) || r->Data()[start] != PROPS_TAG_TEXTURES)
        return true;
    r->U8();
    uint8_t zero = r->U8();
    uint32_t count = r->U16();
    const uint8_t* pairs = r->Take((size_t)count * 4);
    if (r->Failed() || zero != 0)
        return false;
    uint32_t lengthOffset;
    MsChunkWrite(MAP_STAGE_BLOAT, PROPS_TAG_TEXTURES, 0, &lengthOffset, out);
    PutU8(out, 0);
    PutU16(out, (uint16_t)count);
    if (count)
        out->Append(pairs, count * 4);
    MsChunkFinish(MAP_STAGE_BLOAT, lengthOffset, out);
    return true;
}

bool BloatEnd(Bloat&, ByteReader* r, TArray<uint8_t>* out) {
    if (!ReadTag(r, MAP_STAGE_STRIP, PROPS_TAG_END))
        return false;
    // The end tag has no body, so no length offset is asked for and no finishing call follows.
    MsChunkWrite(MAP_STAGE_BLOAT, PROPS_TAG_END, 0, nullptr, out);
    return true;
}

using Writer = bool (*)(Bloat&, ByteReader*, TArray<uint8_t>*);
// The order is that of the Bloated chunk, and BloatList has to come before the three writers that
// put out what it built.
constexpr Writer WRITERS[] = {BloatHeader,  BloatList, BloatCollision, BloatPlaneOwners,
                              BloatPortals, BloatIds,  BloatTextures,  BloatEnd};

}  // namespace

// Answers the new props object, or null after destroying the half-filled one. A nonzero bloating
// keeps the collision data, which PropsGetPathData and its neighbours serve.
Props* PropsImport(const MapParams& params, uint32_t bytes, const void* data, const char16_t* deps,
                   uint32_t bloating) {
    ASSERTMSG(bytes, "dataBytes");
    ASSERTMSG(data, "data");
    Import im;
    im.props = PropsCreate(params);
    im.names = PropsNameIndex(deps);
    im.keep = bloating;
    ByteReader r(data, bytes);
    for (Reader reader : READERS)
        if (!reader(im, &r)) {
            PropsDestroy(im.props);
            return nullptr;
        }
    return im.props;
}

// Writers append as they go, so on a result of 0 the output may hold part of a chunk and should be
// dropped.
uint32_t PropsBloat(uint32_t bytes, const void* data, const char16_t* deps, MsProgress* progress,
                    TArray<uint8_t>* output) {
    ASSERTMSG(bytes, "dataBytes");
    ASSERTMSG(data, "data");
    ASSERTMSG(output, "buffer");
    Bloat b;
    b.block = deps;
    b.progress = progress;
    ByteReader r(data, bytes);
    for (Writer writer : WRITERS)
        if (!writer(b, &r, output))
            return 0;
    return 1;
}
