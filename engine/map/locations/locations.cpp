/*
 * Converts the map's location lists from Stripped to Bloated form and imports the Bloated form
 * into a Locations object. Both paths check the same 8-byte header, then walk tagged records up to
 * the end tag, and a chunk that stops before that tag is refused. What LocationsBloat writes is
 * what LocationsImport reads: coded angles and sizes have become floats by then. The imported
 * object belongs to the caller, who frees it with LocationsDestroy.
 */
#include "engine/map/locations/locations.h"

#include <cstring>

#include "base/rtl/byteio.h"
#include "base/rtl/rtlassert.h"
#include "engine/map/mapdata.h"
#include "engine/map/mschunk.h"

namespace {

// Two 4-byte coordinates, a 1-byte angle and a 2-byte size. The bounds check in LocationsBloat
// relies on this matching what its loop reads.
constexpr uint32_t STRIPPED_RECORD = 11;
constexpr uint32_t BLOATED_RECORD = 16;
constexpr float ANGLE_STEP = 0.024543693f;  // a full turn in 256 steps
// The largest code, 65535, comes out near 65534.
constexpr float SIZE_STEP = 0.99998474f;

// Moves the cursor past the header only when it is accepted.
bool ReadHeader(const uint8_t** cursor, const uint8_t* end) {
    if (end - *cursor < 8)
        return false;
    if (ByteLoadU32(*cursor) != LOCATIONS_SIGNATURE || ByteLoadU32(*cursor + 4) != 0)
        return false;
    *cursor += 8;
    return true;
}

}  // namespace

Locations* LocationsCreate() {
    return new Locations();
}

void LocationsDestroy(Locations* locations) {
    ASSERTMSG(locations, "locations");
    delete locations;
}

const TArray<Location>& LocationsGet(const Locations* locations, uint32_t kind) {
    // Static, so the reference handed out for a bad kind or no locations stays valid after the
    // return.
    static const TArray<Location> none;
    if (!locations || kind >= LOCATIONS_KINDS)
        return none;
    return locations->kinds[kind];
}

Locations* LocationsImport(uint32_t bytes, const void* data) {
    const uint8_t* cursor = (const uint8_t*)data;
    const uint8_t* end = cursor ? cursor + bytes : cursor;
    if (!cursor || !ReadHeader(&cursor, end))
        return nullptr;
    Locations* locations = LocationsCreate();
    uint32_t tag, length;
    while (MsChunkReadAny(MAP_STAGE_BLOAT, &cursor, end, &tag, &length)) {
        if (tag == LOCATIONS_TAG_END)
            return locations;
        // Every failure leaves the loop for the shared end, which frees the lists filled so far.
        if (tag >= LOCATIONS_KINDS)
            break;
        ByteReader body(cursor, length);
        cursor += length;
        uint32_t count = body.U16();
        // Checked before the list grows, so a large count in a short record adds nothing.
        if (!body.Has((size_t)count * BLOATED_RECORD))
            break;
        // A tag that comes twice appends to the same list.
        TArray<Location>& list = locations->kinds[tag];
        for (uint32_t i = 0; i < count; ++i) {
            Location& location = list.Add();
            location.x = body.F32();
            location.y = body.F32();
            location.size = body.F32();
            location.angle = body.F32();
        }
    }
    LocationsDestroy(locations);
    return nullptr;
}

// Appends to `output` and answers 1 or 0. After a 0 the output may already hold the header and
// some records, so callers must go by the result.
uint32_t LocationsBloat(uint32_t bytes, const void* data, TArray<uint8_t>* output) {
    ASSERTMSG(output, "output");
    const uint8_t* cursor = (const uint8_t*)data;
    const uint8_t* end = cursor ? cursor + bytes : cursor;
    if (!cursor || !ReadHeader(&cursor, end))
        return 0;
    output->Append((const uint8_t*)data, 8);
    uint32_t tag;
    while (MsChunkReadAny(MAP_STAGE_STRIP, &cursor, end, &tag, nullptr)) {
        // An unknown tag cannot be stepped over, as Stripped records have no length.
        if (tag >= LOCATIONS_KINDS && tag != LOCATIONS_TAG_END)
            return 0;
        uint32_t lengthOffset = 0;
        // The length goes in as 0 and MsChunkFinish fills it in once the records are written. The
        // end tag keeps its 0.
        MsChunkWrite(MAP_STAGE_BLOAT, tag, 0, &lengthOffset, output);
        if (tag == LOCATIONS_TAG_END)
            return 1;
        ByteReader in(cursor, (size_t)(end - cursor));
        uint32_t count = in.U16();
        if (!in.Has((size_t)count * STRIPPED_RECORD))
            return 0;
        uint8_t record[BLOATED_RECORD];
        ByteStoreU16(record, (uint16_t)count);
        output->Append(record, 2);
        for (uint32_t i = 0; i < count; ++i) {
            uint32_t x = in.U32();
            uint32_t y = in.U32();
            float angle = in.U8() * ANGLE_STEP;
            // Stripped records hold the angle before the size, Bloated ones the size first. Angle
            // code 64 gives about 1.5708 and size code 300 about 299.995.
            float size = in.U16() * SIZE_STEP;
            uint32_t sizeBits, angleBits;
            std::memcpy(&sizeBits, &size, 4);
            std::memcpy(&angleBits, &angle, 4);
            ByteStoreU32(record, x);
            ByteStoreU32(record + 4, y);
            ByteStoreU32(record + 8, sizeBits);
            ByteStoreU32(record + 12, angleBits);
            output->Append(record, BLOATED_RECORD);
        }
        // The reader has taken 2 + 11 * count bytes, which puts the cursor on the next tag.
        cursor += in.Offset();
        MsChunkFinish(MAP_STAGE_BLOAT, lengthOffset, output);
    }
    return 0;
}
