// Mission manifests (the archive files a map needs, turned into download
// requests), the mission bits kept in the local archive (which manifest
// version of each mission is complete), and the named server values.
#include <algorithm>

#include "base/rtl/byteio.h"
#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "base/rtl/mem.h"
#include "base/rtl/rtlassert.h"
#include "base/rtl/time.h"
#include "base/services/riff.h"
#include "composite/composite.h"
#include "const/constgame.h"
#include "mission/cli/mscliint.h"

namespace {

// Collects the id lists the server sends for a map, decodes them when the manifest ends and passes
// the resulting files to the download layer. One record in the context holds the buffers, the
// running type and the missions still to request, so calls go phase, data, end, then the done
// callback. A finished manifest of type 3, or of type 0 on a game map, marks its mission in the
// mission bits; type 3 then requests the next queued mission or sends the mask. The bits load on
// first use and are written only after a change. The named server values share just the context.
constexpr uint32_t MSG_MANIFEST_DONE = 134;
constexpr uint32_t MSG_MISSION_MASK = 144;
constexpr uint32_t MSG_MANIFEST_REQUEST = 145;
constexpr uint8_t MISSION_BITS_RIFF_TYPE = 4;
constexpr uint32_t CHUNK_HEADER = 0;
constexpr uint32_t CHUNK_MASK = 1;
constexpr uint32_t CHUNK_VERSIONS = 2;
// Eight bytes of time, then four bytes holding the number of missions.
constexpr uint32_t HEADER_BYTES = 12;
// One 32-bit version per mission: 4 * 877 = 3508 bytes. A different mission count makes older
// files fail MissionCliParseBits.
constexpr uint32_t VERSIONS_BYTES = 4 * MISSION_NONE;
constexpr uint32_t SKILL_WORD_FILE_A = 35;
constexpr uint32_t SKILL_WORD_FILE_B = 36;
constexpr uint32_t CONFIG_NAME_UNITS = 128;
constexpr uint32_t CONFIG_TEXT_UNITS = 256;

// How a manifest type is downloaded. A higher priority displaces a running manifest, and
// wantsCompletion decides whether MissionCliManifestDone is registered, on the given list.
struct ManifestType {
    uint32_t downloadFlags;
    uint32_t priority;
    bool wantsCompletion;
    uint32_t list;
};

// Indexed by the type in the manifest's end message, so the order of the rows matters.
const ManifestType s_manifestTypes[MANIFEST_TYPES] = {
    {0x3, 3, true, 1},
    {0x11, 2, true, 1},
    {0x1, 3, false, 1},
    {0x9, 1, true, 0},
};

// Empties the bytes only; the current phase and the dropped mark are left to the caller.
void ClearPhases(MissionDownload* download) {
    download->phases[0].clear();
    download->phases[1].clear();
}

// Removing the callback keeps MissionCliManifestDone from recording a version for a manifest that
// was cut short. The queue of missions to request is kept.
void StopRunning(MissionDownload* download) {
    MissionCliNet().removeCallback(MissionCliManifestDone);
    MissionCliNet().cancelDownloads();
    download->type = MANIFEST_TYPES;
    download->mission = MISSION_NONE;
    download->value = 0;
}

// Loads the bits on first use. MissionBitsLoad sets the loaded flag even when there is no usable
// file, so the archive is not opened again on each access.
MissionBits& Bits(MissionCliContext* context) {
    if (!(context->missionBits.flags & MISSION_BITS_LOADED))
        MissionBitsLoad();
    return context->missionBits;
}

}  // namespace

bool MissionCliParseBits(const void* data, uint32_t bytes, MissionBits* bits) {
    if (RiffGetType(bytes, data) != MISSION_BITS_RIFF_TYPE)
        return false;
    HRiff riff = RiffOpenMemory(0, bytes, data);
    if (!riff)
        return false;
    uint32_t headerBytes = 0;
    uint32_t maskBytes = 0;
    uint32_t versionsBytes = 0;
    const uint8_t* header = (const uint8_t*)RiffChunkLock(riff, CHUNK_HEADER, &headerBytes);
    const uint8_t* mask = (const uint8_t*)RiffChunkLock(riff, CHUNK_MASK, &maskBytes);
    const uint8_t* versions = (const uint8_t*)RiffChunkLock(riff, CHUNK_VERSIONS, &versionsBytes);
    // The stored mission count must match as well as the sizes, since versions are indexed by
    // mission id.
    const bool ok = header && mask && versions && headerBytes == HEADER_BYTES && maskBytes == MISSION_MASK_BYTES &&
                    versionsBytes == VERSIONS_BYTES && ByteLoadU32(header + 8) == MISSION_NONE;
    // Nothing is written to bits before every check has passed, so a bad file leaves them as they
    // were. The flags are the caller's to set.
    if (ok) {
        bits->time = ByteLoadU64(header);
        MemCopy(bits->mask, mask, MISSION_MASK_BYTES);
        for (uint32_t i = 0; i < MISSION_NONE; ++i)
            bits->versions[i] = ByteLoadU32(versions + 4 * i);
    }
    if (header)
        RiffChunkUnlock(riff, CHUNK_HEADER);
    if (mask)
        RiffChunkUnlock(riff, CHUNK_MASK);
    if (versions)
        RiffChunkUnlock(riff, CHUNK_VERSIONS);
    HandleClose(riff);
    return ok;
}

namespace {

// The record of the count and the bytes, as the channel's send row lays it.
void SendMask(MissionCliContext* context) {
    // Four bytes of id, four of length and 112 of mask make 120 bytes. The mask has 896 bits,
    // enough for the 877 missions.
    uint8_t record[8 + MISSION_MASK_BYTES];
    ByteStoreU32(record, MSG_MISSION_MASK);
    ByteStoreU32(record + 4, MISSION_MASK_BYTES);
    MemCopy(record + 8, Bits(context).mask, MISSION_MASK_BYTES);
    MissionCliSend(sizeof(record), record);
}

// Turns a name into the narrow key of the config maps. Units outside ASCII become '?', and reading
// stops at 128 units even without a terminator.
std::string Narrow(const char16_t* name) {
    std::string out;
    for (uint32_t i = 0; i < CONFIG_NAME_UNITS && name[i]; ++i)
        out.push_back(name[i] < 0x80 ? (char)name[i] : '?');
    return out;
}

}  // namespace

// The data is a 16-bit count, one full 32-bit id, then steps from each id to the next. The count
// only sizes the reservation; the ids run to the end of the data.
bool MissionCliDecodeIds(const uint8_t* data, uint32_t bytes, std::vector<uint32_t>* ids) {
    ASSERT(ids);
    ByteReader reader(data, bytes);
    const uint32_t count = reader.U16();
    // No data at all is a valid empty list; a single byte is too short for the count and fails.
    if (!reader.Ok())
        return bytes == 0;
    if (reader.AtEnd())
        return true;
    // The count comes from the wire, so the reservation is capped by the number of bytes present.
    ids->reserve(ids->size() + std::min<uint32_t>(count, bytes));
    uint32_t id = reader.U32();
    if (!reader.Ok())
        return false;
    ids->push_back(id);
    while (!reader.AtEnd()) {
        const uint8_t step = reader.U8();
        // Steps 0 to 253 add 1 to 254, so from id 1000 a step of 4 gives 1005. Step 254 adds 255
        // plus a 16-bit value (10 gives 1265), and step 255 adds a full 32-bit value.
        if (step <= 253)
            id += step + 1u;
        else if (step == 254)
            id += reader.U16() + 255u;
        else
            id += reader.U32();
        if (!reader.Ok())
            return false;
        ids->push_back(id);
    }
    return true;
}

// Opens phase 0 or 1 for the data that follows and discards what that phase held. The value
// indexes a two-element array, hence the range check.
void MissionCliManifestPhase(MissionCliContext* context, uint32_t phase) {
    if (phase > 1) {
        LogMsg(LOG_WARNING, "Manifest phase %u dropped", phase);
        return;
    }
    // An overflow drops the whole manifest, up to its end (406).
    context->download.phases[phase].clear();
    context->download.phase = phase;
}

void MissionCliManifestData(MissionCliContext* context, const uint8_t* data, uint32_t bytes) {
    MissionDownload& download = context->download;
    if (download.phase == MANIFEST_PHASE_NONE) {
        LogMsg(LOG_WARNING, "Manifest data without a phase dropped");
        return;
    }
    std::vector<uint8_t>& buffer = download.phases[download.phase];
    // Past 1 MiB both phases go, not just this one, and the dropped mark makes
    // MissionCliEndManifest skip the rest instead of downloading a partial list.
    if (buffer.size() + bytes > MANIFEST_PHASE_MAX_BYTES) {
        LogMsg(LOG_WARNING, "Manifest phase beyond %u bytes: manifest dropped", MANIFEST_PHASE_MAX_BYTES);
        ClearPhases(&download);
        download.phase = MANIFEST_PHASE_NONE;
        download.dropped = true;
        return;
    }
    buffer.insert(buffer.end(), data, data + bytes);
}

// Expects a type below MANIFEST_TYPES, which the handler of message 406 checks first. It weighs
// the new manifest against the running one, then decodes, queues and records it as the running
// one.
void MissionCliEndManifest(MissionCliContext* context, uint32_t type, uint32_t mission, uint32_t value) {
    ASSERT(type < MANIFEST_TYPES);
    MissionDownload& download = context->download;
    if (download.dropped) {
        LogMsg(LOG_WARNING, "Manifest of mission %u dropped", mission);
        download.dropped = false;
        ClearPhases(&download);
        download.phase = MANIFEST_PHASE_NONE;
        return;
    }
    const ManifestType& row = s_manifestTypes[type];
    // Only type 3 carries flag 0x8, so that type alone is ignored while a loading screen is up.
    if ((row.downloadFlags & 0x8) && MissionCliNet().isLoadingScreenActive()) {
        ClearPhases(&download);
        return;
    }
    // With type 3 running (priority 1), an arriving type 0 (priority 3) cancels it; with type 0
    // running, an arriving type 1 (priority 2) is discarded. At equal priority the running
    // download is not cancelled, and the new manifest takes over the record.
    if (download.type != MANIFEST_TYPES) {
        const uint32_t running = s_manifestTypes[download.type].priority;
        if (row.priority > running) {
            StopRunning(&download);
        } else if (row.priority < running) {
            ClearPhases(&download);
            return;
        }
    }
    std::vector<uint32_t> files;
    std::vector<uint32_t> composites;
    // A list that ends early is only logged; the ids decoded before the break are still used.
    if (!MissionCliDecodeIds(download.phases[1].data(), (uint32_t)download.phases[1].size(), &files) ||
        !MissionCliDecodeIds(download.phases[0].data(), (uint32_t)download.phases[0].size(), &composites))
        LogMsg(LOG_WARNING, "Manifest of mission %u ends inside an id", mission);
    TArray<uint32_t> f;
    f.Assign(files.data(), (uint32_t)files.size());
    if (type == 0 && context->map == MISSION_MAP_OUTPOST)
        CompositeAddBaseFiles(&f);
    CompositeGetManifest((uint32_t)composites.size(), composites.data(), &f);
    // Remembers which files belong to skills, so that MissionCliManifestDone can report them. This
    // relies on the set filled by MissionCliBuildSkillFiles.
    if (type != 2 && context->map == MISSION_MAP_GAME) {
        for (uint32_t id : f) {
            if (IdSetContains(&context->skillFiles, id))
                download.skillReport.push_back(id);
        }
    }
    // Stored before callWhenDone below, because MissionCliManifestDone learns what has finished
    // only from these fields.
    download.value = value;
    download.mission = mission;
    download.type = type;
    download.phase = MANIFEST_PHASE_NONE;
    if (f.Count())
        MissionCliNet().queueFiles(f.Count(), f.Ptr(), row.downloadFlags);
    ClearPhases(&download);
    if (row.wantsCompletion)
        MissionCliNet().callWhenDone(MissionCliManifestDone, row.list);
}

// Runs as a download callback without arguments, so it takes the thread's context and reads the
// finished manifest from the download record.
void MissionCliManifestDone() {
    MissionCliContext* context = MissionCliGetContext();
    MissionDownload& download = context->download;
    // Type 3 continues the chain: the version is stored and saved, then the next queued mission is
    // requested. Type 0 answers the server with message 134 instead.
    if (download.type == 3) {
        if (download.mission < MISSION_NONE)
            MissionCliSetMissionVersion(download.mission, download.value);
        MissionBitsSave();
        MissionCliSendMissionMask();
    } else if (download.type == 0) {
        if (context->map == MISSION_MAP_GAME) {
            if (download.mission < MISSION_NONE)
                MissionCliSetMissionVersion(download.mission, download.value);
            MissionBitsSave();
            if (!download.skillReport.empty()) {
                struct {
                    uint32_t count;
                    const uint32_t* ids;
                } report = {(uint32_t)download.skillReport.size(), download.skillReport.data()};
                MissionCliBroadcast(MISSION_UI_SKILL_FILES, (uintptr_t)&report);
                download.skillReport.clear();
                download.skillReport.shrink_to_fit();
            }
        }
        MissionCliSendEmpty(MSG_MANIFEST_DONE);
    }
    download.type = MANIFEST_TYPES;
    download.mission = MISSION_NONE;
    download.value = 0;
}

// Requests one queued mission at a time. The mask goes out only once the queue is empty, so it
// then covers the missions completed on the way.
void MissionCliSendMissionMask() {
    MissionCliContext* context = MissionCliGetContext();
    Bits(context);
    if (context->download.queue.empty()) {
        SendMask(context);
        return;
    }
    const uint32_t mission = context->download.queue.front();
    context->download.queue.pop_front();
    const uint32_t record[2] = {MSG_MANIFEST_REQUEST, mission};
    MissionCliSend(sizeof(record), record);
}

// Saves first, then wipes the bits in memory. Swapping the two would lose changes that are not yet
// on disk.
void MissionCliCancelManifest() {
    MissionCliContext* context = MissionCliGetContext();
    if (context->download.type != MANIFEST_TYPES)
        StopRunning(&context->download);
    MissionBitsSave();
    MissionBits& bits = context->missionBits;
    MemZero(bits.versions, sizeof(bits.versions));
    MemZero(bits.mask, sizeof(bits.mask));
    bits.time = 0;
    // Dropping the loaded flag makes MissionBitsSave skip these zeros and makes the next use
    // through Bits read the archive again.
    bits.flags = MISSION_BITS_CHANGED;
}

// A mission whose stored version matches the server's gets its mask bit at once; the others are
// queued. The send at the end then starts the requests or, with nothing queued, sends the mask.
void MissionCliOnVersions(MissionCliContext* context, uint32_t count, const uint32_t* missions,
                          const uint32_t* versions) {
    for (uint32_t i = 0; i < count; ++i) {
        ASSERT(missions[i] < MISSION_NONE);
        if (Bits(context).versions[missions[i]] == versions[i])
            MissionCliSetMissionVersion(missions[i], versions[i]);
        else
            context->download.queue.push_back(missions[i]);
    }
    MissionBitsSave();
    MissionCliSendMissionMask();
}

void MissionCliSetMissionVersion(uint32_t mission, uint32_t version) {
    ASSERTMSG(mission < MISSION_NONE, "mission < MISSIONS");
    MissionBits& bits = Bits(MissionCliGetContext());
    // One bit per mission: mission 100 is byte 12, bit 4, mask 0x10.
    uint8_t& byte = bits.mask[mission / 8];
    const uint8_t bit = (uint8_t)(1u << (mission % 8));
    // An unchanged entry must not set the changed flag, or the next save would rewrite the file
    // for nothing.
    if ((byte & bit) && bits.versions[mission] == version)
        return;
    byte |= bit;
    bits.versions[mission] = version;
    bits.flags |= MISSION_BITS_CHANGED;
}

uint32_t MissionBitsLoad() {
    MissionBits& bits = MissionCliGetContext()->missionBits;
    bool used = false;
    int error = 0;
    if (HFile file = FileOpenArchive(nullptr, MISSION_BITS_FILE, 0, FILE_OPEN_READ, &error)) {
        uint32_t bytes = 0;
        const void* data = FileLock(file, &bytes);
        used = data && MissionCliParseBits(data, bytes, &bits);
        FileUnlock(file, data);
        HandleClose(file);
    }
    if (used) {
        const uint64_t now = TimeGetFileTime();
        // The subtraction is unsigned, so a stored time later than now wraps to a huge age and
        // counts as expired.
        if (now - bits.time <= MISSION_MASK_MAX_AGE) {
            bits.flags &= ~MISSION_BITS_CHANGED;
        } else {
            // Only the mask expires. The versions stay, so MissionCliOnVersions can set a bit
            // again without a new download when the version still matches.
            MemZero(bits.mask, sizeof(bits.mask));
            bits.time = now;
            bits.flags |= MISSION_BITS_CHANGED;
        }
        bits.flags |= MISSION_BITS_LOADED;
        return 1;
    }
    MemZero(bits.versions, sizeof(bits.versions));
    MemZero(bits.mask, sizeof(bits.mask));
    bits.time = 0;
    bits.flags = MISSION_BITS_CHANGED | MISSION_BITS_LOADED;
    return 0;
}

void MissionBitsSave() {
    MissionBits& bits = MissionCliGetContext()->missionBits;
    const uint32_t both = MISSION_BITS_CHANGED | MISSION_BITS_LOADED;
    // Both flags are needed: without a change there is nothing to write, and bits that were never
    // loaded would overwrite a good file.
    if ((bits.flags & both) != both)
        return;
    bits.flags &= ~MISSION_BITS_CHANGED;
    HRiff riff = RiffCreate(MISSION_BITS_RIFF_TYPE);
    TArray<uint8_t>* header = RiffChunkWriteBegin(riff, CHUNK_HEADER);
    header->SetCount(HEADER_BYTES);
    ByteStoreU64(header->Ptr(), bits.time);
    ByteStoreU32(header->Ptr() + 8, MISSION_NONE);
    RiffChunkWriteEnd(riff, CHUNK_HEADER);
    TArray<uint8_t>* mask = RiffChunkWriteBegin(riff, CHUNK_MASK);
    mask->Assign(bits.mask, MISSION_MASK_BYTES);
    RiffChunkWriteEnd(riff, CHUNK_MASK);
    TArray<uint8_t>* versions = RiffChunkWriteBegin(riff, CHUNK_VERSIONS);
    versions->SetCount(VERSIONS_BYTES);
    for (uint32_t i = 0; i < MISSION_NONE; ++i)
        ByteStoreU32(versions->Ptr() + 4 * i, bits.versions[i]);
    RiffChunkWriteEnd(riff, CHUNK_VERSIONS);
    TArray<uint8_t> file;
    RiffSave(riff, &file);
    HandleClose(riff);
    int error = 0;
    if (HFile out = FileOpenArchive(nullptr, MISSION_BITS_FILE, 0, FILE_OPEN_WRITE | FILE_OPEN_TRUNCATE, &error)) {
        FileWrite(out, file.Ptr(), file.Count());
        HandleClose(out);
    } else {
        LogMsg(LOG_WARNING, "Mission bits not written (%d)", error);
    }
}

// Clears the mask but keeps the versions, and saves at once. The new time starts another 24 hours.
void MissionCliInvalidateMask(MissionCliContext* context) {
    MissionBits& bits = Bits(context);
    MemZero(bits.mask, sizeof(bits.mask));
    bits.time = TimeGetFileTime();
    bits.flags |= MISSION_BITS_CHANGED;
    MissionBitsSave();
}

// Gathers the two file words of each skill into a set, once per context. A zero word means no file
// and is skipped.
void MissionCliBuildSkillFiles(MissionCliContext* context) {
    if (context->skillFilesBuilt)
        return;
    context->skillFilesBuilt = true;
    std::vector<uint32_t> ids;
    for (uint32_t skill = 0; skill < SKILLS; ++skill) {
        const uint32_t* row = ConstSkillGetData(skill);
        for (uint32_t word : {SKILL_WORD_FILE_A, SKILL_WORD_FILE_B}) {
            if (row[word])
                ids.push_back(row[word]);
        }
    }
    IdSetReserve(&context->skillFiles, (uint32_t)ids.size());
    IdSetAddMany(&context->skillFiles, (uint32_t)ids.size(), ids.data());
}

// Table 1 and any value other than 2 store a number, each in its own map; table 2 stores a text. A
// repeated name replaces the earlier value.
void MissionCliSetConfig(MissionCliContext* context, uint32_t table, const char16_t* name, uint32_t value,
                         const char16_t* text) {
    const std::string key = Narrow(name);
    switch (table) {
        case 1:
            context->configFirst[key] = value;
            break;
        case 2: {
            std::u16string copy;
            // Keeps at most 255 units; a null text is stored as an empty string.
            for (uint32_t i = 0; text && i + 1 < CONFIG_TEXT_UNITS && text[i]; ++i)
                copy.push_back(text[i]);
            context->configText[key] = copy;
            break;
        }
        default:
            context->configThird[key] = value;
            break;
    }
}

// Looks only in the third table, which message 388 fills. A name stored through 386 or 387 yields
// the default here.
uint32_t MissionCliGetConfigValue(const char* name, uint32_t defaultValue) {
    ASSERT(name);
    const MissionCliContext* context = MissionCliGetContext();
    const auto found = context->configThird.find(name);
    return found == context->configThird.end() ? defaultValue : found->second;
}
