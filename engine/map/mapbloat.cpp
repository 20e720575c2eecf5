// Conversion of a stored map into the client's copy, stream 1 of its archive
// file: on arrival from the download, or again when that copy fails to load.
// Kept apart from loading and the frame so that the download's link takes
// only the conversion.
#include "base/rtl/file.h"
#include "base/rtl/filedisplay.h"
#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "base/rtl/mem.h"
#include "engine/event/evtapi.h"
#include "engine/map/map.h"
#include "engine/map/mapdata.h"

namespace {

constexpr uint32_t MAP_BLOAT_GROWTH = 256;
constexpr uint8_t MAP_STREAM_BLOATED = 1;

}  // namespace

uint32_t MapRebloatFile(uint32_t fileId, uint32_t mapType, uint32_t bytes, const void* data, TArray<uint8_t>* output,
                        MsProgress* progress) {
    char16_t name[3];
    FileIdToName(fileId, name);
    output->SetCount(0);
    if (!MapDataConvert(name, bytes, data, mapType, MAP_STAGE_BLOAT, progress, output, nullptr, nullptr))
        return 0;
    char16_t streamName[4];
    FileIdToNameStream(fileId, MAP_STREAM_BLOATED, streamName);
    int error = 0;
    HFile file = FileOpen(streamName, FILE_OPEN_WRITE | FILE_OPEN_TRUNCATE, &error);
    if (!file) {
        if (!EvtIsPlayback()) {
            char16_t* shown = FileGetDisplayName(name);
            LogMsg(LOG_ERROR, "Map '%S' could not be opened for writing", shown ? shown : u"");
            MemFree(shown);
        }
        return 0;
    }
    FileWrite(file, output->Ptr(), output->Count());
    HandleClose(file);
    return 1;
}

uint32_t MapBloatFile(uint32_t fileId, uint32_t bytes, const void* data, TArray<uint8_t>* output,
                      MsProgressCallback callback, void* userData) {
    MsProgress tracker(callback, userData);
    TArray<uint8_t> scratch(MAP_BLOAT_GROWTH);
    return MapRebloatFile(fileId, MAP_TYPE_CLIENT, bytes, data, output ? output : &scratch, &tracker);
}
