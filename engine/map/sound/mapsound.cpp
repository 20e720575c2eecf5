// The map sound chunk: its sources and default sounds, read from the chunk's
// payload (tag bytes without lengths, as in the Stripped stage).
#include <cmath>

#include "base/rtl/byteio.h"
#include "base/rtl/log.h"
#include "base/rtl/rtlassert.h"
#include "engine/map/mapdepnames.h"
#include "engine/map/mapobjects.h"
#include "engine/map/sound/mapsound.h"
#include "engine/map/sound/mapsoundint.h"

namespace {

// Turns the bytes of a chunk into a MapSound by running four readers in turn over one shared
// ByteReader. The first reader that returns false ends the import, and the half-built object goes
// through the same MapSoundDestroy as a finished one. This works because each acquired name is
// stored in the object at once, so the destroy finds every reference taken so far.
constexpr uint32_t SOUND_SIGNATURE = 0x6D736E64;
constexpr uint32_t SOUND_VERSION = 2;
constexpr uint8_t TAG_DEFAULTS = 0;
constexpr uint8_t TAG_SOURCES = 1;
constexpr uint8_t TAG_END = 255;
constexpr uint16_t NO_NAME = 0xFFFF;
constexpr uint32_t SOURCE_BYTES = 24;

struct Import {
    MapSound* sound;
    std::vector<const char16_t*> names;
};

// A name index of the record: null for none, false when it lies beyond the
// name list.
bool ResolveName(const Import& im, uint16_t index, const char16_t** name) {
    *name = nullptr;
    if (index == NO_NAME)
        return true;
    if (index >= im.names.size()) {
        LogMsg(LOG_ERROR, "Map sound: name %u of %u", index, (uint32_t)im.names.size());
        return false;
    }
    *name = MapSoundNameAcquire(im.names[index]);
    return true;
}

bool ReadHeader(Import&, ByteReader* r) {
    const uint32_t signature = r->U32();
    const uint32_t version = r->U32();
    return r->Ok() && signature == SOUND_SIGNATURE && version == SOUND_VERSION;
}

bool ReadDefaults(Import& im, ByteReader* r) {
    if (r->U8() != TAG_DEFAULTS)
        return false;
    const uint16_t a = r->U16();
    const uint16_t b = r->U16();
    return r->Ok() && ResolveName(im, a, &im.sound->defaultA) && ResolveName(im, b, &im.sound->defaultB);
}

bool ReadSources(Import& im, ByteReader* r) {
    if (r->U8() != TAG_SOURCES)
        return false;
    const uint16_t count = r->U16();
    // Refuses a count whose records cannot fit in the bytes left, before any is read: a count of 2
    // needs 48 bytes.
    if (!r->Ok() || (size_t)count * SOURCE_BYTES > r->Remaining())
        return false;
    for (uint32_t i = 0; i < count; ++i) {
        const uint16_t a = r->U16();
        const uint16_t b = r->U16();
        const float x = r->F32();
        const float y = r->F32();
        const uint32_t r0 = r->U32();
        // The outer radius comes before the middle one in the record.
        const uint32_t r2 = r->U32();
        const uint32_t r1 = r->U32();
        if (!r->Ok())
            return false;
        // Such a record is dropped without failing the chunk, and before its names are looked up,
        // so its name indices are not checked. Radii 5, 5, 5 pass; 5, 4, 9 do not.
        if (!r0 || r0 > r1 || r1 > r2 || !std::isfinite(x) || !std::isfinite(y))
            continue;
        // Radii are kept squared, so the mixing compares squared distances and needs no root: 300
        // becomes 90000.
        MapSoundSource source{nullptr, nullptr, x, y, (float)r0 * (float)r0, (float)r1 * (float)r1,
                              (float)r2 * (float)r2};
        // Held by the source at once, so a failure below releases it.
        im.sound->sources.push_back(source);
        MapSoundSource& held = im.sound->sources.back();
        if (!ResolveName(im, a, &held.nameA) || !ResolveName(im, b, &held.nameB))
            return false;
    }
    return true;
}

// Bytes after the end tag are not looked at.
bool ReadEnd(Import&, ByteReader* r) {
    return r->U8() == TAG_END && r->Ok();
}

using Reader = bool (*)(Import&, ByteReader*);
// The order is the chunk's layout, since each reader starts where the one before it stopped.
constexpr Reader READERS[] = {ReadHeader, ReadDefaults, ReadSources, ReadEnd};

void Release(const char16_t* name) {
    if (name)
        MapSoundNameRelease(name);
}

}  // namespace

MapSound* MapSoundCreate() {
    return new MapSound();
}

MapSound* MapSoundImport(const MapParams&, uint32_t bytes, const void* data, const char16_t* deps) {
    ASSERTMSG(!bytes || data, "!bloatDataLength || bloatData");
    Import im{MapSoundCreate(), MapDepNames(deps)};
    ByteReader r(data, bytes);
    for (Reader reader : READERS)
        if (!reader(im, &r)) {
            LogMsg(LOG_ERROR, "Map sound: chunk of %u bytes cannot be read", bytes);
            MapSoundDestroy(im.sound);
            return nullptr;
        }
    return im.sound;
}

void MapSoundDestroy(MapSound* sound) {
    if (!sound)
        return;
    // Mixer entries still point at these names afterwards; clearing the mixers touches only the
    // sound handles.
    Release(sound->defaultA);
    Release(sound->defaultB);
    for (const MapSoundSource& source : sound->sources) {
        Release(source.nameA);
        Release(source.nameB);
    }
    // Closing a handle ends its looping sound; the facade fades all sound
    // out before a map goes.
    MapSoundMixerClear(&sound->mixerA, false, 0);
    MapSoundMixerClear(&sound->mixerB, false, 0);
    delete sound;
}
