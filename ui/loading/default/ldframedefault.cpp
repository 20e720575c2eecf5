/*
 * Builds the table of functions through which the loading screen reaches downloads, mission data,
 * the server address, the graphics device and its art, and hands it to the screen. The table is
 * filled once during static initialisation and stays constant afterwards, so the screen can hold a
 * pointer to it. LdServicesInstallDefault has to run before a loading frame is created; until then
 * the screen works from an empty table and skips these services.
 */
#include "ui/loading/default/ldframedefault.h"

#include "base/os/exe/exeaddr.h"
#include "base/rtl/byteio.h"
#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "const/constgame.h"
#include "download/download.h"
#include "engine/gr/grdev.h"
#include "engine/gr/grmat.h"
#include "engine/gr/grtex.h"
#include "mission/cli/mscliapi.h"

namespace {

constexpr uint32_t TEX_OP_BLEND = 7;
constexpr uint32_t TEX_FLAGS = 18;
constexpr uint32_t MATERIAL_FLAGS = 0x3E0;
constexpr uint32_t SORT_ORDER = 10;

// Ids from MISSIONS upwards give null instead of reaching the table; the name and region entries
// below turn that null into 0.
const uint32_t* MapRow(uint32_t mapId) {
    return mapId < MISSIONS ? ConstMissionGetClientData(mapId) : nullptr;
}

// The caller owns the returned material and has to close it. Without a texture the result is null
// and size is left untouched.
HGrMaterial ArtMaterial(uint32_t fileId, uint32_t textureFlags, Coord2f* size) {
    char16_t name[3];
    FileIdToName(fileId, name);
    HGrTexture texture = GrTextureCreateFromFile(name, textureFlags);
    if (!texture)
        return nullptr;
    uint32_t op = TEX_OP_BLEND, flags = TEX_FLAGS;
    HGrMaterial material = GrMaterialCreate(1, &texture, &op, &flags, nullptr, nullptr, MATERIAL_FLAGS, SORT_ORDER);
    // The texture handle is closed here, so the material is the one handle left to the caller.
    HandleClose(texture);
    if (size)
        *size = LdArtSize(fileId);
    return material;
}

// The game server the mission client connects to, as dotted text; none
// before a server has been named.
bool ServerAddress(char16_t* out, uint32_t chars) {
    if (!out || !chars)
        return false;
    uint8_t server[MISSION_SERVER_BYTES];
    MissionCliGetGameServer(server);
    // The reader moves forward with each call, so the fields must be read in exactly this order:
    // family, port, ip, reserved.
    ByteReader reader(server, MISSION_SERVER_BYTES);
    NetAddress address = {};
    address.family = reader.U16();
    address.port = reader.U16();
    address.ip = reader.U32();
    reader.Bytes(address.reserved, sizeof(address.reserved));
    if (address.family != NET_ADDRESS_FAMILY || !address.ip)
        return false;
    ExeAddrToString(&address, out, chars, 0);
    return out[0] != 0;
}

LdServices Build() {
    // Zeroed first, so entries not assigned below stay null, the value the screen tests for before
    // a call.
    LdServices s = {};
    s.getProgress = DownloadGetStatus;
    s.cancelDownloads = DownloadCancelRequests;
    s.requestManifestSet = [](uint32_t) { DownloadQueueManifest(); };
    s.trackStart = DownloadTrackStart;
    s.trackStop = DownloadTrackStop;
    s.serverAddress = ServerAddress;
    s.mapNameText = [](uint32_t mapId) -> uint32_t {
        const uint32_t* row = MapRow(mapId);
        return row ? row[MISSION_WORD_NAME] : 0;
    };
    s.mapRegion = [](uint32_t mapId) -> uint32_t {
        const uint32_t* row = MapRow(mapId);
        return row ? row[MISSION_WORD_REGION] : 0;
    };
    s.artMaterial = ArtMaterial;
    s.getFrameLimit = [](uint32_t mode) { return GrDeviceGetModeMetric(nullptr, mode, GR_METRIC_FRAME_LIMIT); };
    s.setFrameLimit = [](uint32_t mode, uint32_t value) {
        GrDeviceSetModeMetric(nullptr, mode, GR_METRIC_FRAME_LIMIT, value);
    };
    return s;
}

const LdServices s_default = Build();

}  // namespace

// Sizes go by file id and are not read from the art. The picture code divides by them, so they
// must not be zero.
Coord2f LdArtSize(uint32_t fileId) {
    if (fileId == LD_ART_BAND_TOP)
        return {256, 32};
    if (fileId == LD_ART_BAND_BOTTOM)
        return {512, 128};
    return {128, 64};
}

const LdServices& LdServicesDefault() {
    return s_default;
}

void LdServicesInstallDefault() {
    LdSetServices(&s_default);
}
