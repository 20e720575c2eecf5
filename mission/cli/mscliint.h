// The mission client's record and the helpers its files share.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/services/idcache.h"
#include "const/constgame.h"
#include "mission/cli/mscliapi.h"
#include "mission/cli/mscliobserveint.h"
#include "mission/cli/msclitournint.h"
#include "mission/cli/msclidisplay.h"
#include "mission/msnscore.h"
#include "mission/msnteam.h"

constexpr uint32_t MISSION_NONE = 877;  // MISSIONS: no map
constexpr uint32_t MISSION_MASK_BYTES = 112;
constexpr uint32_t MANIFEST_PHASE_NONE = 2;
constexpr uint32_t MANIFEST_TYPES = 4;
// A manifest phase's data is dropped beyond this.
constexpr uint32_t MANIFEST_PHASE_MAX_BYTES = 1u << 20;
// Collected text (message 430) stops growing here.
constexpr uint32_t MISSION_TEXT_MAX_UNITS = 32 * 1024;
constexpr uint32_t MISSION_MASKS_UNSET = 0xFFFFFFFF;
constexpr uint32_t MISSION_PLAYER_IDS = 65536;
constexpr uint32_t MISSION_TEXT_ID_NO_PARTY = 3;

// flags
constexpr uint32_t MISSION_FLAG_MODE = 0x1;
constexpr uint32_t MISSION_FLAG_CONNECT_CANCEL = 0x2;
constexpr uint32_t MISSION_FLAG_REQUEST_CANCEL = 0x4;
constexpr uint32_t MISSION_FLAG_RECONNECT_REFRESH = 0x8;
constexpr uint32_t MISSION_FLAG_DEFERRED = 0x10;
constexpr uint32_t MISSION_FLAG_CONNECT_PENDING = 0x20;
constexpr uint32_t MISSION_FLAG_CONNECT_DONE = 0x40;
constexpr uint32_t MISSION_FLAG_MAP_DESCRIBED = 0x80;
constexpr uint32_t MISSION_FLAG_REQUEST_PENDING = 0x200;

// playerFlags
constexpr uint32_t PLAYER_FLAG_1 = 0x1;
constexpr uint32_t PLAYER_FLAG_2 = 0x4;
constexpr uint32_t PLAYER_FLAG_GAME_MASTER = 0x8;
constexpr uint32_t PLAYER_FLAG_OBSERVER = 0x10;

// missionBits flags
constexpr uint32_t MISSION_BITS_CHANGED = 0x2;
constexpr uint32_t MISSION_BITS_LOADED = 0x4;

// Archive files of the default archive.
constexpr uint32_t MISSION_BITS_FILE = 5;
constexpr uint32_t MISSION_RECONNECT_FILE = 11;
constexpr uint32_t RECONNECT_RECORD_BYTES = 73;
constexpr uint32_t RECONNECT_MAX_MINUTES = 10;
constexpr uint64_t MISSION_MASK_MAX_AGE = 864000000000ULL;  // 24 hours in 100 ns

struct MissionConnect {
    uint32_t gameValue = 0;
    uint32_t map = 0;
    uint32_t kindFlag = 0;
    uint8_t server[MISSION_SERVER_BYTES] = {};
    uint32_t value = 0;
    uint32_t guildValue = 0;
    uint32_t secondValue = 0;
};

struct MissionRequest {
    uint32_t kind = 0;
    uint32_t gameType = 0;
    uint32_t map = 0;
    uint32_t values[4] = {};
    int32_t territory = 0;
    uint32_t value = 0;
    uint32_t secondValue = 0;
    uint32_t leave = 0;
};

struct MissionDownload {
    std::vector<uint8_t> phases[2];
    uint32_t value = 0;
    uint32_t mission = MISSION_NONE;
    uint32_t phase = MANIFEST_PHASE_NONE;
    std::deque<uint32_t> queue;
    std::vector<uint32_t> skillReport;
    uint32_t type = MANIFEST_TYPES;
    // The phases overflowed: the manifest's end is dropped too.
    bool dropped = false;
};

struct MissionBits {
    uint32_t versions[MISSION_NONE] = {};
    uint32_t flags = 0;
    uint64_t time = 0;
    uint8_t mask[MISSION_MASK_BYTES] = {};
};

struct MissionCliContext {
    MissionTourneyState tournaments;
    uint32_t maskC = MISSION_MASKS_UNSET;
    uint32_t maskD = MISSION_MASKS_UNSET;
    uint32_t maskA = MISSION_MASKS_UNSET;
    uint32_t maskB = MISSION_MASKS_UNSET;
    uint8_t charId[MISSION_CHAR_ID_BYTES] = {};
    char16_t charName[MISSION_CHAR_NAME_UNITS] = {};
    std::unordered_map<std::string, uint32_t> configFirst;
    std::unordered_map<std::string, std::u16string> configText;
    std::unordered_map<std::string, uint32_t> configThird;
    uint32_t noticeValue = 0;
    MissionDownload download;
    uint32_t flags = 0;
    // The ready message went out on this connection.
    bool readySent = false;
    MissionConnect connect;
    MissionConnect deferredConnect;
    MissionRequest request;
    int32_t district = -1;
    uint32_t districtLanguage = MISSION_DISTRICT_LANGUAGE_NONE;
    uint32_t mapId = MISSION_NONE;
    uint32_t playerMapId = MISSION_NONE;
    uint32_t map = MISSION_MAPS;
    uint32_t playerMap = MISSION_MAPS;
    MissionObserveTable observeTable;
    uint32_t observeRequestTime = 0;
    std::u16string textBuffer;
    uint32_t playerFlags = 0;
    uint32_t playerId = 0;
    MissionBits missionBits;
    int64_t serverTimeOffset = 0;
    IdCache skillFiles;
    bool skillFilesBuilt = false;
    uint32_t summaryValue = 0;
    MsnTeamTable teams;
    MsnScoreTable scores;
    char16_t accountName[MISSION_ACCOUNT_NAME_UNITS] = {};
    // Scratch for the party name texts handed out.
    TArray<char16_t> partyNameText;
    // The clock, the progress bars and the feat sets.
    MissionDisplays displays;
};

// The calling thread's context; fatal without one.
MissionCliContext* MissionCliGetContext();
void MissionCliBroadcast(uint32_t msg, uintptr_t first, uintptr_t second = 0);
// The size of a received record of the mission rows (by its id).
uint32_t MissionCliRecordBytes(const void* record);
// A row word of a map id below MISSIONS.
uint32_t MissionCliRowWord(uint32_t mapId, ConstMissionWord word);
bool MissionCliIsPartyMap(uint32_t mapId);

// What the mission client asks of the network layer; the tests put
// recorders in its place.
struct MissionNetOps {
    void (*requestGameServer)(uint32_t gameType, uint32_t map, uint32_t value, uint32_t territory,
                              const char16_t* name, const uint8_t charId[MISSION_CHAR_ID_BYTES],
                              const uint8_t extra[16], uint32_t secondValue);
    void (*requestDefaultGameServer)();
    void (*connectGameServer)(uint32_t gameValue, uint32_t map, const uint8_t server[MISSION_SERVER_BYTES],
                              uint32_t value, uint32_t guildValue, uint32_t secondValue);
    void (*cancel)(uint32_t kind);
    void (*disconnectGame)();
    // A record of 32-bit slots (id first), as the channel's send row lays it.
    void (*send)(uint32_t bytes, const void* record);
    // The download layer.
    void (*queueFiles)(uint32_t count, const uint32_t* ids, uint32_t flags);
    void (*callWhenDone)(void (*function)(), uint32_t list);
    void (*removeCallback)(void (*function)());
    void (*cancelDownloads)();
    uint32_t (*isLoadingScreenActive)();
    // The preference store.
    uint32_t (*prefValue)(uint32_t pref);
};
const MissionNetOps& MissionCliNet();
// Null restores the network layer.
void MissionCliSetNet(const MissionNetOps* ops);

// Sending on the game connection (nothing without one).
void MissionCliSend(uint32_t bytes, const void* record);
void MissionCliSendEmpty(uint32_t id);
void MissionCliSendReady(MissionCliContext* context);
void MissionCliLoadMap(MissionCliContext* context, uint32_t mapFile, float x, float y, float angle, uint32_t value,
                       uint32_t report);
void MissionCliNotifyGameEvent(MissionCliContext* context, uint32_t type, uint32_t teamToken);

// Game events (event 35 records), for the tests as well.
void MissionCliOnGameEvent(uint32_t kind, const uint8_t* record, uint32_t bytes);
void MissionCliDisconnectCleanup(MissionCliContext* context);

// Manifests and named values, from the message handlers.
void MissionCliManifestPhase(MissionCliContext* context, uint32_t phase);
void MissionCliManifestData(MissionCliContext* context, const uint8_t* data, uint32_t bytes);
void MissionCliEndManifest(MissionCliContext* context, uint32_t type, uint32_t mission, uint32_t value);
void MissionCliManifestDone();
void MissionCliOnVersions(MissionCliContext* context, uint32_t count, const uint32_t* missions,
                          const uint32_t* versions);
void MissionCliInvalidateMask(MissionCliContext* context);
void MissionCliBuildSkillFiles(MissionCliContext* context);
void MissionCliSetConfig(MissionCliContext* context, uint32_t table, const char16_t* name, uint32_t value,
                         const char16_t* text);
// Decodes manifest phase data: false when it ends inside a step or is
// shorter than its count; the ids read so far are kept.
bool MissionCliDecodeIds(const uint8_t* data, uint32_t bytes, std::vector<uint32_t>* ids);
// The reconnect record's bytes from a connection; parse answers false for a
// record that is not valid at `minutes`.
void MissionCliFormatReconnect(const MissionConnect& connect, const uint8_t charId[MISSION_CHAR_ID_BYTES],
                               uint32_t minutes, uint8_t record[RECONNECT_RECORD_BYTES]);
bool MissionCliParseReconnect(const uint8_t* data, uint32_t bytes, uint32_t minutes, MissionConnect* connect,
                              uint8_t charId[MISSION_CHAR_ID_BYTES]);
// The mission bits file's content; false (bits unchanged) when it is not a
// valid file.
bool MissionCliParseBits(const void* data, uint32_t bytes, MissionBits* bits);
