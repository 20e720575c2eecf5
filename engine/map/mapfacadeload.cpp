/*
 * Loads a map by name, makes it the current one and unloads it again. MapLoad asks MapLoadFile for
 * the map, falls back to a default one when that gives null, and installs the result. MapLoadFile
 * takes its bytes from a filled buffer or from a file, and for a name with a file id it converts
 * the stored stream again once before giving up. File bytes stay locked only while they are being
 * read, and each stream is closed before the next is opened.
 */
#include "engine/map/map.h"

#include <string_view>

#include "base/rtl/file.h"
#include "base/rtl/filedisplay.h"
#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "base/rtl/mem.h"
#include "base/rtl/rtlassert.h"
#include "engine/event/evtapi.h"
#include "engine/map/mapfacadeint.h"
#include "engine/map/maplater.h"
#include "engine/map/mappath.h"
#include "engine/map/mapvisdebug.h"
#include "engine/sound/sndapi.h"

namespace {

constexpr uint32_t MAP_BLOAT_GROWTH = 256;
constexpr uint8_t MAP_STREAM_STORED = 0;
constexpr uint8_t MAP_STREAM_BLOATED = 1;

// A file name as the log shows it.
class DisplayName {
public:
    explicit DisplayName(const char16_t* path) : m_text(FileGetDisplayName(path)) {}
    ~DisplayName() { MemFree(m_text); }
    // A copy would free the same text a second time.
    DisplayName(const DisplayName&) = delete;
    DisplayName& operator=(const DisplayName&) = delete;
    const char16_t* c_str() const { return m_text ? m_text : u""; }

private:
    char16_t* m_text;
};

HFile OpenStream(uint32_t fileId, uint8_t stream, uint32_t flags) {
    char16_t name[4];
    FileIdToNameStream(fileId, stream, name);
    int error = 0;
    return FileOpen(name, flags, &error);
}

MapInstance* CreateDefault(uint32_t mapType, MsProgress* progress) {
    const float dims[2] = {MAP_DEFAULT_DIMS, MAP_DEFAULT_DIMS};
    MapInstance* map = MapDataCreateDefault(mapType, dims, progress);
    ASSERTMSG(map, "map");
    return map;
}

// Reads a whole file and loads it; the bytes also go to `buffer` when given.
MapInstance* LoadFromFile(HFile file, const char16_t* fileName, uint32_t mapType, TArray<uint8_t>* buffer,
                          MsProgress* progress) {
    uint32_t bytes = 0;
    const void* data = FileLock(file, &bytes);
    if (!data)
        return nullptr;
    // Filled before the load is tried, so the caller holds the bytes even when the map fails; a
    // second attempt replaces them.
    if (buffer)
        buffer->Assign(static_cast<const uint8_t*>(data), bytes);
    // An empty file counts as a failed load and does not reach MapDataLoad.
    MapInstance* map = bytes ? MapDataLoad(mapType, fileName, bytes, data, progress) : nullptr;
    // The loader reads the bytes in place, so the lock is released only once it has returned.
    FileUnlock(file, data);
    return map;
}

}  // namespace

bool MapLoad(const char16_t* fileName, MsProgressCallback callback, void* userData) {
    ASSERTMSG(fileName, "filename");
    MapPrefsPushToTerrain();
    MapVisReset();
    MsProgress tracker(callback, userData);
    MapInstance* map = MapLoadFile(fileName, MAP_TYPE_CLIENT, nullptr, &tracker);
    if (!map) {
        if (!EvtIsPlayback())
            LogMsg(LOG_ERROR, "Creating default map");
        // Reports the position the failed load reached before the default map goes on with the
        // same tracker.
        if (callback)
            callback(userData, tracker.Position());
        map = CreateDefault(MAP_TYPE_CLIENT, &tracker);
    }
    // MapInstall frees the previous map, so that one stays current until its replacement is
    // complete.
    MapInstall(map);
    return true;
}

MapInstance* MapLoadFile(const char16_t* fileName, uint32_t mapType, TArray<uint8_t>* buffer, MsProgress* progress) {
    MapPrefsPushToTerrain();
    MapPathSetHooks();
    // Bytes already in the buffer win over the file; if they fail to load, null goes back with no
    // second conversion.
    if (buffer && buffer->Count())
        return MapDataLoad(mapType, fileName, buffer->Count(), buffer->Ptr(), progress);
    if (std::u16string_view(fileName) == u"(null)")
        return CreateDefault(mapType, progress);

    const uint32_t fileId = FileIdFromName(fileName);
    // The first pass may fail, convert and come round again; the second either returns a map or
    // breaks out, so there are at most two loads.
    for (uint32_t attempt = 1;; ++attempt) {
        int error = 0;
        HFile file = fileId ? OpenStream(fileId, MAP_STREAM_BLOATED, FILE_OPEN_READ)
                            : FileOpen(fileName, FILE_OPEN_READ, &error);
        if (file) {
            MapInstance* map = LoadFromFile(file, fileName, mapType, buffer, progress);
            HandleClose(file);
            if (map)
                return map;
        }
        // Only an archive map has a stored copy to convert again, and only once.
        if (!fileId || attempt > 1)
            break;
        // The temporary lives to the end of the full statement, so its text is still there while
        // the message is formatted.
        LogMsg(LOG_WARNING, "Map file '%S' failed to load.  Attempting to re-bloat.", DisplayName(fileName).c_str());
        HFile stored = OpenStream(fileId, MAP_STREAM_STORED, FILE_OPEN_READ);
        if (!stored)
            break;
        uint32_t bytes = 0;
        const void* data = FileLock(stored, &bytes);
        uint32_t rebloated = 0;
        if (data && bytes) {
            TArray<uint8_t> output(MAP_BLOAT_GROWTH);
            // A separate tracker keeps the conversion from moving the caller's progress.
            MsProgress own;
            // The output is dropped at the end of this block; the next pass opens the bloated
            // stream afresh instead of using it.
            rebloated = MapRebloatFile(fileId, mapType, bytes, data, &output, &own);
        }
        if (data)
            FileUnlock(stored, data);
        HandleClose(stored);
        if (!rebloated)
            break;
    }
    if (!EvtIsPlayback())
        LogMsg(LOG_ERROR, "Map '%S' failed to load", DisplayName(fileName).c_str());
    return nullptr;
}

void MapUnload() {
    SndStopAll(500);
    if (MapInstance* map = MapCurrent()) {
        // The slot is cleared before the free, so MapCurrent cannot hand out a map that is being
        // torn down.
        PropSet(PROP_SLOT_MAP, nullptr);
        MapDataFree(map);
    }
    MapVisDebugRelease();
}
