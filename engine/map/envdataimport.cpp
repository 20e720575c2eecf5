// The Environment chunk: eight tables of settings, the global environment
// and the local ones as indices into them, tags, and optional polygons. The
// chunk is never bloated, so even a Bloated map holds it with the Stripped
// stage's one-byte sub-record headers.
#include <cmath>

#include "base/rtl/byteio.h"
#include "base/rtl/str.h"
#include "engine/map/envapi.h"
#include "engine/map/envnames.h"

namespace {

// The readers below turn one-byte angles into radians by n * TWO_PI / 256, so 64 is a quarter turn
// and a full turn is never reached.
constexpr float TWO_PI = 6.2831853f;
constexpr float HALF_PI = 1.5707963f;
constexpr uint8_t TAG_GLOBAL = 8, TAG_LOCALS = 9, TAG_TAGS = 11, TAG_POLYGONS = 12, TAG_END = 255;
constexpr uint32_t LOCAL_RECORD_BYTES = 32;
constexpr uint32_t TAG_RECORD_BYTES = 5;
// Indexed by table number, as are TABLE_FLAGS and FILLERS; the three must keep the same order.
// Each size is the sum of what its filler reads: clouds take 1 + 1 + 4 + 1 + 1 + 2 = 10 bytes.
// Changing a filler means changing its size here.
constexpr uint32_t TABLE_RECORD_BYTES[ENV_TABLES] = {10, 6, 19, 8, 2, 15, 57, 4};
constexpr uint32_t TABLE_FLAGS[ENV_TABLES] = {ENV_FLAG_CLOUDS, ENV_FLAG_POSTPROC, ENV_FLAG_HAZE, ENV_FLAG_LIGHT,
                                              ENV_FLAG_LABEL,  ENV_FLAG_SKY,      ENV_FLAG_WATER, ENV_FLAG_WIND};

// A view into the payload, not a copy: records stays valid only as long as the caller's data does.
struct Table {
    const uint8_t* records = nullptr;
    uint32_t count = 0;
    uint32_t recordBytes = 0;
};

// What the readers share while one chunk is read. The names point into the caller's list, so
// whatever goes into an environment has to be interned before the import ends.
struct Import {
    Environment* env = nullptr;
    TArray<const char16_t*> names{64};
    Table tables[ENV_TABLES];
};

// The one-byte header of a sub-record.
bool ReadTag(ByteReader* r, uint8_t tag) {
    // The byte is consumed even when it is the wrong one, so an optional sub-record has to be
    // peeked at first, as ReadPolygons does.
    return r->Has(1) && r->U8() == tag;
}

EnvColor ReadColor(ByteReader* r) {
    EnvColor c;
    c.b = r->U8();
    c.g = r->U8();
    c.r = r->U8();
    return c;
}

// Maps 0..255 to 0..0.996: 128 gives 0.5, and 1.0 can't be expressed.
float Fraction(ByteReader* r) {
    return (float)r->U8() / 256.0f;
}

// An index of ENV_NO_NAME is a valid "none"; any other index past the end of the list fails the
// whole import.
bool ReadName(const Import& im, ByteReader* r, const char16_t** name) {
    uint16_t index = r->U16();
    if (index == ENV_NO_NAME) {
        *name = nullptr;
        return true;
    }
    if (index >= im.names.Count())
        return false;
    *name = im.names[index];
    return true;
}

bool FillClouds(const Import& im, ByteReader* r, EnvValues* v) {
    v->cloudOpacity = Fraction(r);
    v->cloudFadeBand = Fraction(r);
    v->cloudAltitude = (float)r->U32();
    // The scale runs from 1 up to just under 16: a byte of 128 gives 1 + 7.5 = 8.5.
    v->cloudTexScale = 1.0f + (float)r->U8() * 15.0f / 256.0f;
    v->cloudSpeed = Fraction(r);
    return ReadName(im, r, &v->cloudTexture);
}

bool FillPostProc(const Import&, ByteReader* r, EnvValues* v) {
    v->postIntensity = Fraction(r);
    v->postSaturation = Fraction(r);
    v->postTintStrength = Fraction(r);
    v->postTint = ReadColor(r);
    return true;
}

bool FillHaze(const Import&, ByteReader* r, EnvValues* v) {
    v->hazeColor = ReadColor(r);
    v->hazeStart = (float)r->U32();
    v->hazeEnd = (float)r->U32();
    v->hazeHeightStart = (float)r->I32();
    v->hazeHeightEnd = (float)r->I32();
    return true;
}

bool FillLight(const Import&, ByteReader* r, EnvValues* v) {
    v->ambientColor = ReadColor(r);
    v->ambientIntensity = Fraction(r);
    v->diffuseColor = ReadColor(r);
    v->diffuseIntensity = Fraction(r);
    return true;
}

bool FillLabel(const Import& im, ByteReader* r, EnvValues* v) {
    return ReadName(im, r, &v->label);
}

bool FillSky(const Import& im, ByteReader* r, EnvValues* v) {
    v->skyDomeScale = Fraction(r);
    for (const char16_t*& t : v->skyTexture) {
        if (!ReadName(im, r, &t))
            return false;
    }
    if (!ReadName(im, r, &v->sunTexture))
        return false;
    v->skyHazeDistance = Fraction(r);
    // Signed speed from an unsigned word: 0 gives -1, 32768 stands still, 65535 gives just under
    // 1.
    v->skyScrollSpeed1 = (float)r->U16() / 32768.0f - 1.0f;
    v->skyScrollSpeed2 = (float)r->U16() / 32768.0f - 1.0f;
    v->sunSize = Fraction(r);
    // The reader spans exactly one record, so a byte is left over only in the 16-byte records that
    // ReadTable sets up from revision 1 on. Older records get an offset of 0.
    v->skyHazeOffset = r->Remaining() ? Fraction(r) : 0.0f;
    return true;
}

bool FillWater(const Import& im, ByteReader* r, EnvValues* v) {
    uint8_t kind = r->U8();
    if (kind > 3)
        return false;
    v->waterKind = kind;
    v->waterFlags = r->U8() & 0x7;
    // These bytes are part of the 57-byte record; without the skip all the floats after them would
    // be read from the wrong place.
    r->Skip(3);
    v->waterLevel = r->F32();
    v->waveHeight = r->F32();
    v->noiseScale = r->F32();
    v->perturbScale = r->F32();
    v->noiseSpeed = r->F32();
    v->patternScale = r->F32();
    v->patternSpeed = r->F32();
    v->waterFresnel = r->F32();
    v->waterSpecular = r->F32();
    v->glintSize = r->F32();
    v->waterColor1 = r->U32();
    v->waterColor2 = r->U32();
    return ReadName(im, r, &v->waterTexture1) && ReadName(im, r, &v->waterTexture2);
}

bool FillWind(const Import&, ByteReader* r, EnvValues* v) {
    v->windYaw = (float)r->U8() * TWO_PI / 256.0f;
    float pitch = (float)r->U8() * TWO_PI / 256.0f;
    // Bytes above 64 stand for negative angles: 192 is 4.712 and becomes -1.571, while 64, exactly
    // a quarter turn, stays positive.
    v->windPitch = pitch > HALF_PI ? pitch - TWO_PI : pitch;
    v->windGust = Fraction(r);
    // Steps of about 3.9 up to 996: a byte of 128 gives 500.
    v->windSpeed = (float)r->U8() * 1000.0f / 256.0f;
    return true;
}

using Filler = bool (*)(const Import&, ByteReader*, EnvValues*);
constexpr Filler FILLERS[ENV_TABLES] = {FillClouds, FillPostProc, FillHaze,  FillLight,
                                        FillLabel,  FillSky,      FillWater, FillWind};

// Every group from its table, index 0 included; the names are the list's
// until the caller interns them.
bool FillGroups(const Import& im, const uint16_t indices[ENV_TABLES], EnvValues* v) {
    for (uint32_t k = 0; k < ENV_TABLES; ++k) {
        const Table& t = im.tables[k];
        // Index 0 gets no exemption, so a chunk with an empty table fails here as soon as the
        // global environment is read.
        if (indices[k] >= t.count)
            return false;
        // A reader confined to this one record: a filler that reads too far makes it fail instead
        // of running on into the next record.
        ByteReader r(t.records + (size_t)indices[k] * t.recordBytes, t.recordBytes);
        if (!FILLERS[k](im, &r, v) || r.Failed())
            return false;
    }
    return true;
}

bool ReadTable(Import* im, ByteReader* r, uint32_t k, uint32_t revision) {
    if (!ReadTag(r, (uint8_t)k) || !r->Has(2))
        return false;
    Table& t = im->tables[k];
    t.count = r->U16();
    // Table 5, the sky, grew from 15 to 16 bytes with revision 1; the extra byte is the haze
    // offset.
    t.recordBytes = TABLE_RECORD_BYTES[k] + (k == 5 && revision >= 1 ? 1 : 0);
    t.records = r->Take((size_t)t.count * t.recordBytes);
    // A null pointer counts as an error only when records were expected.
    return t.records || !t.count;
}

void ReadIndices(ByteReader* r, uint16_t indices[ENV_TABLES]) {
    for (uint32_t k = 0; k < ENV_TABLES; ++k)
        indices[k] = r->U16();
}

bool ReadGlobal(Import* im, ByteReader* r) {
    // Eight 16-bit indices and the sun angle byte, 17 bytes in all, checked once so that the reads
    // below need no checks.
    if (!ReadTag(r, TAG_GLOBAL) || !r->Has(2 * ENV_TABLES + 1))
        return false;
    Env& global = im->env->envGlobal;
    uint16_t indices[ENV_TABLES];
    ReadIndices(r, indices);
    float sunAngle = (float)r->U8() * TWO_PI / 256.0f;
    EnvNamesRelease(&global);
    EnvValues v = global;
    // The names were just released, so the global environment must not keep pointing at them. The
    // nulls are written back before FillGroups can fail, which leaves nothing stale for the
    // destructor to find.
    v.cloudTexture = v.label = v.sunTexture = v.waterTexture1 = v.waterTexture2 = nullptr;
    v.skyTexture[0] = v.skyTexture[1] = v.skyTexture[2] = nullptr;
    static_cast<EnvValues&>(global) = v;
    if (!FillGroups(*im, indices, &v))
        return false;
    v.sunAngle = sunAngle;
    // The global environment sets every group; only local ones leave some out.
    v.flags = 0xFFFFFFFF;
    // Swaps the pointers into the caller's list for pooled copies, which outlive it.
    EnvNamesIntern(&v);
    static_cast<EnvValues&>(global) = v;
    return true;
}

bool Finite(float x, float y) {
    return std::isfinite(x) && std::isfinite(y);
}

bool ReadLocals(Import* im, ByteReader* r) {
    if (!ReadTag(r, TAG_LOCALS) || !r->Has(2))
        return false;
    uint32_t count = r->U16();
    if (!r->Has((size_t)count * LOCAL_RECORD_BYTES))
        return false;
    Environment* env = im->env;
    for (uint32_t i = 0; i < count; ++i) {
        uint16_t indices[ENV_TABLES];
        ReadIndices(r, indices);
        float x = r->F32();
        float y = r->F32();
        float inner = (float)r->U32();
        float outer = (float)r->U32();
        // A centre off every map could not be placed in the partition.
        if (!Finite(x, y))
            return false;
        // Starting from the global values gives a local environment what no table holds, such as
        // the sun angle. FillGroups then overwrites every name field, so none of the global's
        // pooled pointers reaches the interning below.
        EnvValues v = env->envGlobal;
        if (!FillGroups(*im, indices, &v))
            return false;
        v.x = x;
        v.y = y;
        // The file holds plain radii, but the squares are kept: 300 is stored as 90000.
        v.innerRadiusSq = inner * inner;
        v.outerRadiusSq = outer * outer;
        v.flags = 0;
        for (uint32_t k = 0; k < ENV_TABLES; ++k) {
            // Index 0 still fills in its values but leaves the group unset. Clouds at index 3,
            // wind at index 2 and zeros elsewhere give 0x1 | 0x100 = 0x101.
            if (indices[k])
                v.flags |= TABLE_FLAGS[k];
        }
        EnvNamesIntern(&v);
        Env* local = new Env;
        static_cast<EnvValues&>(*local) = v;
        local->tag = env->envGlobal.tag;
        local->points = env->envGlobal.points;
        env->envArray.Add(local);
    }
    return true;
}

bool ReadTags(Import* im, ByteReader* r) {
    if (!ReadTag(r, TAG_TAGS) || !r->Has(2))
        return false;
    uint32_t count = r->U16();
    if (!r->Has((size_t)count * TAG_RECORD_BYTES))
        return false;
    Environment* env = im->env;
    for (uint32_t i = 0; i < count; ++i) {
        uint16_t id = r->U16();
        uint16_t index = r->U16();
        uint8_t flags = r->U8();
        Env* target = &env->envGlobal;
        if (index != ENV_GLOBAL_INDEX) {
            // Indices refer to the order in which ReadLocals added the environments, so the locals
            // have to be complete by now.
            if (index >= env->envArray.Count())
                return false;
            target = env->envArray[index];
        }
        // Only the lowest flag bit is kept; it takes the environment out of the blending.
        auto* tag = new EnvTag{id, index == ENV_GLOBAL_INDEX ? -1 : (int32_t)index, flags & 1u, {}};
        env->tags.Add(tag, HashUint32((uint32_t)id));
        // When several tags name one environment, it points to the last one read.
        target->tag = tag;
    }
    return true;
}

bool ReadPolygons(Import* im, ByteReader* r) {
    // Looks at the header without consuming it. If it is not a polygon header it is left for Read,
    // which expects the end marker there.
    if (!r->Has(1) || r->Data()[r->Offset()] != TAG_POLYGONS)
        return true;
    r->U8();
    if (!r->Has(2))
        return false;
    uint32_t count = r->U16();
    Environment* env = im->env;
    for (uint32_t i = 0; i < count; ++i) {
        if (!r->Has(3))
            return false;
        uint32_t corners = r->U8();
        uint16_t index = r->U16();
        // A record may carry any part of a polygon, even none of it: records
        // of one environment add up.
        if (index >= env->envArray.Count() || !r->Has((size_t)corners * 8))
            return false;
        Env* local = env->envArray[index];
        for (uint32_t c = 0; c < corners; ++c) {
            Coord2f p;
            p.x = r->F32();
            p.y = r->F32();
            if (!Finite(p.x, p.y))
                return false;
            local->points.Add(p);
        }
        // Without any corners so far the environment keeps the circle from its own record.
        if (!local->points.Count())
            continue;
        Coord2f centre;
        float radiusSq;
        // Recomputed over all corners gathered so far, so after the last record the centre and
        // outer radius cover the whole polygon. They replace those of the local record; the inner
        // radius stays.
        PointSetCentre(local->points.Ptr(), local->points.Count(), &centre, &radiusSq);
        local->x = centre.x;
        local->y = centre.y;
        local->outerRadiusSq = radiusSq;
    }
    return true;
}

// The order is fixed by dependencies: the global and local environments index into the tables, the
// locals start as copies of the global one, and tags and polygons index into the locals.
bool Read(Import* im, ByteReader* r) {
    if (!r->Has(8) || r->U32() != ENV_DATA_SIGNATURE || r->U16() != ENV_DATA_VERSION)
        return false;
    uint32_t revision = r->U16();
    for (uint32_t k = 0; k < ENV_TABLES; ++k) {
        if (!ReadTable(im, r, k, revision))
            return false;
    }
    if (!ReadGlobal(im, r) || !ReadLocals(im, r) || !ReadTags(im, r) || !ReadPolygons(im, r))
        return false;
    return ReadTag(r, TAG_END);
}

}  // namespace

Environment* EnvDataImport(uint32_t bytes, const uint8_t* data, const char16_t* names) {
    Import im;
    // Steps over each name and its terminator until the empty name. A name's position in the list
    // is the index that records use; a null list gives no names, so only ENV_NO_NAME is then
    // accepted.
    for (const char16_t* n = names; n && *n; n += StrLen(n) + 1)
        im.names.Add(n);
    im.env = new Environment;
    ByteReader r(data, bytes);
    if (!Read(&im, &r)) {
        // Nothing was bound yet: no device state to restore.
        delete im.env;
        return nullptr;
    }
    return im.env;
}
