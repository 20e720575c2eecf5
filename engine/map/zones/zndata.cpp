// The zones chunk: its Bloated form read into a zones object, its Stripped
// form converted into the Bloated one with the coverage masks computed.
#include <cmath>
#include <cstring>

#include "base/rtl/byteio.h"
#include "base/rtl/log.h"
#include "base/rtl/rtlassert.h"
#include "engine/map/mapdata.h"
#include "engine/map/mapobjects.h"
#include "engine/map/mschunk.h"
#include "engine/map/zones/zonesint.h"

namespace {

// Both forms hold these parts in this order, except that the Stripped form carries no masks. Each
// reader checks its own tag, so a part out of place fails the import.
enum : uint32_t {
    TAG_DEFS = 1,
    TAG_CLUSTERS = 2,
    TAG_ZONES = 3,
    TAG_MASKS = 4,
    TAG_END = 255,
};

// Bytes of a definition record's arrays after its three counts.
uint64_t DefArrayBytes(uint64_t layers, uint64_t variants) {
    // A layer has six 4-byte values and one pattern byte, a variant two 4-byte values: 2 layers
    // and 3 variants take 74 bytes. The 64-bit arguments keep large counts from wrapping to a
    // small size.
    return 25 * layers + 8 * variants;
}

// A Bloated sub-record of `tag`: a reader over its payload.
bool ReadSub(ByteReader* r, uint32_t tag, ByteReader* sub) {
    // Failure is tested along with the tag, so a tag byte that could not be read is not taken for
    // a match.
    if (r->U8() != tag || r->Failed())
        return false;
    uint32_t bytes = r->U32();
    *sub = r->Sub(bytes);
    // Tests the outer reader, not the new one; errors inside the payload show up in `sub` and are
    // left to the caller.
    return r->Ok();
}

// One record's arrays, as read.
struct DefRecord {
    uint32_t id = 0;
    uint32_t layers = 0;
    uint32_t variants = 0;
    // fadeClass and variantCount have one element per layer, flags one per variant. Variants of
    // all layers lie back to back, so a layer's first variant is the sum of the counts before it.
    std::vector<uint32_t> fadeClass, variantCount, flags;
    // One element per layer, except chance, which has one per variant.
    std::vector<float> radius, clearance, density, scale, chance;
    std::vector<uint8_t> pattern;
};

// Allocates before it reads, so the caller must first have checked that n elements are really
// there.
template <class T, class F>
void ReadArray(ByteReader* r, std::vector<T>* out, uint32_t n, F read) {
    out->resize(n);
    for (uint32_t i = 0; i < n; ++i)
        (*out)[i] = read(r);
}

bool ReadDefRecord(ByteReader* r, DefRecord* d) {
    d->id = r->U32();
    d->layers = r->U32();
    d->variants = r->U32();
    // The counts come straight from the data. Checking them against the bytes left keeps a bad
    // count from causing a huge allocation below.
    if (!r->Has(DefArrayBytes(d->layers, d->variants)))
        return false;
    auto u32 = [](ByteReader* b) { return b->U32(); };
    auto f32 = [](ByteReader* b) { return b->F32(); };
    // The order of these reads is the layout of the data. BloatDefs copies the same bytes across
    // unread, so it holds for both forms.
    ReadArray(r, &d->fadeClass, d->layers, u32);
    ReadArray(r, &d->radius, d->layers, f32);
    ReadArray(r, &d->clearance, d->layers, f32);
    ReadArray(r, &d->density, d->layers, f32);
    ReadArray(r, &d->scale, d->layers, f32);
    ReadArray(r, &d->pattern, d->layers, [](ByteReader* b) { return b->U8(); });
    ReadArray(r, &d->variantCount, d->layers, u32);
    ReadArray(r, &d->chance, d->variants, f32);
    ReadArray(r, &d->flags, d->variants, u32);
    return r->Ok();
}

struct Import {
    Zones* zones;
    // Walks a run of zero-terminated names that ends with an empty one; may be null when there are
    // no names.
    const char16_t* nameCursor;
    // One pointer per variant over all definitions, dropped layers included, since cluster models
    // refer to names by their place in this list. The pointers lead into the caller's text, which
    // must outlive the import.
    std::vector<const char16_t*> names;
};

// The version takes four bytes here but one in the Stripped form, which BloatHeader widens.
bool ReadHeader(Import&, ByteReader* r) {
    uint32_t signature = r->U32();
    uint32_t version = r->U32();
    return r->Ok() && signature == ZONES_DATA_SIGNATURE && version == ZONES_DATA_VERSION;
}

// A layer the population cannot use is dropped with its variants. A
// footprint of negative or no size would turn the ground test's sample
// rectangle inside out.
bool LayerUsable(const DefRecord& d, uint32_t i) {
    // Placements record their variant in a byte.
    return d.variantCount[i] && d.variantCount[i] < 256 && d.pattern[i] < ZONE_PATTERN_COUNT && d.scale[i] >= 0.0f && d.scale[i] <= 0.5f &&
           d.radius[i] >= 0.0f && d.radius[i] <= 1e6f;
}

bool ReadDefs(Import& im, ByteReader* chunk) {
    ByteReader r;
    if (!ReadSub(chunk, TAG_DEFS, &r))
        return false;
    uint32_t count = r.U32();
    if (r.Failed())
        return false;
    for (uint32_t n = 0; n < count; ++n) {
        DefRecord d;
        if (!ReadDefRecord(&r, &d))
            return false;
        // Summed in 64 bits so that large counts cannot wrap round to the expected total. The
        // match is what keeps the per-layer slices below inside the variant arrays.
        uint64_t total = 0;
        for (uint32_t c : d.variantCount)
            total += c;
        if (total != d.variants) {
            LogMsg(LOG_ERROR, "Zones: zone definition %u counts %u variants, its layers %llu", d.id, d.variants,
                   (unsigned long long)total);
            return false;
        }
        // Names are taken for every variant before any layer is dropped; otherwise later
        // definitions would start at the wrong name.
        uint32_t firstName = (uint32_t)im.names.size();
        for (uint32_t i = 0; i < d.variants; ++i) {
            if (!im.nameCursor || !*im.nameCursor) {
                LogMsg(LOG_ERROR, "Zones: zone definition %u lacks model names", d.id);
                return false;
            }
            im.names.push_back(im.nameCursor);
            // Steps over the name and its terminator.
            im.nameCursor += std::char_traits<char16_t>::length(im.nameCursor) + 1;
        }

        DefRecord kept;
        std::vector<const char16_t*> keptNames;
        // Index of the current layer's first variant. It advances past dropped layers too: counts
        // of 2, 3 and 1 give 0, 2 and 5, whether or not the middle layer is kept.
        uint32_t first = 0;
        for (uint32_t i = 0; i < d.layers; ++i) {
            uint32_t vc = d.variantCount[i];
            if (LayerUsable(d, i)) {
                kept.fadeClass.push_back(d.fadeClass[i]);
                kept.radius.push_back(d.radius[i]);
                kept.clearance.push_back(d.clearance[i]);
                kept.density.push_back(d.density[i]);
                kept.scale.push_back(d.scale[i]);
                kept.pattern.push_back(d.pattern[i]);
                kept.variantCount.push_back(vc);
                kept.chance.insert(kept.chance.end(), d.chance.begin() + first, d.chance.begin() + first + vc);
                kept.flags.insert(kept.flags.end(), d.flags.begin() + first, d.flags.begin() + first + vc);
                keptNames.insert(keptNames.end(), im.names.begin() + firstName + first,
                                 im.names.begin() + firstName + first + vc);
            } else {
                LogMsg(LOG_ERROR, "Zones: zone definition %u drops layer %u (pattern %u, scale %g, %u variants)",
                       d.id, i, d.pattern[i], (double)d.scale[i], vc);
            }
            first += vc;
        }
        // Only points into `kept` and `keptNames`, which end with this pass of the loop. A
        // definition whose layers were all dropped is still created, with a layer count of 0, so
        // that zones can refer to its id.
        ZoneDefDesc desc;
        desc.id = d.id;
        desc.layerCount = (uint32_t)kept.variantCount.size();
        desc.fadeClass = kept.fadeClass.data();
        desc.radius = kept.radius.data();
        desc.clearance = kept.clearance.data();
        desc.density = kept.density.data();
        desc.scale = kept.scale.data();
        desc.pattern = kept.pattern.data();
        desc.variantCount = kept.variantCount.data();
        desc.chance = kept.chance.data();
        desc.names = keptNames.data();
        desc.flags = kept.flags.data();
        if (!ZoneDefCreate(&im.zones->defs, desc))
            return false;
    }
    return true;
}

// Needs the names gathered by ReadDefs, so it has to run after it.
bool ReadClusters(Import& im, ByteReader* chunk) {
    ByteReader r;
    if (!ReadSub(chunk, TAG_CLUSTERS, &r))
        return false;
    uint32_t n = r.U8();
    std::vector<uint32_t> indices(n);
    for (uint32_t i = 0; i < n; ++i)
        indices[i] = r.U32();
    // Half a byte per model, rounded up: five models take three bytes.
    std::vector<uint8_t> codes((n + 1) / 2);
    r.Bytes(codes.data(), codes.size());
    if (r.Failed())
        return false;
    // All indices are checked before the models are set, so a bad one fails the import without
    // leaving part of the list behind.
    for (uint32_t index : indices) {
        if (index >= im.names.size()) {
            LogMsg(LOG_ERROR, "Zones: cluster model name %u of %u", index, (uint32_t)im.names.size());
            return false;
        }
    }
    ZonesSetClusterModels(im.zones, im.names, indices, codes);
    return true;
}

bool ReadZones(Import& im, ByteReader* chunk) {
    ByteReader r;
    if (!ReadSub(chunk, TAG_ZONES, &r))
        return false;
    uint32_t count = r.U32();
    std::vector<Coord2f> vertices;
    // Testing the reader in the loop condition stops a count larger than the data from running on
    // over failed reads.
    for (uint32_t i = 0; i < count && r.Ok(); ++i) {
        uint32_t defId = r.U32();
        uint32_t seed = r.U8();
        float water = r.F32();
        uint32_t n = r.U32();
        // The record's fixed part has been read by now. What is skipped is 8 bytes a vertex, 4 for
        // the mask offset and 16 for the rectangle, so the next record starts in the right place.
        if (n > ZONE_MAX_VERTICES) {
            LogMsg(LOG_ERROR, "Zone vertex count exceeded 100");
            // 64-bit: n * 8 overflows 32 bits for large counts.
            if (!r.Skip((uint64_t)n * 8 + 4 + 16))
                return false;
            continue;
        }
        vertices.resize(n);
        for (auto& v : vertices) {
            v.x = r.F32();
            v.y = r.F32();
        }
        uint32_t maskOffset = r.U32();
        int32_t rect[4];
        for (auto& c : rect)
            c = r.I32();
        // Checked before anything read is used, so no zone is made from a record cut short.
        if (r.Failed())
            return false;
        // Written as a negated comparison so that NaN, for which every comparison is false, is
        // dropped as well.
        if (!(std::fabs(water) <= 1e6f)) {
            LogMsg(LOG_ERROR, "Zones: a zone without a usable water height is dropped");
            continue;
        }
        // Imported heights are whole units (the conversion writes them as computed).
        float height = (float)MathRound(water);
        // Masks are checked once tag 4 is read; until then none is computed.
        if (maskOffset == ZONE_MASK_NONE)
            maskOffset = ZONE_MASK_NONE - 1;
        Zone* zone = ZoneCreate(&im.zones->set, defId, n, vertices.data(), seed, height, maskOffset, rect);
        // A zone that could not be created is left out without failing the import.
        if (zone)
            ZoneSetLinkZone(&im.zones->set, zone);
    }
    // The loop also ends when a read fails, so a full count has to be told apart from a cut-off
    // one here.
    if (r.Failed())
        return false;
    ZoneSetTrim(&im.zones->set);
    return true;
}

// The partition and the definition are let go while the zone still exists, since erasing its entry
// destroys it. Later zones move down by one index.
void DropZone(ZoneSet* set, uint32_t index) {
    Zone* zone = set->zones[index].get();
    if (set->partition)
        PartitionRemove(set->partition.get(), zone);
    if (zone->def)
        ZoneDefRelease(zone->def);
    set->zones.erase(set->zones.begin() + index);
}

bool ReadMasks(Import& im, ByteReader* chunk) {
    ByteReader r;
    if (!ReadSub(chunk, TAG_MASKS, &r))
        return false;
    ZoneSet* set = &im.zones->set;
    // The whole payload is the mask data; zones point into it by offset, which is why they can be
    // checked only after this copy.
    set->masks.assign(r.Data() + r.Offset(), r.Data() + r.Size());
    for (uint32_t i = 0; i < set->zones.size();) {
        if (ZoneMaskValid(set, set->zones[i].get())) {
            ++i;
            continue;
        }
        LogMsg(LOG_ERROR, "Zones: a zone whose coverage mask lies outside the masks is dropped");
        // i stays where it is, because the next zone has just moved into this place.
        DropZone(set, i);
    }
    return true;
}

bool ReadEnd(Import&, ByteReader* chunk) {
    ByteReader r;
    return ReadSub(chunk, TAG_END, &r);
}

// ---------------------------------------------------------------------------
// Conversion

struct Bloat {
    // A scratch object: zones are created in it so that their masks get computed, and ZonesBloat
    // destroys it at the end.
    Zones* zones;
    TArray<uint8_t>* out;
};

void PutU32(TArray<uint8_t>* out, uint32_t v) {
    uint8_t b[4];
    ByteStoreU32(b, v);
    out->Append(b, 4);
}

void PutF32(TArray<uint8_t>* out, float v) {
    uint32_t bits;
    // Copies the bit pattern, so the float reaches the output unchanged.
    std::memcpy(&bits, &v, 4);
    PutU32(out, bits);
}

bool BloatHeader(Bloat& b, ByteReader* r) {
    uint32_t signature = r->U32();
    uint8_t version = r->U8();
    if (r->Failed() || signature != ZONES_DATA_SIGNATURE || version != ZONES_DATA_VERSION)
        return false;
    PutU32(b.out, ZONES_DATA_SIGNATURE);
    PutU32(b.out, ZONES_DATA_VERSION);
    return true;
}

// A read past the end may also give zero, so the reader's state decides whether a real terminator
// was found.
bool SkipName(ByteReader* r) {
    while (r->Ok())
        if (!r->U16())
            return r->Ok();
    return false;
}

bool BloatDefs(Bloat& b, ByteReader* r) {
    if (r->U8() != TAG_DEFS)
        return false;
    // The Stripped length is read and ignored. The names are left out of the output, so the new
    // part has a length of its own.
    r->U32();
    uint32_t count = r->U32();
    if (r->Failed())
        return false;
    uint32_t lengthOffset;
    // The length is written as 0 and its position kept; MsChunkFinish fills it in once the records
    // are out.
    MsChunkWrite(MAP_STAGE_BLOAT, TAG_DEFS, 0, &lengthOffset, b.out);
    PutU32(b.out, count);
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t id = r->U32();
        // The Bloated record has no name field; the import takes names from its separate
        // dependency text.
        if (!SkipName(r))
            return false;
        uint32_t layers = r->U32();
        uint32_t variants = r->U32();
        // Take gives null when fewer bytes are left than the counts call for, and that fails the
        // conversion.
        const uint8_t* arrays = r->Take(DefArrayBytes(layers, variants));
        if (!arrays)
            return false;
        PutU32(b.out, id);
        PutU32(b.out, layers);
        PutU32(b.out, variants);
        b.out->Append(arrays, (uint32_t)DefArrayBytes(layers, variants));
    }
    MsChunkFinish(MAP_STAGE_BLOAT, lengthOffset, b.out);
    return true;
}

// Serves for the parts that are the same in both forms. The tag is passed on as found, not
// checked; the import checks it.
bool CopySub(Bloat& b, ByteReader* r) {
    uint8_t tag = r->U8();
    uint32_t bytes = r->U32();
    const uint8_t* data = r->Take(bytes);
    if (!data)
        return false;
    MsChunkWrite(MAP_STAGE_BLOAT, tag, bytes, nullptr, b.out);
    b.out->Append(data, bytes);
    return true;
}

// The id is kept beside the zone because the scratch zone is created with definition 0: no
// definitions are loaded during conversion.
struct StrippedZone {
    uint32_t defId;
    Zone* zone;
};

// Works in two passes, first creating all zones and then writing them, because the count written
// ahead of the records must cover only the zones that could be created.
bool BloatZones(Bloat& b, ByteReader* r) {
    if (r->U8() != TAG_ZONES)
        return false;
    r->U32();
    uint32_t count = r->U32();
    if (r->Failed())
        return false;
    ZoneSet* set = &b.zones->set;
    std::vector<StrippedZone> read;
    std::vector<Coord2f> vertices;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t defId = r->U32();
        uint32_t seed = r->U8();
        uint32_t h = r->U16();
        uint32_t n = r->U32();
        // Makes sure the vertices are there before the array is sized for them.
        if (!r->Has((uint64_t)n * 8))
            return false;
        vertices.resize(n);
        for (auto& v : vertices) {
            v.x = r->F32();
            v.y = r->F32();
        }
        // Spreads 16 bits over 50000 units in steps of about 0.76: 0 gives -25000, 32768 gives 0
        // and 65535 about 24999.24.
        double water = h * 0.762939453125 - 25000.0;
        Zone* zone = ZoneCreate(set, 0, n, vertices.data(), seed, (float)water, ZONE_MASK_NONE, nullptr);
        // A zone without a polygon cannot be covered; the import would drop it.
        if (zone)
            read.push_back({defId, zone});
    }
    ZoneSetTrim(set);
    uint32_t lengthOffset;
    MsChunkWrite(MAP_STAGE_BLOAT, TAG_ZONES, 0, &lengthOffset, b.out);
    // The number of zones kept, which may be lower than the count read.
    PutU32(b.out, (uint32_t)read.size());
    for (const StrippedZone& s : read) {
        const Zone* z = s.zone;
        PutU32(b.out, s.defId);
        // The seed was read from a single byte, so nothing is lost here.
        b.out->Add((uint8_t)z->seed);
        PutF32(b.out, z->waterHeight);
        PutU32(b.out, z->vertexCount);
        for (uint32_t i = 0; i < z->vertexCount; ++i) {
            // Vertices of all zones share one array, and each zone's run starts at its
            // firstVertex.
            PutF32(b.out, set->vertices[z->firstVertex + i].x);
            PutF32(b.out, set->vertices[z->firstVertex + i].y);
        }
        // Offset and rectangle are taken from the created zone, as the Stripped record has
        // neither.
        PutU32(b.out, z->maskOffset);
        for (int32_t c : z->maskRect)
            PutU32(b.out, (uint32_t)c);
    }
    MsChunkFinish(MAP_STAGE_BLOAT, lengthOffset, b.out);
    return true;
}

// Reads nothing from the input. The masks are those gathered while BloatZones created its zones,
// so it must run after it.
bool BloatMasks(Bloat& b, ByteReader*) {
    const std::vector<uint8_t>& masks = b.zones->set.masks;
    MsChunkWrite(MAP_STAGE_BLOAT, TAG_MASKS, (uint32_t)masks.size(), nullptr, b.out);
    if (!masks.empty())
        b.out->Append(masks.data(), (uint32_t)masks.size());
    return true;
}

}  // namespace

// Runs the readers one after another on the same reader. The first that fails destroys the object
// and gives null, so the caller never gets a half-filled one.
Zones* ZonesImport(const MapParams& params, uint32_t flags, uint32_t bytes, const void* data,
                   const char16_t* deps) {
    ASSERTMSG(!bytes || data, "!bloatDataLength || bloatData");
    Zones* zones = ZonesNew(MathRect{params.x0, params.y0, params.x1, params.y1}, flags, true);
    Import im{zones, deps, {}};
    ByteReader r(data, bytes);
    // The order is that of the data and also of need: clusters use the names from the definitions,
    // zones refer to definitions, and masks are checked against the zones.
    bool (*const readers[])(Import&, ByteReader*) = {ReadHeader, ReadDefs, ReadClusters, ReadZones, ReadMasks,
                                                      ReadEnd};
    for (auto reader : readers) {
        if (!reader(im, &r)) {
            ZonesDestroy(zones);
            return nullptr;
        }
    }
    ZoneMapReset(zones);
    return zones;
}

uint32_t ZonesBloat(const MapParams& params, uint32_t flags, uint32_t bytes, const void* data,
                    TArray<uint8_t>* output) {
    ASSERTMSG(!bytes || data, "!stripDataLength || stripData");
    ASSERTMSG(output, "buffer");
    Zones* zones = ZonesNew(MathRect{params.x0, params.y0, params.x1, params.y1}, flags, false);
    Bloat b{zones, output};
    ByteReader r(data, bytes);
    // The output may already hold the caller's data. The converters append to it, and on failure
    // it is cut back to this length.
    uint32_t start = output->Count();
    // The first CopySub passes the cluster models through, the second the end mark. BloatMasks
    // stands between the zones and the end mark, where the import looks for the masks.
    bool (*const converters[])(Bloat&, ByteReader*) = {BloatHeader, BloatDefs,  CopySub,
                                                       BloatZones,  BloatMasks, CopySub};
    bool ok = true;
    for (auto converter : converters) {
        if (!converter(b, &r)) {
            ok = false;
            break;
        }
    }
    // Needed on both paths: the result is in the output by now, and nothing there points into the
    // scratch object.
    ZonesDestroy(zones);
    if (!ok) {
        // Nothing half-written stays behind for the caller.
        output->SetCount(start);
        return 0;
    }
    return 1;
}
